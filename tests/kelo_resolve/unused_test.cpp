#include "kelo_resolve/unused.h"

#include <gtest/gtest.h>

#include <string>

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
    {"import Widget from \"./w\";\n<Widget />;", ""},
};

TEST(UnusedBindings, ReportsDeclarationsNothingRefersTo) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.source);
        const auto marked = parse_marks(c.source);
        const auto program = parse_or_fail(marked.text);
        const auto found = collect_unused_bindings(program, marked.text);
        std::string kinds;
        for (const auto& u : found) kinds += "IVP"[static_cast<int>(u.kind)];
        EXPECT_EQ(kinds, c.kinds);
        ASSERT_EQ(found.size(), marked.ranges.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].span, marked.ranges[i]) << show(found[i].span) << " vs " << show(marked.ranges[i]);
            EXPECT_EQ(found[i].name.view(), span_text(marked.text, marked.ranges[i]));
        }
    }
}

}  // namespace
}  // namespace kelo::resolve
