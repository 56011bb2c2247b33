#include "kelo_lsp/import_goto.h"

#include <re2/re2.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <system_error>
#include <variant>

#include "kelo_compile/resolve.h"
#include "kelo_lsp/builtin_goto.h"
#include "kelo_lsp/definition.h"
#include "kelo_parser/parser.h"
#include "kelo_resolve/cursor.h"
#include "kelo_text/utf8.h"
#include "virovave_cargo_bindgen/discover.h"
#include "virovave_cargo_bindgen/metadata.h"

namespace kelo::lsp {

namespace fs = std::filesystem;

namespace {

// Whole components: /a/bc does not lie inside /a/b.
bool contains_path(const fs::path& dir, const fs::path& file) {
    // Compares component by component: with dir /a/b and file /a/bc the third components b and bc
    // differ, so the result is false; a file with fewer components than the directory is never
    // inside it.
    auto f = file.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++f) {
        // A trailing separator shows up as an empty last component.
        if (d->empty() && std::next(d) == dir.end()) return true;
        if (f == file.end() || *d != *f) return false;
    }
    return true;
}

// The error_code overloads here and below turn a filesystem failure, such as a path that does not
// exist, into an empty result instead of an exception.
std::optional<fs::path> canonical_path(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return out;
}

bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The path a relative module string names from `dir`.
fs::path relative_module_path(const fs::path& dir, std::string_view module) {
    while (module.starts_with("./")) module.remove_prefix(2);
    while (module.size() > 1 && module.ends_with('/')) module.remove_suffix(1);
    // Leading ./ pieces and trailing slashes are dropped first, so "./util/" names dir/util.
    // ".kelo" is then added when the last component has no dot after its first character or is
    // "..", so util becomes util.kelo and .hidden becomes .hidden.kelo, while lib.kelo stays as
    // written.
    fs::path path = dir / fs::path(module);
    const std::string last = path.filename().string();
    // A leading dot names a hidden file, not an extension.
    if (last == ".." || last.find('.', 1) == std::string::npos) path += ".kelo";
    return path;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view SPACE = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// The anchor pattern with a note after a bar. Spaces are matched within the
// line only: with \s, a bar followed by nothing would take the next line
// (and the anchor on it) as its note.
const RE2& pragma_pattern() {
    static const RE2 pattern(
        R"((?m)^[\t\f\r ]*//[\t\f\r ]*@kelo-source[\t\f\r ]+(\S+)[\t\f\r ]+(\S+)[\t\f\r ]+(\d+))"
        R"((?:[\t\f\r ]*\|[\t\f\r ]*(.*?))?[\t\f\r ]*$)");
    if (!pattern.ok()) {
        std::fprintf(stderr, "native lsp pragma regex: %s\n", pattern.error().c_str());
        std::abort();
    }
    return pattern;
}

bool directory_exists(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A dependency entry the way kelo.rustDependencies may write it: a version
// requirement, or an object naming a local crate by "path".
std::expected<fs::path, std::string> crate_root_of_entry(const fs::path& project_root, std::string_view crate_name,
                                                         const nlohmann::json& entry) {
    // A string entry is a version requirement resolved through the registry; an object must carry
    // a string "path". Errors come back as messages, which the callers in this file drop.
    if (entry.is_string()) {
        auto dependency = cargo_bindgen::resolve_registry_dependency(crate_name, entry.get_ref<const std::string&>());
        if (!dependency) return std::unexpected(std::move(dependency.error()));
        return dependency->source_root();
    }
    if (!entry.is_object()) {
        return std::unexpected("kelo.rustDependencies." + std::string(crate_name) +
                               " must be a string (semver) or object with path");
    }
    const auto path = entry.find("path");
    if (path == entry.end() || !path->is_string()) {
        return std::unexpected(
            std::string("cargo:\u2026 rustDependencies entry must be a version string or an object with \"path\""));
    }
    fs::path dir = fs::path(path->get_ref<const std::string&>());
    // A relative path counts from the project root, and the directory is canonicalized when it
    // exists, else used as written.
    if (dir.is_relative()) dir = project_root / dir;
    dir = canonical_path(dir).value_or(dir);
    // With a manifest, cargo's own resolution gives the source root; a src directory alone is
    // accepted as a crate rooted at the directory itself.
    if (file_exists(dir / "Cargo.toml")) {
        auto dependency = cargo_bindgen::resolve_dependency_from_manifest(dir / "Cargo.toml", crate_name);
        if (dependency) return dependency->source_root();
        // Cargo may refuse a crate it cannot resolve offline; its sources are still there.
        if (directory_exists(dir / "src")) return dir;
        return std::unexpected(std::move(dependency.error()));
    }
    if (directory_exists(dir / "src")) return dir;
    return std::unexpected("path dependency for " + std::string(crate_name) +
                           " does not look like a Rust crate: " + dir.string());
}

// The project's kelo.rustDependencies entry for one crate.
std::optional<nlohmann::json> rust_dependency_entry(const fs::path& project_root, std::string_view crate_name) {
    // No config object, no rustDependencies object, or no entry for the crate all give none, which
    // leaves the cargo: import unresolved.
    const nlohmann::json config = compile::resolve::read_project_kelo_config(project_root);
    if (!config.is_object()) return std::nullopt;
    const auto deps = config.find("rustDependencies");
    if (deps == config.end() || !deps->is_object()) return std::nullopt;
    const auto entry = deps->find(std::string(crate_name));
    if (entry == deps->end()) return std::nullopt;
    return *entry;
}

// The source root of the crate behind a native module string that is no
// runtime built-in: a cargo: dependency of the project, or a native package.
std::optional<fs::path> native_crate_root(const fs::path& project_root, std::string_view module,
                                          CrateRootCache& cache) {
    // Runtime built-in specs, after normalize_builtin_spec, give none. The cargo: test looks at
    // the module as written, and the crate name is everything after that prefix.
    const std::string normalized = compile::resolve::normalize_builtin_spec(module).value_or(std::string(module));
    if (compile::resolve::is_builtin_native_spec(normalized)) return std::nullopt;
    if (module.starts_with("cargo:")) {
        const std::string_view crate_name = module.substr(6);
        const auto entry = rust_dependency_entry(project_root, crate_name);
        if (!entry) return std::nullopt;
        auto root = cargo_crate_root_cached(project_root, crate_name, *entry, cache);
        if (!root) return std::nullopt;
        return std::move(*root);
    }
    // Only this module is resolved: another import that does not resolve must
    // not keep this one from being followed.
    auto resolved = compile::resolve::resolve_native_module(normalized, project_root);
    if (!resolved) return std::nullopt;
    return std::move(resolved->root_dir);
}

std::optional<Location> bare_package_definition(std::string_view module, std::string_view imported,
                                                const fs::path& dir) {
    // Resolves the bare spec from the importing file's directory, then parses the entry file and
    // looks up the export; any failed step yields none.
    const auto entry = compile::resolve::resolve_bare_spec(module, dir);
    if (!entry) return std::nullopt;
    const auto uri = path_to_file_uri(*entry);
    if (!uri) return std::nullopt;
    const auto text = read_file(*entry);
    if (!text) return std::nullopt;
    const auto program = parser::parse(*text);
    if (!program) return std::nullopt;
    return find_export(program->statements, imported, *uri, *text);
}

// From the name at (line, column in characters) to the end of its line, both
// in UTF-16 units; the raw numbers when the file does not have that place.
resolve::LspRange name_to_line_end(const text::LineIndex& lines, std::uint32_t line, std::uint32_t column) {
    const auto start = lines.corner_to_offset(std::size_t{line} + 1, std::size_t{column} + 1);
    const auto line_start = lines.lsp_to_offset(line, 0);
    if (!start || !line_start) {
        // The increment is skipped at the largest value so the end never wraps below the start.
        const std::uint32_t end = column == std::numeric_limits<std::uint32_t>::max() ? column : column + 1;
        return {{line, column}, {line, end}};
    }
    const resolve::LspPosition from = lines.offset_to_lsp(*start);
    const resolve::LspPosition line_end = lines.offset_to_lsp(*line_start + lines.line_byte_length(line));
    const std::uint32_t past_name = from.character == std::numeric_limits<std::uint32_t>::max() ? from.character
                                                                                                 : from.character + 1;
    return {from, {line, std::max(past_name, line_end.character)}};
}

// The binding an import specifier makes here, and the name the native
// lookups know it by: the imported name of a named specifier, the local name
// of a default import, none for a namespace.
struct LocalBinding {
    std::string_view name;
    std::optional<std::string> binding;
};

// An aliased named import binds the alias but keeps the imported name for native lookup: `import {
// read as r }` gives name r and binding read. A default import uses its one name for both.
LocalBinding local_binding(const ast::ImportSpecifier& spec) {
    return std::visit(ast::overloaded{
                          [](const ast::import_spec::Named& s) {
                              const SharedStr& local = s.alias ? *s.alias : s.name;
                              return LocalBinding{local, s.name.str()};
                          },
                          [](const ast::import_spec::Default& s) { return LocalBinding{s.name, s.name.str()}; },
                          [](const ast::import_spec::Namespace& s) { return LocalBinding{s.name, std::nullopt}; },
                      },
                      spec);
}

// `base.a.b` with the cursor on `b`: base "base", members "a", "b".
struct NativeChain {
    std::string base;
    std::vector<std::string> members;
};

std::optional<NativeChain> member_chain_under(const ast::Program& program, const text::LineIndex& lines,
                                              Position position, std::string_view word) {
    const auto content = line_content(lines.text(), position.line);
    if (!content) return std::nullopt;
    const DecodedLine line = decode_line(*content);
    // The cursor's UTF-16 position becomes an index into the line's decoded characters before any
    // word test.
    const std::size_t cursor = char_index(line, position.character);
    const auto on_word = word_char_at(line, cursor);
    // A cursor just after the word stands on its last character, as for the
    // word itself; the tree's spans end before that place.
    Position at = position;
    // When the word character found is not at the cursor, the cursor sits just after the word. Its
    // position is rebuilt in UTF-16 units by summing the units of every character before that word
    // character, so a character outside the basic plane counts as two.
    if (on_word && *on_word != cursor) {
        std::uint32_t units = 0;
        for (std::size_t i = 0; i < *on_word; ++i) units += text::utf16_length(line.chars[i]);
        at.character = units;
    }
    // A chain from the tree is used only if its last segment is the hovered word; base and members
    // then come from the tree's root and segments.
    if (const auto chain = resolve::member_chain_at_cursor(program, lines, at.line, at.character)) {
        if (!chain->segments.empty() && chain->segments.back() == word) {
            NativeChain out{chain->root.str(), {}};
            for (const SharedStr& segment : chain->segments) out.members.push_back(segment.str());
            return out;
        }
    }
    // No chain in the tree (a comment, a string, a base the tree does not
    // hold as a plain name): `base.word` in the line's text.
    if (!on_word) return std::nullopt;
    std::size_t first = *on_word;
    while (first > 0 && is_word_char(line.chars[first - 1])) --first;
    std::size_t last = *on_word + 1;
    while (last < line.chars.size() && is_word_char(line.chars[last])) ++last;
    // The text fallback widens the word character to the whole word, requires it to be the hovered
    // word directly after a dot, and takes the word characters before the dot as the base. In
    // "a.b.c" with the cursor on c, this gives base b and the single member c.
    if (line.slice(first, last) != word || first == 0 || line.chars[first - 1] != '.') return std::nullopt;
    const std::size_t dot = first - 1;
    std::size_t base = dot;
    while (base > 0 && is_word_char(line.chars[base - 1])) --base;
    // A dot with no word before it, as in "(a).x", has no base.
    if (base == dot) return std::nullopt;
    return NativeChain{line.slice(base, dot), {std::string(word)}};
}

std::optional<NativeMemberDefinition> native_member_in_crate(const fs::path& project_root, std::string_view module,
                                                             const NativeChain& chain,
                                                             const std::optional<std::string>& binding,
                                                             CrateRootCache& cache) {
    const auto crate_root = native_crate_root(project_root, module, cache);
    if (!crate_root) return std::nullopt;
    if (auto found = try_rust_member_on_crate(*crate_root, chain.members, binding))
        return NativeMemberDefinition{std::move(*found), std::nullopt};
    const auto key = pragma_key_for_native_member(binding, chain.members);
    if (!key) return std::nullopt;
    auto pragma = lookup_lsp_pragma_in_crate_root(*crate_root, *key);
    if (!pragma) return std::nullopt;
    auto location = to_file_location(*crate_root, BuiltinDef{std::move(pragma->path), pragma->line});
    if (!location) return std::nullopt;
    return NativeMemberDefinition{std::move(*location), std::move(pragma->note)};
}

}  // namespace

// Only regular files are read, in binary mode so line endings stay as stored. An empty file gives
// an empty string, while an unopenable or failing stream gives none.
std::optional<std::string> read_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

Json to_json(const resolve::LspRange& range) {
    return Json{{"start", {{"line", range.start.line}, {"character", range.start.character}}},
                {"end", {{"line", range.end.line}, {"character", range.end.character}}}};
}

Json to_json(const Location& location) { return Json{{"uri", location.uri}, {"range", to_json(location.range)}}; }

std::optional<std::string> path_to_file_uri(const fs::path& path) {
    const std::string name = path.string();
    if (name.empty()) return std::nullopt;
    // Every byte may be percent-escaped, and "file://" goes in front.
    std::string buffer(7 + 3 * name.size() + 1, '\0');
    if (uriUnixFilenameToUriStringA(name.c_str(), buffer.data()) != URI_SUCCESS) return std::nullopt;
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// The first configured root, in list order, that contains the canonical file wins. Otherwise the
// nearest ancestor holding package.json or Cargo.toml is used, canonicalized when possible.
// Reaching the filesystem root, where the parent equals the path, gives none.
std::optional<fs::path> infer_project_root(const fs::path& file, const std::vector<fs::path>& roots) {
    if (const auto real = canonical_path(file)) {
        for (const fs::path& root : roots) {
            const auto real_root = canonical_path(root);
            if (real_root && contains_path(*real_root, *real)) return real_root;
        }
    }
    fs::path dir = file.parent_path();
    for (;;) {
        if (file_exists(dir / "package.json") || file_exists(dir / "Cargo.toml")) return canonical_path(dir).value_or(dir);
        if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
        dir = dir.parent_path();
    }
}

// The module file must exist, since canonicalization fails otherwise; it is then parsed and its
// export `name` looked up, and any failing step gives none.
std::optional<Location> resolve_relative_kelo(const fs::path& dir, std::string_view module, std::string_view name) {
    const auto path = canonical_path(relative_module_path(dir, module));
    if (!path) return std::nullopt;
    const auto uri = path_to_file_uri(*path);
    if (!uri) return std::nullopt;
    const auto text = read_file(*path);
    if (!text) return std::nullopt;
    const auto program = parser::parse(*text);
    if (!program) return std::nullopt;
    return find_export(program->statements, name, *uri, *text);
}

// The found path is copied out while the shared lock is held, so the caller keeps no reference
// into the map.
std::optional<fs::path> CrateRootCache::find(const fs::path& project_root, std::string_view crate_name) const {
    std::shared_lock lock(mutex_);
    const auto found = roots_.find({project_root, std::string(crate_name)});
    if (found == roots_.end()) return std::nullopt;
    return found->second;
}

void CrateRootCache::insert(const fs::path& project_root, std::string_view crate_name, const fs::path& crate_root) {
    std::unique_lock lock(mutex_);
    roots_.insert_or_assign({project_root, std::string(crate_name)}, crate_root);
}

std::size_t CrateRootCache::size() const {
    std::shared_lock lock(mutex_);
    return roots_.size();
}

// Only successes are cached, so a failing entry is resolved again on every call. The key is the
// project root and crate name alone, so a cached root is returned even if the entry passed in now
// differs.
std::expected<fs::path, std::string> cargo_crate_root_cached(const fs::path& project_root, std::string_view crate_name,
                                                             const nlohmann::json& entry, CrateRootCache& cache) {
    if (auto hit = cache.find(project_root, crate_name)) return std::move(*hit);
    auto root = crate_root_of_entry(project_root, crate_name, entry);
    if (root) cache.insert(project_root, crate_name, *root);
    return root;
}

// Reads the file to build a line index, so the line and column from the Rust search become an LSP
// range from the name to the end of its line.
std::optional<Location> location_from_rust_path(const fs::path& file, std::uint32_t line, std::uint32_t column) {
    const auto uri = path_to_file_uri(file);
    if (!uri) return std::nullopt;
    const auto text = read_file(file);
    if (!text) return std::nullopt;
    return Location{*uri, name_to_line_end(text::LineIndex(*text), line, column)};
}

std::optional<Location> rust_fn_location_exact(const fs::path& crate_root, std::string_view name) {
    if (name.empty()) return std::nullopt;
    const auto found = cargo_bindgen::rust_public_fn_location(crate_root, name);
    if (!found) return std::nullopt;
    return location_from_rust_path(found->file, found->line, found->column);
}

// The export name is first converted with export_name_to_rust_ident. The spelling as written is
// tried second, and only if the conversion changed it.
std::optional<Location> rust_def_for_crate_root(const fs::path& crate_root, std::string_view export_name) {
    const std::string snake = compile::resolve::export_name_to_rust_ident(export_name);
    if (auto found = rust_fn_location_exact(crate_root, snake)) return found;
    // Each try reads the whole crate: an export already in snake_case needs one.
    if (snake == export_name) return std::nullopt;
    return rust_fn_location_exact(crate_root, export_name);
}

// Tries, in order: the last member alone; all members converted and joined with underscores when
// there are at least two; and that joined name prefixed with the converted binding. With binding
// fs and members path and join, and names the conversion leaves unchanged, the tries are join,
// path_join, then fs_path_join, and the first match wins.
std::optional<Location> try_rust_member_on_crate(const fs::path& crate_root, const std::vector<std::string>& members,
                                                 const std::optional<std::string>& binding) {
    if (members.empty()) return std::nullopt;
    if (auto found = rust_def_for_crate_root(crate_root, members.back())) return found;
    std::string joined;
    for (const std::string& member : members) {
        if (!joined.empty()) joined += '_';
        joined += compile::resolve::export_name_to_rust_ident(member);
    }
    if (members.size() >= 2) {
        if (auto found = rust_fn_location_exact(crate_root, joined)) return found;
    }
    if (binding) return rust_fn_location_exact(crate_root, compile::resolve::export_name_to_rust_ident(*binding) + "_" + joined);
    return std::nullopt;
}

// Joins the binding and members with dots: binding fs with members path and join gives
// "fs.path.join", and no binding gives "path.join".
std::optional<std::string> pragma_key_for_native_member(const std::optional<std::string>& binding,
                                                        const std::vector<std::string>& members) {
    if (members.empty()) return std::nullopt;
    std::string key = binding ? *binding + "." : std::string();
    for (std::size_t i = 0; i < members.size(); ++i) key += (i == 0 ? "" : ".") + members[i];
    return key;
}

// Later anchors for the same key replace earlier ones. Group 4 is unset when the line has no bar,
// and a bar followed only by blanks gives no note either.
std::map<std::string, PragmaEntry, std::less<>> parse_lsp_pragmas(std::string_view text) {
    std::map<std::string, PragmaEntry, std::less<>> entries;
    const RE2& pattern = pragma_pattern();
    const re2::StringPiece input(text.data(), text.size());
    re2::StringPiece groups[5];
    std::size_t at = 0;
    // Match from an offset into the whole text, so `^` still means a line start.
    while (at <= text.size() && pattern.Match(input, at, text.size(), RE2::UNANCHORED, groups, 5)) {
        std::optional<std::string> note;
        if (groups[4].data() != nullptr) {
            const std::string_view trimmed = trim({groups[4].data(), groups[4].size()});
            if (!trimmed.empty()) note = std::string(trimmed);
        }
        entries.insert_or_assign(std::string(groups[1].data(), groups[1].size()),
                                 PragmaEntry{std::string(groups[2].data(), groups[2].size()),
                                             anchor_line({groups[3].data(), groups[3].size()}), std::move(note)});
        const std::size_t end = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
        // The next search starts at the match's end; the at + 1 branch keeps the loop advancing
        // even for a match that ends where the search began.
        at = end > at ? end : at + 1;
    }
    return entries;
}

std::optional<PragmaEntry> lookup_lsp_pragma_in_crate_root(const fs::path& crate_root, std::string_view key) {
    const auto text = read_file(crate_root / "lsp-pragmas.d.kelo");
    if (!text) return std::nullopt;
    auto entries = parse_lsp_pragmas(*text);
    const auto found = entries.find(key);
    if (found == entries.end()) return std::nullopt;
    return std::move(found->second);
}

// Non-native modules go to the bare package lookup from `dir`. Native ones need a crate root
// outside the runtime built-ins, and the imported name is then searched as a Rust function.
std::optional<Location> package_import_definition(const fs::path& project_root, const fs::path& dir, std::string_view module,
                                                  std::string_view imported, CrateRootCache& cache) {
    if (!compile::resolve::is_native_import(module)) return bare_package_definition(module, imported, dir);
    const auto crate_root = native_crate_root(project_root, module, cache);
    if (!crate_root) return std::nullopt;
    return rust_def_for_crate_root(*crate_root, imported);
}

std::optional<NativeMemberDefinition> native_member_definition(const ast::Program& program, const fs::path& file,
                                                               const text::LineIndex& lines,
                                                               const std::vector<fs::path>& roots,
                                                               CrateRootCache& cache, Position position,
                                                               std::string_view word) {
    const auto project_root = infer_project_root(file, roots);
    if (!project_root) return std::nullopt;
    const fs::path dir = file.parent_path();
    const auto chain = member_chain_under(program, lines, position, word);
    if (!chain) return std::nullopt;

    // Only top-level imports are scanned, in source order, and the first specifier whose local
    // name is the chain's base decides. A relative module answers single-member chains, ending the
    // search even when that lookup fails. Non-native bare modules and runtime built-ins are passed
    // over, and any other native module ends the search with its crate lookup.
    for (const ast::Statement& stmt : program.statements) {
        const auto* import = std::get_if<ast::stmt::Import>(&stmt.v);
        if (!import) continue;
        for (const ast::ImportSpecifier& spec : import->specifiers) {
            const auto local = local_binding(spec);
            if (local.name != chain->base) continue;
            const std::string_view module = import->from;
            if (module.starts_with("./") || module.starts_with("../")) {
                if (chain->members.size() != 1) continue;
                auto found = resolve_relative_kelo(dir, module, chain->members.front());
                if (!found) return std::nullopt;
                return NativeMemberDefinition{std::move(*found), std::nullopt};
            }
            if (!compile::resolve::is_native_import(module)) continue;
            const std::string normalized = compile::resolve::normalize_builtin_spec(module).value_or(std::string(module));
            if (compile::resolve::is_builtin_native_spec(normalized)) continue;
            return native_member_in_crate(*project_root, module, *chain, local.binding, cache);
        }
    }
    return std::nullopt;
}

std::optional<Location> definition_for_native_receiver_member(const ast::Program& program, const fs::path& file,
                                                              const text::LineIndex& lines,
                                                              const std::vector<fs::path>& roots,
                                                              CrateRootCache& cache, Position position,
                                                              std::string_view word) {
    auto found = native_member_definition(program, file, lines, roots, cache, position, word);
    if (!found) return std::nullopt;
    return std::move(found->location);
}

}  // namespace kelo::lsp
