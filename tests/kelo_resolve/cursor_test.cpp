#include "kelo_resolve/cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelo_parser/parser.h"
#include "kelo_text/line_index.h"
#include "marked_source.h"

namespace kelo::resolve {
namespace {

using testing::parse_marks;

// A marked source parsed with or without indentation tokens; the cursor is
// required.
struct Parsed {
    std::string text;
    ast::Program program;
    testing::Cursor cursor;
};

Parsed parse_marked(const char* source, bool ignore_indent) {
    auto marked = parse_marks(source);
    EXPECT_TRUE(marked.cursor) << "no cursor in " << source;
    auto program = parser::parse_with_options(marked.text, LexerOptions{ignore_indent});
    EXPECT_TRUE(program) << program.error() << "\n" << marked.text;
    return Parsed{marked.text, program ? std::move(*program) : ast::Program{}, marked.cursor.value_or(testing::Cursor{})};
}

std::string joined(const std::vector<SharedStr>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : " ") + name.str();
    return out;
}

struct NamesCase {
    const char* source;
    const char* expected;  // names joined by spaces
    bool ignore_indent = true;
};

TEST(CompletionNames, ParametersThenBlockLocalsThenModuleNames) {
    const NamesCase cases[] = {
        {"let m = 1\nfn f(a, {b, c}, ...d) { ^ }", "a b c d m f"},
        // The deepest stack wins, innermost layer first.
        {"fn outer(a) { fn inner(b) { ^ } }", "b a inner outer"},
        {"fn outer(a) { let g = (p, [q]) => { ^ } }", "p q a g outer"},
        {"fn outer(a) { let g = (p) => p + ^a }", "p a g outer"},
        {"let xs = []\nfor (const x of xs) { ^ }", "x xs"},
        {"let xs = []\nfor (const x of ^xs) { }", "xs"},
        {"try { ^ } catch (e) { }", ""},
        {"try { } catch (e) { ^ }", "e"},
        {"try { } catch (e) { } finally { ^ }", ""},
        // Block locals are offered before their declaration, wherever they stand.
        {"fn f() { ^ let later = 1 }", "later f"},
        {"{ let a = 1; { ^ } let b = 2 }", "a b"},
        // Only single declarations of a block count.
        {"{ let a, b; const {c} = o; type T = number; fn g() {} ^ }", "T g"},
        // Case bodies are no blocks.
        {"let v = 1\nswitch (v) { case 1: let s = 1; ^ }", "v"},
        // An arrow's block body is not looked into for locals.
        {"let g = (p) => { let hidden = 1; ^ }", "p g"},
        {"fn f() { let g = () => { let hidden = 1 }; ^ }", "g f"},
        // Top-level destructuring, lists, type aliases and declarations stay out.
        {"type T = number\nconst {a} = o\nlet b, c\ndeclare let d: number\n"
         "import { x as y } from \"m\"\nexport fn e() {}\nexport const k = 1\n^",
         "y e k"},
        // A name is listed once, where it first appears.
        {"fn f(q, a) { ^ }\nlet a = 1", "q a f"},
        // The last declaration of a file holds the position inside it.
        {"fn last(p) {\n  ^\n}", "p last"},
        {"fn last(p)\n  let q = 1\n  ^q\n", "p q last", false},
        // A position outside the text is inside nothing.
        {"fn f(p) { }\n\n^", "f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto parsed = parse_marked(c.source, c.ignore_indent);
        const text::LineIndex lines(parsed.text);
        EXPECT_EQ(joined(completion_value_names_at_cursor(parsed.program, lines, parsed.cursor.line,
                                                          parsed.cursor.character)),
                  c.expected);
    }
}

TEST(CompletionNames, PositionPastTheLastLineFindsModuleNamesOnly) {
    const std::string text = "fn f(p) {\n  let q = 1\n}";
    const auto program = parser::parse_with_options(text, LexerOptions{true});
    ASSERT_TRUE(program);
    const text::LineIndex lines(text);
    EXPECT_EQ(joined(completion_value_names_at_cursor(*program, lines, 1, 2)), "p q f");
    EXPECT_EQ(joined(completion_value_names_at_cursor(*program, lines, 7, 0)), "f");
}

TEST(CallableParams, AreEmptyOutsideFunctionsAndSkipWhatHasNoBody) {
    const NamesCase cases[] = {
        {"let a = 1\n^a", ""},
        // A catch clause with a parameter counts as a layer; the try body does not.
        {"fn f(a) { try { } catch (e) { ^ } }", "e a"},
        // Declared functions have no body; their parameters are never in scope.
        {"declare fn d(x = (y) => ^y): void", ""},
        // Case tests are not looked into, case bodies are.
        {"switch (v) { case ((t) => ^t)(1): break }", ""},
        {"switch (v) { case 1: ((t) => ^t)(1) }", "t"},
        // Parameter defaults see the function's own parameters.
        {"fn f(a, b = (z) => ^z) { }", "z a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto parsed = parse_marked(c.source, c.ignore_indent);
        const text::LineIndex lines(parsed.text);
        EXPECT_EQ(joined(callable_param_names_at_cursor(parsed.program, lines, parsed.cursor.line,
                                                        parsed.cursor.character)),
                  c.expected);
    }
}

TEST(BlockLocals, CarryTheirNameSpans) {
    const auto marked = parse_marks("for (const [[x]] of xs) { fn [[g]]() {} ^ }");
    const auto program = parser::parse_with_options(marked.text, LexerOptions{true});
    ASSERT_TRUE(program) << program.error();
    const text::LineIndex lines(marked.text);
    std::vector<DeclaredName> out;
    collect_block_locals(program->statements.at(0), lines, marked.cursor->line, marked.cursor->character, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "x");
    EXPECT_EQ(debug(out[0].span), debug(marked.ranges[0]));
    EXPECT_EQ(out[1].name, "g");
    EXPECT_EQ(debug(out[1].span), debug(marked.ranges[1]));
}

TEST(ModuleBindings, NameAndSpanOfEachTopLevelDeclaration) {
    const auto marked = parse_marks(
        "import [[d]] from \"m\"\nimport * as [[ns]] from \"m\"\nimport { a, b as [[c]] } from \"m\"\n"
        "let [[v]] = 1\nexport fn [[f]]() { let inner = 1 }");
    const auto program = parser::parse_with_options(marked.text, LexerOptions{true});
    ASSERT_TRUE(program) << program.error();
    const auto bindings = shallow_module_bindings(*program);
    std::string names;
    for (const auto& b : bindings) names += b.name.str() + " ";
    EXPECT_EQ(names, "d ns a c v f ");
    ASSERT_EQ(bindings.size(), 6u);
    EXPECT_EQ(debug(bindings[3].span), debug(marked.ranges[2]));  // the alias's span
    EXPECT_EQ(debug(bindings[5].span), debug(marked.ranges[4]));
}

TEST(MemberChain, FromTheRootToThePropertyUnderTheCursor) {
    struct Case {
        const char* source;
        const char* expected;  // "root: segments", or "" for no chain
    };
    const Case cases[] = {
        {"m.b.^c", "m: b c"},
        {"m.^b.c", "m: b"},
        {"^m.b.c", ""},
        {"m.b^.c", ""},  // the end of a name is not on it
        {"f().^x", ""},
        {"a[0].^x", ""},
        {"a[k].b.^x", ""},
        {"o[m.^k]", "m: k"},
        {"m?.^b", "m: b"},
        {"fn f(p = m.^a) { }", "m: a"},
        {"fn f({p} = m.^a) { }", ""},
        {"let g = (p = m.^a) => p", "m: a"},
        {"switch (v) { case m.^a: break }", "m: a"},
        {"fn f() { return () => { x.y.^z } }", "x: y z"},
        {"let a = 1\nroot.a.^b\nlet c = 2", "root: a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto parsed = parse_marked(c.source, true);
        const text::LineIndex lines(parsed.text);
        std::optional<ChainSlot> slot;
        for (const auto& s : parsed.program.statements)
            member_chain_collect_stmt(s, lines, parsed.cursor.line, parsed.cursor.character, slot);
        std::string got;
        if (slot) got = slot->chain.root.str() + ":" + (" " + joined(slot->chain.segments));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(member_chain_at_cursor(parsed.program, lines, parsed.cursor.line, parsed.cursor.character),
                  slot ? std::optional(slot->chain) : std::nullopt);
    }
}

}  // namespace
}  // namespace kelo::resolve
