/*
 * Tests go-to-definition from the word under the cursor to the answer. The pieces are
 * word_at_position, definition_response within one document, find_export and find_decl_in_stmt
 * over a parsed program, infer_project_root, resolve_relative_kelo, and imports followed across
 * files in a scratch workspace. Marked sources, where `^` is the cursor and `[[...]]` the expected
 * range, are split by parse_marks. The clean text is analyzed with analyze_document, and the JSON
 * answer is compared with locations built from the marks or from zero-based offsets counted by
 * hand.
 */
#include "kelo_lsp/definition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../kelo_resolve/marked_source.h"
#include "kelo_lsp/import_goto.h"
#include "kelo_parser/parser.h"

namespace kelo::lsp {
namespace {

namespace fs = std::filesystem;
using resolve::testing::parse_marks;

// Builds an LSP range that lies on one line, with zero-based start and end characters; for example
// (0, 16, 17) covers the `a` in "export function a() {}".
Json range_json(std::uint32_t line, std::uint32_t from, std::uint32_t to) {
    return Json{{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}};
}

// Has the same uri plus range shape as both to_json of a found location and the location
// definition_response returns, so either can be compared with it directly.
Json location_json(const std::string& uri, std::uint32_t line, std::uint32_t from, std::uint32_t to) {
    return Json{{"uri", uri}, {"range", range_json(line, from, to)}};
}

Json marked_range(const Span& span) {
    // Test sources are ASCII: columns and UTF-16 characters agree.
    return Json{{"start", {{"line", span.start.line - 1}, {"character", span.start.col - 1}}},
                {"end", {{"line", span.end.line - 1}, {"character", span.end.col - 1}}}};
}

// Strips the marks, analyzes the clean text and asks for a definition at the cursor. A source
// without `^` fails the expectation and returns null. The default workspace lists no roots.
Json definition_at(const std::string& uri, const std::string& marked_source, const WorkspaceContext& workspace = {}) {
    const auto marked = parse_marks(marked_source);
    EXPECT_TRUE(marked.cursor) << marked_source;
    if (!marked.cursor) return nullptr;
    const auto doc = analyze_document(uri, marked.text);
    return definition_response(*doc, Position{marked.cursor->line, marked.cursor->character}, workspace);
}

// Characters are counted in UTF-16 units. In "😀😀 ab + cd" each emoji takes two units, so `a` sits
// at 5 and `b` at 6; 6 gives "ab", 8 is the `+` after a space and gives "", and 11 is `d`, which
// gives "cd". A cursor just after a word still picks that word, and a cursor past the line end
// uses the last character.
TEST(WordAtPosition, Words) {
    struct Case {
        std::string text;
        std::uint32_t line;
        std::uint32_t character;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ab_1 + x", 0, 2, "ab_1"},
        {"ab_1 + x", 0, 0, "ab_1"},
        {"ab_1 + x", 0, 4, "ab_1"},  // just after the word
        {"ab_1 + x", 0, 5, ""},      // the plus sign and the space before it
        {"ab_1 + x", 0, 8, "x"},     // the end of the line
        {"ab_1 + x", 0, 99, "x"},    // past the end: the last character
        {"foo  ", 0, 4, ""},         // between two spaces
        {"$a", 0, 0, ""},            // "$" is no word character
        {"$a", 0, 1, "a"},
        {"caf\u00e9 x", 0, 2, "caf\u00e9"},
        {"\u00e9t\u00e9 x", 0, 3, "\u00e9t\u00e9"},  // characters, not bytes
        {"x\u00b2 + 1", 0, 0, "x\u00b2"},
        {"\u4e2d\u6587 = 1", 0, 1, "\u4e2d\u6587"},
        // Characters count UTF-16 units: an emoji takes two.
        {"\U0001F600\U0001F600 ab + cd", 0, 6, "ab"},
        {"\U0001F600\U0001F600 ab + cd", 0, 8, ""},
        {"\U0001F600\U0001F600 ab + cd", 0, 11, "cd"},
        {"\U0001F600ab", 0, 1, ""},  // inside the emoji, which is no word character
        {"a\nbc\r\nd", 1, 2, "bc"},    // the carriage return is not part of the line
        {"a\nbc\r\nd", 2, 0, "d"},
        {"a\n", 1, 0, ""},  // a final newline opens no line
        {"a\n\nb", 1, 0, ""},
        {"a\n\nb", 1, 7, ""},  // past the end of an empty line
        {"", 0, 3, ""},
        {"a", 5, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " @" + std::to_string(c.line) + ":" + std::to_string(c.character));
        // Both overloads, the raw text and a prebuilt text::LineIndex, must give the same word for
        // every case.
        EXPECT_EQ(word_at_position(c.text, c.line, c.character), c.expected);
        EXPECT_EQ(word_at_position(text::LineIndex(c.text), c.line, c.character), c.expected);
    }
}

// The URI has no project root and no workspace is given, so only declarations inside this document
// can be found.
TEST(Definition, WithinTheDocument) {
    struct Case {
        const char* name;
        std::string source;  // `^` the cursor; `[[...]]` the answer's range, none for null
    };
    const std::vector<Case> cases = {
        {"a use of a local", "let [[x]] = 1\nlet y = ^x + 1\n"},
        {"the declaring name itself", "let [[^x]] = 1\n"},
        {"a parameter's own name", "function f(^a) { return a }\n"},
        {"a use of a parameter", "function f([[a]]) { return ^a }\n"},
        {"just past a use the word is no alias", "let x = 1\nx^ + 1\n"},
        {"a use before the function", "^f()\nfunction f() {}\n"},
        {"a property name", "let o = 1\no.^b\n"},
        {"shadowing", "let x = 1\n{ let [[x]] = 2; ^x }\n"},
        {"a type alias by word", "type [[Pt]] = number\nlet p: ^Pt = 1\n"},
        {"a use of an imported name lands on the specifier", "import { a as [[b]] } from \"./lib\"\n^b()\n"},
        {"a space between two spaces", "let a = 1  ^  \n"},
        {"an unknown word", "let p: ^Nothing = 1\n"},
        {"no source root: a global has no definition", "^console.log(1)\n"},
        {"a text that does not parse", "let a = (\n^a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto marked = parse_marks(c.source);
        const Json answer = definition_at("file:///nowhere/doc.kelo", c.source);
        // A case without `[[...]]` expects null; otherwise the answer is the first marked range in
        // this same URI.
        if (marked.ranges.empty()) {
            EXPECT_EQ(answer, Json(nullptr));
        } else {
            EXPECT_EQ(answer, (Json{{"uri", "file:///nowhere/doc.kelo"}, {"range", marked_range(marked.ranges[0])}}));
        }
    }
}

// The expected offsets count from line starts: "export const k" puts `k` at 13 and "function
// outer" puts `outer` at 9. `inner` is indented under `outer`, so it is not top level.
TEST(FindExport, TopLevelDeclarationsOnly) {
    const std::string text =
        "export function a() {}\n"
        "function b() {}\n"
        "function outer()\n"
        "  function inner() {}\n"
        "export default 5\n"
        "export const k = 1\n"
        "let m = 1, n = 2\n"
        "{ let blocked = 1 }\n";
    const auto program = parser::parse(text);
    ASSERT_TRUE(program) << program.error();
    struct Case {
        std::string name;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"a", location_json("u", 0, 16, 17)},
        {"b", location_json("u", 1, 9, 10)},
        {"outer", location_json("u", 2, 9, 14)},
        {"k", location_json("u", 5, 13, 14)},
        {"inner", nullptr},
        {"default", nullptr},
        {"m", nullptr},  // a declaration list is not searched
        {"blocked", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the top-level function declarations and the exported const are found; the default
        // export, the nested function, the names in a list and the block-scoped name all give
        // null.
        const auto found = find_export(program->statements, c.name, "u", text);
        EXPECT_EQ(found ? to_json(*found) : Json(nullptr), c.expected);
    }
    // A block is searched by find_decl_in_stmt itself.
    const auto block = parser::parse("{ let q = 1 }\n");
    ASSERT_TRUE(block);
    const auto found = find_decl_in_stmt(block->statements.at(0), "q", "u", "{ let q = 1 }\n");
    EXPECT_EQ(found ? to_json(*found) : Json(nullptr), location_json("u", 0, 6, 7));
}

// A scratch directory of Kelo files, removed afterwards.
class Workspace : public ::testing::Test {
protected:
    // A random suffix keeps concurrent runs apart. Canonicalising after creation removes symlinks
    // and dot segments, so paths built from root_ can be compared with the canonical paths that
    // infer_project_root returns.
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("kelo-nav-test-" + std::to_string(random()));
        fs::create_directories(root_);
        root_ = fs::canonical(root_);
    }
    // The error_code overload stops a failed cleanup from throwing out of TearDown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Creates any missing parent directories. Binary mode writes the newlines exactly as given, so
    // the line and character offsets in the expectations match the file.
    fs::path write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Unwraps the result, so a path that cannot be turned into a file URI ends the test with an
    // exception.
    static std::string uri(const fs::path& path) { return path_to_file_uri(path).value(); }

    fs::path root_;
};

// Roots are tried in the given order and matched by whole path components. When no root contains
// the file, the nearest ancestor holding package.json or Cargo.toml wins, and that works even for
// a file that is not on disk.
TEST_F(Workspace, InferProjectRoot) {
    const fs::path a = root_ / "a";
    const fs::path ab = root_ / "ab";
    const fs::path file = write("ab/src/main.kelo", "");
    write("ab/package.json", "{}");
    write("crate/sub/lib.kelo", "");
    write("crate/Cargo.toml", "");
    fs::create_directories(a);

    EXPECT_EQ(infer_project_root(file, {a, root_, ab}), root_) << "the first root that contains the file";
    EXPECT_EQ(infer_project_root(file, {a, ab}), ab) << "/a is no prefix of /ab/...";
    EXPECT_EQ(infer_project_root(root_ / "ab/src/../src/main.kelo", {ab / "src/.."}), ab) << "both canonicalised";
    EXPECT_EQ(infer_project_root(file, {a}), ab) << "outside every root: the package.json above it";
    EXPECT_EQ(infer_project_root(file, {}), ab);
    EXPECT_EQ(infer_project_root(root_ / "crate/sub/lib.kelo", {a}), root_ / "crate");
    EXPECT_EQ(infer_project_root(root_ / "crate/sub/unsaved.kelo", {}), root_ / "crate") << "a file not on disk";
    // `loose` has no marker file above it and lies outside `a`, so there is no root.
    EXPECT_EQ(infer_project_root(root_ / "loose/x.kelo", {a}), std::nullopt);
}

// Modules are resolved from root_/sub. A name without an extension gets ".kelo" added and a name
// with one keeps it. Top-level declarations that are not exported (`hidden`) are found, but
// `default`, unknown names, unparseable files, missing files and a directory give null.
TEST_F(Workspace, ResolveRelativeKelo) {
    const std::string lib = "export function a() {}\nfunction hidden() {}\nexport default 5\n";
    const std::string lib_uri = uri(write("lib.kelo", lib));
    const std::string other_uri = uri(write("sub/other.kelo", "\nexport const o = 1\n"));
    write("notes.txt", "let t = 1\n");
    write("broken.kelo", "export function a( {\n");
    write("plain", "let plain = 1\n");
    const fs::path dir = root_ / "sub";

    struct Case {
        std::string module;
        std::string name;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"../lib", "a", location_json(lib_uri, 0, 16, 17)},
        {"../lib.kelo", "hidden", location_json(lib_uri, 1, 9, 15)},
        {"./other", "o", location_json(other_uri, 1, 13, 14)},
        {"././other", "o", location_json(other_uri, 1, 13, 14)},
        {"./other.kelo", "o", location_json(other_uri, 1, 13, 14)},
        {"../notes.txt", "t", location_json(uri(root_ / "notes.txt"), 0, 4, 5)},  // an extension is kept
        {"../plain", "plain", nullptr},  // without an extension only plain.kelo is looked for
        {"../lib", "default", nullptr},
        {"../lib", "nope", nullptr},
        {"../broken", "a", nullptr},
        {"./missing", "a", nullptr},
        {"..", "a", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module + " " + c.name);
        const auto found = resolve_relative_kelo(dir, c.module, c.name);
        EXPECT_EQ(found ? to_json(*found) : Json(nullptr), c.expected);
    }
}

TEST_F(Workspace, DefinitionThroughRelativeImports) {
    const std::string lib_uri = uri(write("project/lib.kelo", "export function a() {}\nfunction d() {}\n"));
    const std::string util_uri = uri(write("project/util/strings.kelo", "export const pad = 1\n"));
    const fs::path main = write("project/app/main.kelo", "");
    const std::string main_uri = uri(main);
    // The only root is the project directory, and the second member is left empty.
    const WorkspaceContext workspace{{root_ / "project"}, std::nullopt};

    struct Case {
        const char* name;
        std::string source;
        Json expected;
    };
    // Type names are not resolved in the document, so the import is followed.
    const std::vector<Case> cases = {
        {"an aliased named import", "import { a as b } from \"../lib\"\nlet x: ^b = 1\n", location_json(lib_uri, 0, 16, 17)},
        {"a default import names a top-level function", "import d from \"../lib.kelo\"\nlet x: ^d = 1\n",
         location_json(lib_uri, 1, 9, 10)},
        {"the first import that binds the word",
         "import { pad } from \"../util/strings\"\nimport { a as pad } from \"../lib\"\nlet x: ^pad = 1\n",
         location_json(util_uri, 0, 13, 16)},
        {"a namespace import is not followed", "import * as ns from \"../lib\"\nlet x: ^ns = 1\n", nullptr},
        {"the imported name is looked up, not the alias", "import { a as d } from \"../lib\"\nlet x: ^d = 1\n",
         location_json(lib_uri, 0, 16, 17)},
        {"a bare package finds nothing yet", "import { a } from \"lib\"\nlet x: ^a = 1\n", nullptr},
        {"a native module finds nothing yet", "import { a } from \"cargo:lib\"\nlet x: ^a = 1\n", nullptr},
        {"a missing file", "import { a } from \"./gone\"\nlet x: ^a = 1\n", nullptr},
    };
    // main.kelo lies in project/app, so "../lib" names project/lib.kelo. Only relative paths are
    // followed: bare names, "cargo:" modules, namespace imports and missing files give null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(definition_at(main_uri, c.source, workspace), c.expected);
    }

    const std::string source = "import { a } from \"../lib\"\nlet x: ^a = 1\n";
    // An untitled: URI is not a file path, so the import cannot be resolved and the answer is
    // null.
    EXPECT_EQ(definition_at("untitled:main", source, workspace), Json(nullptr)) << "not a file";
    // Outside every root and with no package.json above it: not followed.
    const fs::path loose = write("loose/app/main.kelo", "");
    write("loose/lib.kelo", "export function a() {}\n");
    // loose/app/main.kelo is outside the project root and has no marker above it, so no root is
    // inferred and the import is not followed.
    EXPECT_EQ(definition_at(uri(loose), source, workspace), Json(nullptr));
    // A package.json above the file makes its directory the project.
    write("loose/package.json", "{}");
    // With package.json in place, loose becomes the project root and "../lib" from loose/app lands
    // on `a` at 16 to 17.
    EXPECT_EQ(definition_at(uri(loose), source, workspace), location_json(uri(root_ / "loose/lib.kelo"), 0, 16, 17));
}

}  // namespace
}  // namespace kelo::lsp
