/*
 * Checks the lint pass over parsed and hand-built syntax trees: which findings it reports, at
 * which one-based positions, in what order, and which parts of a tree it descends into. Most tests
 * parse source text with indentation tokens off and compare the whole result of lint_program
 * against an expected vector, so both count and order matter. Other tests build trees by hand to
 * reach shapes the parser does not produce, and call lint_expr or lint_stmt directly with an
 * output vector the lint appends to. The deepest tree is linted on a thread with a set stack size
 * so that the recursive walk has room.
 */
#include "kelo_lint/lint.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kelo_parser/parser.h"

namespace kelo::lint {

// Found by argument-dependent lookup, so it lives next to the type.
void PrintTo(const LintDiagnostic& d, std::ostream* os) {
    *os << "{" << d.code << " " << d.message << " at " << d.line << ":" << d.col << (d.is_error ? " error" : "")
        << "}";
}

namespace {

// A failed parse records a non-fatal failure and yields an empty program. That program lints to no
// findings, so the test goes on and its expectation fails with a readable diff instead of
// dereferencing an error.
ast::Program parse_ok(const std::string& source) {
    auto program = parser::parse_with_options(source, LexerOptions{.ignore_indent = true});
    if (!program) ADD_FAILURE() << "parse failed: " << program.error() << "\nsource: " << source;
    return program ? std::move(*program) : ast::Program{};
}

// Shared by every expected empty-catch finding, so the exact wording is pinned in one place.
const std::string EMPTY_CATCH_MSG = "Empty catch block; handle or rethrow the error.";

// Column is one-based and points at the catch body's opening brace. In "try { f(); } catch (e)
// {}", 23 characters come before that brace, so the expected column is 24.
LintDiagnostic empty_catch(std::uint32_t line, std::uint32_t col) {
    return {EMPTY_CATCH_MSG, std::string(EMPTY_CATCH), line, col, false};
}
// The position is the literal's opening brace, not the repeated key. In "let o = { a: 1, b: 2, a:
// 3 };", the brace is the ninth character, hence column 9.
LintDiagnostic duplicate(const std::string& key, std::uint32_t line, std::uint32_t col) {
    return {"Duplicate object key `" + key + "`", std::string(DUPLICATE_KEY), line, col, false};
}

struct Case {
    std::string source;
    std::vector<LintDiagnostic> expected;
};

// The trace names the source of a failing case, since all cases share one test body.
void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(lint_program(parse_ok(c.source)), c.expected);
    }
}

// In the nested case only the inner empty handler is flagged; the outer handler is not empty. The
// last case shows that the try body, catch body and finally body are all walked, in that order.
TEST(Lint, EmptyCatch) {
    run_cases({
        {"try { f(); } catch (e) {}", {empty_catch(1, 24)}},
        {"try { f(); } catch (e) { log(e); }", {}},
        {"try { f(); } finally {}", {}},
        {"\n  try {\n  } catch (err) {\n  }", {empty_catch(3, 17)}},
        {"try {} catch (e) { try {} catch (f) {} }\ntry {} catch (e) {}", {empty_catch(1, 37), empty_catch(2, 18)}},
        {"try { let o = { a: 1, a: 2 }; } catch (e) { let p = { b: 1, b: 2 }; } finally { let q = { c: 1, c: 2 }; }",
         {duplicate("a", 1, 15), duplicate("b", 1, 53), duplicate("c", 1, 89)}},
    });
}

// A quoted key and an identifier key with the same text count as one key. Each further repeat adds
// its own finding, so three `a` keys give two. A spread between repeats does not reset the keys
// seen. Shorthand properties count as keys too. Nested literals keep their own key sets: the inner
// literal's finding (column 14) comes before the outer repeat of `x` (column 9), because the first
// `x` value is walked before the second `x` is met.
TEST(Lint, DuplicateKeys) {
    run_cases({
        {"let o = { a: 1, b: 2, a: 3 };", {duplicate("a", 1, 9)}},
        {R"(let o = { a: 1, "a": 2, a: 3 };)", {duplicate("a", 1, 9), duplicate("a", 1, 9)}},
        {"let o = { a: 1, ...p, a: 2 };", {duplicate("a", 1, 9)}},
        {"let o = { x: { a: 1 }, y: { a: 2 } };", {}},
        {"let o = { x: { a: 1, a: 2 }, x: 3 };", {duplicate("a", 1, 14), duplicate("x", 1, 9)}},
        {"let o = { a: 1, ...{ b: 1, b: 2 } };", {duplicate("b", 1, 20)}},
        {"let a = 1; let o = { a, a };", {duplicate("a", 1, 20)}},
        {"const f = () => ({ a: 1, a: 2 });", {duplicate("a", 1, 18)}},
        {"const f = () => { return { a: 1, a: 2 }; };", {duplicate("a", 1, 26)}},
    });
}

TEST(Lint, DuplicateKeysInLargeLiterals) {
    // Past a size the keys seen are indexed; what is reported must not change.
    std::string props;
    for (int i = 0; i < 20; ++i) props += "k" + std::to_string(i) + ": " + std::to_string(i) + ", ";
    // In the second case, "let o = { " (10 characters), the 160 characters of props and "x: " (3
    // characters) precede the inner brace, which puts it at column 174. The outer k0 does not leak
    // into the inner literal's key set.
    run_cases({
        {"let o = { " + props + "...p, k3: 1, k19: 2, k3: 3 };",
         {duplicate("k3", 1, 9), duplicate("k19", 1, 9), duplicate("k3", 1, 9)}},
        {"let o = { " + props + "x: { " + props + "k0: 1 } };", {duplicate("k0", 1, 174)}},
        {"let o = { " + props + "};", {}},
    });
}

// Each source places the same duplicate-key literal in a different syntactic position. `found`
// false means lint_program reports nothing for that position, which records where the walk does
// not go: conditions, switch discriminants and case tests, later declarators, parameter defaults,
// loop updates and similar.
TEST(Lint, WhereTheWalkGoes) {
    const std::string dup = "{ k: 1, k: 2 }";
    struct Reach {
        std::string source;
        bool found;
    };
    // Every source holds exactly one literal with a duplicate key.
    const std::vector<Reach> cases = {
        {"if (" + dup + ") {}", false},
        {"if (x) {} else { f(" + dup + "); }", true},
        {"switch (x) { case " + dup + ": break; }", false},
        {"switch (" + dup + ") {}", false},
        {"switch (x) { case 1: f(" + dup + "); }", true},
        {"switch (x) { default: f(" + dup + "); }", true},
        {"export default " + dup + ";", false},
        {"export const o = " + dup + ";", true},
        {"let p = 1, q = " + dup + ";", false},
        {"while (" + dup + ") {}", false},
        {"while (x) { g(" + dup + "); }", true},
        {"do { g(" + dup + "); } while (x);", true},
        {"for (const v of " + dup + ") {}", false},
        {"for (const v of xs) { g(" + dup + "); }", true},
        {"for (let i = " + dup + "; i; i++) {}", true},
        {"for (let i = 0; " + dup + "; i++) {}", false},
        {"function f(a = " + dup + ") {}", false},
        {"function f() { return " + dup + "; }", true},
        {"const f = (a = " + dup + ") => a;", false},
        {"throw " + dup + ";", true},
        {"f(...[" + dup + "]);", true},
        {"new F(" + dup + ");", true},
        {"delete " + dup + ".k;", false},
        {"typeof " + dup + ";", true},
        {"async function f() { await " + dup + "; }", true},
        {"(" + dup + ").k;", true},
        {"o[" + dup + "];", true},
        {"o.k = " + dup + ";", true},
        {"o[" + dup + "] = 1;", true},
        {"x += " + dup + ";", true},
        {"x ?\?= " + dup + ";", true},
        {"x ? 1 : " + dup + ";", true},
        {"x ?? " + dup + ";", true},
        {"-" + dup + ";", true},
        {"`a${" + dup + "}b`;", true},
        {"let e = <div a={" + dup + "} />;", true},
        {"let e = <div {..." + dup + "} />;", true},
        {"let e = <div>{" + dup + "}</div>;", true},
        {"let e = <>{" + dup + "}</>;", true},
        {"let [a] = [" + dup + "];", true},
        {"if (x) f(" + dup + ");", true},
        {"do {} while (" + dup + ");", false},
        {"for (;; x = " + dup + ") {}", false},
        {"function f({ a } = " + dup + ") {}", false},
        {"declare function f(a = " + dup + "): void;", false},
        {"const f = ({ a } = " + dup + ") => a;", false},
        {"export function f() { g(" + dup + "); }", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto found = lint_program(parse_ok(c.source));
        // Checking the size first keeps found[0] from being read when nothing was reported.
        ASSERT_EQ(found.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(found[0].message, "Duplicate object key `k`");
        }
    }
}

// Each case has one duplicate literal per key letter, placed so that the expected string gives the
// order in which the walk must report them.
TEST(Lint, FindingsFollowSourceOrder) {
    auto dup = [](char key) {
        const std::string k(1, key);
        return "{ " + k + ": 1, " + k + ": 2 }";
    };
    const std::string a = dup('a'), b = dup('b'), c = dup('c');
    struct Order {
        std::string source;
        std::string keys;  // the duplicated keys, in the order reported
    };
    const std::vector<Order> cases = {
        {"(" + a + ")[" + b + "] = " + c + ";", "abc"},
        {"(" + a + ").p = " + b + ";", "ab"},
        {"(" + a + ") ? " + b + " : " + c + ";", "abc"},
        {"(" + a + ").f(" + b + ", ...[" + c + "]);", "abc"},
        {"new F(" + a + ", " + b + ");", "ab"},
        {"(" + a + ")[" + b + "];", "ab"},
        {"(" + a + ") + " + b + ";", "ab"},
        {"`${" + a + "}-${" + b + "}`;", "ab"},
        {"let e = <div p={" + a + "} {..." + b + "}>{" + c + "}</div>;", "abc"},
        {"let o = { p: " + a + ", ..." + b + " };", "ab"},
        {"const f = () => { g(" + a + "); return " + b + "; };", "ab"},
        {"for (let i = " + a + ";;) { g(" + b + "); }", "ab"},
        {"if (x) g(" + a + "); else g(" + b + ");", "ab"},
        {"switch (x) { case 1: g(" + a + "); case 2: g(" + b + "); default: g(" + c + "); }", "abc"},
    };
    for (const auto& order : cases) {
        SCOPED_TRACE(order.source);
        std::string keys;
        for (const auto& d : lint_program(parse_ok(order.source)))
            keys += d.message.substr(std::string("Duplicate object key `").size(), 1);
        EXPECT_EQ(keys, order.keys);
    }
}

// Two entries with the same key, holding the values 1 and 2, with empty spans; each such literal
// yields exactly one finding.
ast::Expr duplicate_literal(const char* key) {
    ast::expr::Object object;
    object.props.emplace_back(ast::KeyValue{SharedStr(key), ast::Expr{ast::expr::Literal{1.0, {}}}});
    object.props.emplace_back(ast::KeyValue{SharedStr(key), ast::Expr{ast::expr::Literal{2.0, {}}}});
    return ast::Expr{std::move(object)};
}

// Only `a`, from the member's object, is reported; the literal under the computed property is
// never visited.
TEST(Lint, ComputedMemberPropertyIsNotWalked) {
    // The parser writes `o[k]` as an index; a hand-built tree may hold it as a member.
    const ast::Expr member{ast::expr::Member{ast::Box<ast::Expr>(duplicate_literal("a")),
                                             ast::MemberProp{ast::Box<ast::Expr>(duplicate_literal("b"))}, {}, false, {}}};
    std::vector<LintDiagnostic> out;
    // lint_expr appends to the caller's vector, so findings from several calls can accumulate in
    // one place.
    lint_expr(member, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, "Duplicate object key `a`");
}

// The handler holds a literal with a repeated key, so any walk into it would report a finding.
TEST(Lint, CatchWithoutParameterIsNeitherTestedNorWalked) {
    // The parser always names the catch parameter; a hand-built tree need not.
    ast::expr::Object object;
    object.props.emplace_back(ast::KeyValue{SharedStr("a"), ast::Expr{ast::expr::Literal{1.0, {}}}});
    object.props.emplace_back(ast::KeyValue{SharedStr("a"), ast::Expr{ast::expr::Literal{2.0, {}}}});
    ast::stmt::Block handler;
    handler.statements.push_back(ast::Statement{ast::stmt::ExprStmt{ast::Expr{std::move(object)}, {}}});
    ast::stmt::Try attempt;
    attempt.body = ast::Statement{ast::stmt::Block{}};
    attempt.catch_body = ast::Box<ast::Statement>(ast::Statement{std::move(handler)});
    // The tree is copied here, which leaves `attempt` usable for the second run with a parameter
    // added.
    const ast::Statement without_param{attempt};
    std::vector<LintDiagnostic> out;
    lint_stmt(without_param, out);
    EXPECT_TRUE(out.empty());

    attempt.catch_param = SharedStr("e");
    const ast::Statement with_param{std::move(attempt)};
    // The same vector is reused; it was empty before, so the single finding comes from this run.
    // The handler is not empty, so there is no empty-catch finding.
    lint_stmt(with_param, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].code, DUPLICATE_KEY);
}

// The finding must carry the span start unchanged at the largest uint32 line and near-largest
// column.
TEST(Lint, PositionsReachTheLargestCorner) {
    constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
    ast::expr::Object object;
    object.span.start = Corner{MAX, MAX - 4};
    object.props.emplace_back(ast::KeyValue{SharedStr("a"), ast::Expr{ast::expr::Literal{1.0, {}}}});
    object.props.emplace_back(ast::KeyValue{SharedStr("a"), ast::Expr{ast::expr::Literal{2.0, {}}}});
    std::vector<LintDiagnostic> out;
    lint_expr(ast::Expr{std::move(object)}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].line, MAX);
    EXPECT_EQ(out[0].col, MAX - 4);
}

TEST(Lint, DeepTreesAtTheNestingLimit) {
    // Nested literals, each inside an arrow function's block body and holding
    // two copies of its key; built by hand so that the depth is exactly the
    // parser's limit.
    const std::size_t depth = parser::MAX_NESTING;
    ast::Expr value{ast::expr::Literal{1.0, {}}};
    for (std::size_t i = 0; i < depth; ++i) {
        ast::expr::Object object;
        object.span.start = Corner{static_cast<std::uint32_t>(i + 1), 1};
        object.props.emplace_back(ast::KeyValue{SharedStr("k"), ast::Expr{ast::expr::Literal{1.0, {}}}});
        // `value` is moved from here and reassigned below before it is read again.
        object.props.emplace_back(ast::KeyValue{SharedStr("k"), std::move(value)});
        ast::stmt::Block body;
        body.statements.push_back(ast::Statement{ast::stmt::Return{ast::Box<ast::Expr>(ast::Expr{std::move(object)}), {}}});
        value = ast::Expr{ast::expr::Arrow{{}, ast::Box<ast::Statement>(ast::Statement{std::move(body)}), {}}};
    }
    const ast::Statement statement{ast::stmt::ExprStmt{std::move(value), {}}};

    // 16 MiB, a quarter of what the server's workers get: enough for the
    // walk's frames also in a sanitized Debug build, where every frame of the
    // child visitor grows several times over.
    struct Run {
        const ast::Statement* statement;
        std::vector<LintDiagnostic> out;
    } run{&statement, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 16u << 20 is 16,777,216 bytes.
    pthread_attr_setstacksize(&attr, 16u << 20);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        auto* r = static_cast<Run*>(arg);
        lint_stmt(*r->statement, r->out);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
    // Joining before reading run.out makes the thread's writes visible to this thread.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    // One finding per nesting level, since every level repeats its key exactly once.
    ASSERT_EQ(run.out.size(), depth);
    // The outermost literal's finding comes first: a repeated key is
    // reported before its value is walked.
    EXPECT_EQ(run.out.front().line, depth);
    EXPECT_EQ(run.out.back().line, 1u);
}

}  // namespace
}  // namespace kelo::lint
