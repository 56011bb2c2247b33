/*
 * Finds where Cargo keeps a package's sources by running `cargo metadata` and picking one record
 * out of its JSON. For a registry dependency it first builds a throw-away probe project in a fresh
 * private temporary directory: a manifest whose only dependency line is the checked name and the
 * TOML-escaped version requirement, plus a stub lib.rs. The TempDir value removes that directory
 * on every return path. The output must be an object with a `packages` array, which is searched by
 * exact name. The matching record becomes a ResolvedDependency only if its name, version and
 * manifest path are strings and the path is absolute; each layer prefixes its own context to the
 * error text.
 */
#include "virovave_cargo_bindgen/metadata.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "kelo_text/utf8.h"
#include "virovave_cargo_bindgen/process.h"

namespace kelo::cargo_bindgen {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string os_message(int error) { return std::generic_category().message(error); }

// A fresh directory of our own in the system's temporary directory, removed
// with everything in it when the value goes away, whichever way the call ends.
class TempDir {
public:
    // Tries up to 100 names made of ".tmp" and six characters drawn from the 62 letters and
    // digits. Only EEXIST leads to another try, so any other mkdir failure ends the loop at once
    // and is the reported error. After 100 collisions, the EEXIST message is reported. Mode 0700
    // leaves the directory to its owner alone.
    static std::expected<TempDir, std::string> create() {
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (ec) return std::unexpected(ec.message());
        static constexpr std::string_view ALPHABET =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
        int error = EEXIST;
        // mkdir fails on an existing name, symbolic links included, so the
        // directory we get is one nobody else prepared.
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            std::string name = ".tmp";
            for (int i = 0; i < 6; ++i) name += ALPHABET[pick(random)];
            fs::path path = base / name;
            if (::mkdir(path.c_str(), 0700) == 0) return TempDir(std::move(path));
            error = errno;
        }
        return std::unexpected(os_message(error));
    }

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Clearing the source's path leaves the removal to the new value alone: the moved-from
    // destructor sees an empty path and returns. Moving a path does not promise to leave it empty,
    // hence the explicit clear().
    TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempDir& operator=(TempDir&&) = delete;
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing; a failed removal is silently
        // ignored.
        fs::remove_all(path_, ec);
    }

    const fs::path& path() const { return path_; }

private:
    explicit TempDir(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// Returns nothing on success and the system's error text otherwise. Mode "wx" fails if the file
// already exists, so an existing file or link at that path is never written through.
std::optional<std::string> write_new_file(const fs::path& path, std::string_view text) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wx"));
    if (!file) return os_message(errno);
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return os_message(errno);
    // release() hands the stream to fclose so the deleter does not close it a second time. The
    // result of fclose is checked because buffered bytes are only written at that point, and that
    // write can fail.
    if (std::fclose(file.release()) != 0) return os_message(errno);
    return std::nullopt;
}

// Cargo accepts exactly these characters in a package name; anything else in
// the probe's dependency key could reshape the manifest.
bool is_cargo_package_name(std::string_view name) {
    // An empty name would leave the dependency line beginning with " = ".
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

// A TOML basic string holding `text` exactly: quotes, backslashes and control
// characters escaped, so that no requirement can end the string early.
std::string toml_basic_string(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    std::array<char, 8> escaped{};
                    std::snprintf(escaped.data(), escaped.size(), "\\u%04X", static_cast<unsigned>(c));
                    out += escaped.data();
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string cargo_program() {
    // An empty CARGO names no program; fall back to the one on PATH.
    const char* configured = std::getenv("CARGO");
    return configured && *configured ? std::string(configured) : std::string("cargo");
}

// `cargo metadata` on a manifest, its output parsed. Errors are the process
// facility's text, or the reason the output is not Cargo's metadata.
std::expected<json, std::string> cargo_metadata(const fs::path& manifest) {
    // Called with a single argument, so the default Limits apply to the timeout and to the size of
    // the output.
    auto output = process::run_capture(
        {cargo_program(), "metadata", "--format-version", "1", "--manifest-path", manifest.string()});
    if (!output) return std::unexpected(std::move(output.error()));
    json document;
    try {
        document = json::parse(*output);
    } catch (const json::exception& e) {
        return std::unexpected("output is not JSON: " + std::string(e.what()));
    }
    // This check lets find_package iterate `packages` without checking again.
    if (!document.is_object() || !document.contains("packages") || !document["packages"].is_array())
        return std::unexpected(std::string("output has no `packages` array"));
    return document;
}

// Returns the first object in `packages` whose string `name` equals `name` exactly, or null. The
// pointer points into `metadata` and is valid only while that value lives.
const json* find_package(const json& metadata, std::string_view name) {
    for (const json& package : metadata["packages"]) {
        if (!package.is_object()) continue;
        auto it = package.find("name");
        if (it != package.end() && it->is_string() && it->get_ref<const std::string&>() == name) return &package;
    }
    return nullptr;
}

// True when any target has "lib" among the strings of its `kind` array. Entries of the wrong shape
// are skipped rather than treated as errors.
bool has_lib_target(const json& package) {
    auto targets = package.find("targets");
    if (targets == package.end() || !targets->is_array()) return false;
    for (const json& target : *targets) {
        if (!target.is_object()) continue;
        auto kinds = target.find("kind");
        if (kinds == target.end() || !kinds->is_array()) continue;
        for (const json& kind : *kinds)
            if (kind.is_string() && kind.get_ref<const std::string&>() == "lib") return true;
    }
    return false;
}

}  // namespace

fs::path ResolvedDependency::source_root() const { return manifest_path.parent_path(); }

std::expected<ResolvedDependency, std::string> ResolvedDependency::from_package(const json& package) {
    // Yields the field only when it is present and is a string; a package that is not an object
    // yields nothing for every key.
    auto field = [&](const char* key) -> std::optional<std::string> {
        if (!package.is_object()) return std::nullopt;
        auto it = package.find(key);
        if (it == package.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto name = field("name");
    auto version = field("version");
    auto manifest = field("manifest_path");
    if (!name || !version || !manifest)
        return std::unexpected(std::string("package record without string name, version and manifest_path"));
    fs::path manifest_path(*manifest);
    // A root path such as "/" is absolute but is its own parent; it is refused so that
    // source_root() always names a directory above the manifest.
    if (!manifest_path.is_absolute() || manifest_path.parent_path() == manifest_path)
        return std::unexpected("package `" + *name + "` has a manifest path that is not absolute: " + *manifest);
    return ResolvedDependency{std::move(*name), std::move(*version), std::move(manifest_path)};
}

std::expected<ResolvedDependency, std::string> resolve_registry_dependency(std::string_view name,
                                                                           std::string_view version_req) {
    // The name goes into the manifest unquoted, as a TOML bare key, so it must be checked before
    // any file is written.
    if (!is_cargo_package_name(name))
        return std::unexpected("invalid dependency name `" + std::string(name) +
                               "`: a Cargo package name has only ASCII letters, digits, `-` and `_`");
    // TOML strings must be valid UTF-8, and toml_basic_string escapes only quotes, backslashes and
    // ASCII control bytes.
    if (!text::is_valid_utf8(version_req))
        return std::unexpected("version requirement for `" + std::string(name) + "` is not valid UTF-8");

    // The probe lives until this function returns; every return below, error or success, removes
    // it.
    auto probe = TempDir::create();
    if (!probe) return std::unexpected("tempdir: " + probe.error());
    const fs::path manifest = probe->path() / "Cargo.toml";
    // With name `serde` and requirement `1.0`, the last line reads `serde = "1.0"`.
    const std::string manifest_text =
        "[package]\nname = \"_virovave_bindgen_probe\"\nversion = \"0.0.0\"\nedition = \"2021\"\n[dependencies]\n" +
        std::string(name) + " = " + toml_basic_string(version_req) + "\n";
    if (auto error = write_new_file(manifest, manifest_text))
        return std::unexpected("write probe Cargo.toml: " + *error);
    std::error_code ec;
    fs::create_directories(probe->path() / "src", ec);
    if (ec) return std::unexpected("probe src dir: " + ec.message());
    // The stub source file gives the probe package a library target, so Cargo accepts the
    // manifest.
    if (auto error = write_new_file(probe->path() / "src" / "lib.rs", "// probe only\n"))
        return std::unexpected("write probe lib.rs: " + *error);

    auto metadata = cargo_metadata(manifest);
    if (!metadata) return std::unexpected("cargo metadata failed: " + metadata.error() + " (is `cargo` on PATH?)");
    // The probe package itself is also in `packages`, under its fixed name; the first record with
    // the requested name wins.
    const json* package = find_package(*metadata, name);
    if (!package)
        return std::unexpected("dependency `" + std::string(name) + "` not found in metadata (check name and version req `" +
                               std::string(version_req) + "`)");
    auto dependency = ResolvedDependency::from_package(*package);
    // Passes the record's error on unchanged.
    if (!dependency) return dependency;
    const fs::path root = dependency->source_root();
    // A package is accepted if its root holds a src directory or, failing that, its record lists a
    // lib target. An error while checking the directory counts as no directory.
    if (!fs::is_directory(root / "src", ec) && !has_lib_target(*package))
        return std::unexpected("package `" + std::string(name) + "` has no src/ or lib target at " + root.string());
    return dependency;
}

std::expected<ResolvedDependency, std::string> resolve_dependency_from_manifest(const fs::path& manifest,
                                                                               std::string_view package) {
    // No probe is built and no src check is made here; the graph is that of the given manifest.
    auto metadata = cargo_metadata(manifest);
    if (!metadata) return std::unexpected("cargo metadata: " + metadata.error());
    const json* record = find_package(*metadata, package);
    if (!record)
        return std::unexpected("package `" + std::string(package) + "` not found in metadata for " +
                               manifest.string());
    return ResolvedDependency::from_package(*record);
}

}  // namespace kelo::cargo_bindgen
