#include "kelo_compile/resolve.h"

namespace kelo::compile::resolve {

bool is_native_import(std::string_view) { return false; }
std::optional<std::string> normalize_builtin_spec(std::string_view) { return std::nullopt; }
bool is_builtin_native_spec(std::string_view) { return false; }
std::expected<std::vector<ResolvedNativeModule>, std::string> resolve_native_modules(const ast::Program&,
                                                                                     const std::filesystem::path&) {
    return std::unexpected("native module resolution is not built yet");
}
std::expected<ResolvedNativeModule, std::string> resolve_native_module(std::string_view,
                                                                       const std::filesystem::path&) {
    return std::unexpected("native module resolution is not built yet");
}
std::optional<std::filesystem::path> resolve_package_entry(const std::filesystem::path&,
                                                           std::optional<std::string_view>) {
    return std::nullopt;
}
std::optional<std::filesystem::path> resolve_bare_spec(std::string_view, const std::filesystem::path&) {
    return std::nullopt;
}
std::optional<std::string> read_package_name(const std::filesystem::path&) { return std::nullopt; }
nlohmann::json read_project_kelo_config(const std::filesystem::path&) { return nullptr; }
std::string cargo_export_fn_name(std::string_view) { return {}; }
std::string export_name_to_rust_ident(std::string_view) { return {}; }

}  // namespace kelo::compile::resolve
