#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelo_ast/ast.h"

// Which imports name native modules, and where the crate behind each one
// lives. Reads package.json files only; writes nothing and runs nothing
// (finding a crate's sources through Cargo is virovave_cargo_bindgen's job).
namespace kelo::compile::resolve {

struct ResolvedNativeModule {
    std::string spec;                // as resolved, built-in names normalised
    std::string crate_name;          // Cargo package name
    std::string crate_ident;         // crate_name with '-' as '_'
    std::filesystem::path root_dir;  // package directory, or the project root for cargo:
    std::string export_fn;           // object the crate exports to Kelo
    bool from_package = false;       // found by directory search (not cargo:)
    friend bool operator==(const ResolvedNativeModule&, const ResolvedNativeModule&) = default;
};

bool is_native_import(std::string_view spec);
std::optional<std::string> normalize_builtin_spec(std::string_view spec);
bool is_builtin_native_spec(std::string_view spec);

// Every non-built-in native import of the program's top level, in order of
// first occurrence; the first failure is the only result.
std::expected<std::vector<ResolvedNativeModule>, std::string> resolve_native_modules(
    const ast::Program& program, const std::filesystem::path& project_root);

// The package search for a kelo:name or @scope/name specifier.
std::expected<ResolvedNativeModule, std::string> resolve_native_module(std::string_view spec,
                                                                       const std::filesystem::path& project_root);

// The entry .kelo file of the package in `dir`, when its package.json exists,
// carries `expected_name` (when given) and the entry file exists.
std::optional<std::filesystem::path> resolve_package_entry(const std::filesystem::path& dir,
                                                           std::optional<std::string_view> expected_name);

// The entry file of an ordinary package import, searched upwards from start_dir.
std::optional<std::filesystem::path> resolve_bare_spec(std::string_view spec, const std::filesystem::path& start_dir);

// The top-level "name" string of a package.json file.
std::optional<std::string> read_package_name(const std::filesystem::path& package_json);

// The "kelo" value of root/package.json; null on every failure.
nlohmann::json read_project_kelo_config(const std::filesystem::path& root);

std::string cargo_export_fn_name(std::string_view spec);
std::string export_name_to_rust_ident(std::string_view name);

}  // namespace kelo::compile::resolve
