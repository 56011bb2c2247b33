#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "kelo_ast/ast.h"
#include "kelo_lexer/lexer.h"

namespace kelo::parser {

// How deep a tree may nest (expressions, statements, types, JSX, binary
// chains). Deeper input fails with "Nesting too deep at {span}", so every
// recursive walk over an accepted tree stays within a worker thread's stack.
inline constexpr std::size_t MAX_NESTING = 1000;

// Lexer options from the environment (KELO_IGNORE_INDENT).
std::expected<ast::Program, std::string> parse(std::string_view source);
std::expected<ast::Program, std::string> parse_with_options(std::string_view source, LexerOptions options);

}  // namespace kelo::parser
