#include "kelo_lsp/import_goto.h"

#include <uriparser/Uri.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "kelo_lsp/definition.h"
#include "kelo_parser/parser.h"

namespace kelo::lsp {

namespace fs = std::filesystem;

namespace {

// Whole components: /a/bc does not lie inside /a/b.
bool contains_path(const fs::path& dir, const fs::path& file) {
    auto f = file.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++f) {
        // A trailing separator shows up as an empty last component.
        if (d->empty() && std::next(d) == dir.end()) return true;
        if (f == file.end() || *d != *f) return false;
    }
    return true;
}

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

// The path a relative module string names from `dir`.
fs::path relative_module_path(const fs::path& dir, std::string_view module) {
    while (module.starts_with("./")) module.remove_prefix(2);
    while (module.size() > 1 && module.ends_with('/')) module.remove_suffix(1);
    fs::path path = dir / fs::path(module);
    const std::string last = path.filename().string();
    // A leading dot names a hidden file, not an extension.
    if (last == ".." || last.find('.', 1) == std::string::npos) path += ".kelo";
    return path;
}

}  // namespace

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

std::optional<Location> package_import_definition(const ast::Program&, const fs::path&, const fs::path&,
                                                  std::string_view, std::string_view) {
    return std::nullopt;
}

std::optional<NativeMemberDefinition> native_member_definition(const ast::Program&, const fs::path&, std::string_view,
                                                               const std::vector<fs::path>&, Position,
                                                               std::string_view) {
    return std::nullopt;
}

std::optional<Location> definition_for_native_receiver_member(const ast::Program& program, const fs::path& file,
                                                              std::string_view text,
                                                              const std::vector<fs::path>& roots, Position position,
                                                              std::string_view word) {
    auto found = native_member_definition(program, file, text, roots, position, word);
    if (!found) return std::nullopt;
    return std::move(found->location);
}

}  // namespace kelo::lsp
