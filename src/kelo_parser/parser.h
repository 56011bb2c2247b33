#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/lexer.h"

namespace kelo::parser {

// How deep a tree may nest (brackets, blocks, arrows, statements, types, JSX,
// right-associative operators). Deeper input fails with "Nesting too deep at
// {span}". Left-associative chains (binary operators, `??`, calls, member and
// index accesses) do not count: each link sits one level above the chain's
// start, so a tree's left spine may be as long as its input. Walks follow that
// spine iteratively or on a thread with a large stack.
inline constexpr std::size_t MAX_NESTING = 1000;

// Lexer options from the environment (KELO_IGNORE_INDENT).
std::expected<ast::Program, std::string> parse(std::string_view source);
std::expected<ast::Program, std::string> parse_with_options(std::string_view source, LexerOptions options);

// As parse_with_options, and on success hands over the token list the tree was
// read from. Kinds and spans are as lexed; the values of the tokens the tree
// took may have moved into it.
std::expected<ast::Program, std::string> parse_keeping_tokens(std::string_view source, LexerOptions options,
                                                              std::vector<Token>& tokens);

}  // namespace kelo::parser
