/*
 * Checks collect_unresolved_identifiers against marked sources and is_runtime_global_ident against
 * a fixed list of names. In each case, the [[...]] ranges are exactly the uses expected to be
 * reported, in walk order. Every unmarked identifier must resolve, be a runtime global, or sit in
 * a position the walk does not report. Such positions include property names after a dot, type
 * annotations, parameter defaults and switch case labels.
 */
#include "checked.h"

#include <gtest/gtest.h>

#include "marked_source.h"

namespace kelo::resolve {
namespace {

using testing::parse_marks;
using testing::parse_or_fail;
using testing::show;
using testing::span_text;

// Every `[[...]]` marks one expected record; its name is the marked text.
const char* const CASES[] = {
    "console.log([[x]]);",
    "[[Number]](1);\n[[undefined]];\n[[Error]];",
    "Math.max(Infinity, NaN, JSON, setTimeout, Uint8ClampedArray, AudioContext, [[math]]);",
    "[[x]] = 1;",
    "[[count]] += 1;\n[[flag]] ?\?= true;\n[[n]]--;",
    "++[[y]];\n--  [[z]];",
    "\"ö😀\"; let n = 1;\n\"😀\"; [[count]] += n;",
    "[[f]]();\nfunction f() { return f(); }\nf();",
    "function a() { [[b]](); }\nfunction b() { a(); }",
    "let x = [[x]];",
    "try {} catch (e) { e; }\n[[e]];",
    "function f(...args) { return args.length; }",
    "function f(a = missing, { b } = gone) { return a + b; }\nconst g = (c = nope) => c;",
    "let v = 1;\nswitch (v) { case missing: break; }",
    "let v = 1;\nswitch (v) { case 1: let a = 1; break; case 2: a; break; default: a; }\n[[a]];",
    "<Widget title={[[t]]} flag label=\"x\">{[[child]]}</Widget>;\n<>{[[u]]}</>;",
    "[[q]];\n[[q]];",
    "let c = 1;\nif (c) let y = 1;\n[[y]];",
    "for (let i = 0; i < 3; i++) { i; }\n[[i]];",
    "const xs = [];\nfor (const x of xs) { x; }\n[[x]];",
    "for (const x of [[x]]) {}",
    "const f = (p) => { let inner = p; return inner; };\n[[p]];\n[[inner]];",
    "let o = {};\no.missing.deeper;\no.p = [[v]];\n({ key: 1, ...[[spread]] });",
    "import { a as b } from \"m\";\n[[a]];\nb;",
    "import * as ns from \"m\";\nimport d from \"n\";\nns.x(d);",
    "type T = Missing;\nlet t: Other = 1;\ndeclare const k: Gone;\nk + t;",
    "declare function d(p: number): void;\nd(1);\n[[p]];",
    "`a${[[u]]}b${\"c\"}`;",
    "export default [[m]];",
    "export function e() { return [[later]]; }\nconst later = 1;",
    "const { a, b: [c] } = [[src]];\na + c;",
    "do { let inside = 1; } while ([[inside]]);",
    "new [[Thing]](typeof [[q]], delete [[r]].s);\nasync function w() { await [[p]]; }",
};

// The cases show that a use before a function declaration is reported, as is a variable in its own
// initializer or a name declared later in the file. Block, loop, catch and arrow bindings are
// invisible after their scope ends. Multibyte text before a use must not shift its reported span.
TEST(UnresolvedIdentifiers, ReportsEveryUseWithoutBindingInWalkOrder) {
    for (const char* source : CASES) {
        SCOPED_TRACE(source);
        const auto marked = parse_marks(source);
        const auto program = parse_or_fail(marked.text);
        const auto found = collect_unresolved_identifiers(program);
        // Asserted first, so a count mismatch ends the case before the loop indexes marked.ranges.
        ASSERT_EQ(found.size(), marked.ranges.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].span, marked.ranges[i]) << show(found[i].span) << " vs " << show(marked.ranges[i]);
            // The reported name must be exactly the marked source text.
            EXPECT_EQ(found[i].name.view(), span_text(marked.text, marked.ranges[i]));
        }
    }
}

// Names outside this table, such as Number, Error and undefined, are reported as unresolved in the
// cases above.
TEST(UnresolvedIdentifiers, RuntimeGlobalsAreExactlyTheTable) {
    const char* const globals[] = {
        "NaN",        "Set",          "Map",          "Math",         "JSON",          "Date",
        "isNaN",      "Array",        "Object",       "String",       "RegExp",        "console",
        "Boolean",    "parseInt",     "isFinite",     "Infinity",     "decodeURI",     "encodeURI",
        "Int8Array",  "parseFloat",   "Uint8Array",   "Int16Array",   "Int32Array",    "setTimeout",
        "Uint16Array", "Uint32Array", "setInterval",  "Float64Array", "Float32Array",  "AudioContext",
        "clearTimeout", "clearInterval", "Uint8ClampedArray",
    };
    for (const char* name : globals) EXPECT_TRUE(is_runtime_global_ident(name)) << name;
    // The check is exact and case-sensitive, with no trimming. Common globals left out of the
    // table, such as Promise and window, must also fail.
    for (const char* name : {"Number", "Error", "undefined", "math", "CONSOLE", "", "Map ", "Promise", "window"})
        EXPECT_FALSE(is_runtime_global_ident(name)) << name;
}

}  // namespace
}  // namespace kelo::resolve
