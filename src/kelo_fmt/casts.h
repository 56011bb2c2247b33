#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_lexer/token.h"

namespace kelo::fmt {

// A type assertion (`x as T`). The parser checks its type and drops it, so
// the tree does not know it; the printer puts it back from these records.
struct Cast {
    // The operand was written in parentheses, `(a + b) as T`: it is the
    // outermost expression that starts at `operand_start` and ends before
    // `paren_close`.
    bool parenthesized = false;
    Corner operand_start;
    Corner paren_close;
    // Otherwise the operand is the postfix expression whose span ends at the
    // end of the token before `as`, or at `as` itself.
    Corner token_end;
    Corner as_start;
    // `as T`, chained assertions included, tokens joined by single blanks
    // where the source had any space or comment between them.
    std::string text;
};

// Whether the text holds the word `as` at all; only then are tokens needed.
bool may_have_casts(std::string_view text);

// Every type assertion, in source order. `tokens` come from lexing `text`
// without indentation tokens.
std::vector<Cast> find_casts(std::string_view text, const std::vector<Token>& tokens);

}  // namespace kelo::fmt
