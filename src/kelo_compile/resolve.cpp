/*
 * Resolves the native-module specifiers a program names (kelo:, cargo:, @-scoped packages and bare
 * built-in names) into ResolvedNativeModule records, and finds entry files for bare package
 * specifiers. resolve_native_modules collects the specifiers from top-level declarations and
 * imports, skips built-ins and repeats, and sends each remaining specifier to resolve_cargo_spec
 * or resolve_native_module. resolve_cargo_spec looks in the project's own package.json, while
 * resolve_native_module walks from the project root up through its parents looking for a
 * package.json whose name matches. The helpers turn file and JSON failures into nullopt or message
 * strings, and no state is kept between calls.
 */
#include "kelo_compile/resolve.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "kelo_text/utf8.h"

namespace kelo::compile::resolve {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view KELO_PREFIX = "kelo:";
constexpr std::string_view CARGO_PREFIX = "cargo:";

// Built-ins that may also be written without the prefix. "tty" is not among
// them: only "kelo:tty" names the built-in.
constexpr std::array<std::string_view, 5> BARE_BUILTINS = {"fs", "ws", "http", "timers", "process"};
// The full built-in set, matched after any "kelo:" prefix is stripped; it decides which specifiers
// need no resolving at all.
constexpr std::array<std::string_view, 6> BUILTINS = {"fs", "ws", "tty", "http", "timers", "process"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view s) {
    for (std::string_view name : names)
        if (name == s) return true;
    return false;
}

// Only ASCII letters and digits pass; cargo_export_fn_name replaces everything else with an
// underscore.
bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Turns an errno value into its generic system message.
std::string os_message(int error) { return std::generic_category().message(error); }

// Reads the whole file in 16 KiB chunks, and returns the OS message on open or read failure
// instead of throwing.
std::expected<std::string, std::string> read_text(const fs::path& path) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // The deleter closes the file on every return path, including the error returns.
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::unexpected(os_message(errno));
    std::string text;
    std::array<char, 1 << 14> buffer;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        text.append(buffer.data(), n);
        // A short read means end of file or an error, and ferror below tells the two apart.
        if (n < buffer.size()) break;
    }
    // A directory opens but cannot be read (EISDIR): report it like any read failure.
    if (std::ferror(file.get())) return std::unexpected(os_message(errno));
    return text;
}

// Parsed JSON, or the parser's message.
std::expected<json, std::string> parse_json(const std::string& text) {
    try {
        // Parse exceptions become the error value, so callers never see a throw.
        return json::parse(text);
    } catch (const json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// Drops the failure message. Callers use this only where a missing or broken manifest simply means
// "no match".
std::optional<json> read_json(const fs::path& path) {
    auto text = read_text(path);
    if (!text) return std::nullopt;
    auto value = parse_json(*text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

// Nullopt when the value is not an object, the key is absent, or the member is not a string; for
// example, {"name": 5} gives nullopt.
std::optional<std::string> string_member(const json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// For example, "my-crate" becomes "my_crate".
std::string dashes_to_underscores(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '-') c = '_';
    return out;
}

// If canonicalization fails, for example because the path does not exist, the path is returned
// unchanged.
fs::path canonical_or_given(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

// D's parent, or nothing once D is the top (its own parent, or no parent at all).
std::optional<fs::path> parent_dir(const fs::path& dir) {
    fs::path parent = dir.parent_path();
    // The root "/" is its own parent, and a single relative component has an empty parent; both
    // end the upward walk.
    if (parent.empty() || parent == dir) return std::nullopt;
    return parent;
}

// A manifest that cannot be read or has no string name gives nullopt from read_package_name, which
// never equals a name, so the result is false.
bool has_package_named(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    const fs::path manifest = dir / "package.json";
    if (!fs::exists(manifest, ec)) return false;
    return read_package_name(manifest) == name;
}

// The dependency only has to be listed under kelo.rustDependencies; the value of its entry is not
// inspected. For example, "cargo:my-crate" gives crate_ident "my_crate" and export_fn
// "cargo_native_my_crate_object".
std::expected<ResolvedNativeModule, std::string> resolve_cargo_spec(std::string_view spec, const fs::path& root) {
    if (!spec.starts_with(CARGO_PREFIX)) return std::unexpected("Invalid cargo native spec: " + std::string(spec));
    const std::string name(spec.substr(CARGO_PREFIX.size()));
    if (name.empty())
        return std::unexpected(std::string(
            "cargo: import needs a dependency name, e.g. import { x } from 'cargo:my_crate'"));

    // A missing or unreadable package.json yields JSON null, so the is_object test also covers it.
    const json config = read_project_kelo_config(root);
    const json* deps = nullptr;
    if (config.is_object()) {
        auto it = config.find("rustDependencies");
        if (it != config.end() && it->is_object()) deps = &*it;
    }
    if (!deps)
        return std::unexpected("cargo:" + name + " requires package.json \"kelo\": { \"rustDependencies\": { \"" +
                               name + "\": \"\u2026\" } }");
    if (!deps->contains(name))
        return std::unexpected("cargo:" + name + ": add \"" + name +
                               "\" to kelo.rustDependencies in package.json (version string or inline table)");

    return ResolvedNativeModule{
        .spec = std::string(spec),
        .crate_name = name,
        .crate_ident = dashes_to_underscores(name),
        .root_dir = root,
        .export_fn = cargo_export_fn_name(spec),
        .from_package = false,
    };
}

// The specifiers that the program's top level names as native modules, in
// source order, duplicates included.
std::vector<std::string> native_specs_of(const ast::Program& program) {
    std::vector<std::string> specs;
    for (const ast::Statement& statement : program.statements) {
        if (const auto* decl = std::get_if<ast::stmt::VarDecl>(&statement.v)) {
            // Declarations with no initializer, or with an empty initializer pointer, cannot be
            // native loads.
            if (!decl->init || !decl->init->get()) continue;
            if (const auto* load = std::get_if<ast::expr::NativeModuleLoad>(&(*decl->init)->v))
                specs.push_back(load->spec.str());
        } else if (const auto* import = std::get_if<ast::stmt::Import>(&statement.v)) {
            const std::string_view from = import->from;
            if (!is_native_import(from)) continue;
            // Bare built-ins are rewritten to their prefixed form, so "fs" and "kelo:fs" count as
            // the same specifier; other specifiers are kept exactly as written.
            specs.push_back(normalize_builtin_spec(from).value_or(std::string(from)));
        }
    }
    return specs;
}

// Lower-cases one code point as Unicode's full mapping does (İ becomes two
// characters), with no locale and no context.
void append_lowercase(std::string& out, char32_t c) {
    std::array<UChar, 2> in{};
    int32_t in_len = 0;
    // Encodes the code point as one or two UTF-16 units, because ICU's case mapping works on
    // UTF-16.
    U16_APPEND_UNSAFE(in.data(), in_len, static_cast<UChar32>(c));
    std::array<UChar, 8> lowered{};
    UErrorCode status = U_ZERO_ERROR;
    // An empty locale string selects the root locale, so no language-specific rules apply.
    const int32_t n = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), in.data(), in_len, "",
                                   &status);
    // On failure, or when the result would not fit the 8-unit buffer, the code point is appended
    // unchanged.
    if (U_FAILURE(status) || n > static_cast<int32_t>(lowered.size())) {
        text::append_utf8(out, c);
        return;
    }
    // Decodes the lowered UTF-16 back into code points and appends each as UTF-8.
    for (int32_t i = 0; i < n;) {
        UChar32 cp;
        U16_NEXT_UNSAFE(lowered.data(), i, cp);
        text::append_utf8(out, static_cast<char32_t>(cp));
    }
}

}  // namespace

// Bare "tty" is not a native import, but "kelo:tty", any "cargo:" or "ffi:" specifier, and the
// five bare built-ins are.
bool is_native_import(std::string_view spec) {
    return spec.starts_with(KELO_PREFIX) || spec.starts_with(CARGO_PREFIX) || spec.starts_with("ffi:") ||
           one_of(BARE_BUILTINS, spec);
}

// For example, "fs" gives "kelo:fs", "kelo:x" is returned as is, and "./a" gives nullopt.
std::optional<std::string> normalize_builtin_spec(std::string_view spec) {
    if (spec.starts_with(KELO_PREFIX)) return std::string(spec);
    if (one_of(BARE_BUILTINS, spec)) return std::string(KELO_PREFIX) + std::string(spec);
    return std::nullopt;
}

// For example, "kelo:tty" and "fs" are built-ins, but "kelo:sqlite" is not.
bool is_builtin_native_spec(std::string_view spec) {
    if (spec.starts_with(KELO_PREFIX)) spec.remove_prefix(KELO_PREFIX.size());
    return one_of(BUILTINS, spec);
}

std::expected<std::vector<ResolvedNativeModule>, std::string> resolve_native_modules(const ast::Program& program,
                                                                                     const fs::path& project_root) {
    std::error_code ec;
    // The root must exist, because canonicalization fails otherwise and nothing else is resolved.
    const fs::path root = fs::canonical(project_root, ec);
    if (ec) return std::unexpected("Cannot canonicalize project root: " + ec.message());

    std::vector<ResolvedNativeModule> modules;
    std::unordered_set<std::string> seen;
    for (std::string& spec : native_specs_of(program)) {
        // Built-ins need no package, and `seen` keeps only the first occurrence of each specifier,
        // so results follow first-appearance order.
        if (is_builtin_native_spec(spec) || !seen.insert(spec).second) continue;
        auto module = spec.starts_with(CARGO_PREFIX) ? resolve_cargo_spec(spec, root)
                                                     : resolve_native_module(spec, root);
        // The first failure stops the whole run; modules already resolved are discarded.
        if (!module) return std::unexpected(std::move(module.error()));
        modules.push_back(std::move(*module));
    }
    return modules;
}

std::expected<ResolvedNativeModule, std::string> resolve_native_module(std::string_view spec,
                                                                       const fs::path& project_root) {
    std::string package;
    // For example, "kelo:sqlite" looks for the package "kelo-sqlite". A bare "kelo:" with nothing
    // after it falls through to the unsupported-spec error.
    if (spec.starts_with(KELO_PREFIX) && spec.size() > KELO_PREFIX.size())
        package = "kelo-" + std::string(spec.substr(KELO_PREFIX.size()));
    else if (spec.starts_with("@"))
        package = std::string(spec);
    else
        return std::unexpected("Unsupported native import spec: " + std::string(spec));

    std::error_code ec;
    // Made absolute but not canonical, so a failure leaves the given path to search from.
    fs::path start = fs::absolute(project_root, ec);
    if (ec) start = project_root;
    std::optional<fs::path> found;
    // At each directory from the start upward, tries node_modules/<package>, then <package>, then
    // the directory itself. The nearest directory whose manifest name matches wins.
    for (std::optional<fs::path> dir = start; dir && !found; dir = parent_dir(*dir)) {
        for (const fs::path& candidate : {*dir / "node_modules" / package, *dir / package, *dir}) {
            if (has_package_named(candidate, package)) {
                found = candidate;
                break;
            }
        }
    }
    if (!found)
        return std::unexpected("Native module " + package +
                               " not found. Add it as a dependency or place it in node_modules/ or as a sibling "
                               "directory.");

    // The manifest is read again here so that read and parse failures can carry their messages.
    const fs::path manifest = *found / "package.json";
    auto text = read_text(manifest);
    if (!text) return std::unexpected("Cannot read " + manifest.string() + ": " + text.error());
    auto value = parse_json(*text);
    if (!value) return std::unexpected("Invalid JSON in " + manifest.string() + ": " + value.error());
    const json* kelo = nullptr;
    if (value->is_object()) {
        auto it = value->find("kelo");
        if (it != value->end() && it->is_object()) kelo = &*it;
    }
    if (!kelo) return std::unexpected("Package " + package + " has no \"kelo\" config in package.json");
    auto module_flag = kelo->find("module");
    // kelo.module must be the boolean true; a string "true" or a missing flag is rejected.
    if (module_flag == kelo->end() || !module_flag->is_boolean() || !module_flag->get<bool>())
        return std::unexpected("Package " + package + " is not a Kelo native module (kelo.module must be true)");

    // The crate defaults to the package name.
    std::string crate = string_member(*kelo, "crate").value_or(package);
    std::string export_fn;
    if (auto named = string_member(*kelo, "export")) {
        export_fn = std::move(*named);
    } else {
        // The default export comes from the specifier, not the package: "kelo:my-db" gives
        // "my_db_object".
        std::string_view base = spec;
        if (base.starts_with(KELO_PREFIX)) base.remove_prefix(KELO_PREFIX.size());
        export_fn = dashes_to_underscores(base) + "_object";
    }
    return ResolvedNativeModule{
        .spec = std::string(spec),
        .crate_name = crate,
        .crate_ident = dashes_to_underscores(crate),
        .root_dir = canonical_or_given(*found),
        .export_fn = std::move(export_fn),
        .from_package = true,
    };
}

// The entry file is kelo.export if that is a string, otherwise main, otherwise "index.kelo". It
// must exist as a regular file. When expected_name is given, the manifest's name must equal it.
std::optional<fs::path> resolve_package_entry(const fs::path& dir, std::optional<std::string_view> expected_name) {
    const fs::path manifest = dir / "package.json";
    std::error_code ec;
    if (!fs::exists(manifest, ec)) return std::nullopt;
    if (expected_name && read_package_name(manifest) != *expected_name) return std::nullopt;

    auto value = read_json(manifest);
    if (!value) return std::nullopt;
    std::string entry = "index.kelo";
    if (value->is_object()) {
        std::optional<std::string> named;
        if (auto kelo = value->find("kelo"); kelo != value->end()) named = string_member(*kelo, "export");
        if (!named) named = string_member(*value, "main");
        if (named) entry = std::move(*named);
    }
    std::string_view relative = entry;
    while (relative.starts_with("./")) relative.remove_prefix(2);
    const fs::path file = dir / relative;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return canonical_or_given(file);
}

// Uses the same upward walk as resolve_native_module, but the node_modules candidate is accepted
// without a name check.
std::optional<fs::path> resolve_bare_spec(std::string_view spec, const fs::path& start_dir) {
    for (std::optional<fs::path> dir = start_dir; dir; dir = parent_dir(*dir)) {
        if (auto entry = resolve_package_entry(*dir / "node_modules" / spec, std::nullopt)) return entry;
        if (auto entry = resolve_package_entry(*dir / spec, spec)) return entry;
        if (auto entry = resolve_package_entry(*dir, spec)) return entry;
    }
    return std::nullopt;
}

std::optional<std::string> read_package_name(const fs::path& package_json) {
    auto value = read_json(package_json);
    if (!value) return std::nullopt;
    return string_member(*value, "name");
}

// Returns JSON null when the file is missing or unreadable, is not an object, or has no "kelo"
// key; otherwise it returns the "kelo" value, whatever its type.
json read_project_kelo_config(const fs::path& root) {
    auto value = read_json(root / "package.json");
    if (!value || !value->is_object()) return nullptr;
    auto it = value->find("kelo");
    if (it == value->end()) return nullptr;
    return *it;
}

// Each non-alphanumeric code point becomes a single "_" whatever its UTF-8 length. An empty name
// gives "cargo_native_unnamed_object".
std::string cargo_export_fn_name(std::string_view spec) {
    std::string_view name = spec;
    if (name.starts_with(CARGO_PREFIX)) name.remove_prefix(CARGO_PREFIX.size());
    std::string out = "cargo_native_";
    if (name.empty()) out += "unnamed";
    for (std::size_t at = 0; at < name.size();) {
        const auto [code_point, length] = text::decode_utf8(name, at);
        out += is_ascii_alnum(code_point) ? static_cast<char>(code_point) : '_';
        at += length;
    }
    out += "_object";
    return out;
}

// Converts camelCase to snake case: "fooBar" gives "foo_bar". An uppercase first character gets no
// underscore ("Foo" gives "foo"), and each capital in a run gets one ("HTTPGet" gives
// "h_t_t_p_get"). An empty name gives "native_export".
std::string export_name_to_rust_ident(std::string_view name) {
    if (name.empty()) return "native_export";
    std::string out;
    out.reserve(name.size() + 4);
    for (std::size_t at = 0; at < name.size();) {
        const auto [code_point, length] = text::decode_utf8(name, at);
        if (at > 0 && u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_UPPERCASE)) out += '_';
        append_lowercase(out, code_point);
        at += length;
    }
    return out;
}

}  // namespace kelo::compile::resolve
