// Every place that prints a number, against one table: the lexer's value of a
// prefixed integer, the formatter, the checker's type display and hover's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelo_compile/check.h"
#include "kelo_fmt/fmt.h"
#include "kelo_lexer/lexer.h"
#include "kelo_lsp/hover.h"
#include "kelo_parser/parser.h"

namespace kelo::lsp {
namespace {

// The type of `type T = <literal>`.
ast::TypeAnnotation literal_type(const std::string& literal) {
    auto program = parser::parse_with_options("type T = " + literal + "\n", LexerOptions{true});
    if (!program || program->statements.empty()) return {};
    return std::get<ast::stmt::TypeAlias>(program->statements.back().v).ty;
}

std::string formatted(const std::string& literal) {
    auto out = fmt::format_source_with_options("x = " + literal + "\n", LexerOptions{true});
    if (!out) return "error: " + out.error();
    std::string text = *out;
    if (text.starts_with("x = ")) text.erase(0, 4);
    if (text.ends_with("\n")) text.pop_back();
    return text;
}

std::string token_value(const std::string& literal) {
    auto tokens = tokenize(literal, LexerOptions{true});
    if (!tokens || tokens->empty() || !tokens->front().value) return "?";
    return tokens->front().value->str();
}

TEST(NumberText, EveryPlaceFollowsItsRule) {
    const std::string zeros21(21, '0');
    const std::string max64 = "9223372036854775807";
    struct Case {
        std::string literal;
        std::string token;      // the lexer's value
        std::string formatted;  // integers below 10^15 as integers, else shortest digits, positional
        std::string shown;      // shortest digits, positional
        std::string hovered;    // whole numbers clamped to 64 bits, else shortest digits, positional
    };
    const std::vector<Case> cases = {
        {"0", "0", "0", "0", "0"},
        {"42", "42", "42", "42", "42"},
        {"0x2A", "42", "42", "42", "42"},
        {"1.5", "1.5", "1.5", "1.5", "1.5"},
        {"0.1", "0.1", "0.1", "0.1", "0.1"},
        {"1e-7", "1e-7", "0.0000001", "0.0000001", "0.0000001"},
        {"999999999999999", "999999999999999", "999999999999999", "999999999999999", "999999999999999"},
        {"1e15", "1e15", "1000000000000000", "1000000000000000", "1000000000000000"},
        {"9007199254740993", "9007199254740993", "9007199254740992", "9007199254740992", "9007199254740992"},
        {"0xFFFFFFFFFFFFFFFF", "18446744073709551615", "18446744073709552000", "18446744073709552000", max64},
        {"123456789012345678901", "123456789012345678901", "123456789012345680000", "123456789012345680000",
         max64},
        {"1e21", "1e21", "1" + zeros21, "1" + zeros21, max64},
        {"1e300", "1e300", "1" + std::string(300, '0'), "1" + std::string(300, '0'), max64},
        {"5e-324", "5e-324", "0." + std::string(323, '0') + "5", "0." + std::string(323, '0') + "5",
         "0." + std::string(323, '0') + "5"},
        // 2^128 does not fit the lexer's 128-bit integers: its double, written out.
        {"0x1" + std::string(32, '0'), "3402823669209385" + std::string(23, '0'),
         "3402823669209385" + std::string(23, '0'), "3402823669209385" + std::string(23, '0'), max64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(token_value(c.literal), c.token);
        EXPECT_EQ(formatted(c.literal), c.formatted);
        const ast::TypeAnnotation type = literal_type(c.literal);
        EXPECT_EQ(compile::check::show(type), c.shown);
        EXPECT_EQ(render_type(type), c.hovered);
    }
}

}  // namespace
}  // namespace kelo::lsp
