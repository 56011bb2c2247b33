#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kelo_lsp/import_goto.h"

// Go to definition for the interpreter's own globals (console, Math.abs, the
// JSX Fragment and intrinsic elements...), which no Kelo file declares: the
// anchors of a declarations text compiled into the server say where in the
// interpreter's Rust sources each one is implemented.
namespace kelo::lsp {

// One anchor: a file under the interpreter source root and a line in it.
struct BuiltinDef {
    std::string path;    // relative to the source root, '/' separators
    std::uint32_t line;  // from 0
    friend bool operator==(const BuiltinDef&, const BuiltinDef&) = default;
};

using BuiltinSourceMap = std::map<std::string, BuiltinDef, std::less<>>;

// The built-in declarations text: anchor lines, then the declarations the
// checker and editor may read.
extern const std::string_view BUILTIN_DECLARATIONS;

// Every anchor of BUILTIN_DECLARATIONS by symbol (plain or dotted). Built on
// first use, once, however many threads ask at the same time; read-only after.
const BuiltinSourceMap& SOURCE_MAP();

// The anchor lines of a text, later lines replacing earlier ones of the same
// symbol. Line numbers count from 1 in the text and from 0 in the result; one
// that does not fit 32 bits counts as line 1.
BuiltinSourceMap parse_builtin_anchors(std::string_view text);

// An anchor's line number (from 1) as a line from 0; a number that does not
// fit 32 bits counts as 0.
std::uint32_t anchor_line(std::string_view digits);

// The entry for exactly that name.
std::optional<BuiltinDef> lookup_global(std::string_view name);

// An HTML element name that JSX treats as an intrinsic tag.
bool is_intrinsic_element(std::string_view name);

// The built-in the cursor names: a JSX tag (Fragment, or any intrinsic
// element, which all lead to the runtime's one element constructor), a dotted
// member with an anchor of its own (console.log), else `word` itself.
// `character` counts UTF-16 units, as LSP positions do.
std::optional<BuiltinDef> definition_for_builtin(std::string_view text, std::uint32_t line, std::uint32_t character,
                                                 std::string_view word);

// The anchor as a Location under `root`: an empty range at the start of the
// anchored line, only when that file exists (it is not read).
std::optional<Location> to_file_location(const std::filesystem::path& root, const BuiltinDef& def);

}  // namespace kelo::lsp
