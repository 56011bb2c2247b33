#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Finds the public Rust function that implements a native export.
namespace kelo::cargo_bindgen {

struct RustFnLocation {
    std::filesystem::path file;
    std::uint32_t line = 0;    // 0-based
    std::uint32_t column = 0;  // 0-based, in Unicode scalar values from the line start
    friend bool operator==(const RustFnLocation&, const RustFnLocation&) = default;
};

// The first top-level `pub fn name` (plain pub only, name as written, r# kept)
// in the .rs files under crate_dir/src; the location is that of its name.
std::expected<RustFnLocation, std::string> rust_public_fn_location(const std::filesystem::path& crate_dir,
                                                                   std::string_view name);

}  // namespace kelo::cargo_bindgen
