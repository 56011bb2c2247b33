#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Where Cargo keeps a dependency's sources, asked through `cargo metadata`.
// Cargo is the command in $CARGO, else `cargo` on PATH.
namespace kelo::cargo_bindgen {

struct ResolvedDependency {
    std::string name;
    std::string version;
    std::filesystem::path manifest_path;  // absolute, so it always has a parent

    // The directory holding Cargo.toml.
    std::filesystem::path source_root() const;

    // One record of the metadata's `packages` array. Fails on a record without
    // string name, version and manifest_path, or with a relative manifest path.
    static std::expected<ResolvedDependency, std::string> from_package(const nlohmann::json& package);

    friend bool operator==(const ResolvedDependency&, const ResolvedDependency&) = default;
};

// A registry dependency `name = "version_req"`, resolved through a throw-away
// probe project in the temporary directory. The name must be a valid Cargo
// package name (ASCII letters, digits, '-', '_').
std::expected<ResolvedDependency, std::string> resolve_registry_dependency(std::string_view name,
                                                                           std::string_view version_req);

// The package `package` in the dependency graph of an existing manifest.
std::expected<ResolvedDependency, std::string> resolve_dependency_from_manifest(
    const std::filesystem::path& manifest, std::string_view package);

}  // namespace kelo::cargo_bindgen
