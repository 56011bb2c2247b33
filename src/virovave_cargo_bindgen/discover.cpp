#include "virovave_cargo_bindgen/discover.h"

namespace kelo::cargo_bindgen {

std::expected<RustFnLocation, std::string> rust_public_fn_location(const std::filesystem::path&, std::string_view) {
    return std::unexpected("not built yet");
}

}  // namespace kelo::cargo_bindgen
