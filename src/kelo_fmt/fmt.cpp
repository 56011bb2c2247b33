#include "kelo_fmt/fmt.h"

namespace kelo::fmt {

std::expected<std::string, std::string> format_source(std::string_view) {
    return std::unexpected(std::string("formatter not available"));
}

}  // namespace kelo::fmt
