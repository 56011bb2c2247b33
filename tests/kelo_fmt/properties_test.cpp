// Properties over the benchmark corpus and the golden inputs: formatting is
// idempotent and never refused with indentation tokens off; the character
// scan finds the same comments as the lexer where no JSX text is involved;
// and a comment placed at any token boundary survives formatting, which
// stays idempotent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelo_fmt/fmt.h"
#include "kelo_fmt/scanner.h"
#include "kelo_lexer/lexer.h"
#include "kelo_parser/parser.h"
#ifdef KELO_HAVE_CORPUS
#include "corpus.h"
#endif

namespace {

namespace fs = std::filesystem;
using kelo::LexerOptions;
using kelo::fmt::format_source_with_options;

const LexerOptions NO_INDENT{true};

struct Input {
    std::string name;
    std::string text;
};

std::vector<Input> inputs() {
    std::vector<Input> all;
    for (const auto& entry : fs::directory_iterator(KELO_FMT_CASES)) {
        if (entry.path().extension() != ".kelo") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        all.push_back({entry.path().filename().string(), ss.str()});
    }
#ifdef KELO_HAVE_CORPUS
    all.push_back({"corpus with comments", kelo::generate_corpus(200'000, true)});
    all.push_back({"corpus without comments", kelo::generate_corpus(50'000, false)});
#endif
    return all;
}

bool has_jsx_text(const std::vector<kelo::Token>& tokens) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const kelo::Token& t) { return t.kind == kelo::TokenKind::JsxText; });
}

TEST(FormatProperties, IdempotentAndNeverRefusedWithoutIndentation) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        if (!kelo::parser::parse_with_options(input.text, NO_INDENT)) continue;  // error cases
        auto once = format_source_with_options(input.text, NO_INDENT);
        ASSERT_TRUE(once.has_value()) << once.error();
        auto twice = format_source_with_options(*once, NO_INDENT);
        ASSERT_TRUE(twice.has_value()) << twice.error();
        EXPECT_EQ(*twice, *once);
    }
}

TEST(FormatProperties, CharacterScanAgreesWithTheLexerOutsideJsxText) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        auto tokens = kelo::tokenize(input.text, NO_INDENT);
        if (!tokens || has_jsx_text(*tokens)) continue;
        auto by_chars = kelo::fmt::scan_chars(input.text);
        auto by_tokens = kelo::fmt::scan_tokens(input.text, *tokens);
        ASSERT_EQ(by_chars.comments.size(), by_tokens.comments.size());
        for (std::size_t i = 0; i < by_chars.comments.size(); ++i) {
            EXPECT_EQ(by_chars.comments[i].text, by_tokens.comments[i].text);
            EXPECT_EQ(by_chars.comments[i].pos(), by_tokens.comments[i].pos());
            EXPECT_EQ(by_chars.comments[i].own_line, by_tokens.comments[i].own_line) << by_chars.comments[i].text;
        }
        EXPECT_EQ(by_chars.brace_closers, by_tokens.brace_closers);
    }
}

// Every statement and expression shape that can hold a comment, JSX text
// with an apostrophe included.
constexpr const char* SMALL_FILE = R"(import { a, b as c } from "m"
fn f(x: number, ...r: T[]): number {
  if (x > 1) {
    return g(x, [1, 2], { k: "v" })
  } else {
    while (x) x--
  }
  let [p, , q] = h(`t${x}u`)
  switch (x) { case 1: break; default: f(-x) }
}
let el = <div id="a" {...o}>it's {x} <b /></div>
try { f(1) } catch (e) { throw e } finally { done() }
)";

TEST(FormatProperties, CommentAtEveryTokenBoundaryIsKept) {
    auto tokens = kelo::tokenize(SMALL_FILE, NO_INDENT);
    ASSERT_TRUE(tokens.has_value()) << tokens.error();
    kelo::fmt::LineTable lines = kelo::fmt::build_lines(SMALL_FILE);
    std::vector<std::size_t> cuts;
    for (const kelo::Token& t : *tokens) {
        // Inside JSX child text a comment is text; put none there.
        if (t.kind == kelo::TokenKind::JsxText) continue;
        cuts.push_back(lines.offset_of(SMALL_FILE, t.span.start));
        cuts.push_back(lines.offset_of(SMALL_FILE, t.span.end));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::string file = SMALL_FILE;
    for (const char* comment : {"/* moved */", "// moved\n"}) {
        for (std::size_t cut : cuts) {
            std::string text = file.substr(0, cut) + " " + comment + " " + file.substr(cut);
            if (!kelo::parser::parse_with_options(text, NO_INDENT)) continue;  // e.g. inside JSX text
            SCOPED_TRACE(text);
            auto out = format_source_with_options(text, NO_INDENT);
            ASSERT_TRUE(out.has_value()) << out.error();
            std::string needle = std::string(comment).substr(0, 11);
            if (needle.back() == '\n') needle.pop_back();
            EXPECT_NE(out->find(needle), std::string::npos) << *out;
            auto again = format_source_with_options(*out, NO_INDENT);
            ASSERT_TRUE(again.has_value()) << again.error();
            EXPECT_EQ(*again, *out);
        }
    }
}

}  // namespace
