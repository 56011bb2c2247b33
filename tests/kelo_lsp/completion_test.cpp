#include "kelo_lsp/completion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../kelo_resolve/marked_source.h"
#include "kelo_parser/parser.h"

namespace kelo::lsp {
namespace {

using resolve::testing::parse_marks;

const char* const KEYWORD_LABELS[] = {
    "fn",     "async", "let",     "const", "if",     "else",   "while", "for",  "return",   "break", "continue",
    "switch", "case",  "default", "try",   "catch",  "finally", "throw", "import", "export", "from",  "typeof",
    "void",   "await", "of",      "in",    "true",   "false",  "null",  "function", "do",
};
constexpr std::size_t KEYWORD_COUNT = std::size(KEYWORD_LABELS);

// The answer at the marked cursor, parsed with braces (indentation tokens off).
Json complete(const char* source) {
    const auto marked = parse_marks(source);
    EXPECT_TRUE(marked.cursor) << source;
    const auto cursor = marked.cursor.value_or(resolve::testing::Cursor{});
    const DocumentAnalysis doc("file:///t.kelo", marked.text);
    return Json::parse(completion_response(doc, Position{cursor.line, cursor.character}).text);
}

// The items after the keywords as "label:kind", space separated.
std::string names_after_keywords(const Json& items) {
    std::string out;
    for (std::size_t i = KEYWORD_COUNT; i < items.size(); ++i)
        out += (out.empty() ? "" : " ") + items[i]["label"].get<std::string>() + ":" +
               std::to_string(items[i]["kind"].get<int>());
    return out;
}

TEST(Completion, KeywordsComeFirstInTheirOrderWithOnlyLabelAndKind) {
    const Json items = complete("let a = 1\n^");
    ASSERT_TRUE(items.is_array());
    ASSERT_EQ(items.size(), KEYWORD_COUNT + 1);
    for (std::size_t i = 0; i < KEYWORD_COUNT; ++i)
        EXPECT_EQ(items[i], (Json{{"label", KEYWORD_LABELS[i]}, {"kind", 14}})) << i;
    EXPECT_EQ(items[KEYWORD_COUNT], (Json{{"label", "a"}, {"kind", 6}}));
}

TEST(Completion, TextThatDoesNotParseGetsTheKeywordsAlone) {
    const Json items = complete("fn f(a) { let = ^ }");
    ASSERT_EQ(items.size(), KEYWORD_COUNT);
    EXPECT_EQ(items.back(), (Json{{"label", "do"}, {"kind", 14}}));
}

TEST(Completion, KindsComeFromTheFirstTopLevelDeclarationOfTheName) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"fn top() {}\nlet v = 1\n^", "top:3 v:6"},
        {"import { helper as h } from \"./m\"\nimport * as ns from \"m\"\n^", "h:6 ns:6"},
        {"export fn e() {}\nexport let k = 1\n^", "e:3 k:6"},
        // A parameter takes the kind of a same-named top-level declaration;
        // lists and destructuring declare nothing the lookup sees.
        {"fn f() {}\nlet a, b\nconst {c} = o\nfn g(f, a, c) { ^ }", "f:3 a:6 c:6 g:3"},
        // Through control-flow bodies, never into function bodies.
        {"if (x) { fn inner() {} ^ }", "inner:3"},
        {"try { } catch (e) { fn handler() {} ^ }", "e:6 handler:3"},
        {"fn outer() { fn inner() {} ^ }", "inner:6 outer:3"},
        // The first top-level statement that answers decides.
        {"let x = 1\nfn x() {}\n^", "x:6"},
        {"fn x() {}\nlet x = 1\n^", "x:3"},
        // Names that repeat a keyword stay.
        {"let fn = 1\n^", "fn:6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(names_after_keywords(complete(c.source)), c.expected);
    }
}

// The one-walk kinds must agree with asking every top-level statement per
// name, on a program with every construct the lookup passes through.
TEST(Completion, OneWalkAgreesWithTheLookupPerName) {
    const char* const source =
        "import d from \"m\"\n"
        "import { n as alias } from \"m\"\n"
        "let a = 1\n"
        "let l1, l2\n"
        "const {p} = o\n"
        "if (c) { fn inIf() {} } else { let inElse = 1 }\n"
        "while (c) { fn inWhile() {} }\n"
        "do { let inDo = 1 } while (c)\n"
        "for (let i = 0; i < 1; i++) { fn inFor() {} }\n"
        "for (const x of xs) { let inForOf = 1 }\n"
        "switch (c) { case 1: fn inCase() {} default: let inDefault = 1 }\n"
        "try { fn inTry() {} } catch (e) { let inCatch = 1 } finally { fn inFinally() {} }\n"
        "fn outer(q) { fn hidden() {} }\n"
        "export fn exported() {}\n"
        "export default fn2\n"
        "fn a() {}\n"
        "let inIf = 2\n";
    const auto program = parser::parse_with_options(source, LexerOptions{true});
    ASSERT_TRUE(program) << program.error();
    std::vector<SharedStr> names;
    for (const char* name : {"d", "alias", "n", "a", "l1", "p", "inIf", "inElse", "inWhile", "inDo", "inFor", "i",
                             "inForOf", "x", "inCase", "inDefault", "inTry", "inCatch", "e", "inFinally", "outer",
                             "q", "hidden", "exported", "fn2", "missing", "a"})
        names.emplace_back(name);
    const std::vector<int> kinds = value_completion_kinds(*program, names);
    ASSERT_EQ(kinds.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::optional<int> expected;
        for (const auto& stmt : program->statements)
            if ((expected = value_completion_kind_stmt(stmt, names[i].view()))) break;
        EXPECT_EQ(kinds[i], expected.value_or(6)) << names[i].view();
    }
    // Spot checks that the oracle itself looks where it should.
    EXPECT_EQ(kinds[0], 6);   // d
    EXPECT_EQ(kinds[2], 6);   // n: the alias is the local name, n defaults
    EXPECT_EQ(kinds[3], 6);   // a: the `let` comes before the function
    EXPECT_EQ(kinds[6], 3);   // inIf: the function in the branch comes first
    EXPECT_EQ(kinds[11], 6);  // i: a for initializer that is a single declaration
    EXPECT_EQ(kinds[14], 3);  // inCase
    EXPECT_EQ(kinds[19], 3);  // inFinally
    EXPECT_EQ(kinds[22], 6);  // hidden: function bodies are not searched
    EXPECT_EQ(kinds[23], 3);  // exported
}

}  // namespace
}  // namespace kelo::lsp
