/*
 * Tests the resolver's cursor queries on marked sources: the name under an LSP cursor, the
 * declaration it resolves to by scope, and every reference to that declaration. parse_marks strips
 * the `^` cursor and `[[...]]` ranges, and parse_or_fail parses what is left. name_at_position and
 * definition_span both take the cursor, and reference_spans_for_def takes the name and span they
 * yield. The Consider test drives the candidate rule beneath name_at_position directly. The
 * deep-tree test builds its AST by hand, so it can reach the parser's nesting limit without any
 * text to parse.
 */
#include "checked.h"

#include <gtest/gtest.h>

#include "kelo_parser/parser.h"
#include "kelo_resolve/unresolved.h"
#include "kelo_resolve/unused.h"
#include "marked_source.h"

namespace kelo::resolve {
namespace {

using testing::parse_marks;
using testing::parse_or_fail;
using testing::show;
using testing::span_text;

// Failure messages print an absent span as "nothing" rather than dereferencing it.
std::string show(const std::optional<Span>& span) { return span ? show(*span) : "nothing"; }

// `^` is the cursor; the one `[[...]]`, if any, the expected declaration.
const char* const DEFINITION_CASES[] = {
    "let [[x]] = 1;\n^x;",
    "let [[^x]] = 1;",
    "let x = 1;\nx^;",  // the end corner of a name is not on it
    "let [[x]] = 1;\n{ let x = 2; }\n^x;",
    "let x = 1;\nlet [[x]] = 2;\n^x;",
    "let x = 1;\n{ let [[x]] = 2; ^x; }",
    "function f(^p) { return p; }",
    "function f([[p]]) { return ^p; }",
    "function f(...[[rest]]) { return ^rest; }",
    "const f = ([[p]]) => ^p;",
    "const { ^a } = o;",
    "const { [[a]], b: [c] } = o;\n^a;",
    "let a = { b: 1 };\na.^b;",
    "^f();\nfunction f() {}",
    "function [[^f]]() {}",
    "function [[f]]() { return ^f(); }",
    "let [[x]] = 1;\n^x = 5;",
    "let x = 1;\nx +^= 5;",
    "let [[y]] = 0;\n++^y;",
    "let y = 0;\n^++y;",
    "let [[y]] = 0;\n^y--;",
    "import { a as [[b]] } from \"m\";\n^b();",
    "import { ^a as b } from \"m\";",
    "import * as [[ns]] from \"m\";\n^ns.f();",
    "try {} catch ([[^e]]) { e; }",
    "try {} catch ([[e]]) { ^e; }",
    "for (const [[x]] of xs) { ^x; }",
    "type [[^T]] = number;",
    "declare const [[^k]]: number;",
    "declare function [[^g]](a: number): void;",
    // Uses in parameter defaults and case tests resolve like any other use.
    "const [[d]] = 1;\nfunction f(a = ^d) { return a; }",
    "const [[d]] = 1;\nconst g = ({ a } = ^d) => a;",
    "function f([[a]], b = ^a) { return b; }",
    "const [[K]] = 1;\nswitch (v) { case ^K: break; }",
    "\"😀é\"; let [[e]] = 1; e = ^e;",
    "let x = 1;\nnope^;",
    "^",
};

TEST(Definitions, ResolveTheNameUnderTheCursorByScope) {
    for (const char* source : DEFINITION_CASES) {
        SCOPED_TRACE(source);
        // A case without `^` has no cursor, so it fails here instead of being queried at an
        // arbitrary position.
        const auto marked = parse_marks(source);
        ASSERT_TRUE(marked.cursor);
        const auto program = parse_or_fail(marked.text);
        const auto got = definition_span(program, marked.text, marked.cursor->line, marked.cursor->character);
        // A case with no `[[...]]` expects no declaration; for example "x^;" puts the cursor just
        // past the name, which is not on it.
        const std::optional<Span> expected =
            marked.ranges.empty() ? std::nullopt : std::optional<Span>(marked.ranges.front());
        EXPECT_EQ(got, expected) << show(got) << " vs " << show(expected);
    }
}

TEST(Definitions, NameAtPositionPrefersTheNarrowestOccurrence) {
    // The cursor on `b` lies inside the member expression and on the property
    // name; only the property name is an occurrence.
    const auto marked = parse_marks("let a = {};\na.[[^bee]];");
    const auto program = parse_or_fail(marked.text);
    const auto slot = name_at_position(program, marked.text, marked.cursor->line, marked.cursor->character);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->name, "bee");
    EXPECT_EQ(slot->span, marked.ranges.at(0));
    EXPECT_EQ(slot->width, 3u);
}

TEST(Consider, KeepsTheNarrowestContainingOccurrenceAndTheFirstAmongEquals) {
    const std::string text = "abcdef\nxyz";
    const Span wide{{1, 1}, {1, 7}};
    const Span narrow{{1, 3}, {1, 4}};
    CandidateSlot slot;
    consider(text, 0, 2, Span{{1, 4}, {1, 5}}, SharedStr("elsewhere"), slot);
    // Span {1,2}-{1,3} covers `b` and ends exactly where the cursor starts, so it does not hold
    // the cursor and the slot stays empty.
    consider(text, 0, 2, Span{{1, 2}, {1, 3}}, SharedStr("ends_at_cursor"), slot);
    EXPECT_EQ(slot, std::nullopt);
    consider(text, 0, 2, wide, SharedStr("wide"), slot);
    // The wide span covers "abcdef", which gives width 6.
    EXPECT_EQ(slot, (Candidate{6, SharedStr("wide"), wide}));
    consider(text, 0, 2, narrow, SharedStr("narrow"), slot);
    // "tie" has the same width 1 as "narrow" and does not replace it, because the first of equals
    // is kept.
    consider(text, 0, 2, narrow, SharedStr("tie"), slot);
    // The multiline span covers "abcdef\nx", eight bytes wide, so it loses to the width-1
    // candidate.
    consider(text, 0, 2, Span{{1, 1}, {2, 2}}, SharedStr("multiline"), slot);
    EXPECT_EQ(slot, (Candidate{1, SharedStr("narrow"), narrow}));

    // A span over several lines holds positions on its later lines too.
    CandidateSlot below;
    consider(text, 1, 0, Span{{1, 5}, {2, 2}}, SharedStr("multiline"), below);
    EXPECT_EQ(below, (Candidate{4, SharedStr("multiline"), Span{{1, 5}, {2, 2}}}));
}

// `^` marks any occurrence of the name; the ranges are every expected reference,
// the declaration included.
const char* const REFERENCE_CASES[] = {
    "let [[x]] = 1;\n{ let x = 2; x; }\n[[^x]];",
    "let x = 1;\n{ let [[^x]] = 2; [[x]]; }\nx;",
    "let [[^x]] = 1;\n[[x]] = 5;\n[[x]]++;\n++[[x]];\n[[x]] += 2;\n[[x]] ||= 3;",
    "const [[^k]] = 1;\nexport function g() { return [[k]]; }",
    "function [[^f]](n) { return [[f]](n - 1); }\n[[f]](3);",
    "let [[^p]] = 1;\nconst g = (p) => p;\n[[p]];",
    "let [[^lonely]] = 1;",
    "\"😀\"; let [[^a]] = 1; \"😀\"; [[a]] + [[a]];",
    "const [[^d]] = 1;\nfunction f(a = [[d]]) { return a; }\nswitch (f()) { case [[d]]: break; }",
    "try { g(); } catch ([[^e]]) { [[e]]; }\ne;",
    "function f({ [[a]] }, ...rest) { return [[^a]] + rest; }",
    "let [[^o]] = {};\n[[o]].o = [[o]][0];\nlet q = { o: 1 };",
    "let [[^v]] = 1;\n<Comp v={[[v]]}>{[[v]]}</Comp>;",
};

TEST(References, EveryUseThatResolvesToTheDeclarationSortedOnce) {
    for (const char* source : REFERENCE_CASES) {
        SCOPED_TRACE(source);
        const auto marked = parse_marks(source);
        ASSERT_TRUE(marked.cursor);
        const auto program = parse_or_fail(marked.text);
        const auto slot = name_at_position(program, marked.text, marked.cursor->line, marked.cursor->character);
        ASSERT_TRUE(slot);
        const auto decl = definition_span(program, marked.text, marked.cursor->line, marked.cursor->character);
        ASSERT_TRUE(decl);
        // The query uses the name found under the cursor together with the declaration that cursor
        // resolves to, so a cursor on a use and a cursor on the declaration must give the same
        // list.
        const auto refs = reference_spans_for_def(program, marked.text, slot->name, *decl);
        // The expected ranges are sorted by start, then end, because the results must come back in
        // that order with each span once.
        std::vector<Span> expected = marked.ranges;
        std::sort(expected.begin(), expected.end(), [](const Span& a, const Span& b) {
            return std::pair(a.start, a.end) < std::pair(b.start, b.end);
        });
        ASSERT_EQ(refs.size(), expected.size());
        for (std::size_t i = 0; i < refs.size(); ++i) {
            EXPECT_EQ(refs[i], expected[i]) << show(refs[i]) << " vs " << show(expected[i]);
        }
    }
}

TEST(References, PrefixIncrementSpanCoversTheNameNotTheOperator) {
    // A tab between `--` and the name checks that the span starts at the name and not at the
    // operator or the whitespace.
    const auto marked = parse_marks("let [[^count]] = 0;\n++[[count]];\n--\t[[count]];");
    const auto program = parse_or_fail(marked.text);
    const auto refs = reference_spans_for_def(program, marked.text, "count", marked.ranges.at(0));
    ASSERT_EQ(refs.size(), 3u);
    // refs[0] is the declaration, which sorts first, so only the two prefix-operator uses are
    // checked.
    EXPECT_EQ(span_text(marked.text, refs[1]), "count");
    EXPECT_EQ(span_text(marked.text, refs[2]), "count");
}

// Trees as deep as the parser allows must not exhaust the stack of any walk.
TEST(DeepTrees, EveryWalkCopesWithTheDeepestTreeTheParserAccepts) {
    using namespace kelo::ast;
    const std::string text = "let x = 1;\nx;\n";
    // "x" in "let x" occupies 1-based column 5, so the span runs from column 5 to the exclusive
    // end at 6.
    const Span decl{{1, 5}, {1, 6}};
    const Span use{{2, 1}, {2, 2}};

    Expr e{expr::Ident{SharedStr("x"), use}};
    // Each round adds two levels, an arrow and a `!`, so the expression nests 2 × MAX_NESTING deep
    // before the blocks wrap it.
    for (std::size_t i = 0; i < parser::MAX_NESTING; ++i) {
        e = Expr{expr::Arrow{{}, ArrowBody{Box<Expr>(std::move(e))}, use}};
        e = Expr{expr::Unary{UnaryOp::Not, Box<Expr>(std::move(e)), use}};
    }
    Statement s{stmt::ExprStmt{Box<Expr>(std::move(e)), use}};
    for (std::size_t i = 0; i < parser::MAX_NESTING; ++i) {
        std::vector<Statement> body;
        body.push_back(std::move(s));
        s = Statement{stmt::Block{std::move(body), use}};
    }
    Program program;
    program.statements.push_back(Statement{stmt::VarDecl{SharedStr("x"), decl, true, std::nullopt, std::nullopt, decl}});
    program.statements.push_back(std::move(s));

    EXPECT_TRUE(collect_unresolved_identifiers(program).empty());
    EXPECT_TRUE(collect_unused_bindings(program, text).empty());
    EXPECT_EQ(definition_span(program, text, 1, 0), decl);
    // The list holds exactly the declaration and the one deep use, in source order.
    EXPECT_EQ(reference_spans_for_def(program, text, "x", decl), (std::vector<Span>{decl, use}));
}

}  // namespace
}  // namespace kelo::resolve
