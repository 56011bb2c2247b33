#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelo_ast/ast.h"
#include "kelo_lsp/diagnostics.h"
#include "kelo_lsp/protocol.h"
#include "kelo_text/line_index.h"

// Navigation that leaves the document: through an import into another Kelo
// file or a package, and into the Rust crates behind native modules.
namespace kelo::lsp {

// The whole content of a regular file, or nothing when it is not one or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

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

// Where Cargo put each crate a project depends on: (project root, crate
// name) -> the crate's source root. Entries are added on every successful
// resolution and never removed; failures are not remembered. The lock is held
// only for one look-up or one insertion, never while Cargo runs.
class CrateRootCache {
public:
    std::optional<std::filesystem::path> find(const std::filesystem::path& project_root,
                                              std::string_view crate_name) const;
    // Replaces what another request may have put there meanwhile.
    void insert(const std::filesystem::path& project_root, std::string_view crate_name,
                const std::filesystem::path& crate_root);
    std::size_t size() const;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::pair<std::filesystem::path, std::string>, std::filesystem::path> roots_;
};

// The source root of the Cargo dependency `crate_name` of a project, from its
// kelo.rustDependencies entry: a version requirement is resolved through
// Cargo's registry, an object's "path" names a local crate. Cached; a miss
// runs Cargo with no lock held, and two concurrent misses may both run it.
std::expected<std::filesystem::path, std::string> cargo_crate_root_cached(const std::filesystem::path& project_root,
                                                                          std::string_view crate_name,
                                                                          const nlohmann::json& entry,
                                                                          CrateRootCache& cache);

// The Rust function a Kelo export names: its snake_case form first
// (readFile -> read_file), then the name as written.
std::optional<Location> rust_def_for_crate_root(const std::filesystem::path& crate_root, std::string_view export_name);

// The public Rust function named exactly `name` under crate_root/src.
std::optional<Location> rust_fn_location_exact(const std::filesystem::path& crate_root, std::string_view name);

// From a Rust function's name (0-based line, column in characters) to the end
// of its line, in the file's own LSP units.
std::optional<Location> location_from_rust_path(const std::filesystem::path& file, std::uint32_t line,
                                                std::uint32_t column);

// A member chain read on a native binding, as Rust functions: the last member,
// then the members joined by "_", then the binding and the members (so
// canvas.draw.line tries line, draw_line and canvas_draw_line).
std::optional<Location> try_rust_member_on_crate(const std::filesystem::path& crate_root,
                                                 const std::vector<std::string>& members,
                                                 const std::optional<std::string>& binding);

// The symbol a crate's pragma file uses for the chain: binding.member.member.
std::optional<std::string> pragma_key_for_native_member(const std::optional<std::string>& binding,
                                                        const std::vector<std::string>& members);

// One hand-written anchor of a crate's lsp-pragmas.d.kelo.
struct PragmaEntry {
    std::string path;    // relative to the crate root
    std::uint32_t line;  // from 0
    std::optional<std::string> note;
    friend bool operator==(const PragmaEntry&, const PragmaEntry&) = default;
};

// Every anchor of a pragma file's text by symbol; later lines win.
std::map<std::string, PragmaEntry, std::less<>> parse_lsp_pragmas(std::string_view text);

// The pragma for `key` in crate_root/lsp-pragmas.d.kelo, read afresh.
std::optional<PragmaEntry> lookup_lsp_pragma_in_crate_root(const std::filesystem::path& crate_root,
                                                           std::string_view key);

// The definition behind an import that is neither relative nor ignored: the
// Rust function behind a native module's export (`cargo:` or a native
// package), or the declaration in a bare package's entry file. Nothing for the
// runtime's built-in modules.
std::optional<Location> package_import_definition(const std::filesystem::path& project_root,
                                                  const std::filesystem::path& dir, std::string_view module,
                                                  std::string_view imported, CrateRootCache& cache);

// A member read through an imported native module value (`canvas.drawLine`),
// located in the Rust implementation, with the note of a hand-written pragma
// when the location came from one.
struct NativeMemberDefinition {
    Location location;
    std::optional<std::string> note;
};

// The chain under the cursor comes from the tree, else from the text of the
// line (`base.word`); a relative import with a single member is followed into
// its Kelo file.
std::optional<NativeMemberDefinition> native_member_definition(const ast::Program& program,
                                                               const std::filesystem::path& file,
                                                               const text::LineIndex& lines,
                                                               const std::vector<std::filesystem::path>& roots,
                                                               CrateRootCache& cache, Position position,
                                                               std::string_view word);

// native_member_definition without the note.
std::optional<Location> definition_for_native_receiver_member(const ast::Program& program,
                                                              const std::filesystem::path& file,
                                                              const text::LineIndex& lines,
                                                              const std::vector<std::filesystem::path>& roots,
                                                              CrateRootCache& cache, Position position,
                                                              std::string_view word);

}  // namespace kelo::lsp
