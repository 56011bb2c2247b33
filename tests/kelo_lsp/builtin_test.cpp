/*
 * Tests go-to-definition and hover for interpreter built-ins, which point into the interpreter's
 * own source files. The map from global names to source file and line is read from anchor
 * comments, built once and shared between threads. Names under the cursor are resolved to map
 * entries, with tags of intrinsic elements sharing one anchor. Map entries become file locations
 * only when a source root is configured and the file exists under it. Fixture tests build a
 * temporary source tree and check the JSON of definition and hover answers against URIs made from
 * that tree.
 */
#include "kelo_lsp/builtin_goto.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../kelo_resolve/marked_source.h"
#include "kelo_lsp/definition.h"
#include "kelo_lsp/hover.h"
#include "kelo_parser/parser.h"

namespace kelo::lsp {
namespace {

namespace fs = std::filesystem;
using resolve::testing::parse_marks;

// Paths relative to the source root. They serve both as expected map values and as the files and
// directory the fixture creates.
const std::string EVAL = "crates/kelo_eval/src/eval.rs";
const std::string NATIVES = "crates/kelo_eval/src/natives.rs";
const std::string TIMERS = "crates/kelo_eval/src/timers.rs";

TEST(BuiltinDeclarations, StayAValidDeclarationsFileInBothLexerModes) {
    // Any change to the embedded declarations text changes this byte count, which must then be
    // updated here.
    EXPECT_EQ(BUILTIN_DECLARATIONS.size(), 5636u);
    for (const bool ignore_indent : {false, true}) {
        SCOPED_TRACE(ignore_indent);
        // Both lexer modes, with and without indentation tokens, must accept the same text.
        const auto program = parser::parse_with_options(BUILTIN_DECLARATIONS, LexerOptions{ignore_indent});
        ASSERT_TRUE(program) << program.error();
    }
}

TEST(SourceMap, HoldsEveryAnchorAndNoExplanatoryLine) {
    const BuiltinSourceMap& map = SOURCE_MAP();
    // clearTimeout and clearInterval share one anchor. Member names such as console.log are keys
    // of their own.
    EXPECT_EQ(map.size(), 61u);
    const std::vector<std::pair<std::string, BuiltinDef>> samples = {
        {"console", {EVAL, 99}},
        {"console.log", {NATIVES, 27}},
        {"Math.trunc", {NATIVES, 232}},
        {"Math.PI", {EVAL, 137}},
        {"JSON.parse", {EVAL, 3256}},
        {"Symbol.keyFor", {"crates/kelo_builtins/src/symbol.rs", 41}},
        {"clearTimeout", {"crates/kelo_eval/src/timers.rs", 68}},
        {"clearInterval", {"crates/kelo_eval/src/timers.rs", 68}},
        {"Fragment", {"crates/kelo_ui/src/jsx.rs", 55}},
        {"div", {"crates/kelo_ui/src/runtime/mod.rs", 40}},
    };
    for (const auto& [name, def] : samples) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lookup_global(name), def);
    }
    // A name with a trailing dot, or a member with no anchor, is not a key.
    EXPECT_EQ(lookup_global("span"), std::nullopt) << "elements share the anchor of div; none has its own";
    EXPECT_EQ(lookup_global("Math.hypot"), std::nullopt);
    EXPECT_EQ(lookup_global("console."), std::nullopt);
}

TEST(SourceMap, ConcurrentFirstUsesShareOneTable) {
    std::vector<const BuiltinSourceMap*> seen(8);
    std::vector<std::thread> threads;
    // All eight threads may reach the first use together; each must get the same table address.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &SOURCE_MAP(); });
    for (auto& thread : threads) thread.join();
    for (const auto* map : seen) EXPECT_EQ(map, seen[0]);
}

// Only a comment line holding just the anchor marker, a name, a path and a number counts;
// surrounding whitespace is allowed. Trailing words, a missing number, code before the comment, or
// prose mentioning the marker disqualify a line. A number on the next line does not complete an
// anchor.
TEST(ParseBuiltinAnchors, OnlyWholeAnchorLines) {
    const auto map = parse_builtin_anchors(
        "// explains the @kelo-source line format\n"
        "  //@kelo-source   a   x.rs   3   \n"
        "// @kelo-source b x.rs 3 trailing words\n"
        "// @kelo-source c x.rs\n"
        "12\n"  // an anchor's fields stay on its line
        "code // @kelo-source d x.rs 1\n"
        "// @kelo-source first x.rs 0\n"
        "// @kelo-source huge x.rs 99999999999\n"
        "// @kelo-source crlf x.rs 7\r\n"
        "// @kelo-source a y.rs 12\n");
    // Stored lines are one less than written (12 becomes 11, 7 becomes 6), while 0 stays 0. The
    // carriage return of a CRLF line does not stop it from matching.
    const BuiltinSourceMap expected = {
        {"a", {"y.rs", 11}},  // the later line wins
        {"first", {"x.rs", 0}},
        {"huge", {"x.rs", 0}},  // does not fit 32 bits
        {"crlf", {"x.rs", 6}},
    };
    EXPECT_EQ(map, expected);
}

TEST(IntrinsicElements, SortedListLookups) {
    // Matching is exact and case-sensitive, so "Div", the empty name and "Fragment" are not
    // elements.
    for (const char* name : {"a", "div", "h6", "span", "wbr", "video"}) EXPECT_TRUE(is_intrinsic_element(name)) << name;
    for (const char* name : {"", "Div", "Fragment", "custom", "zz", "h7"}) EXPECT_FALSE(is_intrinsic_element(name)) << name;
}

TEST(DefinitionForBuiltin, NameUnderTheCursor) {
    struct Case {
        const char* name;
        std::string source;
        std::optional<BuiltinDef> expected;
    };
    const BuiltinDef div{"crates/kelo_ui/src/runtime/mod.rs", 40};
    // The caret marks the cursor and is removed from the text. A cursor right after a member still
    // resolves to that member. A member without an anchor falls back to the anchor of the word
    // itself. Intrinsic tags resolve to the shared div anchor. Characters are counted in UTF-16
    // units, so the emoji takes two.
    const std::vector<Case> cases = {
        {"the member of a call", "console.l^og(\"x\")\n", BuiltinDef{NATIVES, 27}},
        {"the receiver of the same call", "con^sole.log(\"x\")\n", BuiltinDef{EVAL, 99}},
        {"just after the member", "console.log^(\"x\")\n", BuiltinDef{NATIVES, 27}},
        {"a member without an anchor of its own falls back to the word", "let n = Math.^NaN\n",
         BuiltinDef{EVAL, 119}},
        {"and to nothing without one", "Math.hyp^ot(3, 4)\n", std::nullopt},
        {"a dotted key on an unrelated receiver", "let o = obj.^log\n", std::nullopt},
        {"an opening tag", "let v = <sp^an class=\"x\">hi</span>\n", div},
        {"a closing tag", "let v = <span>hi</ sp^an>\n", div},
        {"a self-closing tag ended by a slash", "let v = <^br/>\n", div},
        {"a tag ended by an attribute expression", "let v = <in^put{...p} />\n", div},
        {"the Fragment tag", "let v = <Frag^ment><b /></Fragment>\n", BuiltinDef{"crates/kelo_ui/src/jsx.rs", 55}},
        {"a component is any other word", "let v = <Da^te />\n", BuiltinDef{EVAL, 194}},
        {"a custom component", "let v = <Ca^rd />\n", std::nullopt},
        {"an element name after a closed tag is no tag", "let v = <p>{sp^an}</p>\n", std::nullopt},
        {"a member inside JSX children", "let v = <p>{Math.fl^oor(x)}</p>\n", BuiltinDef{NATIVES, 157}},
        {"characters count UTF-16 units", "let s = \"\U0001F600\"; console.w^arn(s)\n", BuiltinDef{NATIVES, 35}},
        {"a later line", "let a = 1\n\r\nsetTi^meout(f, 10)\n", BuiltinDef{"crates/kelo_eval/src/timers.rs", 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto marked = parse_marks(c.source);
        ASSERT_TRUE(marked.cursor);
        const std::string word = word_at_position(marked.text, marked.cursor->line, marked.cursor->character);
        EXPECT_EQ(definition_for_builtin(marked.text, marked.cursor->line, marked.cursor->character, word), c.expected);
    }
    EXPECT_EQ(definition_for_builtin("console\n", 3, 0, "console"), std::nullopt) << "no such line";
}

// A fake interpreter source tree, removed afterwards.
class SourceTree : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // A random suffix keeps concurrent runs from sharing one directory.
        root_ = fs::temp_directory_path() / ("kelo-builtin-test-" + std::to_string(random()));
        fs::create_directories(root_ / "crates/kelo_eval/src");
        // The root is canonicalized after it exists, because canonical needs an existing path;
        // URIs are then built from the resolved path.
        root_ = fs::canonical(root_);
        std::ofstream(root_ / NATIVES) << "// natives\n";
        std::ofstream(root_ / EVAL) << "// eval\n";
        // The timers path is a directory, so resolving it must fail like a missing file.
        fs::create_directories(root_ / TIMERS);  // a directory where a file belongs
    }
    void TearDown() override {
        std::error_code ec;
        // The error-code overload keeps cleanup failures from throwing during teardown.
        fs::remove_all(root_, ec);
    }
    // value() throws if the path cannot become a file URI.
    std::string uri(const std::string& relative) const { return path_to_file_uri(root_ / relative).value(); }

    fs::path root_;
};

TEST_F(SourceTree, ToFileLocationNeedsAnExistingFile) {
    const auto found = to_file_location(root_, BuiltinDef{NATIVES, 27});
    ASSERT_TRUE(found);
    EXPECT_EQ(to_json(*found), (Json{{"uri", uri(NATIVES)},
                                     {"range", {{"start", {{"line", 27}, {"character", 0}}},
                                                {"end", {{"line", 27}, {"character", 0}}}}}}));
    EXPECT_EQ(to_file_location(root_, BuiltinDef{TIMERS, 30}), std::nullopt) << "a directory";
    EXPECT_EQ(to_file_location(root_, BuiltinDef{"crates/kelo_ui/src/jsx.rs", 55}), std::nullopt) << "missing";
    EXPECT_EQ(to_file_location(root_ / "nowhere", BuiltinDef{NATIVES, 27}), std::nullopt);
}

TEST_F(SourceTree, DefinitionAndHoverOnlyWithASourceRoot) {
    const std::string source = "console.log(1)\nlet Math = 2\nMath.abs\nsetTimeout(f, 1)\n";
    const auto doc = analyze_document("file:///w/main.kelo", source);
    // Only the second member differs: the source root that anchors are looked up under.
    const WorkspaceContext with_root{{}, root_};
    const WorkspaceContext without_root{{}, std::nullopt};
    const auto at_line = [&](const std::string& relative, std::uint32_t line) {
        const Json position = {{"line", line}, {"character", 0}};
        return Json{{"uri", uri(relative)}, {"range", {{"start", position}, {"end", position}}}};
    };

    // Position {0, 9} is on `log` and {0, 3} on `console`. Without a root there is no file to
    // point at, so the answer is null.
    EXPECT_EQ(definition_response(*doc, Position{0, 9}, with_root), at_line(NATIVES, 27));
    EXPECT_EQ(definition_response(*doc, Position{0, 3}, with_root), at_line(EVAL, 99));
    EXPECT_EQ(definition_response(*doc, Position{0, 9}, without_root), Json(nullptr));
    EXPECT_EQ(definition_response(*doc, Position{3, 2}, with_root), Json(nullptr)) << "timers.rs is no file here";
    // A local declaration comes first, whatever the table says.
    EXPECT_EQ(definition_response(*doc, Position{2, 1}, with_root), (Json{{"uri", "file:///w/main.kelo"},
        {"range", {{"start", {{"line", 1}, {"character", 4}}}, {"end", {{"line", 1}, {"character", 8}}}}}}));

    const std::string global = "**`console`**\n\n_Interpreter root global (no lexical declaration in this file)._";
    EXPECT_EQ(hover_response(*doc, Position{0, 2}, without_root)["contents"]["value"], global);
    // With a root, the hover adds a link whose fragment is one more than the stored anchor line,
    // #L100 for 99.
    EXPECT_EQ(hover_response(*doc, Position{0, 2}, with_root)["contents"]["value"],
              global + "\n\n[Open in Kelo sources](" + uri(EVAL) + "#L100) (`" + EVAL + "`)");
    // The timers path is a directory, so setTimeout gets the plain text with no link.
    EXPECT_EQ(hover_response(*doc, Position{3, 2}, with_root)["contents"]["value"],
              "**`setTimeout`**\n\n_Interpreter root global (no lexical declaration in this file)._");
}

}  // namespace
}  // namespace kelo::lsp
