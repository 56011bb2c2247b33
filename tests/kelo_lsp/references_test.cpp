/*
 * Tests the find-references, prepare-rename and rename answers on small marked sources. Each
 * source carries a `^` cursor and `[[...]]` ranges, which parse_marks strips out. request then
 * turns the source into the plain text, a cursor position and an analysed document, and each
 * answer is compared with JSON built from the marks. Rename answers are also applied to the text
 * with apply, and the rewritten text must still parse.
 */
#include "kelo_lsp/references.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../kelo_resolve/marked_source.h"
#include "kelo_parser/parser.h"

namespace kelo::lsp {
namespace {

using resolve::testing::parse_marks;

// Every analysed document and every expected location use this one URI, so rename edits are looked
// up under it in `changes`.
constexpr const char* URI = "file:///work/refs.kelo";

Json marked_range(const Span& span) {
    // Test sources are ASCII: columns and UTF-16 characters agree.
    return Json{{"start", {{"line", span.start.line - 1}, {"character", span.start.col - 1}}},
                {"end", {{"line", span.end.line - 1}, {"character", span.end.col - 1}}}};
}

// One prepared query: the text with its marks removed, the cursor, and the analysis of that text.
struct Request {
    std::string text;
    Position position;
    AnalysisPtr doc;
};

// Marks are parsed here only for the text and the cursor; tests that also need the ranges parse
// the same source again themselves.
Request request(const std::string& marked_source) {
    const auto marked = parse_marks(marked_source);
    EXPECT_TRUE(marked.cursor) << marked_source;
    // Without a cursor the expectation above fails, and a default position lets the case keep
    // running so the remaining checks still report.
    const Position position = marked.cursor ? Position{marked.cursor->line, marked.cursor->character} : Position{};
    return {marked.text, position, analyze_document(URI, marked.text)};
}

// A declaration's references are the declaration itself and every use bound to it, in the order
// the marks appear. A shadowing declaration in an inner block splits the uses between the two, and
// a shorthand property counts as a use.
TEST(References, EveryPlaceOfTheSameDeclaration) {
    struct Case {
        const char* name;
        std::string source;  // `^` the cursor; `[[...]]` each expected location, none for null
    };
    const std::vector<Case> cases = {
        {"outer of two shadowing declarations", "let [[x]] = 1; { let x = 2; x; } [[^x]];\n"},
        {"inner of two shadowing declarations", "let x = 1; { let [[x]] = 2; [[^x]]; } x;\n"},
        {"at the declaration", "let [[^x]] = 1\n[[x]] + [[x]]\n"},
        {"an assignment target", "let [[x]] = 1\n[[x]] = 5\n[[^x]]++\n"},
        {"a use inside an exported function", "const [[k]] = 1; export function g() { return [[^k]]; }\n"},
        {"a declaration nobody uses", "let [[^lonely]] = 1\n"},
        {"a parameter through its use", "function f([[a]]) { return [[^a]] + [[a]] }\na\n"},
        {"a shorthand property is a use", "let [[x]] = 1\nlet o = { [[x]] }\n[[^x]]\n"},
        {"no declaration: null", "^unknown + 1\n"},
        {"a parameter's own name: null", "function f(^a) { return a }\n"},
        {"a property name: null", "let o = 1\no.^p\n"},
        {"white space: null", "let x = 1 ^ \n"},
        {"a text that does not parse: null", "let x = (\n^x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto marked = parse_marks(c.source);
        const Request r = request(c.source);
        const Json answer = references_response(*r.doc, r.position);
        // No marks means the answer must be JSON null, not an empty array. This happens when the
        // cursor is off any resolved name, on a parameter's own name, or in text that fails to
        // parse.
        if (marked.ranges.empty()) {
            EXPECT_EQ(answer, Json(nullptr));
            continue;
        }
        Json expected = Json::array();
        for (const Span& span : marked.ranges) expected.push_back(Json{{"uri", URI}, {"range", marked_range(span)}});
        EXPECT_EQ(answer, expected);
    }
}

// Prepare-rename accepts any name the resolver records, declared or not, including property names
// and parameter names that references reject. The range is the first mark and the placeholder is
// the name's text.
TEST(PrepareRename, AnyNameTheResolverRecords) {
    struct Case {
        const char* name;
        std::string source;  // `[[...]]` the range, none for null
        std::string placeholder;
    };
    const std::vector<Case> cases = {
        {"a declared name", "let [[va^lue]] = 1\n", "value"},
        {"a name with no declaration", "[[^unknown]] + 1\n", "unknown"},
        {"a property name", "let o = 1\no.[[pro^p]]\n", "prop"},
        {"a parameter's own name", "function f([[^a]]) {}\n", "a"},
        {"the end corner of a name is outside it", "let value^ = 1\n", ""},
        {"a type name is not recorded", "type T = number\nlet a: ^T = 1\n", ""},
        {"a text that does not parse", "let x = (\n^x\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto marked = parse_marks(c.source);
        const Request r = request(c.source);
        const Json answer = prepare_rename_response(*r.doc, r.position);
        // A cursor just after a name's last character is outside it, so `let value^` gives null,
        // as do type names and unparsable text.
        if (marked.ranges.empty()) {
            EXPECT_EQ(answer, Json(nullptr));
        } else {
            EXPECT_EQ(answer, (Json{{"range", marked_range(marked.ranges[0])}, {"placeholder", c.placeholder}}));
        }
    }
}

// Applies the edits in the order given, as an editor would for a list that
// runs from the end of the document to its start. ASCII only.
std::string apply(std::string text, const Json& edits) {
    // Turns an LSP position into a byte offset in the current, already edited text by skipping one
    // newline per line. The result stays right only because each edit lies before the previous
    // one, so earlier text has not moved.
    const auto offset = [&](const Json& position) {
        std::size_t at = 0;
        for (int line = 0; line < position["line"].get<int>(); ++line) at = text.find('\n', at) + 1;
        return at + position["character"].get<std::size_t>();
    };
    for (const Json& edit : edits) {
        const std::size_t from = offset(edit["range"]["start"]);
        const std::size_t to = offset(edit["range"]["end"]);
        text.replace(from, to - from, edit["newText"].get<std::string>());
    }
    return text;
}

TEST(Rename, EditsRunFromTheEndAndCarryTheNewNameAsIs) {
    // In `let x = 1\nx + x\nx\n` the four places are (0,4), (1,0), (1,4) and (2,0). The answer
    // must list them last first, each one character wide, and carry the new text unchanged even
    // though it contains a space.
    const Request r = request("let ^x = 1\nx + x\nx\n");
    const Json answer = rename_response(*r.doc, r.position, "new name");
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    // The workspace edit holds only the `changes` map, keyed by a single URI.
    EXPECT_EQ(answer.size(), 1u) << "only `changes`";
    ASSERT_EQ(answer["changes"].size(), 1u);
    const Json& edits = answer["changes"][URI];
    const auto edit = [](std::uint32_t line, std::uint32_t character) {
        return Json{{"range",
                     {{"start", {{"line", line}, {"character", character}}},
                      {"end", {{"line", line}, {"character", character + 1}}}}},
                    {"newText", "new name"}};
    };
    EXPECT_EQ(edits, (Json{edit(2, 0), edit(1, 4), edit(1, 0), edit(0, 4)}));
}

// Renaming to `y` rewrites only binding names. A shorthand property or pattern `{ x }` becomes `{
// x: y }` so its key stays `x`. Written-out and string keys are left alone, comments between key
// and value survive, and a shorthand bound to a different declaration stays as it is.
TEST(Rename, ChangesOnlyTheName) {
    struct Case {
        const char* name;
        std::string source;  // `^` the cursor
        std::string expected;  // the text after the edits, renamed to `y`
    };
    const std::vector<Case> cases = {
        {"plain uses", "let ^x = 1\nx = x + 1\n", "let y = 1\ny = y + 1\n"},
        {"a shorthand property keeps its key", "let ^x = 1\nlet o = { x, z: x }\n",
         "let y = 1\nlet o = { x: y, z: y }\n"},
        {"a key written apart stays as it is", "let ^x = 1\nlet o = { x: x, \"x\": x }\n",
         "let y = 1\nlet o = { x: y, \"x\": y }\n"},
        {"a comment between key and value", "let ^x = 1\nlet o = { x: /* c */ x, q: // note\nx }\n",
         "let y = 1\nlet o = { x: /* c */ y, q: // note\ny }\n"},
        {"a shorthand after other properties", "let ^x = 1\nlet o = { a: [1, { b: 2 }], \"s\": `t${x}`, x }\n",
         "let y = 1\nlet o = { a: [1, { b: 2 }], \"s\": `t${y}`, x: y }\n"},
        {"nested object literals", "let ^x = 1\nlet o = { x, inner: { x } }\n",
         "let y = 1\nlet o = { x: y, inner: { x: y } }\n"},
        {"a shorthand pattern in a declaration", "const { x } = o\n^x + 1\n", "const { x: y } = o\ny + 1\n"},
        {"a pattern key written apart", "const { x: x } = o\n^x + 1\n", "const { x: y } = o\ny + 1\n"},
        {"a nested pattern", "const { a: { x }, b } = o\n^x\n", "const { a: { x: y }, b } = o\ny\n"},
        {"an array pattern has no keys", "const [x, { z }] = o\n^x\n", "const [y, { z }] = o\ny\n"},
        {"a shorthand parameter pattern", "function f(a, { x })\n  return ^x\n",
         "function f(a, { x: y })\n  return y\n"},
        {"an arrow parameter pattern", "const g = ({ x }) => ^x\n", "const g = ({ x: y }) => y\n"},
        {"the same name as a shorthand of another binding", "let x = 1\nfunction f(x) { return { ^x } }\n{ x }\n",
         "let x = 1\nfunction f(y) { return { x: y } }\n{ x }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Request r = request(c.source);
        const Json answer = rename_response(*r.doc, r.position, "y");
        ASSERT_TRUE(answer.is_object()) << answer.dump();
        const std::string renamed = apply(r.text, answer["changes"][URI]);
        EXPECT_EQ(renamed, c.expected);
        // Each rewritten text must still parse as a whole program.
        EXPECT_TRUE(parser::parse(renamed).has_value()) << renamed;
    }
}

// Rename gives null in the same three cases where references gave null: a name with no
// declaration, text that does not parse, and a parameter's own name.
TEST(Rename, NullWhereReferencesAreNull) {
    for (const std::string source : {"^unknown + 1\n", "let x = (\n^x\n", "function f(^a) { return a }\n"}) {
        SCOPED_TRACE(source);
        const Request r = request(source);
        EXPECT_EQ(rename_response(*r.doc, r.position, "y"), Json(nullptr));
    }
}

}  // namespace
}  // namespace kelo::lsp
