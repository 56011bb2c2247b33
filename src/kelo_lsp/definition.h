#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lsp/document.h"
#include "kelo_lsp/import_goto.h"
#include "kelo_lsp/protocol.h"
#include "kelo_text/line_index.h"

namespace kelo::lsp {

// The textDocument/definition answer for an open document: one Location or null.
Json definition_response(const DocumentAnalysis& doc, Position position, const WorkspaceContext& workspace);

// Word characters: Unicode letters and digits, and "_".
bool is_word_char(char32_t c);

// One line's content (no line break) as characters.
struct DecodedLine {
    std::string_view content;
    std::vector<char32_t> chars;
    std::vector<std::size_t> starts;  // byte offset of each character, then content.size()
    // The characters [first, last) as text.
    std::string slice(std::size_t first, std::size_t last) const;
};

DecodedLine decode_line(std::string_view content);
// Line `line` (from 0) without its line break; nothing past the last line (a
// final newline opens none).
std::optional<std::string_view> line_content(std::string_view text, std::uint32_t line);
// The character index an LSP character (UTF-16 units) falls on; past the end
// of the line, the line's length plus the excess.
std::size_t char_index(const DecodedLine& line, std::uint32_t character);
// The word character at `cursor`, else the one just before it: where the word
// of word_at_position is found.
std::optional<std::size_t> word_char_at(const DecodedLine& line, std::size_t cursor);

// The word at or just before an LSP position. Word characters are Unicode
// letters and digits and "_". Empty when the position touches no word.
std::string word_at_position(std::string_view text, std::uint32_t line, std::uint32_t character);
// The same through the document's line index, without scanning to the line.
std::string word_at_position(const text::LineIndex& lines, std::uint32_t line, std::uint32_t character);

// A variable or function declaration named `name` in one statement, searching
// blocks but not bodies, branches or declaration lists.
std::optional<Location> find_decl_in_stmt(const ast::Statement& stmt, std::string_view name, const std::string& uri,
                                          std::string_view text);

// The first top-level variable or function declaration named `name`, exported
// or not, or the one inside a named export.
std::optional<Location> find_export(const std::vector<ast::Statement>& statements, std::string_view name,
                                    const std::string& uri, std::string_view text);

// The first top-level type alias named `word`.
const ast::stmt::TypeAlias* find_type_alias(const ast::Program& program, std::string_view word);

// A global the interpreter defines, located in its sources.
struct BuiltinTarget {
    Location location;
    std::string relative_path;  // of the definition, under the source root
};

// Only with a source root: without one the interpreter's sources are unknown.
std::optional<BuiltinTarget> builtin_target(const std::optional<std::filesystem::path>& source_root,
                                            std::string_view text, Position position, std::string_view word);

}  // namespace kelo::lsp
