#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kelo::fmt {

// The whole document re-printed in the canonical layout, or an error message.
// Pure: no state between calls, no I/O. Reads KELO_IGNORE_INDENT like the parser.
std::expected<std::string, std::string> format_source(std::string_view text);

}  // namespace kelo::fmt
