/*
 * Tests the Kelo type checker at two levels. Whole programs are parsed and run through
 * check_program, and each finding is compared as its message plus the exact source text its span
 * covers. The building blocks (assignable, resolve, show and CheckCtx's scopes) are called
 * directly on annotations parsed from one-line aliases. Table-driven cases fix which mismatches
 * are reported and in what order, which parts of the tree the walk enters, where declarations are
 * collected and shadowed, and how types print. A last test builds a tree at the parser's nesting
 * limit and checks it on a thread with a small stack.
 */
#include "kelo_compile/check.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <utility>
#include <vector>

#include "kelo_parser/parser.h"

namespace kelo::compile::check {
namespace {

// A parse failure is recorded as a test failure without stopping the test. An empty program is
// returned instead, so the case still runs and its findings mismatch is reported too.
ast::Program parse_ok(const std::string& source) {
    auto program = parser::parse_with_options(source, LexerOptions{.ignore_indent = true});
    if (!program) ADD_FAILURE() << "parse failed: " << program.error() << "\nsource: " << source;
    return program ? std::move(*program) : ast::Program{};
}

// The source text a single-line span covers (test sources are ASCII).
std::string text_at(const std::string& source, const Span& span) {
    // Finds the start of the span's line by skipping newlines, then takes the columns from start
    // to end. Columns are 1-based with an exclusive end: in `let n: number = "a";` the span 1:17
    // to 1:20 gives substr(16, 3), which is `"a"`.
    std::size_t offset = 0;
    for (std::size_t line = 1; line < span.start.line; ++line) offset = source.find('\n', offset) + 1;
    if (span.end.line != span.start.line) return "<multi-line span>";
    return source.substr(offset + span.start.col - 1, span.end.col - span.start.col);
}

// The defaulted == means both the message and the spanned text must match. operator<< lets gtest
// print readable differences.
struct Finding {
    std::string message;
    std::string at;  // the text of the reported span
    friend bool operator==(const Finding&, const Finding&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Finding& f) {
        return os << "{" << f.message << " at `" << f.at << "`}";
    }
};

// Findings keep check_program's order, so each expected vector also fixes the reporting order.
std::vector<Finding> findings(const std::string& source) {
    std::vector<Finding> out;
    for (const auto& d : check_program(parse_ok(source), source)) out.push_back({d.message, text_at(source, d.span)});
    return out;
}

// The three message shapes checked here: initializers and assignments, return values, and call
// arguments.
std::string var_msg(std::string value, std::string declared) {
    return "Type '" + value + "' is not assignable to type '" + declared + "'.";
}
std::string ret_msg(std::string value, std::string declared) {
    return "Type '" + value + "' is not assignable to the declared return type '" + declared + "'.";
}
std::string arg_msg(std::string arg, std::string param) {
    return "Argument of type '" + arg + "' is not assignable to parameter of type '" + param + "'.";
}

struct ProgramCase {
    std::string source;
    std::vector<Finding> expected;
};

// The source itself is the trace, so a failing case names its own program.
void run_cases(const std::vector<ProgramCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(findings(c.source), c.expected);
    }
}

// Literal types print as inferred: `{ b: 2 }` shows as `{ b: number }` and `{}` as `{  }` with two
// spaces. Alias names such as N appear in the message as written.
TEST(CheckProgram, VariableInitializers) {
    run_cases({
        {R"(let n: number = "a";)", {{var_msg("string", "number"), R"("a")"}}},
        {"let s: string = 1 + 2;", {{var_msg("number", "string"), "1 + 2"}}},
        {R"(let t: string = 1 + "a";)", {}},
        {R"(let x = "s"; let u: number = x;)", {}},
        {"let a: number[] = [1, 2];", {}},
        {"let b: string[] = [1, 2];", {{var_msg("number[]", "string[]"), "[1, 2]"}}},
        {R"(let c: number[] = [1, "a"];)", {}},
        {"let o: { a: number } = { a: 1, b: 2 };", {}},
        {"let p: { a: number } = { b: 2 };", {{var_msg("{ b: number }", "{ a: number }"), "{ b: 2 }"}}},
        {R"(let q: [number, string] = [1, "a"];)", {}},
        {R"(let r: "a" | "b" = "c";)", {}},
        {"let v: number = null;", {}},
        {"let w: Foo = [1];", {{var_msg("number[]", "Foo"), "[1]"}}},
        {R"(type N = number; let x: N = "s";)", {{var_msg("string", "N"), R"("s")"}}},
        {"let e: { a: number } = {};", {{var_msg("{  }", "{ a: number }"), "{}"}}},
        {"const k: boolean = 1 < 2 && 2 > 1;", {}},
        {"const k: string = !1;", {{var_msg("boolean", "string"), "!1"}}},
        {"const k: string = 2 ** -3;", {{var_msg("number", "string"), "2 ** -3"}}},
        // Declared types flow through names, members, indexing and conditionals.
        {R"(let s: string = "x"; let n: string = s.length;)", {{var_msg("number", "string"), "s.length"}}},
        {"let o: { a: string } = { a: \"x\" }; let n: number = o.a;", {{var_msg("string", "number"), "o.a"}}},
        {"let xs: number[] = [1]; let y: string = xs[0];", {{var_msg("number", "string"), "xs[0]"}}},
        {"let y: string = true ? 1 : 2;", {{var_msg("number", "string"), "true ? 1 : 2"}}},
        {R"(let y: string = true ? 1 : "a";)", {}},
    });
}

// A call is checked argument by argument against the signature. Missing and extra arguments
// produce no finding.
TEST(CheckProgram, ReturnsAndCalls) {
    run_cases({
        {"function f(a: number): string { return a; }", {{ret_msg("number", "string"), "a"}}},
        {"function f(): number { return; }", {}},
        {"function f() { return 1; }", {}},
        {"fn f(): string = 1 + 1", {{ret_msg("number", "string"), "1 + 1"}}},
        {R"(function g(a: number) {} g("x");)", {{arg_msg("string", "number"), R"("x")"}}},
        {"function g(a: number) {} g(); g(1, 2);", {}},
        // A call with a known signature has its declared return type.
        {"function g(): string { return \"\"; } let n: number = g();", {{var_msg("string", "number"), "g()"}}},
        // Argument findings come before the initializer's own finding.
        {R"(function g(a: number): string { return "x"; } let n: number = g("y");)",
         {{arg_msg("string", "number"), R"("y")"}, {var_msg("string", "number"), R"(g("y"))"}}},
        // A call before the declaration names no function yet (nothing is
        // hoisted), so it is not checked; one inside the function's own body is.
        {R"(g("x"); function g(a: number) {})", {}},
        {R"(function g(a: number) { g("x"); })", {{arg_msg("string", "number"), R"("x")"}}},
        // Spread arguments, destructuring parameters and the rest parameter are not compared.
        {R"(function g(a: number, ...r: number[]) {} g(...["x"]); g(1, "x");)", {}},
        {R"(function g({ a }: { a: number }, b: string) {} g(1, 2);)", {{arg_msg("number", "string"), "2"}}},
    });
}

// Exported declarations, arrow bodies, untyped parameters, declare signatures, template strings
// and new expressions all yield no findings here.
TEST(CheckProgram, WhatIsDeliberatelyNotChecked) {
    run_cases({
        {R"(export function h(): number { return "s"; })", {}},
        {R"(export type N = number; let x: N = "s";)", {}},
        {R"(export function g(a: number) {} g("x");)", {}},
        {R"(const f = () => { let y: number = "s"; };)", {}},
        {R"(let x: string = "a"; function f(x) { let y: number = x; })", {}},
        {R"(declare function g(a: number): void; g("x");)", {}},
        {R"(let n: number = `${1}`;)", {}},
        {R"(let n: number = new Foo("x");)", {}},
    });
}

// Each case isolates one statement form. Where a case has several findings, they appear in source
// order.
TEST(CheckProgram, ScopesAndStatements) {
    run_cases({
        // A block's declarations end with the block; the outer one is seen again.
        {R"(let x: string = "a"; { let x: number = 1; } let y: number = x;)", {{var_msg("string", "number"), "x"}}},
        // Assignment compares with the declared type and yields it.
        {R"(let x: number = 1; x = "s";)", {{var_msg("string", "number"), R"("s")"}}},
        {R"(let x: number = 1; let y: string = (x = 2);)", {{var_msg("number", "string"), "x = 2"}}},
        {R"(let y: string = (z = 2);)", {{var_msg("number", "string"), "z = 2"}}},
        // for-of over an array declares the loop variable with the element type.
        {R"(let xs: string[] = []; for (const s of xs) { let n: number = s; })", {{var_msg("string", "number"), "s"}}},
        {R"(for (const s of "abc") { let n: number = s; })", {}},
        // The loops' own declarations end with the loop.
        {R"(let s: string = ""; for (let s: number = 1;;) {} let n: number = s;)", {{var_msg("string", "number"), "s"}}},
        {R"(let s: string = ""; let xs: number[] = []; for (const s of xs) {} let n: number = s;)",
         {{var_msg("string", "number"), "s"}}},
        {R"(for (let i: number = 0; i < 3; i = "x") {})", {{var_msg("string", "number"), R"("x")"}}},
        {R"(while (true) { let n: number = "a"; })", {{var_msg("string", "number"), R"("a")"}}},
        {R"(if (f(1)) { let n: number = "a"; } else { let m: string = 1; })",
         {{var_msg("string", "number"), R"("a")"}, {var_msg("number", "string"), "1"}}},
        {R"(switch (1) { case 1: let n: number = "a"; break; default: let m: string = 2; })",
         {{var_msg("string", "number"), R"("a")"}, {var_msg("number", "string"), "2"}}},
        {R"(try { let a: number = "x"; } catch (e) { let b: number = "y"; } finally { let c: number = "z"; })",
         {{var_msg("string", "number"), R"("x")"},
          {var_msg("string", "number"), R"("y")"},
          {var_msg("string", "number"), R"("z")"}}},
        // Aliases inside bodies are collected program-wide before checking.
        {R"(let x: N = "s"; function f() { type N = number; })", {{var_msg("string", "N"), R"("s")"}}},
        // Signatures too, from nested bodies but not from arrow bodies; a
        // later declaration of a name replaces the earlier one, and a call is
        // checked only when its callee is the function whose signature that is.
        {R"(for (;;) { switch (1) { default: try {} finally { function g(x: number) {} g("s"); } } })",
         {{arg_msg("string", "number"), R"("s")"}}},
        {R"(const a = () => { function g(x: number) {} }; g("s");)", {}},
        {R"(function g(x: number) {} function h() { function g(x: string) {} g(1); } g("s"); g(1);)",
         {{arg_msg("number", "string"), "1"}}},
        {"let a = 1, b: string = 2;", {{var_msg("number", "string"), "2"}}},
    });
}

TEST(CheckProgram, WhereTheWalkGoes) {
    // Each `x = "?"` is a mismatch when the walk reaches it; the letters name
    // the ones that must be found, in order.
    auto at = [](std::initializer_list<const char*> letters) {
        // Each letter becomes the expected finding on the literal `"letter"`, in the order given.
        std::vector<Finding> out;
        for (const char* letter : letters) out.push_back({var_msg("string", "number"), "\"" + std::string(letter) + "\""});
        return out;
    };
    // The first case holds only forms the walk does not enter, so none of its assignments is
    // reported.
    run_cases({
        {R"(let x: number = 1; typeof (x = "a"); x ?? (x = "b"); o.p = (x = "c"); o[0] = (x = "d");
            async function f() { await (x = "e"); } let e = <div a={x = "f"} />;)",
         {}},
        {R"(let x: number = 1; !(x = "a"); f(x = "b"); o[x = "c"]; (x = "d").a; x += (x = "e");
            x ||= (x = "f"); [x = "g"]; ({ k: x = "h" });)",
         at({"a", "b", "c", "d", "e", "f", "g", "h"})},
        // Unlike the linter, the checker looks at conditions, case tests and iterables.
        {R"(let x: number = 1; if (x = "a") {} while (x = "b") {} do {} while (x = "c");
            switch (x = "d") { case (x = "e"): break; } for (const v of (x = "f")) {} throw (x = "g");)",
         at({"a", "b", "c", "d", "e", "f", "g"})},
        // The condition of a do-while is looked at before its body.
        {R"(let x: number = 1; do { x = "a"; } while (x = "b");)", at({"b", "a"})},
        {R"(let x: number = 1; for (let i: number = "a"; x = "b"; x = "c") { x = "d"; })", at({"a", "b", "c", "d"})},
        {R"(let x: number = 1; if (x = "a") { x = "b"; } else x = "c"; while (x = "d") x = "e";)",
         at({"a", "b", "c", "d", "e"})},
        {R"(let x: number = 1;
            switch (x = "a") { case (x = "b"): x = "c"; case (x = "d"): x = "e"; default: x = "f"; })",
         at({"a", "b", "c", "d", "e", "f"})},
        {R"(let x: number = 1; let [a] = [x = "a"]; let p = 1, q = (x = "b"); try { x = "c"; } finally { x = "d"; })",
         at({"a", "b", "c", "d"})},
        // Parameter defaults and exports, default or named, are not looked at.
        {R"(let x: number = 1; function f(a = (x = "a")) {} declare function g(b = (x = "b")): void;
            export default (x = "c"); export const y = (x = "d");)",
         {}},
    });
}

// Every place wraps the same alias, signature and call. collected says whether the argument
// mismatch is still found, so a place the collector skips shows up as no finding.
TEST(CheckProgram, WhereDeclarationsAreCollected) {
    // An alias and a signature that uses it; the call is a mismatch only when
    // both were collected.
    const std::string decls = "type N = number; function g(x: N) {}";
    struct Place {
        std::string before, after;
        bool collected;
    };
    const std::vector<Place> places = {
        {"{ ", " }", true},
        {"if (c) { ", " }", true},
        {"if (c) {} else { ", " }", true},
        {"while (c) { ", " }", true},
        {"do { ", " } while (c);", true},
        {"for (;;) { ", " }", true},
        {"for (const v of xs) { ", " }", true},
        {"switch (1) { case 1: ", " }", true},
        {"switch (1) { default: ", " }", true},
        {"try { ", " } catch (e) {}", true},
        {"try {} catch (e) { ", " }", true},
        {"try {} finally { ", " }", true},
        {"function h() { ", " }", true},
        {"export function h() { ", " }", false},
        {"f(() => { ", " });", false},
        {"if (() => { ", " }) {}", false},
    };
    // For example, the first place builds `{ type N = number; function g(x: N) {} g("s"); }`.
    for (const auto& p : places) {
        const std::string source = p.before + decls + " g(\"s\");" + p.after;
        SCOPED_TRACE(source);
        std::vector<Finding> expected;
        // The parameter type prints under its alias name N, not as number.
        if (p.collected) expected.push_back({arg_msg("string", "N"), "\"s\""});
        EXPECT_EQ(findings(source), expected);
    }
    // A declaration is collected before the ones inside it, so the inner one wins.
    run_cases({{"function g(x: number) { function g(x: string) {} g(1); }", {{arg_msg("number", "string"), "1"}}}});
}

// A name that a parameter, local, loop variable, catch parameter or
// destructured name shadows is not the outer declaration: neither a call's
// signature nor a variable's type comes from there. Each shadowing case is
// paired with the same program without the shadowing name.
TEST(CheckProgram, ShadowedNamesAreNotTheOuterDeclaration) {
    // The two findings a case may expect: the call f("a") against f's number parameter, and n's
    // initializer a against number.
    const std::vector<Finding> call = {{arg_msg("string", "number"), R"("a")"}};
    const std::vector<Finding> var = {{var_msg("string", "number"), "a"}};
    run_cases({
        {R"(fn f(x: number) = x
            fn g(f) = f("a"))", {}},
        {R"(fn f(x: number) = x
            fn g(h) = f("a"))", call},
        {R"(function f(x: number) {} function g(f) { f("a"); })", {}},
        {R"(function f(x: number) {} function g(h) { f("a"); })", call},
        {R"(function f(x: number) {} function g(...f) { f("a"); })", {}},
        {R"(function f(x: number) {} function g({ f }) { f("a"); })", {}},
        {R"(function f(x: number) {} function g({ h }) { f("a"); })", call},
        {R"(function f(x: number) {} function g() { let f = h; f("a"); })", {}},
        {R"(function f(x: number) {} function g() { let k = h; f("a"); })", call},
        {R"(function f(x: number) {} { const f = h; f("a"); })", {}},
        {R"(function f(x: number) {} { const f = h; } f("a");)", call},
        {R"(function f(x: number) {} { let [f] = h; f("a"); })", {}},
        {R"(function f(x: number) {} { let { f: { f } } = h; f("a"); })", {}},
        {R"(function f(x: number) {} { let [k] = h; f("a"); })", call},
        {R"(function f(x: number) {} for (const f of fs) { f("a"); })", {}},
        {R"(function f(x: number) {} for (const k of fs) { f("a"); })", call},
        {R"(function f(x: number) {} try {} catch (f) { f("a"); })", {}},
        {R"(function f(x: number) {} try {} catch (e) { f("a"); })", call},
        {R"(function f(x: number) {} try {} catch (f) {} f("a");)", call},
        // Variables: catch parameters, destructured names and loop variables
        // of unknown type are untyped and hide an outer name while they last.
        {R"(let a: string = ""; try {} catch (a) { let n: number = a; })", {}},
        {R"(let a: string = ""; try {} catch (e) { let n: number = a; })", var},
        {R"(let a: string = ""; try {} catch (a) {} let n: number = a;)", var},
        {R"(let a: string = ""; { let { a } = o; let n: number = a; })", {}},
        {R"(let a: string = ""; { let [, [a]] = o; let n: number = a; })", {}},
        {R"(let a: string = ""; { let { b } = o; let n: number = a; })", var},
        {R"(let a: string = ""; { let { a } = o; } let n: number = a;)", var},
        {R"(let a: string = ""; function g({ a }) { let n: number = a; })", {}},
        {R"(let a: string = ""; function g([b]) { let n: number = a; })", var},
        {R"(let a: string = ""; for (const a of o) { let n: number = a; })", {}},
        {R"(let a: string = ""; for (const b of o) { let n: number = a; })", var},
    });
}

// The instance is named Box__number with T replaced in its body. So `{ value: "s" }` is a mismatch
// while `{ value: 1 }` is not.
TEST(CheckProgram, GenericInstancesAreOrdinaryAliases) {
    run_cases({
        {R"(type Box<T> = { value: T }; let b: Box<number> = { value: "s" };)",
         {{var_msg("{ value: string }", "Box__number"), R"({ value: "s" })"}}},
        {R"(type Box<T> = { value: T }; let b: Box<number> = { value: 1 };)", {}},
    });
}

// Parses text as the body of a throwaway alias T_ and returns its annotation. If no alias is
// found, it records a failure and returns the simple type ?.
TypeAnnotation type_of(const std::string& text) {
    auto program = parse_ok("type T_ = " + text + ";");
    for (const auto& statement : program.statements)
        if (const auto* alias = std::get_if<ast::stmt::TypeAlias>(&statement.v); alias && alias->name == "T_")
            return alias->ty;
    ADD_FAILURE() << "no alias in " << text;
    return simple("?");
}

// Only collect_aliases runs, so the map holds the source's aliases and nothing is checked.
AliasMap aliases_of(const std::string& source) {
    CheckCtx ctx;
    ctx.collect_aliases(parse_ok(source).statements);
    return std::move(ctx.aliases);
}

// Each row gives a source type, a target type and whether the source is assignable to the target
// with no aliases. Lenient rows sit beside strict ones: number to Foo passes, but number[] to Foo
// does not.
TEST(Assignable, RuleTable) {
    struct Case {
        std::string source, target;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"any", "number[]", true},
        {"number[]", "any", true},
        {"number[]", "string[]", false},
        {"number[]", "number", false},
        {"number[]", "Foo", false},
        {"number[]", "string | number[]", true},
        {"number[]", "\"a\"", false},
        {"number[]", "number[] & string[]", false},
        {"number[]", "{ a: number }", true},
        {"number[]", "[number]", true},
        {"null", "number", true},
        {"undefined", "number[]", true},
        {"void", "string", true},
        {"number", "string", false},
        {"number", "Foo", true},
        {"Foo", "number", true},
        {"number", "number[]", false},
        {"number", "1", true},
        {"string", "1", false},
        {"number", "string | number", true},
        {"number", "number & string", false},
        {"number", "() => void", true},
        {"{ a: number, b: string }", "{ a: number }", true},
        {"{ b: number }", "{ a: number }", false},
        {"{ a: string, a: number }", "{ a: number }", false},
        {"{ a: number[] }", "{ a: string[] }", false},
        {"{ a: number }", "number", true},
        {"{ a: number }", "string | { a: number }", true},
        {"number | string", "number", false},
        {"number | null", "number", true},
        {"[number, string]", "[number, string]", true},
        {"[number]", "[number, string]", false},
        {"[string, string]", "[number, string]", false},
        {"\"a\"", "[number]", true},
        {"(number) => string", "[number]", true},
        {"number[] & string", "[number]", true},
        {"[number] & [string]", "[number, number]", false},
        {"\"a\"", "number", false},
        {"1", "number", true},
        {"true", "boolean | string", true},
        {"() => number", "() => string", true},
        {"() => number", "number", true},
        {"{ a: number, b: number }", "{ a: number } & { b: number }", true},
        {"{ a: number } & { b: number }", "{ b: number }", true},
        {"{ a: number } & { b: number }", "{ c: number }", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        // With an empty alias map, names such as Foo stay unresolved.
        EXPECT_EQ(assignable(type_of(c.source), type_of(c.target), {}), c.expected);
    }
}

// Forty members listed in opposite orders on the two sides, so matching by position instead of by
// name would fail.
TEST(Assignable, LargeObjectTypesCompareByName) {
    std::string members, reversed;
    for (int i = 0; i < 40; ++i) members += "m" + std::to_string(i) + ": number, ";
    for (int i = 39; i >= 0; --i) reversed += "m" + std::to_string(i) + ": number, ";
    const TypeAnnotation target = type_of("{ " + reversed + "}");
    // The first member of a name decides, however many members there are.
    EXPECT_TRUE(assignable(type_of("{ " + members + "m5: string }"), target, {}));
    // Here m5: string comes first, so it decides and the object is rejected.
    EXPECT_FALSE(assignable(type_of("{ m5: string, " + members + "}"), target, {}));
    // The target needs x, which the source lacks.
    EXPECT_FALSE(assignable(type_of("{ " + members + "}"), type_of("{ " + reversed + "x: number }"), {}));
}

TEST(Assignable, FollowsAliases) {
    // N and M chain to number, A and B are self-referential arrays, L names itself, and S nests N
    // inside an object.
    const AliasMap aliases = aliases_of(
        "type N = number; type M = N; type A = A[]; type B = B[]; type L = L; type S = { a: N };");
    EXPECT_FALSE(assignable(simple("M"), simple("string"), aliases));
    EXPECT_TRUE(assignable(simple("M"), simple("number"), aliases));
    EXPECT_FALSE(assignable(type_of("{ a: string }"), simple("S"), aliases));
    // Self-referential aliases end: resolution stops after a few steps and
    // recursive structures compare as equal.
    EXPECT_TRUE(assignable(simple("L"), simple("number"), aliases));
    EXPECT_TRUE(assignable(simple("A"), simple("B"), aliases));
    EXPECT_FALSE(assignable(simple("A"), simple("number"), aliases));
}

TEST(Assignable, SharedAliasesDoNotExplode) {
    // Each level doubles the comparisons a naive walk makes (2^60 here).
    std::string source = "type A0 = number; type B0 = number;";
    // A_i is a union of two copies of A_{i-1}[], and B_i is B_{i-1}[]. Both reach number under 60
    // array levels, so A60 to B60 holds and A60 to string does not.
    for (int i = 1; i <= 60; ++i) {
        const std::string k = std::to_string(i), p = std::to_string(i - 1);
        source += " type A" + k + " = A" + p + "[] | A" + p + "[];";
        source += " type B" + k + " = B" + p + "[];";
    }
    const AliasMap aliases = aliases_of(source);
    EXPECT_TRUE(assignable(simple("A60"), simple("B60"), aliases));
    EXPECT_FALSE(assignable(simple("A60"), simple("string"), aliases));
}

TEST(Resolve, FollowsAtMostNineAliases) {
    std::string source = "type T0 = number;";
    // The chain runs T10 → T9 → … → T0 → number.
    for (int i = 1; i <= 10; ++i) source += " type T" + std::to_string(i) + " = T" + std::to_string(i - 1) + ";";
    const AliasMap aliases = aliases_of(source);
    // T8 reaches number on its ninth lookup. T9 uses up nine lookups and stops at T0, and an
    // unknown name resolves to itself.
    EXPECT_EQ(show(resolve(simple("T8"), aliases)), "number");
    EXPECT_EQ(show(resolve(simple("T9"), aliases)), "T0");
    EXPECT_EQ(show(resolve(simple("Unknown"), aliases)), "Unknown");
}

TEST(Show, Forms) {
    // `string?[]` prints as `string | null[]`. Numbers print as their shortest round-trip decimal
    // with no exponent: 1.0 becomes 1, 1e21 is written out in full, and 1e-7 becomes 0.0000001.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"number", "number"},
        {"string?[]", "string | null[]"},
        {"{ a: number, b: { c: string } }", "{ a: number, b: { c: string } }"},
        {"{}", "{  }"},
        {"(number, string[]) => void", "(number, string[]) => void"},
        {"() => number", "() => number"},
        {"[number, \"a\"]", "[number, \"a\"]"},
        {"A & B | C", "A & B | C"},
        {"1", "1"},
        {"1.0", "1"},
        {"0.1", "0.1"},
        {"1e21", "1000000000000000000000"},
        {"0", "0"},
        {"12.5", "12.5"},
        {"1e-7", "0.0000001"},
        // Beyond 2^53: the shortest digits that read back, not the exact binary value.
        {"123456789012345678901234567890", "123456789012345680000000000000"},
        {"true", "true"},
        {R"("a\"b\\c\nd\te")", R"("a\"b\\c\nd\te")"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(show(type_of(text)), expected);
    }
}

TEST(Show, EscapesControlCharactersInStringLiterals) {
    auto literal = [](std::string text) { return TypeAnnotation{ast::type::Literal{{SharedStr(text)}}}; };
    EXPECT_EQ(show(literal(std::string("a\x01\x7f\0b", 5))), R"("a\u{1}\u{7f}\0b")");
    EXPECT_EQ(show(literal("\xc2\x85\xc3\xa9")), "\"\\u{85}\xc3\xa9\"");
}

TEST(CheckCtx, DefineAndLookup) {
    // define writes into the innermost scope, and lookup searches from the innermost scope
    // outward. A repeated define in one scope replaces the earlier type, and popping a scope
    // uncovers the outer one.
    CheckCtx ctx;
    ctx.define(SharedStr("x"), simple("number"));  // no scope yet: nothing happens
    EXPECT_FALSE(ctx.lookup(SharedStr("x")));
    ctx.scopes.emplace_back();
    ctx.define(SharedStr("x"), simple("number"));
    ctx.scopes.emplace_back();
    EXPECT_EQ(show(*ctx.lookup(SharedStr("x"))), "number");
    ctx.define(SharedStr("x"), simple("string"));
    ctx.define(SharedStr("x"), simple("boolean"));
    EXPECT_EQ(show(*ctx.lookup(SharedStr("x"))), "boolean");
    ctx.scopes.pop_back();
    EXPECT_EQ(show(*ctx.lookup(SharedStr("x"))), "number");
}

// Runs `body` on a thread with a 4 MiB stack, well below what the server's
// workers get, so that a walk with oversized frames fails here first.
template <class F>
void on_small_stack(F body) {
    // body lives in this frame and the thread reaches it through a pointer. pthread_join returns
    // only after the thread ends, so the pointer stays valid the whole time.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 4u << 20);
    pthread_t thread;
    // A captureless lambda converts to the plain function pointer pthread_create takes; it casts
    // the void* back to F*.
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<F*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(CheckProgram, DeepTreesAtTheNestingLimit) {
    // Built by hand so that the depth is exactly the parser's limit.
    const std::size_t depth = parser::MAX_NESTING;
    // value becomes an array literal nested depth times around 1.0, and declared a string type
    // under depth array levels. The declaration then sits inside depth nested blocks, so the walk
    // reaches the limit in statements, expressions and types.
    ast::Expr value{ast::expr::Literal{1.0, {}}};
    for (std::size_t i = 0; i < depth; ++i) {
        ast::expr::Array array;
        array.elements.emplace_back(ast::Box<ast::Expr>(std::move(value)));
        value = ast::Expr{std::move(array)};
    }
    TypeAnnotation declared = simple("string");
    for (std::size_t i = 0; i < depth; ++i) declared = TypeAnnotation{ast::type::Array{std::move(declared)}};
    ast::stmt::VarDecl decl;
    decl.name = SharedStr("v");
    decl.type_ann = std::move(declared);
    decl.init = ast::Box<ast::Expr>(std::move(value));
    ast::Statement inner{std::move(decl)};
    for (std::size_t i = 0; i < depth; ++i) {
        ast::stmt::Block block;
        block.statements.push_back(std::move(inner));
        inner = ast::Statement{std::move(block)};
    }
    ast::Program program;
    program.statements.push_back(std::move(inner));

    std::vector<TypeDiagnostic> diagnostics;
    on_small_stack([&] { diagnostics = check_program(program, ""); });
    // Exactly one mismatch is expected: the nested number array against the equally deep string
    // array. Only the start of the message is compared, because the full type names run very long.
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].message.substr(0, 20), "Type 'number[][][][]");
}

}  // namespace
}  // namespace kelo::compile::check
