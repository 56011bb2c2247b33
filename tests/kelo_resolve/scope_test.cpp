/*
 * Tests ScopeStack lookup, binding enumeration and pattern-name collection. The ScopeStack test
 * pins down which declaration a name resolves to across pushes, pops and forks. The enumeration
 * tests parse marked sources, where the n-th [[...]] range must be the span of the n-th binding,
 * and each binding is compared as a short kind-and-export string. A hand-built tree covers an
 * import alias that has no span of its own.
 */
#include "kelo_resolve/scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked.h"
#include "marked_source.h"

namespace kelo::resolve {
namespace {

using testing::parse_marks;
using testing::parse_or_fail;
using testing::show;
using testing::span_text;

// The test sources give each one-character name a span from col to col + 1, as in at(1, 1, 2).
Span at(std::uint32_t line, std::uint32_t col, std::uint32_t end_col) { return Span{{line, col}, {line, end_col}}; }

TEST(ScopeStack, InnermostDeclarationWinsAndPoppingRestoresTheOuterOne) {
    ScopeStack stack;
    stack.define(SharedStr("lost"), at(1, 1, 2));  // no layer yet: ignored
    stack.pop();                                   // empty: ignored
    EXPECT_EQ(stack.resolve("lost"), std::nullopt);

    // A layer must be pushed before define has any effect.
    stack.push();
    stack.define(SharedStr("x"), at(1, 1, 2));
    stack.define(SharedStr("x"), at(2, 1, 2));  // the later declaration in one layer wins
    stack.push();
    stack.define(SharedStr("x"), at(3, 1, 2));
    // The innermost layer shadows the outer one, whatever order the layers were filled in.
    EXPECT_EQ(stack.resolve("x"), at(3, 1, 2));

    // The fork starts with the same two layers, but later defines and pops on it leave the
    // original untouched.
    ScopeStack copy = stack.fork();
    copy.define(SharedStr("y"), at(4, 1, 2));
    copy.pop();
    EXPECT_EQ(stack.resolve("y"), std::nullopt);  // the fork is independent
    EXPECT_EQ(stack.resolve("x"), at(3, 1, 2));
    EXPECT_EQ(copy.resolve("x"), at(2, 1, 2));

    stack.pop();
    EXPECT_EQ(stack.resolve("x"), at(2, 1, 2));
    EXPECT_EQ(stack.resolve("X"), std::nullopt);  // exact text
}

// Each expected binding is "name:K" or "name:K:export" (K is I, V or P); the
// marked ranges are their spans, in the same order.
struct EnumCase {
    // Source text with [[...]] marks around each binding's name.
    const char* source;
    std::vector<std::string> expected;
};

std::string describe(const BindingSite& site) {
    // Indexed by the kind's underlying value, so the letters must stay in the order of
    // BindingKind's enumerators (Import, Variable, Parameter) for the expected strings to match.
    const char kinds[] = {'I', 'V', 'P'};
    std::string out = site.name.str() + ":" + kinds[static_cast<int>(site.kind)];
    if (site.exported) out += ":export";
    return out;
}

TEST(BindingEnumeration, ListsEveryDeclaredNameInSourceOrder) {
    // The export flag spreads to the parameters and locals of an exported function or const, but
    // not to the parameters of an export default arrow. Catch parameters, type aliases and declare
    // forms count as V. Duplicate declarations are listed twice, and arrows nested in calls, JSX
    // and templates still yield their parameters.
    const EnumCase cases[] = {
        {"let [[a]] = 1, [[b]] = ([[p]]) => p;", {"a:V", "b:V", "p:P"}},
        {"export function [[f]]([[p]]) { let [[q]]; }", {"f:V:export", "p:P:export", "q:V:export"}},
        {"export const [[k]] = ([[a]]) => { let [[inner]]; };", {"k:V:export", "a:P:export", "inner:V:export"}},
        {"export default ([[p]]) => p;", {"p:P"}},
        {"import { [[a]], b as [[c]] } from \"m\";\nimport * as [[ns]] from \"n\";\nimport [[d]] from \"o\";",
         {"a:I", "c:I", "ns:I", "d:I"}},
        {"function [[f]]([[a]] = ([[x]]) => x, { [[b]], k: [ [[c]] ] }, ...[[rest]]) {}",
         {"f:V", "a:P", "x:P", "b:P", "c:P", "rest:P"}},
        {"const { [[a]], b: [ [[c]], , ...[[d]] ] } = o;", {"a:V", "c:V", "d:V"}},
        {"try { let [[t]]; } catch ([[e]]) { let [[u]]; } finally { let [[v]]; }", {"t:V", "e:V", "u:V", "v:V"}},
        {"try { g(); } finally { let [[v]]; }", {"v:V"}},
        {"for (const [[x]] of xs) { let [[y]]; }\nfor (let [[i]] = 0; i < 3; i++) {}", {"x:V", "y:V", "i:V"}},
        {"type [[T]] = number;\ndeclare const [[k]]: T;\ndeclare function [[g]]([[a]]: number): void;",
         {"T:V", "k:V", "g:V", "a:P"}},
        {"switch (v) { case 1: let [[a]]; break; default: let [[b]]; }", {"a:V", "b:V"}},
        {"if (c) { let [[a]]; } else { let [[b]]; }\nwhile (c) { let [[w]]; }\ndo { let [[d]]; } while (c);",
         {"a:V", "b:V", "w:V", "d:V"}},
        {"let [[dup]] = 1;\nlet [[dup]] = 2;", {"dup:V", "dup:V"}},
        {"f(o.m(([[a]]) => a), <A x={([[b]]) => b}>{([[c]]) => c}</A>, `${([[d]]) => d}`);",
         {"a:P", "b:P", "c:P", "d:P"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // parse_marks strips the markers and returns the clean text together with the marked
        // ranges, in order.
        const auto marked = parse_marks(c.source);
        const auto program = parse_or_fail(marked.text);
        const auto sites = enumerate_program_bindings(program);
        std::vector<std::string> got;
        for (const auto& site : sites) got.push_back(describe(site));
        EXPECT_EQ(got, c.expected);
        // Asserted before the loop so that indexing marked.ranges cannot run past its end.
        ASSERT_EQ(sites.size(), marked.ranges.size());
        for (std::size_t i = 0; i < sites.size(); ++i) {
            EXPECT_EQ(sites[i].span, marked.ranges[i]) << show(sites[i].span) << " vs " << show(marked.ranges[i]);
            // Checks that each span covers exactly the name's text, not the whole declaration.
            EXPECT_EQ(span_text(marked.text, sites[i].span), sites[i].name.view());
        }
    }
}

TEST(BindingEnumeration, PatternNamesComeInSourceOrderSkippingKeysAndHoles) {
    const auto program = parse_or_fail("const { a, k: [b, , { c }, ...d] } = o;");
    // get_if gives null when the first statement is not a destructuring declaration, and the
    // ASSERT stops the test before decl is dereferenced.
    const auto* decl = std::get_if<ast::stmt::VarDeclDestructure>(&program.statements.at(0).v);
    ASSERT_NE(decl, nullptr);
    const std::vector<SharedStr> expected{SharedStr("a"), SharedStr("b"), SharedStr("c"), SharedStr("d")};
    // The key k and the hole between b and the nested pattern contribute nothing. The c inside the
    // nested object pattern still counts, in its place between b and d.
    EXPECT_EQ(collect_pattern_binding_names(decl->pattern), expected);
}

// An alias without a span of its own is still the local name; it is written
// where the imported name's span says.
TEST(BindingEnumeration, ImportAliasWithoutSpanBindsTheAliasAtTheImportedName) {
    using namespace kelo::ast;
    const Span name_span = at(1, 10, 11);
    const Span use = at(2, 1, 2);
    Program program;
    // Imported name a, its span, local name b, and no alias span.
    program.statements.push_back(Statement{stmt::Import{
        {import_spec::Named{SharedStr("a"), name_span, SharedStr("b"), std::nullopt}}, SharedStr("m"), at(1, 1, 20)}});
    program.statements.push_back(Statement{stmt::ExprStmt{Box<Expr>(Expr{expr::Ident{SharedStr("b"), use}}), use}});

    // The binding is the local name b, placed at the imported name's span, and it is not exported.
    EXPECT_EQ(enumerate_program_bindings(program),
              (std::vector<BindingSite>{{SharedStr("b"), name_span, BindingKind::Import, false}}));
    // The later use of b must resolve to that import binding.
    EXPECT_TRUE(collect_unresolved_identifiers(program).empty());
}

}  // namespace
}  // namespace kelo::resolve
