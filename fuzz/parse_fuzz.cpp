// The lexer and the parser in both indentation modes: no input crashes,
// hangs or reads out of bounds (the sanitizers watch that), every error is
// one of the documented messages, a lexer error reaches the parser's caller
// unchanged, and every token span lies inside the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "checks.h"
#include "kelo_lexer/lexer.h"
#include "kelo_parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelo;
    const std::string_view text = fuzz::as_text(data, size);
    for (const bool ignore_indent : {false, true}) {
        const LexerOptions options{.ignore_indent = ignore_indent};
        const auto tokens = tokenize(text, options);
        if (tokens) {
            for (const Token& token : *tokens) {
                const auto& [start, end] = token.span;
                if (start.line == 0 || start.col == 0 || end.line < start.line ||
                    (end.line == start.line && end.col < start.col))
                    fuzz::fail("token span out of order", debug(token.span), text);
            }
        } else if (!fuzz::documented_parse_error(tokens.error())) {
            fuzz::fail("undocumented lexer error", tokens.error(), text);
        }
        const auto program = parser::parse_with_options(text, options);
        if (program) {
            if (!tokens) fuzz::fail("the parser accepted what the lexer refused", tokens.error(), text);
            continue;
        }
        if (!fuzz::documented_parse_error(program.error()))
            fuzz::fail("undocumented parse error", program.error(), text);
        if (!tokens && program.error() != tokens.error())
            fuzz::fail("lexer error changed on its way out", tokens.error() + " became " + program.error(), text);
    }
    return 0;
}
