// Deep input: every shape of nesting stops at the limit with one error instead
// of exhausting the stack, and ordinary depths still parse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "parse_helpers.h"

namespace kelo::test {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> source;
    // Whether to search for the deepest accepted nesting. Arrow attempts that
    // fail deep inside each other (possible only with JSX in the parameters)
    // cost time quadratic in the depth, too slow for a search under sanitizers.
    bool search_limit = true;
};

std::string wrap(std::string_view head, std::string_view open, std::string_view middle, std::string_view close,
                 std::string_view tail, std::size_t n) {
    return std::string(head) + repeat(open, n) + std::string(middle) + repeat(close, n) + std::string(tail);
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"parentheses", [](std::size_t n) { return wrap("", "(", "1", ")", "", n); }},
        {"array literals", [](std::size_t n) { return wrap("", "[", "", "]", "", n); }},
        {"object literals", [](std::size_t n) { return wrap("x = ", "{a: ", "1", "}", "", n); }},
        {"call arguments", [](std::size_t n) { return wrap("", "f(", "", ")", "", n); }},
        {"templates", [](std::size_t n) { return wrap("", "`${", "1", "}`", "", n); }},
        {"blocks", [](std::size_t n) { return wrap("", "{", "", "}", "", n); }},
        {"functions", [](std::size_t n) { return wrap("", "fn f() {", "", "}", "", n); }},
        {"unary operators", [](std::size_t n) { return repeat("!", n) + "x"; }},
        {"typeof chain", [](std::size_t n) { return repeat("typeof ", n) + "x"; }},
        {"new chain", [](std::size_t n) { return repeat("new ", n) + "X"; }},
        {"arrow functions", [](std::size_t n) { return repeat("x => ", n) + "x"; }},
        {"parenthesized arrows", [](std::size_t n) { return repeat("() => ", n) + "1"; }},
        {"parenthesized defaults", [](std::size_t n) { return wrap("", "(a = ", "1", ")", "", n); }},
        {"arrow defaults", [](std::size_t n) { return wrap("", "(a = ", "1", ") => a", "", n); }},
        {"defaults with jsx", [](std::size_t n) { return wrap("", "(a = <b/> && ", "1", ")", "", n); }, false},
        {"jsx elements", [](std::size_t n) { return wrap("x = ", "<a>", "", "</a>", "", n); }},
        {"power chain", [](std::size_t n) { return repeat("2 ** ", n) + "2"; }},
        {"parenthesized chain", [](std::size_t n) { return repeat("(1 + ", n) + "1" + repeat(")", n); }},
        {"chain on the right", [](std::size_t n) { return repeat("a + f(", n) + "a" + repeat(")", n); }},
        {"assignment chain", [](std::size_t n) { return repeat("x = ", n) + "1"; }},
        {"conditional chain", [](std::size_t n) { return repeat("a ? b : ", n) + "c"; }},
        {"else-if chain", [](std::size_t n) { return repeat("if (a) {} else ", n) + "{}"; }},
        {"if without braces", [](std::size_t n) { return repeat("if (a) ", n) + "b"; }},
        {"destructuring", [](std::size_t n) { return wrap("let ", "[", "a", "]", " = x", n); }},
        {"tuple types", [](std::size_t n) { return wrap("let x: ", "[", "number", "]", "", n); }},
        {"array types", [](std::size_t n) { return "let x: number" + repeat("[]", n); }},
        {"optional types", [](std::size_t n) { return "let x: number" + repeat(" ?", n); }},
        {"object types", [](std::size_t n) { return wrap("let x: ", "{a: ", "number", "}", "", n); }},
        {"function types", [](std::size_t n) { return "let x: " + repeat("() => ", n) + "void"; }},
        {"type arguments", [](std::size_t n) { return wrap("let x: ", "A< ", "number", " >", "", n); }},
    };
    return all;
}

bool parses(const Shape& shape, std::size_t n) {
    auto result = parser::parse_with_options(shape.source(n), LexerOptions{true});
    return result.has_value();
}

TEST(Nesting, HundredThousandLevelsStopAtTheLimit) {
    for (const auto& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        auto result = parser::parse_with_options(shape.source(100'000), LexerOptions{true});
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().starts_with("Nesting too deep at Span { start: (1, ")) << result.error();
        EXPECT_TRUE(result.error().ends_with(") }")) << result.error();
    }
}

TEST(Nesting, ErrorNamesTheTokenWhereTheLimitWasPassed) {
    // The statement is level 1, so the 1000th parenthesis is the 1001st level.
    EXPECT_EQ(parse_dump(repeat("(", 100'000) + "1"), "error: Nesting too deep at Span { start: (1, 1000), end: (1, 1001) }");
    EXPECT_EQ(parse_dump(repeat("{", 100'000)), "error: Nesting too deep at Span { start: (1, 1001), end: (1, 1002) }");
    EXPECT_EQ(parse_dump(repeat("[\n", 100'000)), "error: Nesting too deep at Span { start: (1000, 1), end: (1000, 2) }");
}

// The deepest accepted nesting of each shape lies between ordinary code
// (200 levels) and the limit: a shape that adds one tree level per unit reaches
// almost MAX_NESTING, which under AddressSanitizer also shows the parser's
// stack use per level fits.
TEST(Nesting, OrdinaryDepthsParseAndTheLimitIsTight) {
    for (const auto& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        std::size_t lo = 0, hi = parser::MAX_NESTING + 1;  // lo parses, hi does not
        ASSERT_TRUE(parses(shape, 200));
        ASSERT_FALSE(parses(shape, hi));
        if (!shape.search_limit) continue;
        while (hi - lo > 1) {
            std::size_t mid = (lo + hi) / 2;
            (parses(shape, mid) ? lo : hi) = mid;
        }
        EXPECT_GE(lo, 300u);
        EXPECT_LE(lo, parser::MAX_NESTING);
    }
}

TEST(Nesting, OneLevelPerUnitShapesReachTheLimit) {
    for (const char* name : {"parentheses", "array literals", "blocks", "unary operators", "arrow functions",
                             "jsx elements", "else-if chain", "assignment chain"}) {
        SCOPED_TRACE(name);
        const Shape* shape = nullptr;
        for (const auto& s : shapes())
            if (std::string_view(s.name) == name) shape = &s;
        ASSERT_NE(shape, nullptr);
        EXPECT_TRUE(parses(*shape, parser::MAX_NESTING - 10));
    }
}

// Left-associative chains grow the tree along its left spine only, so their
// length is not nesting: generated code chains a hundred thousand operands.
// Each operand may still nest up to the limit.
TEST(Nesting, LongChainsParse) {
    const std::size_t n = 100'000;
    const std::vector<std::pair<const char*, std::string>> chains = {
        {"binary", "1" + repeat(" + 1", n)},
        {"mixed operators", "a" + repeat(" * a - a << a || a", n / 4)},
        {"nullish", "a" + repeat(" ?? a", n)},
        {"member", "a" + repeat(".b", n)},
        {"call", "f" + repeat("()", n)},
        {"index", "a" + repeat("[0]", n)},
        {"builder", "a" + repeat(".b(x)[0]", n / 3)},
        {"new callee", "new a" + repeat(".b", n) + "()"},
        {"parenthesized operands", "(a)" + repeat(" + (a)", n)},
        {"nested operands", "a" + repeat(" + " + repeat("(", 900) + "a" + repeat(")", 900), 100)},
        {"assigned", "x = a" + repeat(".b", n) + " = 1"},
    };
    for (const auto& [name, source] : chains) {
        SCOPED_TRACE(name);
        auto result = parser::parse_with_options(source, LexerOptions{true});
        ASSERT_TRUE(result.has_value()) << result.error();
        // The copy and both trees' destruction walk the spine too.
        const ast::Program copy = *result;
        EXPECT_EQ(copy.statements.size(), 1u);
    }
    // Nesting through brackets inside a chain still counts.
    auto deep = parser::parse_with_options("a" + repeat(" + (a", 1000) + repeat(")", 1000), LexerOptions{true});
    ASSERT_FALSE(deep.has_value());
    EXPECT_TRUE(deep.error().starts_with("Nesting too deep at ")) << deep.error();
}

TEST(Nesting, InstanceDeeperThanTheLimitIsRejected) {
    std::string source = "type D<T> = T" + repeat("[]", 600) + "\nlet d: D<number" + repeat("[]", 600) + ">";
    EXPECT_EQ(parse_dump(source), "error: Nesting too deep at Span { start: (2, 8), end: (2, 9) }");
    std::string shallow = "type D<T> = T" + repeat("[]", 300) + "\nlet d: D<number" + repeat("[]", 300) + ">";
    EXPECT_FALSE(parse_dump(shallow).starts_with("error"));
}

TEST(Nesting, InstanceLargerThanTheBudgetIsRejected) {
    // Each use of the parameter copies the whole argument: 4000 x 4000 nodes.
    std::string body = "[" + repeat("T, ", 4000) + "T]";
    std::string arg = "[" + repeat("number, ", 4000) + "number]";
    EXPECT_EQ(parse_dump("type P<T> = " + body + "\nlet p: P<" + arg + ">"),
              "error: Generic instantiation too large at Span { start: (2, 8), end: (2, 9) }");
}

}  // namespace
}  // namespace kelo::test
