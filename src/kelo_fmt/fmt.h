#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kelo_lexer/lexer.h"

namespace kelo::fmt {

// The whole document re-printed in the canonical layout, or an error message.
// Pure: no state between calls, no I/O. Reads KELO_IGNORE_INDENT like the parser.
//
// The result is checked before it is returned: it must parse with the same
// options to the same program and keep every comment in order; otherwise the
// call fails and the caller leaves the document alone.
std::expected<std::string, std::string> format_source(std::string_view text);

// The same with the lexer options given instead of read from the environment.
std::expected<std::string, std::string> format_source_with_options(std::string_view text, LexerOptions options);

}  // namespace kelo::fmt
