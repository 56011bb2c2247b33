// Where nodes start and end: the dump with spans shows every node's span as
// @line:col-line:col after its head, and recorded name spans after the names.
#include <gtest/gtest.h>

#include <vector>

#include "parse_helpers.h"

namespace kelo::test {
namespace {

void check_spans(const std::vector<Case>& cases, bool ignore_indent = true) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(parse_dump(c.source, ignore_indent, true), c.expected);
    }
}

TEST(Spans, Expressions) {
    check_spans({
        {"a + b", "(+@1:1-1:6 a@1:1-1:2 b@1:5-1:6)"},
        {"-a", "(-@1:1-1:3 a@1:2-1:3)"},
        {"x = 1", "(=@1:1-1:6 x 1@1:5-1:6)"},
        {"a ? b : c", "(?@1:1-1:10 a@1:1-1:2 b@1:5-1:6 c@1:9-1:10)"},
        {"a ?? b", "(??@1:1-1:7 a@1:1-1:2 b@1:6-1:7)"},
        // Calls, members and indexes end where the next token starts...
        {"a.b(c)\nd", "(call@1:1-2:1 (.@1:1-1:4 a@1:1-1:2 b@1:3-1:4) c@1:5-1:6)\nd@2:1-2:2"},
        {"a[0] ;", "(index@1:1-1:6 a@1:1-1:2 0@1:3-1:4)"},
        // ...or, at the end of the input, where their last token ends.
        {"a.b", "(.@1:1-1:4 a@1:1-1:2 b@1:3-1:4)"},
        {"f(x)", "(call@1:1-1:5 f@1:1-1:2 x@1:3-1:4)"},
        {"a[0]", "(index@1:1-1:5 a@1:1-1:2 0@1:3-1:4)"},
        {"new A", "(new@1:1-1:6 A@1:5-1:6)"},
        {"new A()\nx", "(new@1:1-2:1 A@1:5-1:6)\nx@2:1-2:2"},
        {"i++", "(post++@1:1-1:4 i)"},
        {"++i", "(pre++@1:1-1:4 i)"},
        {"x => x", "(=>@1:1-1:7 (x@1:1-1:2) x@1:6-1:7)"},
        {"(a) => { a }", "(=>@1:1-1:13 (a@1:2-1:3) (block@1:8-1:13 a@1:10-1:11))"},
        {"`a${b}c` + 1", "(+@1:1-1:13 (template@1:1-1:9 (\"a\" \"c\") b@1:5-1:6) 1@1:12-1:13)"},
        {"(a + b) * c", "(*@1:2-1:12 (+@1:2-1:7 a@1:2-1:3 b@1:6-1:7) c@1:11-1:12)"},
        {"x = {a} ", "(=@1:1-1:8 x (object@1:5-1:8 (a a@1:6-1:7)))"},
        {"x = [1]", "(=@1:1-1:8 x (array@1:5-1:8 1@1:6-1:7))"},
        {"x = <a b=\"c\">t</a>", "(=@1:1-1:19 x (jsx@1:5-1:19 a ((b = \"c\")) \"t\"))"},
        {"x = <a/>", "(=@1:1-1:9 x (jsx@1:5-1:9 a ()))"},
        {"x = <>t</>", "(=@1:1-1:11 x (fragment@1:5-1:11 \"t\"))"},
    });
}

TEST(Spans, Statements) {
    check_spans({
        // Most statements end where the next token starts, or with their
        // last token when they end the input.
        {"let a = 1;\nb", "(let@1:1-1:10 a@1:5-1:6 1@1:9-1:10)\nb@2:1-2:2"},
        {"let a = 1", "(let@1:1-1:10 a@1:5-1:6 1@1:9-1:10)"},
        {"let a, b", "(decls@1:1-1:9 (let@1:1-1:6 a@1:5-1:6) (let@1:8-1:9 b@1:8-1:9))"},
        {"if (a) b()", "(if@1:1-1:11 a@1:5-1:6 (call@1:8-1:11 b@1:8-1:9))"},
        {"return", "(return@1:1-1:7)"},
        {"let a, b\nx",
         "(decls@1:1-2:1 (let@1:1-1:6 a@1:5-1:6) (let@1:8-2:1 b@1:8-1:9))\nx@2:1-2:2"},
        {"let [a] = o\nx", "(let@1:1-2:1 [a@1:6-1:7] o@1:11-1:12)\nx@2:1-2:2"},
        {"if (a) b\nx", "(if@1:1-2:1 a@1:5-1:6 b@1:8-1:9)\nx@2:1-2:2"},
        {"while (a) b\nx", "(while@1:1-2:1 a@1:8-1:9 b@1:11-1:12)\nx@2:1-2:2"},
        {"for (let v of xs) v\nx", "(for-of@1:1-2:1 let v@1:10-1:11 xs@1:15-1:17 v@1:19-1:20)\nx@2:1-2:2"},
        {"return 1\nx", "(return@1:1-2:1 1@1:8-1:9)\nx@2:1-2:2"},
        {"throw e;", "(throw@1:1-1:8 e@1:7-1:8)"},
        {"import { a as b } from 'm'\nx",
         "(import@1:1-2:1 \"m\" (a@1:10-1:11 as b@1:15-1:16))\nx@2:1-2:2"},
        {"import * as n from 'm'", "(import@1:1-1:23 \"m\" (* n@1:13-1:14))"},
        {"export default a\nx", "(export-default@1:1-2:1 a@1:16-1:17)\nx@2:1-2:2"},
        {"type T = number\nx", "(type@1:1-2:1 T@1:6-1:7 number)\nx@2:1-2:2"},
        {"type T = number", "(type@1:1-1:16 T@1:6-1:7 number)"},
        {"interface I {}\nx", "(type@1:1-2:1 I@1:11-1:12 (object-type))\nx@2:1-2:2"},
        {"declare let v\nx", "(declare-let@1:1-2:1 v@1:13-1:14)\nx@2:1-2:2"},
        {"declare fn f();\nx", "(declare-fn@1:1-2:1 f@1:12-1:13 ())\nx@2:1-2:2"},
        {"try a catch (e) b\nx",
         "(try@1:1-2:1 a@1:5-1:6 (catch e@1:14-1:15 b@1:17-1:18))\nx@2:1-2:2"},
        // An expression statement is its expression's span.
        {"a\n", "a@1:1-1:2"},
        // Break and continue take in the whole token after the keyword.
        {"break\nfoo", "(break@1:1-2:4)\nfoo@2:1-2:4"},
        {"continue; x", "(continue@1:1-1:10)\nx@1:11-1:12"},
        {"break", "(break@1:1-1:6)"},
    });
}

TEST(Spans, BlocksAndFunctions) {
    check_spans({
        // A block reaches to the end of the token after its closing brace,
        // or to the end of the brace when nothing follows.
        {"{ a }\nfoo", "(block@1:1-2:4 a@1:3-1:4)\nfoo@2:1-2:4"},
        {"{ a }", "(block@1:1-1:6 a@1:3-1:4)"},
        {"{ a", "(block@1:1-1:4 a@1:3-1:4)"},
        // An empty block spans its brackets too.
        {"{}\nx", "(block@1:1-2:2)\nx@2:1-2:2"},
        {"{ }", "(block@1:1-1:4)"},
        {"x = () => {", "(=@1:1-1:12 x (=>@1:5-1:12 () (block@1:11-1:12)))"},
        {"fn f() { a }\nx", "(fn@1:1-2:2 f@1:4-1:5 () (block@1:8-2:2 a@1:10-1:11))\nx@2:1-2:2"},
        {"fn f() {}\nx", "(fn@1:1-2:2 f@1:4-1:5 () (block@1:8-2:2))\nx@2:1-2:2"},
        {"async fn f() {}", "(async-fn@1:7-1:16 f@1:10-1:11 () (block@1:14-1:16))"},
        {"fn f(a) { a }", "(fn@1:1-1:14 f@1:4-1:5 (a@1:6-1:7) (block@1:9-1:14 a@1:11-1:12))"},
        // The expression body: block, return and expression share one span.
        {"fn f(x) = x + 1",
         "(fn@1:1-1:16 f@1:4-1:5 (x@1:6-1:7) (block@1:11-1:16 (return@1:11-1:16 (+@1:11-1:16 x@1:11-1:12 "
         "1@1:15-1:16))))"},
    });
    check_spans(
        {
            {"if (a)\n  b\nc", "(if@1:1-3:1 a@1:5-1:6 (block@2:3-3:2 b@2:3-2:4))\nc@3:1-3:2"},
            // The dedents that close the input sit past its final newline, on
            // a line that does not exist: nothing ends there.
            {"fn f(a)\n  a\n", "(fn@1:1-2:4 f@1:4-1:5 (a@1:6-1:7) (block@2:3-2:4 a@2:3-2:4))"},
            {"fn f(a)\n  let x = g()\n\n",
             "(fn@1:1-2:14 f@1:4-1:5 (a@1:6-1:7) (block@2:3-2:14 (let@2:3-2:14 x@2:7-2:8 (call@2:11-2:14 g@2:11-2:12))))"},
            {"if (a)\n  if (b)\n    break\n",
             "(if@1:1-3:10 a@1:5-1:6 (block@2:3-3:10 (if@2:3-3:10 b@2:7-2:8 (block@3:5-3:10 (break@3:5-3:10)))))"},
        },
        false);
}

// The dump shows an expression statement as its expression, so its own span
// is read here: it starts at the statement's first token even when the
// expression starts later (parentheses), and ends with the expression.
TEST(Spans, ExpressionStatementsStartAtTheirFirstToken) {
    struct SpanCase {
        const char* source;
        Span expected;
    };
    const std::vector<SpanCase> cases = {
        {"a + b\n", {{1, 1}, {1, 6}}},
        {"(a + b) * c", {{1, 1}, {1, 12}}},
        {"((a))", {{1, 1}, {1, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto program = parser::parse_with_options(c.source, {true});
        ASSERT_TRUE(program) << program.error();
        EXPECT_EQ(debug(program->statements.at(0).span()), debug(c.expected));
    }
    auto loop = parser::parse_with_options("for ((i) = 0; ;) {}", {true});
    ASSERT_TRUE(loop) << loop.error();
    const auto& init = **std::get<ast::stmt::For>(loop->statements.at(0).v).init;
    EXPECT_EQ(debug(init.span()), debug(Span{{1, 6}, {1, 13}}));
}

TEST(Spans, InstancesHaveZeroSpans) {
    check_spans({
        {"type B<T> = T\nlet b: B<number>",
         "(type@0:0-0:0 B__number@0:0-0:0 number)\n(type@1:1-2:1 B@1:6-1:7 (<> T) T)\n"
         "(let@2:1-2:17 b@2:5-2:6 (: (gen B__number B number)))"},
    });
}

}  // namespace
}  // namespace kelo::test
