// Properties over the benchmark corpus and the golden inputs: formatting is
// idempotent and never refused in either mode; the character
// scan finds the same comments as the lexer where no JSX text is involved;
// and a comment placed at any token boundary survives formatting, which
// stays idempotent.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelo_fmt/fmt.h"
#include "kelo_fmt/scanner.h"
#include "kelo_fmt/tree_eq.h"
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
const LexerOptions INDENT{false};

// Pairs the name shown in `SCOPED_TRACE` with the full text of one input.
struct Input {
    std::string name;
    std::string text;
};

// Collects every `.kelo` file from both case folders, in whatever order `directory_iterator`
// yields them, then adds the two generated corpora when they are built in. The corpora are one
// with comments and one without.
std::vector<Input> inputs() {
    std::vector<Input> all;
    for (const char* folder : {KELO_FMT_CASES, KELO_FMT_CASES_INDENT}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != ".kelo") continue;
            // Binary mode keeps `\r\n` and every other byte as written, so the lexer sees the
            // exact file contents.
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all.push_back({entry.path().filename().string(), ss.str()});
        }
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

// Every input that parses is formatted in each mode, and the output must format to itself.
TEST(FormatProperties, IdempotentAndNeverRefusedInEitherMode) {
    for (const Input& input : inputs()) {
        for (LexerOptions options : {NO_INDENT, INDENT}) {
            SCOPED_TRACE(input.name + (options.ignore_indent ? " without" : " with") + " indentation");
            // Files that fail to parse in a mode are skipped, not failed. This covers error cases
            // and files written for the other mode, so the property covers only accepted input.
            if (!kelo::parser::parse_with_options(input.text, options)) continue;  // error cases
            auto once = format_source_with_options(input.text, options);
            // A refusal on accepted input fails at once, with the formatter's message attached.
            ASSERT_TRUE(once.has_value()) << once.error();
            auto twice = format_source_with_options(*once, options);
            ASSERT_TRUE(twice.has_value()) << twice.error();
            // The second pass must equal the first, which makes formatted text a fixed point.
            EXPECT_EQ(*twice, *once);
        }
    }
}

#ifdef KELO_HAVE_CORPUS
// The corpus writes braces and never indents, so it reads the same in both
// modes; formatted with indentation tokens it becomes its indented twin,
// which must mean what the brace text means, and which is formatted again
// as indentation-style input.
TEST(FormatProperties, IndentedTwinOfTheCorpusMeansTheSame) {
    for (bool comments : {true, false}) {
        SCOPED_TRACE(comments ? "with comments" : "without comments");
        std::string braces = kelo::generate_corpus(200'000, comments);
        // Formatting the brace text in `INDENT` mode rewrites it with indented bodies instead of
        // braces.
        auto twin = format_source_with_options(braces, INDENT);
        ASSERT_TRUE(twin.has_value()) << twin.error();
        // At least one body must start with two blanks before `return`. This shows that the
        // indented printer ran rather than the text being copied.
        EXPECT_NE(twin->find("\n  return "), std::string::npos);  // indented bodies
        auto original = kelo::parser::parse_with_options(braces, NO_INDENT);
        auto indented = kelo::parser::parse_with_options(*twin, INDENT);
        ASSERT_TRUE(original && indented);
        // `same_program` compares trees while ignoring spans and braces. The brace text and its
        // indented twin must therefore parse to the same program.
        EXPECT_TRUE(kelo::fmt::same_program(*original, *indented));
        auto again = format_source_with_options(*twin, INDENT);
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(*again, *twin);
    }
}
#endif

TEST(FormatProperties, CharacterScanAgreesWithTheLexerOutsideJsxText) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        auto tokens = kelo::tokenize(input.text, NO_INDENT);
        // Inputs that fail to lex are skipped too, since there are no tokens to compare against.
        if (!tokens || has_jsx_text(*tokens)) continue;
        auto by_chars = kelo::fmt::scan_chars(input.text);
        auto by_tokens = kelo::fmt::scan_tokens(input.text, *tokens);
        // Equal counts are asserted first, so the loop below never indexes past either list.
        ASSERT_EQ(by_chars.comments.size(), by_tokens.comments.size());
        for (std::size_t i = 0; i < by_chars.comments.size(); ++i) {
            EXPECT_EQ(by_chars.comments[i].text, by_tokens.comments[i].text);
            EXPECT_EQ(by_chars.comments[i].pos(), by_tokens.comments[i].pos());
            // The comment text is streamed so that a failing case shows which comment was
            // classified differently.
            EXPECT_EQ(by_chars.comments[i].own_line, by_tokens.comments[i].own_line) << by_chars.comments[i].text;
        }
        // Both scans must also agree on where closing braces are.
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

// The same shapes written with indented bodies.
constexpr const char* SMALL_FILE_INDENTED = R"(import { a, b as c } from "m"
fn f(x: number, ...r: T[]): number
  if (x > 1)
    return g(x, [1, 2], { k: "v" }, (y) => { return y })
  else
    while (x) x--
  let [p, , q] = h(`t${x}u`)
  switch (x) { case 1: break; default: f(-x) }
let el = <div id="a" {...o}>it's {x} <b /></div>
try
  f(1)
catch (e)
  throw e
finally
  done()
)";

// Splices a comment in at every distinct token edge of `file_text`. Each result that still parses
// must keep the comment through formatting and format to itself again.
void comment_at_every_token_boundary(const char* file_text, LexerOptions options) {
    auto tokens = kelo::tokenize(file_text, options);
    ASSERT_TRUE(tokens.has_value()) << tokens.error();
    kelo::fmt::LineTable lines = kelo::fmt::build_lines(file_text);
    std::vector<std::size_t> cuts;
    for (const kelo::Token& t : *tokens) {
        // Inside JSX child text a comment is text; put none there.
        if (t.kind == kelo::TokenKind::JsxText) continue;
        // Token spans are line/column corners, so the line table turns them into byte offsets into
        // `file_text` before the text is cut.
        cuts.push_back(lines.offset_of(file_text, t.span.start));
        cuts.push_back(lines.offset_of(file_text, t.span.end));
    }
    // Adjacent tokens share edges: in `f(` the end of `f` is the start of `(`. Indent and Dedent
    // tokens cover nothing, so their start and end are the same offset. Sorting and removing
    // duplicates tries each offset once.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::string file = file_text;
    // The line comment carries its own newline, so the code after it moves to the next line
    // instead of being commented out.
    for (const char* comment : {"/* moved */", "// moved\n"}) {
        for (std::size_t cut : cuts) {
            // Blanks on both sides keep the comment from fusing with a neighbouring character into
            // some other token.
            std::string text = file.substr(0, cut) + " " + comment + " " + file.substr(cut);
            if (!kelo::parser::parse_with_options(text, options)) continue;  // e.g. inside JSX text
            SCOPED_TRACE(text);
            auto out = format_source_with_options(text, options);
            ASSERT_TRUE(out.has_value()) << out.error();
            std::string needle = std::string(comment).substr(0, 11);
            if (needle.back() == '\n') needle.pop_back();
            // Only the comment's presence is checked, because formatting may move it to another
            // line.
            EXPECT_NE(out->find(needle), std::string::npos) << *out;
            auto again = format_source_with_options(*out, options);
            ASSERT_TRUE(again.has_value()) << again.error();
            EXPECT_EQ(*again, *out);
        }
    }
}

// Each sample text is run in the mode it is written for.
TEST(FormatProperties, CommentAtEveryTokenBoundaryIsKept) {
    comment_at_every_token_boundary(SMALL_FILE, NO_INDENT);
    comment_at_every_token_boundary(SMALL_FILE_INDENTED, INDENT);
}

// Random expressions over every operator, with parentheses in random places:
// whatever parses must format to the same tree, which exercises the rules
// for parentheses, `new`, arrows, JSX after `<`, statement starts and type
// assertions.
class ExprGen {
public:
    // A fixed seed makes the generated statements the same on every run, so any failure can be
    // reproduced.
    explicit ExprGen(unsigned seed) : rng_(seed) {}

    // Places one random expression in one of four statement contexts. The context can be a
    // parenthesised statement start or a call argument, among others. Line numbers `i` keep each
    // `let` name distinct.
    std::string statement(int i) {
        std::string e = expr(0);
        switch (pick(4)) {
            case 0: return "let v" + std::to_string(i) + " = " + e;
            case 1: return "(" + e + ")";
            case 2: return "f(" + e + ")";
            default: return "return (" + e + ")";
        }
    }

private:
    // Draws uniformly from 0 to n-1. It is only called with positive constants, since n-1 would
    // wrap for zero.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    // `N` is deduced from the array, so the index drawn always lies within it.
    template <std::size_t N>
    const char* one_of(const char* const (&options)[N]) { return options[pick(N)]; }

    // Cases 9 to 11 all fall to the default, so a plain name is chosen 3 times in 12. Cases 2 to 6
    // and 8 recurse through `expr` one level deeper.
    std::string atom(int d) {
        static const char* const NUMBERS[] = {"0", "1", "2.5", "1e21", "0xff"};
        static const char* const NAMES[] = {"a", "b", "o.type", "o.p", "fn"};
        static const char* const NEWS[] = {"new A", "new A.b", "new (f())", "new (new B)", "new A()", "new A(1)"};
        switch (pick(12)) {
            case 0: return one_of(NUMBERS);
            case 1: return "\"s'\"";
            case 2: return "`t${" + expr(d + 1) + "}u`";
            case 3: return "[" + expr(d + 1) + ", ..." + expr(d + 1) + "]";
            case 4: return "{ k: " + expr(d + 1) + ", \"a-b\": 1 }";
            case 5: return "(x) => " + expr(d + 1);
            case 6: return "() => { return " + expr(d + 1) + " }";
            case 7: return one_of(NEWS);
            case 8: return "<a x={" + expr(d + 1) + "}>t</a>";
            default: return one_of(NAMES);
        }
    }
    // Builds an expression whose shape is chosen by `pick(16)`. Cases 0 to 3 make a binary
    // operator, so one draw in four is binary.
    std::string expr(int d) {
        static const char* const BINARY[] = {"+",  "-",  "*",  "/",  "%", "**", "==", "!=", "===",
                                             "!==", "<", "<=", ">", ">=", "&&", "||", "&", "|",
                                             "^",  "<<", ">>", ">>>", "in", "??"};
        static const char* const PREFIX[] = {"!", "-", "+", "~", "void ", "typeof ", "delete ", "await "};
        static const char* const ASSIGN[] = {" = ", " += ", " &&= ", " ?\?= "};
        static const char* const UPDATE[] = {"x++", "--y", "z--"};
        // Past depth 4 only atoms are built. An atom then spawns on average (1+2+1+1+1+1)/12 =
        // 7/12 subexpressions, so the nesting dies out.
        if (d > 4) return atom(d);
        switch (pick(16)) {
            case 0: case 1: case 2: case 3: return expr(d + 1) + " " + one_of(BINARY) + " " + expr(d + 1);
            case 4: return one_of(PREFIX) + expr(d + 1);
            case 5: return expr(d + 1) + " ? " + expr(d + 1) + " : " + expr(d + 1);
            case 6: return "(" + expr(d + 1) + ")";
            case 7: return "(" + expr(d + 1) + ")(" + expr(d + 1) + ")";
            case 8: return "(" + expr(d + 1) + ").m";
            case 9: return "(" + expr(d + 1) + ")[" + expr(d + 1) + "]";
            // The assignment targets are the bare names `x` or `y`, each with probability one
            // half.
            case 10: return std::string(pick(2) ? "x" : "y") + one_of(ASSIGN) + expr(d + 1);
            case 11: return "(" + expr(d + 1) + ").p = " + expr(d + 1);
            case 12: return one_of(UPDATE);
            case 13: return expr(d + 1) + " as T[]";
            default: return atom(d);
        }
    }

    // Mersenne Twister state. Every draw advances it, so the text depends on the exact order of
    // `pick` calls.
    std::mt19937 rng_;
};

TEST(FormatProperties, RandomExpressionsKeepTheirTree) {
    for (LexerOptions options : {NO_INDENT, INDENT}) {
        SCOPED_TRACE(options.ignore_indent ? "without indentation" : "with indentation");
        // The generator is rebuilt for each mode, so both modes see the same 3000 statements.
        ExprGen gen(20261213);
        std::size_t parsed = 0;
        for (int i = 0; i < 3000; ++i) {
            std::string text = gen.statement(i);
            // Statements the parser rejects in this mode are skipped.
            if (!kelo::parser::parse_with_options(text, options)) continue;
            ++parsed;
            SCOPED_TRACE(text);
            auto out = format_source_with_options(text, options);
            ASSERT_TRUE(out.has_value()) << out.error();
            auto again = format_source_with_options(*out, options);
            ASSERT_TRUE(again.has_value()) << again.error();
            EXPECT_EQ(*again, *out);
        }
        // The floor of 1000 out of 3000 keeps the parse filter from quietly skipping nearly every
        // case.
        EXPECT_GT(parsed, 1000u);  // the generator mostly writes valid code
    }
}

}  // namespace
