// The formatter's refusals and the tree comparison behind them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kelo_fmt/fmt.h"
#include "kelo_fmt/tree_eq.h"
#include "kelo_parser/parser.h"

namespace {

using kelo::LexerOptions;
using kelo::fmt::format_source_with_options;

kelo::ast::Program parse(const std::string& text) {
    auto program = kelo::parser::parse_with_options(text, LexerOptions{true});
    EXPECT_TRUE(program.has_value()) << text << ": " << program.error();
    return program ? std::move(*program) : kelo::ast::Program{};
}

TEST(SameProgram, IgnoresSpansBracesAndDeclarationListsOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"let a = 1 + 2", "let   a =\n  1+2", true},
        {"if (x) f()", "if (x) {\n  f()\n}", true},
        {"if (x) f()\nelse if (y) g()", "if (x) { f() } else { if (y) { g() } }", true},
        {"let a = 1, b = 2", "let a = 1\nlet b = 2", true},
        {"export let a = 1, b = 2", "export let a = 1\nlet b = 2", false},
        {"for (let i = 0, j = 1; ;) {}", "let j = 1\nfor (let i = 0; ;) {}", false},
        {"{ f() }", "f()", false},
        {"let a = 1", "const a = 1", false},
        {"f(1)", "f(2)", false},
        {"a - (b - c)", "a - b - c", false},
        {"for (const x of xs) {}", "for (let x of xs) {}", false},
        {"fn id<T>(x: T): T = x", "fn id(x: T): T = x", false},
        {"type B<T> = { v: T }\nlet b: B<number>", "type B<T> = { v: T }\nlet b: B<string>", false},
        {"let s = 'a'", "let s = \"a\"", true},
        {"let n = 0x10", "let n = 16", true},
        {"let t = `a${b}c`", "let t = `a${b}d`", false},
        {"let e = <a x=\"1\">t</a>", "let e = <a x=\"1\"> t</a>", false},
        {"let o = { a }", "let o = { a: a }", true},
        {"let o = { \"a\": 1 }", "let o = { b: 1 }", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "  vs  " + c.b);
        EXPECT_EQ(kelo::fmt::same_program(parse(c.a), parse(c.b)), c.same);
    }
}

TEST(FormatRefusals, MessagesAndPassThroughOfParseErrors) {
    struct Case {
        const char* text;
        bool ignore_indent;
        const char* error;
    };
    const Case cases[] = {
        {"let s = \"open", true, "Unterminated string"},
        {"let = 1", true, "Expected Ident, got Assign at Span { start: (1, 5), end: (1, 6) }"},
        // The assignment keeps no node for its asserted target, so the
        // assertion has nowhere to go.
        {"o.p as T = 1", true, "formatting would drop a type assertion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto out = format_source_with_options(c.text, LexerOptions{c.ignore_indent});
        ASSERT_FALSE(out.has_value()) << *out;
        EXPECT_EQ(out.error(), c.error);
    }
}

// With indentation tokens, bodies print as indented lines, and a statement
// whose layout cannot read back in that mode is copied as written.
TEST(FormatRefusals, IndentationModeFormatsOrCopies) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"let   a=1;", "let a = 1\n"},
        {"if (x) f()\n", "if (x)\n  f()\n"},
        {"let a=1\n// kelo-fmt-ignore\nfn f(x)\n  let y = (x)\n  return y\n(b)+1\n",
         "let a = 1\n// kelo-fmt-ignore\nfn f(x)\n  let y = (x)\n  return y\nb + 1\n"},
        // A statement kept as written over several lines cannot move to
        // another column: its later lines would say other things about the
        // blocks (here, where the last comment belongs).
        {"fn k()\nax = 1\n// kelo-fmt-ignore\nfn g(x)\n  b}c = 1\n// end\n",
         "fn k()\nax = 1\n// kelo-fmt-ignore\nfn g(x)\n  b}c = 1\n// end\n"},
        // JSX text over lines reads back only outside indented blocks.
        {"fn v() {\nreturn <a>\nt\n</a>\n}\nlet  b=1\n", "fn v() {\nreturn <a>\nt\n</a>\n}\nlet b = 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto out = format_source_with_options(c.text, LexerOptions{false});
        ASSERT_TRUE(out.has_value()) << out.error();
        EXPECT_EQ(*out, c.expected);
    }
}

TEST(FormatRefusals, FormatSourceReadsTheIndentationSwitch) {
    ::setenv("KELO_IGNORE_INDENT", "1", 1);
    auto off = kelo::fmt::format_source("if (x) f()");
    ::unsetenv("KELO_IGNORE_INDENT");
    auto on = kelo::fmt::format_source("if (x) f()");
    ASSERT_TRUE(off.has_value()) << off.error();
    EXPECT_EQ(*off, "if (x) {\n  f()\n}\n");
    ASSERT_TRUE(on.has_value()) << on.error();
    EXPECT_EQ(*on, "if (x)\n  f()\n");
}

// Trees as deep as the parser accepts are printed and compared without
// exhausting the stack.
TEST(FormatDepth, DeepestAcceptedNestingFormats) {
    struct Case {
        std::string prefix, open, leaf, close;
    };
    const Case cases[] = {
        {"let v = ", "[", "1", "]"},          {"let v = ", "f(", "1", ")"},  {"let v = ", "(-", "1", ")"},
        {"let v = ", "{ k: ", "1", " }"},     {"let v = ", "() => ", "1", ""}, {"let v = ", " 1 +", " 1", ""},
        {"let v = ", "<a>", "t", "</a>"},     {"", "if (x) { ", "f()", " }"}, {"type T = ", "[", "A", "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        // The deepest nesting the parser accepts for this shape.
        std::string text;
        for (std::size_t depth = kelo::parser::MAX_NESTING; depth > 0; depth -= 5) {
            text = c.prefix;
            for (std::size_t i = 0; i < depth; ++i) text += c.open;
            text += c.leaf;
            for (std::size_t i = 0; i < depth; ++i) text += c.close;
            if (kelo::parser::parse_with_options(text, LexerOptions{true})) break;
        }
        ASSERT_GT(text.size(), kelo::parser::MAX_NESTING / 4 * c.open.size());
        auto out = format_source_with_options(text, LexerOptions{true});
        ASSERT_TRUE(out.has_value()) << out.error();
    }
}

}  // namespace
