#include "virovave_cargo_bindgen/metadata.h"

namespace kelo::cargo_bindgen {

std::filesystem::path ResolvedDependency::source_root() const { return manifest_path.parent_path(); }

std::expected<ResolvedDependency, std::string> ResolvedDependency::from_package(const nlohmann::json&) {
    return std::unexpected("not built yet");
}

std::expected<ResolvedDependency, std::string> resolve_registry_dependency(std::string_view, std::string_view) {
    return std::unexpected("not built yet");
}

std::expected<ResolvedDependency, std::string> resolve_dependency_from_manifest(const std::filesystem::path&,
                                                                               std::string_view) {
    return std::unexpected("not built yet");
}

}  // namespace kelo::cargo_bindgen
