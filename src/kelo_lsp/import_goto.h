#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lsp/diagnostics.h"
#include "kelo_lsp/protocol.h"

// Navigation that leaves the document: through an import into another Kelo
// file, and (later) into the Rust crates behind native modules.
namespace kelo::lsp {

struct Location {
    std::string uri;
    resolve::LspRange range;
    friend bool operator==(const Location&, const Location&) = default;
};

Json to_json(const resolve::LspRange& range);
Json to_json(const Location& location);

// A local path as a file:// URL; nothing when the path cannot be written as one.
std::optional<std::string> path_to_file_uri(const std::filesystem::path& path);

// The project a file belongs to: the first workspace root that contains it
// (both canonicalised), else the nearest directory above it holding a
// package.json or a Cargo.toml.
std::optional<std::filesystem::path> infer_project_root(const std::filesystem::path& file,
                                                        const std::vector<std::filesystem::path>& roots);

// Where `name` is declared at the top level of the Kelo file that a relative
// module string ("./x", "../x.kelo") names from `dir`. A missing extension
// means ".kelo".
std::optional<Location> resolve_relative_kelo(const std::filesystem::path& dir, std::string_view module,
                                              std::string_view name);

// The definition behind an import that is neither relative nor ignored: a
// native module (`cargo:` or a native package) or a bare package name.
// Resolving those needs the project configuration and Cargo; until that
// exists this finds nothing, so definition moves on to the next source.
std::optional<Location> package_import_definition(const ast::Program& program,
                                                  const std::filesystem::path& project_root,
                                                  const std::filesystem::path& dir, std::string_view module,
                                                  std::string_view imported);

// A member read through an imported native module value (`fs.readFile`),
// located in the Rust implementation, with the note of a hand-written pragma
// when the location came from one.
struct NativeMemberDefinition {
    Location location;
    std::optional<std::string> note;
};

// Finds nothing until native module resolution exists; hover and definition
// already ask it at the right point of their chains.
std::optional<NativeMemberDefinition> native_member_definition(const ast::Program& program,
                                                               const std::filesystem::path& file,
                                                               std::string_view text,
                                                               const std::vector<std::filesystem::path>& roots,
                                                               Position position, std::string_view word);

// native_member_definition without the note.
std::optional<Location> definition_for_native_receiver_member(const ast::Program& program,
                                                              const std::filesystem::path& file,
                                                              std::string_view text,
                                                              const std::vector<std::filesystem::path>& roots,
                                                              Position position, std::string_view word);

}  // namespace kelo::lsp
