/*
 * Tests hover. render_type is run on written and hand-built type annotations, including number
 * literal formatting. hover_response returns markdown made of the bolded name, an optional ```kelo
 * block with a declaration hint, and a trailer saying where the name is bound; hint_in_stmt gives
 * the hint for the declaration that starts at a given corner. Table cases are HoverCase values run
 * through check, which parses the marks, hovers at the cursor and compares the contents and the
 * optional range.
 */
#include "kelo_lsp/hover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../kelo_resolve/marked_source.h"
#include "kelo_parser/parser.h"

namespace kelo::lsp {
namespace {

using resolve::testing::parse_marks;

// The type of `type T = ...`, as the parser builds it.
std::string rendered(const std::string& type) {
    // Parses "type T = ..." and renders alias T. A parse failure or a missing alias returns a
    // marker text that no expected value equals, so the case fails with a readable message.
    auto program = parser::parse("type T = " + type + "\n");
    if (!program) return "parse error: " + program.error();
    for (const auto& stmt : program->statements) {
        const auto* alias = std::get_if<ast::stmt::TypeAlias>(&stmt.v);
        if (alias && alias->name == std::string_view("T")) return render_type(alias->ty);
    }
    return "no alias";
}

// Written types should come back as written, except that an empty object renders as "{  }" with
// two spaces.
TEST(RenderType, WrittenTypes) {
    struct Case {
        std::string type;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"number", "number"},
        {"number[] | string[]", "number[] | string[]"},
        {"number[][]", "number[][]"},
        {"{}", "{  }"},
        {"{ a: number, b: string[] }", "{ a: number, b: string[] }"},
        {"(number, string) => void", "(number, string) => void"},
        {"() => T[]", "() => T[]"},
        {"[number, string]", "[number, string]"},
        {"A & B & C", "A & B & C"},
        {"\"on\" | \"off\"", "\"on\" | \"off\""},
        {"true", "true"},
        {"3", "3"},
        {"2.5", "2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(rendered(c.type), c.expected);
    }
}

// Builds a Simple type that has only a name, with its other two members left empty.
ast::TypeAnnotation simple(const char* name) { return {ast::type::Simple{SharedStr(name), {}, {}}}; }

ast::TypeAnnotation array_of(ast::TypeAnnotation element) {
    return {ast::type::Array{ast::Box<ast::TypeAnnotation>(std::move(element))}};
}

// The written syntax reads a parenthesised type as a function type, so
// these are built directly.
TEST(RenderType, ArrayElementsInParentheses) {
    // The lambda builds a fresh vector on each call, because every node below takes its own copy.
    // Union, intersection and function elements need parentheses inside an array; tuples and a
    // union of arrays do not.
    const auto two = [] { return std::vector<ast::TypeAnnotation>{simple("number"), simple("string")}; };
    EXPECT_EQ(render_type(array_of({ast::type::Union{two()}})), "(number | string)[]");
    EXPECT_EQ(render_type(array_of({ast::type::Intersection{two()}})), "(number & string)[]");
    EXPECT_EQ(render_type(array_of({ast::type::Function{two(), ast::Box<ast::TypeAnnotation>(simple("T"))}})),
              "((number, string) => T)[]");
    EXPECT_EQ(render_type(array_of({ast::type::Tuple{two()}})), "[number, string][]");
    EXPECT_EQ(render_type({ast::type::Union{{array_of(simple("number")), array_of(simple("string"))}}}),
              "number[] | string[]");
}

// Whole values print without a decimal point, and -0 prints as "0". Small fractions print without
// an exponent, values beyond the 64-bit integer range are clamped to its limits, and
// 9007199254740993.0 is already stored as 2^53. Infinities and NaN print as words.
TEST(RenderType, NumberLiterals) {
    struct Case {
        double value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {3, "3"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {123456.789, "123456.789"},
        {1e20, "9223372036854775807"},
        {-1e20, "-9223372036854775808"},
        {9007199254740993.0, "9007199254740992"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const ast::TypeAnnotation type{ast::type::Literal{ast::TypeLiteral{c.value}}};
        EXPECT_EQ(render_type(type), c.expected);
    }
}

// A case with an empty value expects a null answer; a case without a marked range expects the
// answer to have no "range" key. The URI defaults to a file URI and can be replaced by a case.
struct HoverCase {
    const char* name;
    std::string source;  // `^` the cursor, `[[...]]` the expected range (none: no range)
    std::optional<std::string> value;  // nothing: the answer is null
    std::string uri = "file:///work/hover.kelo";
};

// Marks are one-based, so both corners drop by one to become LSP positions.
Json expected_range(const Span& span) {
    // Test sources are ASCII: columns and UTF-16 characters agree.
    return Json{{"start", {{"line", span.start.line - 1}, {"character", span.start.col - 1}}},
                {"end", {{"line", span.end.line - 1}, {"character", span.end.col - 1}}}};
}

void check(const HoverCase& c) {
    SCOPED_TRACE(c.name);
    const auto marked = parse_marks(c.source);
    ASSERT_TRUE(marked.cursor);
    const auto doc = analyze_document(c.uri, marked.text);
    const Json answer = hover_response(*doc, Position{marked.cursor->line, marked.cursor->character}, {});
    if (!c.value) {
        EXPECT_EQ(answer, Json(nullptr));
        return;
    }
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    EXPECT_EQ(answer["contents"], (Json{{"kind", "markdown"}, {"value", *c.value}}));
    if (marked.ranges.empty()) {
        EXPECT_FALSE(answer.contains("range")) << answer.dump();
    } else {
        EXPECT_EQ(answer["range"], expected_range(marked.ranges[0]));
    }
}

// BINDING_SITE closes a hover whose cursor is on the declaring name. A use instead ends with
// "Defined at line L col C", one-based, and NOTHING_KNOWN means no binding was found.
constexpr const char* BINDING_SITE = "\n\n_(binding site)_";
constexpr const char* NOTHING_KNOWN = "\n\n_No binding in scope for this name._";

// Puts a declaration in a kelo code fence, preceded by a blank line.
std::string block(const std::string& declaration) { return "\n\n```kelo\n" + declaration + "\n```"; }

TEST(Hover, Declarations) {
    const std::vector<HoverCase> cases = {
        {"let at its name", "let [[^x]]: number = 1\nx\n",
         "**`x`**" + block("let x: number") + BINDING_SITE},
        {"a later use", "let x: number = 1\nlet y = [[^x]]\n",
         "**`x`**" + block("let x: number") + "\n\nDefined at line 1 col 5"},
        {"const from a string literal", "const [[^s]] = \"a\"\n", "**`s`**" + block("const s: string") + BINDING_SITE},
        {"literal kinds", "let [[^t]] = true\n", "**`t`**" + block("let t: boolean") + BINDING_SITE},
        {"null literal", "let [[^n]] = null\n", "**`n`**" + block("let n: null") + BINDING_SITE},
        {"a fractional number", "let [[^n]] = 2.5\n", "**`n`**" + block("let n: number") + BINDING_SITE},
        {"const from a call has no block", "fn f() = 1\nconst [[^c]] = f()\n", "**`c`**" + std::string(BINDING_SITE)},
        {"a declaration list", "let a = 1, [[^b]] = \"x\"\n", "**`b`**" + block("let b: string") + BINDING_SITE},
        {"inside a loop and a branch", "while (true)\n  if (true)\n    let [[^q]] = 1\n",
         "**`q`**" + block("let q: number") + BINDING_SITE},
        {"inside a function body", "function g()\n  let [[^v]]: string[] = []\n  return v\n",
         "**`v`**" + block("let v: string[]") + BINDING_SITE},
        {"after generic instances and other statements",
         "type Box<T> = { v: T }\nlet b: Box<number> = o\nfunction g()\n  let m = 1\nfunction h()\n  let [[^m]] = \"s\"\n",
         "**`m`**" + block("let m: string") + BINDING_SITE},
        {"the catch block is not searched for hints", "try\n  w\ncatch (e)\n  let [[^w]] = 1\n",
         "**`w`**" + std::string(BINDING_SITE)},
        {"an exported declaration shows no block", "export function [[^h]]() {}\n", "**`h`**" + std::string(BINDING_SITE)},
    };
    for (const HoverCase& c : cases) check(c);
}

// Destructured parameters render as {…}, untyped ones as a bare name, and a missing return type as
// void. Parameter hints read "(parameter) name: type", with any for untyped and any[] for an
// untyped rest. `f` at character 9 of "function f" is reported as col 10.
TEST(Hover, FunctionsAndParameters) {
    const std::string fun = "function f(a: number, b, {c}, ...rest)\n  return [a, b, c, rest]\n";
    const std::string signature = block("fn f(a: number, b, {\u2026}, ...rest): void");
    const std::vector<HoverCase> cases = {
        {"the function's name",
         "function [[^f]](a: number, b, {c}, ...rest)\n  return [a, b, c, rest]\n",
         "**`f`**" + signature + BINDING_SITE},
        {"a call of the function", fun + "[[^f]](1)\n", "**`f`**" + signature + "\n\nDefined at line 1 col 10"},
        {"typed parameters and return type", "function k(x: string, ...xs: number[]): boolean { return true }\n[[^k]]\n",
         "**`k`**" + block("fn k(x: string, ...xs: number[]): boolean") + "\n\nDefined at line 1 col 10"},
        {"a typed destructured parameter", "function d({p}: Pt) {}\n[[^d]]\n",
         "**`d`**" + block("fn d({\u2026}: Pt): void") + "\n\nDefined at line 1 col 10"},
        {"the untyped parameter at its name", "function f(a: number, [[^b]], {c}, ...rest) {}\n",
         "**`b`**" + block("(parameter) b: any") + BINDING_SITE},
        {"the typed parameter at a use", "function f(a: number)\n  return [[^a]]\n",
         "**`a`**" + block("(parameter) a: number") + "\n\nDefined at line 1 col 12"},
        {"the untyped rest parameter at its name", "function f(a, ...[[^rest]]) {}\n",
         "**`rest`**" + block("(parameter) ...rest: any[]") + BINDING_SITE},
        {"the rest parameter at a use", "function f(a, ...rest)\n  return [[^rest]]\n",
         "**`rest`**" + block("(parameter) ...rest: any[]") + "\n\nDefined at line 1 col 18"},
        {"a typed rest parameter", "function f(...[[^xs]]: string[]) {}\n",
         "**`xs`**" + block("(parameter) ...xs: string[]") + BINDING_SITE},
        {"a destructured parameter name", "function f({[[^c]]}) {}\n", "**`c`**" + std::string(BINDING_SITE)},
        {"a destructured variable", "const { [[^p]] } = o\n", "**`p`**" + std::string(BINDING_SITE)},
        {"a catch parameter", "try {} catch ([[^e]]) { e }\n", "**`e`**" + std::string(BINDING_SITE)},
        {"an arrow parameter", "const g = ([[^z]]) => z\n", "**`z`**" + std::string(BINDING_SITE)},
    };
    for (const HoverCase& c : cases) check(c);
}

// A runtime global gets its own note. A property name, an unknown name and a use before its
// function all get NOTHING_KNOWN, whether or not the URI is a file.
TEST(Hover, NamesWithoutDeclaration) {
    const std::vector<HoverCase> cases = {
        {"a runtime global", "[[cons^ole]].log(1)\n",
         "**`console`**\n\n_Interpreter root global (no lexical declaration in this file)._"},
        {"an unknown name", "[[^nowhere]]()\n", "**`nowhere`**" + std::string(NOTHING_KNOWN)},
        {"an unknown name outside the file system", "[[^nowhere]]()\n", "**`nowhere`**" + std::string(NOTHING_KNOWN),
         "untitled:Untitled-1"},
        {"a property name", "let o = 1\no.[[pr^op]]\n", "**`prop`**" + std::string(NOTHING_KNOWN)},
        {"a use before its function", "[[^f]]()\nfunction f() {}\n", "**`f`**" + std::string(NOTHING_KNOWN)},
    };
    for (const HoverCase& c : cases) check(c);
}

// A type alias is found by the word under the cursor and shows its body as written, with no
// generic parameters. White space, an unknown word and an unparseable text all give null.
TEST(Hover, WordsAndFailures) {
    const std::vector<HoverCase> cases = {
        {"a type alias named in an annotation", "type Pt = { x: number, y: number }\nlet p: P^t = o\n",
         "**`Pt`**" + block("type Pt = { x: number, y: number }")},
        {"a generic alias shows its written body", "type Box<T> = { v: T }\nlet b: Bo^x<number> = o\n",
         "**`Box`**" + block("type Box = { v: T }")},
        {"white space", "let a = 1\n  ^  \n", std::nullopt},
        {"a word that names nothing", "let p: Unkn^own = o\n", std::nullopt},
        {"a text that does not parse", "let a = (\n^a\n", std::nullopt},
    };
    for (const HoverCase& c : cases) check(c);
}

// Corners are one-based (line, col). Corner{1,10} is `f`, Corner{1,12} is `a`, and Corner{2,7} is
// `b` in "  let b = 1". Corner{2,6} is the space before `b`, and Corner{0,0} starts nothing, so
// both give nullopt.
TEST(HintInStmt, FindsOnlyTheDeclarationStartingAtTheCorner) {
    const auto program = parser::parse("function f(a)\n  let b = 1\n");
    ASSERT_TRUE(program);
    const ast::Statement& fun = program->statements.at(0);
    EXPECT_EQ(hint_in_stmt(fun, Corner{1, 10}), block("fn f(a): void"));
    EXPECT_EQ(hint_in_stmt(fun, Corner{1, 12}), block("(parameter) a: any"));
    EXPECT_EQ(hint_in_stmt(fun, Corner{2, 7}), block("let b: number"));
    EXPECT_EQ(hint_in_stmt(fun, Corner{2, 6}), std::nullopt);
    EXPECT_EQ(hint_in_stmt(fun, Corner{0, 0}), std::nullopt);
}

}  // namespace
}  // namespace kelo::lsp
