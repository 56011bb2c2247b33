/*
 * Tests the document outline, the Unicode lowercasing used for matching, and workspace symbol
 * search. outline runs document_symbol_response on one text and parses its JSON. The
 * SymbolWorkspace fixture writes files into a fresh temporary directory and searches it through
 * one WorkspaceSymbols object, which keeps its state across the searches within a test. That
 * shared object is what the warm-search, cancellation and concurrency cases exercise: repeated
 * searches reuse what was already read, a cancel predicate is consulted during the walk, and four
 * threads search at once.
 */
#include "kelo_lsp/symbols.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelo_lsp/import_goto.h"

namespace kelo::lsp {
namespace {

namespace fs = std::filesystem;

// Builds an LSP range from 0-based lines and UTF-16 characters.
Json range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
    return Json{{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

// The response carries JSON as text, so its `text` field is parsed back and compared structurally.
Json outline(const std::string& text) { return Json::parse(document_symbol_response(DocumentAnalysis("file:///t.kelo", text)).text); }

// Kinds 12 and 13 are the LSP Function and Variable symbol kinds. A function lists its body's
// declarations, nested functions included, as children. A plain block's declarations appear at top
// level. The exported function, the declaration in the `if` body, the names of `let a, b` and the
// pattern `{c}` have no entry.
TEST(DocumentSymbols, FunctionsHoldWhatTheirBodiesDeclare) {
    // Brace style on single lines, so indentation tokens do not matter.
    const std::string text =
        "const limit = 10\n"
        "fn outer(a) { let inner = 1; fn nested() { let deep = 2 } }\n"
        "fn leaf() {}\n"
        "{ let inBlock = 3 }\n"
        "export fn hidden() {}\n"
        "if (a) { let inIf = 1 }\n"
        "let a, b\n"
        "const {c} = o\n"
        "let last = \"\xF0\x9F\x98\x80\"";
    // For `last`, the string holds one four-byte UTF-8 character, which counts as two UTF-16
    // units. The closing quote therefore ends at character 15, although the line is 17 bytes long.
    const Json expected = Json::array({
        {{"name", "limit"}, {"kind", 13}, {"range", range(0, 0, 1, 0)}, {"selectionRange", range(0, 6, 0, 11)}},
        {{"name", "outer"},
         {"kind", 12},
         {"range", range(1, 0, 2, 2)},
         {"selectionRange", range(1, 3, 1, 8)},
         {"children",
          Json::array({
              {{"name", "inner"}, {"kind", 13}, {"range", range(1, 14, 1, 27)}, {"selectionRange", range(1, 18, 1, 23)}},
              {{"name", "nested"},
               {"kind", 12},
               {"range", range(1, 29, 1, 59)},
               {"selectionRange", range(1, 32, 1, 38)},
               {"children",
                Json::array({{{"name", "deep"},
                              {"kind", 13},
                              {"range", range(1, 43, 1, 56)},
                              {"selectionRange", range(1, 47, 1, 51)}}})}},
          })}},
        {{"name", "leaf"}, {"kind", 12}, {"range", range(2, 0, 3, 1)}, {"selectionRange", range(2, 3, 2, 7)}},
        {{"name", "inBlock"}, {"kind", 13}, {"range", range(3, 2, 3, 18)}, {"selectionRange", range(3, 6, 3, 13)}},
        // The last declaration reaches the end of its last token (UTF-16).
        {{"name", "last"}, {"kind", 13}, {"range", range(8, 0, 8, 15)}, {"selectionRange", range(8, 4, 8, 8)}},
    });
    EXPECT_EQ(outline(text), expected);
}

// A parse failure gives null, while text that parses but declares nothing, the empty text
// included, gives an empty array.
TEST(DocumentSymbols, NullWhenTheTextDoesNotParseAndEmptyWhenNothingIsDeclared) {
    EXPECT_EQ(outline("fn f( {"), Json(nullptr));
    EXPECT_EQ(outline("f()\n"), Json::array());
    EXPECT_EQ(outline(""), Json::array());
}

// With no closing brace, the indented body still lies inside the function. Its range ends at
// (1,11), the end of the last token `a`, and the child `x` shares that end.
TEST(DocumentSymbols, IndentedLastFunctionContainsItsName) {
    const Json symbols = outline("fn f(a)\n  let x = a\n");
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0]["range"], range(0, 0, 1, 11));
    EXPECT_EQ(symbols[0]["selectionRange"], range(0, 3, 0, 4));
    EXPECT_EQ(symbols[0]["children"][0]["range"], range(1, 2, 1, 11));
}

// Code points are mapped one at a time, so a result can change its byte length. A byte that does
// not start a valid sequence becomes U+FFFD instead of being dropped.
TEST(Lowercase, FullUnicodeLettersOneByOne) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"getFOO_1", "getfoo_1"},
        {"\xC3\x89" "COLE", "\xC3\xA9" "cole"},               // ÉCOLE
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},              // ΣΑ
        {"\xD0\x9F\xD0\xA0", "\xD0\xBF\xD1\x80"},              // ПР
        {"\xE1\xBA\x9E", "\xC3\x9F"},                          // ẞ
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},              // Deseret, past the BMP
        {"\xC4\xB0x", "i\xCC\x87x"},                           // İ grows to i and a combining dot
        {"a\xFF" "B", "a\xEF\xBF\xBD" "b"},                    // an ill-formed byte
    };
    for (const Case& c : cases) EXPECT_EQ(lowercase_unicode(c.text), c.expected) << c.text;
}

// A scratch workspace, removed afterwards.
class SymbolWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name joins the process id and the test name, so parallel runs and
        // different tests do not share a workspace. Anything left over from an earlier run is
        // removed first.
        root_ = fs::temp_directory_path() /
                ("kelo-symbols-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // Binary mode puts the bytes on disk exactly as given, ill-formed ones included.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    Json search(std::string_view query, const std::vector<fs::path>& roots) {
        // The cancel predicate always answers false, so these searches run to the end.
        return symbols_.search(roots, query, [] { return false; });
    }
    Json search(std::string_view query) { return search(query, {root_}); }

    // "name:kind@file" for each found symbol, in order.
    std::vector<std::string> found(const Json& answer) {
        std::vector<std::string> out;
        for (const auto& symbol : answer) {
            const std::string uri = symbol["location"]["uri"];
            // Only the file name after the URI's last slash is kept, so the same name in two
            // directories looks identical here.
            out.push_back(symbol["name"].get<std::string>() + ":" + std::to_string(symbol["kind"].get<int>()) + "@" +
                          uri.substr(uri.rfind('/') + 1));
        }
        return out;
    }

    fs::path root_;
    WorkspaceSymbols symbols_;
};

using Strings = std::vector<std::string>;

// Matching ignores case and accepts any substring. The nested function `fooInside` and the
// exported `exportedFoo` are not found, and an empty query matches nothing.
TEST_F(SymbolWorkspace, CaseInsensitiveSubstringOfDeclaredNames) {
    write("a.kelo", "fn getFoo() { fn fooInside() {} }\nconst FOOD = 1\nexport fn exportedFoo() {}\n{ let fooBlock = 1 }");
    EXPECT_EQ(found(search("FOO")), (Strings{"getFoo:12@a.kelo", "FOOD:13@a.kelo", "fooBlock:13@a.kelo"}));
    EXPECT_EQ(search(""), Json::array());
    EXPECT_EQ(search("nothing"), Json::array());
}

TEST_F(SymbolWorkspace, AnswerShapeIsSymbolInformationAtTheName) {
    // `let s = ` is 8 characters, the quoted four-byte character takes 4 UTF-16 units (quote, two
    // units, quote), and `; let ` takes 6. `target` therefore starts at character 18, not at byte
    // 20.
    const fs::path file = write("dir/b.kelo", "let s = \"\xF0\x9F\x98\x80\"; let target = 1\n");
    const Json answer = search("target");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], (Json{{"name", "target"},
                               {"kind", 13},
                               {"location", {{"uri", *path_to_file_uri(file)}, {"range", range(0, 18, 0, 24)}}}}));
}

// Only names ending exactly in lowercase `.kelo` are read, and a bare `.kelo` is not. Directories
// are entered whatever their name, so hidden ones and `node_modules` are searched too.
TEST_F(SymbolWorkspace, OnlyFilesWithTheKeloExtensionAreRead) {
    for (const char* name : {"A.KELO", "x.kelo.bak", ".kelo", "kelo", "dir.kelo/inner.kelo", ".hidden/h.kelo",
                             "node_modules/pkg/n.kelo", "ok.kelo"})
        write(name, "let match = 1");
    Strings files;
    for (const auto& entry : found(search("match"))) files.push_back(entry.substr(entry.find('@') + 1));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Strings{"h.kelo", "inner.kelo", "n.kelo", "ok.kelo"}));
}

// A file that fails to parse or contains an ill-formed byte yields no symbols, and the search
// still succeeds.
TEST_F(SymbolWorkspace, FilesThatDoNotParseOrAreNotUtf8AreSkipped) {
    write("bad.kelo", "let match = (");
    write("latin1.kelo", "let match\xE9 = 1");
    write("good.kelo", "let match = 1");
    EXPECT_EQ(found(search("match")), (Strings{"match:13@good.kelo"}));
}

TEST_F(SymbolWorkspace, EachDirectoryIsWalkedWholeBeforeItsNextSibling) {
    write("a/x.kelo", "let inX = 1");
    write("a/sub/y.kelo", "let inY = 1");
    write("b/z.kelo", "let inZ = 1");
    const Strings answer = found(search("in"));
    ASSERT_EQ(answer.size(), 3u);
    // The listing order is the file system's, but nothing from b may come
    // between the files of a: a level-by-level walk would put z there.
    EXPECT_NE(answer[1], "inZ:13@z.kelo");
}

TEST_F(SymbolWorkspace, LinksAreNotFollowedBelowTheRoot) {
    write("real/r.kelo", "let linked = 1");
    fs::create_directory_symlink(root_, root_ / "real" / "loop");
    fs::create_directory_symlink(root_ / "real", root_ / "alias");
    fs::create_symlink(root_ / "real" / "r.kelo", root_ / "file-link.kelo");
    Strings files;
    for (const auto& entry : found(search("linked"))) files.push_back(entry.substr(entry.find('@') + 1));
    std::sort(files.begin(), files.end());
    // The real file, and the link to a file read through; no walk into
    // linked directories, so the cycle ends.
    EXPECT_EQ(files, (Strings{"file-link.kelo", "r.kelo"}));
    // A root that is itself a link is followed.
    EXPECT_EQ(found(search("linked", {root_ / "alias"})), (Strings{"linked:13@r.kelo"}));
}

TEST_F(SymbolWorkspace, EveryRootInOrderAndAFileUnderTwoRootsTwice) {
    write("one/a.kelo", "let twice = 1");
    write("two/b.kelo", "let twice = 2");
    EXPECT_EQ(found(search("twice", {root_ / "two", root_ / "one", root_ / "missing"})),
              (Strings{"twice:13@b.kelo", "twice:13@a.kelo"}));
    const Strings overlapping = found(search("twice", {root_ / "one", root_}));
    EXPECT_EQ(std::count(overlapping.begin(), overlapping.end(), "twice:13@a.kelo"), 2);
    EXPECT_EQ(overlapping.size(), 3u);
}

// files_read grows by one for each file actually read. The first search reads both files, and a
// repeat over an unchanged tree reads none. A rewrite then reads only b, and a deleted file drops
// out without any read.
TEST_F(SymbolWorkspace, AWarmSearchReadsOnlyChangedFiles) {
    write("a.kelo", "let alpha = 1");
    const fs::path b = write("b.kelo", "let beta = 1");
    EXPECT_EQ(found(search("a")).size(), 2u);
    EXPECT_EQ(symbols_.files_read(), 2u);
    EXPECT_EQ(found(search("ALPHA")), (Strings{"alpha:13@a.kelo"}));
    EXPECT_EQ(symbols_.files_read(), 2u);

    // A rewrite of the same size is seen too: the change time moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The short sleep before this write lets b's change time differ from that of its first write.
    write("b.kelo", "let bet2 = 1");
    EXPECT_EQ(found(search("bet")), (Strings{"bet2:13@b.kelo"}));
    EXPECT_EQ(symbols_.files_read(), 3u);

    fs::remove(b);
    EXPECT_EQ(found(search("bet")), Strings{});
    EXPECT_EQ(symbols_.files_read(), 3u);
}

// The predicate turns true on its fourth call, so the walk over twenty directories stops early,
// with fewer than twenty results and fewer than twenty reads.
TEST_F(SymbolWorkspace, CancellationStopsTheWalk) {
    for (int i = 0; i < 20; ++i) write("d" + std::to_string(i) + "/f.kelo", "let hit = 1");
    int asked = 0;
    const Json answer = symbols_.search({root_}, "hit", [&] { return ++asked > 3; });
    EXPECT_LT(answer.size(), 20u);
    EXPECT_LT(symbols_.files_read(), 20u);
}

// Forty searches on four threads share one WorkspaceSymbols, and each must see all thirty files,
// whichever thread read them first.
TEST_F(SymbolWorkspace, ConcurrentSearchesAgree) {
    for (int i = 0; i < 30; ++i) write("f" + std::to_string(i) + ".kelo", "let shared" + std::to_string(i) + " = 1");
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 10; ++round)
                if (search("SHARED").size() != 30u) ++wrong;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kelo::lsp
