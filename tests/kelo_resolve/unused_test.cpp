/*
 * Tests the unused-binding check in two ways. The first test strips the `[[...]]` marks from each
 * case, parses what remains, runs collect_unused_bindings and compares the kind letters, spans and
 * names of its findings with the marks, in order. The second test builds the expected list a
 * slower way, from enumerate_program_bindings and reference_spans_for_def. It drops the bindings
 * the check deliberately ignores and requires exact equality with the fast check, order included.
 */
#include "kelo_resolve/unused.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "checked.h"
#include "marked_source.h"

namespace kelo::resolve {
namespace {

using testing::parse_marks;
using testing::parse_or_fail;
using testing::show;
using testing::span_text;

// Every `[[...]]` marks one expected finding, in order; `kinds` holds one
// letter per finding (I import, V variable, P parameter).
struct Case {
    const char* source;
    const char* kinds;
};

// Each case must have as many letters in `kinds` as marks in `source`. The first test compares the
// letter string and then asserts that the finding count equals the mark count.
const Case CASES[] = {
    {"let [[a]] = 1;", "V"},
    {"let _a = 1;\nfunction _f(_p) {}", ""},
    {"export const a = 1;\nexport function f(p) { let q; }", ""},
    {"const base = 1;\nexport function main() { return base; }", ""},
    {"import { [[x]] } from \"m\";", "I"},
    {"import { x as [[y]] } from \"m\";\nimport * as [[ns]] from \"n\";\nimport [[d]] from \"o\";", "III"},
    {"function [[f]]([[p]]) {}", "VP"},
    {"let x = 1;\nx = 2;\nlet y = 1;\ny++;\nlet z = 1;\nz += 1;", ""},
    {"let [[x]] = 1;\n{ let x = 2; x; }", "V"},
    {"function g() {}\ng();\ntry { g(); } catch ([[e]]) {}", "V"},
    {"function f(...rest) { return rest; }\nf();", ""},
    {"function f(...[[rest]]) {}\nf();", "P"},
    {"function f([[x]]) { let x = 1; return x; }\nf();", "P"},
    {"const [[unused]] = ([[p]], q) => q;", "VP"},
    {"const { [[a]], b: [c, [[d]]] } = o;\nc;", "VV"},
    {"for (const [[x]] of [1]) {}", "V"},
    {"export default ([[p]]) => 1;", "P"},
    {"let [[a]] = 1;\nimport { [[b]] } from \"m\";\nfunction [[c]]([[d]]) {}", "VIVP"},
    {"let o = {};\nlet [[p]] = 1;\no.p = o.p;", "V"},
    // Uses in parameter defaults and case tests count.
    {"const d = 1;\nfunction f(a = d) { return a; }\nf();", ""},
    {"const K = 1;\nlet v = 2;\nswitch (v) { case K: break; }", ""},
    // Types and JSX tags have no positions in the tree; their names count as used.
    {"type Point = { x: number };\nlet p: Point = { x: 1 };\np;", ""},
    {"type Box<T> = { v: T };\nconst b: Box<number> = { v: 1 };\nb;", ""},
    {"type [[Lonely]] = number;", "V"},
    {"declare function [[g]](a: number, { b }: number, ...rest: number[]): void;\ndeclare let [[k]]: number;", "VV"},
    {"import Widget from \"./w\";\n<Widget />;", ""},
};

TEST(UnusedBindings, ReportsDeclarationsNothingRefersTo) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.source);
        // Parsing runs on the text with the marks removed, so the parser's spans line up with the
        // ranges parse_marks reports for the marked names.
        const auto marked = parse_marks(c.source);
        const auto program = parse_or_fail(marked.text);
        const auto found = collect_unused_bindings(program, marked.text);
        std::string kinds;
        // Indexes "IVP" by the kind's integer value, so the kind enum must number Import, Variable
        // and Parameter as 0, 1 and 2. For example, a Parameter finding (value 2) appends 'P'.
        for (const auto& u : found) kinds += "IVP"[static_cast<int>(u.kind)];
        EXPECT_EQ(kinds, c.kinds);
        // ASSERT ends the test on a count mismatch, before the loop below can index past the
        // shorter of the two vectors.
        ASSERT_EQ(found.size(), marked.ranges.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].span, marked.ranges[i]) << show(found[i].span) << " vs " << show(marked.ranges[i]);
            // The reported name must be exactly the source text under the mark, not just a name
            // that happens to be equal.
            EXPECT_EQ(found[i].name.view(), span_text(marked.text, marked.ranges[i]));
        }
    }
}

// The check stops at the first use that resolves; it must still agree with the
// full reference search, binding by binding, including where names are reused
// and shadowed and uses come before their declarations.
TEST(UnusedBindings, AgreesWithTheFullReferenceSearch) {
    std::vector<std::string> sources;
    // Reuses every case's source with its marks removed, so both tests cover the same inputs.
    for (const auto& c : CASES) sources.push_back(parse_marks(c.source).text);
    // Reuses `i` as a global, a parameter, a loop variable, an arrow parameter and a catch
    // parameter. It also calls `g` before `g` is declared, reads `m` in a different switch arm
    // from its declaration, and initialises `z` from itself.
    sources.push_back(
        "let i = 0;\n"
        "function f(i, j) { for (let i = 0; i < 3; i++) { j; } return g(i); }\n"
        "function g(x) { let i = x; { let i = 2; i; } return f; }\n"
        "const h = (i) => (j) => i;\n"
        "try { i++; } catch (i) { let j = i; }\n"
        "for (const j of [i]) { const k = j; }\n"
        "switch (i) { case 1: let m = 1; break; default: m; }\n"
        "let z = z;\n"
        "declare function d(i: number, q: number): void;\n"
        "function e(q) { declare function inner(q): void; }\n");
    for (const auto& text : sources) {
        SCOPED_TRACE(text);
        const auto program = parse_or_fail(text);
        // Names seen as types or tags, and parameters of declared functions,
        // are the deliberate differences.
        std::vector<SharedStr> untracked;
        // Holds the span of each Signature occurrence. Parameters inside these spans are excluded
        // below.
        std::vector<Span> signatures;
        for (const auto& s : program.statements) {
            visit_name_occurrences(s, [&](const NameOccurrence& o) {
                // Matching is by name alone, in any scope. A variable that shares its name with
                // any type name or JSX tag anywhere in the program is skipped.
                if (o.kind == OccurrenceKind::TypeName || o.kind == OccurrenceKind::JsxTag) untracked.push_back(o.name);
                if (o.kind == OccurrenceKind::Signature) signatures.push_back(o.span);
            });
        }
        // A parameter is inside a signature when sig.start <= site.start and site.end <= sig.end,
        // with both ends inclusive. The test is written with operator< alone.
        auto in_signature = [&](const BindingSite& site) {
            return site.kind == BindingKind::Parameter &&
                   std::any_of(signatures.begin(), signatures.end(), [&](const Span& sig) {
                       return !(site.span.start < sig.start) && !(sig.end < site.span.end);
                   });
        };
        std::vector<UnusedBinding> expected;
        for (const auto& site : enumerate_program_bindings(program)) {
            // Exported bindings, bindings whose names start with an underscore and bindings with
            // synthetic spans never count as unused, as the `_a` and `export` cases expect.
            if (site.exported || site.name.view().starts_with("_") || ast::is_synthetic(site.span)) continue;
            if (std::find(untracked.begin(), untracked.end(), site.name) != untracked.end()) continue;
            if (in_signature(site)) continue;
            // The reference search returns the definition's own span along with its uses, so
            // exactly one span means nothing else refers to the binding.
            if (reference_spans_for_def(program, text, site.name, site.span).size() == 1)
                expected.push_back(UnusedBinding{site.name, site.span, site.kind});
        }
        const auto got = collect_unused_bindings(program, text);
        // The vectors are compared whole, so the fast check must also report in the order
        // enumerate_program_bindings lists the sites.
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace kelo::resolve
