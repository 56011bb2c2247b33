/*
 * Tests the lexer by rendering its token stream as one line of "Kind" or "Kind(value)" words,
 * optionally with line:column spans, and comparing against expected text. The helper `escaped`
 * makes control characters visible, `lex` performs the rendering or returns "error: " plus the
 * message, and `check_all` runs a table of cases in one mode. The tables cover operators,
 * keywords, spans, indentation tokens, number, string and template literals, JSX text, nested
 * comments and every error message. The tests that set `KELO_IGNORE_INDENT` unset it again before
 * returning.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_lexer/lexer.h"

namespace kelo {
namespace {

// One table row: source text and the exact rendering expected from `lex`.
struct Case {
    std::string input;
    std::string expected;
};

// Rewrites newline, carriage return, tab and NUL as two-character escapes and passes every other
// byte through, UTF-8 included. For example, "a", newline, "b" becomes the four characters `a\nb`,
// which keeps expectations on one line.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default: out += c;
        }
    }
    return out;
}

// "Kind" or "Kind(value)" per token, blank-separated, optionally with spans;
// "error: message" when lexing fails.
std::string lex(std::string_view source, bool ignore_indent = false, bool spans = false) {
    auto tokens = tokenize(source, LexerOptions{.ignore_indent = ignore_indent});
    // A failed tokenize turns the whole rendering into one error line, so any tokens read before
    // the error are not shown.
    if (!tokens) return "error: " + tokens.error();
    std::string out;
    for (const Token& t : *tokens) {
        if (!out.empty()) out += ' ';
        out += debug(t.kind);
        // Only tokens carrying a value get parentheses: an identifier renders as `Ident(a)`, but
        // `(` renders as plain `LParen`.
        if (t.value) out += "(" + escaped(t.value->view()) + ")";
        if (spans) {
            // Spans print as start and end corners with an exclusive end column. A lone `(`
            // renders as `LParen@1:1-1:2`.
            out += "@" + std::to_string(t.span.start.line) + ":" + std::to_string(t.span.start.col) + "-" +
                   std::to_string(t.span.end.line) + ":" + std::to_string(t.span.end.col);
        }
    }
    return out;
}

void check_all(const std::vector<Case>& cases, bool ignore_indent = false, bool spans = false) {
    for (const Case& c : cases) {
        // The trace shows the escaped input, so a failing case names its source on one line.
        SCOPED_TRACE("input: " + escaped(c.input));
        EXPECT_EQ(lex(c.input, ignore_indent, spans), c.expected);
    }
}

TEST(Lexer, OperatorsTakeTheLongestMatch) {
    // Where no longer token exists, the lexer stops at the longest known one. `**=` gives StarStar
    // then Assign, `<<=` gives Shl Assign, and `+++` gives PlusPlus then Plus. Both `.?` and `?.`
    // produce OptionalChain.
    check_all({
        {"! != !== = == === =>", "Not Ne StrictNe Assign Eq StrictEq Arrow"},
        {"% %= ^ ~ & && &&= | || ||=", "Percent PercentAssign BitXor BitNot BitAnd And AndAndAssign BitOr Or OrOrAssign"},
        {"* ** *= **=", "Star StarStar StarAssign StarStar Assign"},
        {"+ ++ += - -- -= +++", "Plus PlusPlus PlusAssign Minus MinusMinus MinusAssign PlusPlus Plus"},
        {"( ) [ ] , : ;", "LParen RParen LBracket RBracket Comma Colon Semicolon"},
        {". .? ... a?.b a.?b", "Dot OptionalChain Spread Ident(a) OptionalChain Ident(b) Ident(a) OptionalChain Ident(b)"},
        {"? ?? ?\?= ?.", "Question NullishCoalesce NullishAssign OptionalChain"},
        {"1 < 2 <= << <<=", "Number(1) Lt Number(2) Le Shl Shl Assign"},
        {"> >= >> >>> >>= >>>=", "Gt Ge Shr UShr Shr Assign UShr Assign"},
        {"/ /= a/b", "Slash SlashAssign Ident(a) Slash Ident(b)"},
        {"{ }", "LBrace RBrace"},
    });
}

TEST(Lexer, WordsAndKeywordsKeepTheirText) {
    // Both `function` and `fn` become Fn. Keywords are case-sensitive, so `Function` and `IF` are
    // identifiers, as are `this`, `class` and `var`. Keyword tokens keep their source text as
    // their value.
    check_all({
        {"function fn Function FN IF From from this class var",
         "Fn(function) Fn(fn) Ident(Function) Ident(FN) Ident(IF) Ident(From) Ident(from) Ident(this) Ident(class) "
         "Ident(var)"},
        {"let const if else while for return break continue throw try catch finally",
         "Let(let) Const(const) If(if) Else(else) While(while) For(for) Return(return) Break(break) "
         "Continue(continue) Throw(throw) Try(try) Catch(catch) Finally(finally)"},
        {"switch case default do typeof void delete of in async await new import export type declare interface as",
         "Switch(switch) Case(case) Default(default) Do(do) TypeOf(typeof) Void(void) Delete(delete) Of(of) In(in) "
         "Async(async) Await(await) New(new) Import(import) Export(export) Type(type) Declare(declare) "
         "Interface(interface) As(as)"},
        {"true false null _x a1_b2 iff", "True(true) False(false) Null(null) Ident(_x) Ident(a1_b2) Ident(iff)"},
    });
}

TEST(Lexer, SpansCountScalarValues) {
    // Columns count Unicode scalar values, not bytes. The string of the emoji and é spans columns
    // 1 to 5: quote, two scalars, quote. Tab and carriage return each take one column, which puts
    // `b` at column 4.
    check_all(
        {
            {"(", "LParen@1:1-1:2"},
            {"\"😀é\" x", "String(😀é)@1:1-1:5 Ident(x)@1:6-1:7"},
            {"a\t\rb", "Ident(a)@1:1-1:2 Ident(b)@1:4-1:5"},
            {"'a\nbc' d", "String(a\\nbc)@1:1-2:4 Indent@2:5-2:5 Ident(d)@2:5-2:6 Dedent@2:6-2:6"},
            {"x /* é\n😀 */ y // z", "Ident(x)@1:1-1:2 Ident(y)@2:6-2:7"},
            // Each ill-formed sequence is one replacement character and one column.
            {"\"\xE2\x82\xFF\xC0\" z", "String(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD)@1:1-1:6 Ident(z)@1:7-1:8"},
        },
        false, true);
}

// Each token's byte range is exactly its source text, whatever the columns
// count; indentation tokens cover nothing.
TEST(Lexer, ByteRangesSliceTheSource) {
    // Mixes multi-byte text in a string, a comment, a template and JSX text, so that byte offsets
    // and columns differ throughout.
    const std::string src = "fn f(x)\n  let s = \"ü\\n\" /* ✓ */ + `é${x}b`\n  <p a=\"1\">hé {s}</p>\n";
    auto tokens = tokenize(src, LexerOptions{});
    ASSERT_TRUE(tokens) << tokens.error();
    std::string texts;
    for (const Token& t : *tokens) {
        ASSERT_LE(t.begin, t.end);
        ASSERT_LE(t.end, src.size());
        // Indent and Dedent tokens must have empty byte ranges and are left out of the
        // concatenation.
        if (t.kind == TokenKind::Indent || t.kind == TokenKind::Dedent) {
            EXPECT_EQ(t.begin, t.end);
            continue;
        }
        // The expected slices show that template pieces include their backtick and `${`/`}`
        // delimiters, and that the comment yields no token.
        texts += "[" + src.substr(t.begin, t.end - t.begin) + "]";
    }
    EXPECT_EQ(texts,
              "[fn][f][(][x][)][let][s][=][\"ü\\n\"][+][`é${][x][}b`][<][p][a][=][\"1\"][>][hé ][{][s][}][<][/][p][>]");
}

TEST(Lexer, IndentationFollowsLeadingBlanks) {
    check_all(
        {
            {"a\n  b\nc", "Ident(a)@1:1-1:2 Indent@2:3-2:3 Ident(b)@2:3-2:4 Dedent@3:1-3:1 Ident(c)@3:1-3:2"},
            // Three blanks make level 2 like four; a tab counts as one blank.
            {"a\n   b\n    c\n\td", "Ident(a)@1:1-1:2 Indent@2:4-2:4 Ident(b)@2:4-2:5 Ident(c)@3:5-3:6 "
                                   "Dedent@4:2-4:2 Ident(d)@4:2-4:3 Dedent@4:3-4:3"},
            {"a\n  b\n    c", "Ident(a)@1:1-1:2 Indent@2:3-2:3 Ident(b)@2:3-2:4 Indent@3:5-3:5 Ident(c)@3:5-3:6 "
                             "Dedent@3:6-3:6 Dedent@3:6-3:6"},
            // Trailing empty lines change nothing; the closing Dedent sits at the very end.
            {"a\n  b\n\n", "Ident(a)@1:1-1:2 Indent@2:3-2:3 Ident(b)@2:3-2:4 Dedent@4:1-4:1"},
        },
        false, true);
    // The same rules, checked without spans.
    check_all({
        {"a\n\n\nb", "Ident(a) Ident(b)"},
        // A blank-only line is measured like any other line.
        {"a\n    \nb", "Ident(a) Indent Dedent Ident(b)"},
        // An inconsistent dedent opens its level without an Indent.
        {"a\n    b\n  c\nd", "Ident(a) Indent Ident(b) Dedent Ident(c) Dedent Ident(d)"},
        {"a\n  b\n    c\nd", "Ident(a) Indent Ident(b) Indent Ident(c) Dedent Dedent Ident(d)"},
        {"if x\n  a\n  b\n", "If(if) Ident(x) Indent Ident(a) Ident(b) Dedent"},
        {"x = \"a\nb\" +1", "Ident(x) Assign String(a\\nb) Indent Plus Number(1) Dedent"},
    });
}

TEST(Lexer, IndentationSurvivesCommentsAndCrlf) {
    // The plain-LF rendering is the reference. CRLF line ends, comments and a blank line inside
    // the block must all yield the identical token line.
    const std::string lf = lex("if x\n  a\n\n  b\n");
    check_all({
        {"if x\r\n  a\r\n\r\n  b\r\n", lf},
        {"if x\n  a\n  // note\n  b\n", lf},
        {"if x\n  a // note\n  b\n", lf},
        {"if x\n  // note\n  a\n  b\n", lf},
        {"if x\n  a /* one\n two */  \n  b\n", lf},
        {"if x\n  /* one\n*/\n  a\n  b", lf},
        // A line holding only comments leaves the indentation alone, wherever it starts.
        {"if x\n  a\n// note\n  b\n", lf},
        {"if x\n  a\n        // note\n  b\n", lf},
        {"if x\n  a\n/* one */ /* two\n three */ \n  b\n", lf},
        {"if x\n  a\n/* c */ b", "If(if) Ident(x) Indent Ident(a) Dedent Ident(b)"},
        // Text after a multi-line comment continues the line the comment began on.
        {"let x = /* one\n*/ 5", "Let(let) Ident(x) Assign Number(5)"},
        {"a // trailing", "Ident(a)"},
    });
}

TEST(Lexer, IgnoreIndentDropsIndentationTokens) {
    // Nested lines yield no Indent or Dedent at all when indentation is ignored.
    check_all({{"a\n  b\n    c\nd\n  e", "Ident(a) Ident(b) Ident(c) Ident(d) Ident(e)"}}, true);
}

TEST(Lexer, IgnoreIndentReadsTheEnvironment) {
    struct EnvCase {
        const char* value;
        bool expected;
    };
    // Only "1", "true" and "yes" turn the switch on. Matching is case-sensitive, so "TRUE" is off,
    // as are "0", empty and unset.
    for (EnvCase c : {EnvCase{"1", true}, {"true", true}, {"yes", true}, {"TRUE", false}, {"0", false},
                      {"", false}, {nullptr, false}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            setenv("KELO_IGNORE_INDENT", c.value, 1);
        } else {
            unsetenv("KELO_IGNORE_INDENT");
        }
        EXPECT_EQ(LexerOptions::from_env().ignore_indent, c.expected);
    }
    // The variable is removed after the loop so no setting leaks into later tests.
    unsetenv("KELO_IGNORE_INDENT");
}

TEST(Lexer, Numbers) {
    // Radix prefixes print their value in decimal and underscores are dropped. A prefix with no
    // valid digit yields Number(0), and the rest lexes as an identifier, so `0xg` gives Number(0)
    // Ident(xg). A hex value is exact up to 128 bits, rounded beyond that, and becomes `inf` for
    // 300 digits. Decimal literals keep their source text, as in `007` and `1e+5`.
    check_all({
        {"0x1F 0XfF 0o17 0O7 0b101 0B1", "Number(31) Number(255) Number(15) Number(7) Number(5) Number(1)"},
        {"0x1_F 0b1__0_ 0x_1", "Number(31) Number(2) Number(0) Ident(x_1)"},
        {"0xg 0b2 0o8", "Number(0) Ident(xg) Number(0) Ident(b2) Number(0) Ident(o8)"},
        {"0xffffffffffffffffffffffffffffffff", "Number(340282366920938463463374607431768211455)"},
        {"0x100000000000000000000000000000000", "Number(340282366920938500000000000000000000000)"},
        {"0x" + std::string(300, 'f'), "Number(inf)"},
        {"1__0 1e 1_000 1e+5 1E-3 1e1_0 1e_1", "Number(1) Ident(__0) Number(1) Ident(e) Number(1000) Number(1e+5) "
                                              "Number(1E-3) Number(1e10) Number(1) Ident(e_1)"},
        {"1.2.3 1..2 1.foo 007 1._5 1e+ 2e5x", "Number(1.2.3) Number(1..2) Number(1.) Ident(foo) Number(007) "
                                              "Number(1.) Ident(_5) Number(1) Ident(e) Plus Number(2e5) Ident(x)"},
        {"1e5.5 1e5_", "Number(1e5) Dot Number(5) Number(1e5) Ident(_)"},
    });
}

TEST(Lexer, StringsAndEscapes) {
    check_all({
        {R"("a'b" 'a"b' "")", "String(a'b) String(a\"b) String()"},
        {R"("\x41\u0042\u{43}\u{1F600}\u{0}")", "String(ABC😀\\0)"},
        {R"("\0\b\t\n\v\f\r\\")", "String(\\0\b\\t\\n\v\f\\r\\)"},
        {R"('\"\'' "\xe9\u00E9")", "String(\"') String(éé)"},
        {"`\\`\\$\\{${x}\\u{41}`", "TemplateHead(`${) Ident(x) TemplateTail(A)"},
    });
}

TEST(Lexer, EveryErrorMessage) {
    check_all({
        {"#", "error: Unexpected character: '#'"},
        {"a \\ b", "error: Unexpected character: '\\\\'"},
        {std::string("a\0", 2), "error: Unexpected character: '\\0'"},
        {"\x7f", "error: Unexpected character: '\\u{7f}'"},
        {"\x01", "error: Unexpected character: '\\u{1}'"},
        {"\xC2\xA0", "error: Unexpected character: '\\u{a0}'"},
        {"\xEF\xBB\xBF", "error: Unexpected character: '\\u{feff}'"},
        {"é", "error: Unexpected character: 'é'"},
        {"\xFF", "error: Unexpected character: '\xEF\xBF\xBD'"},
        {"@ $", "error: Unexpected character: '@'"},
        {"f(a..b)", "error: Unexpected .. (use ... for rest params)"},
        {"/* /* */", "error: Unterminated block comment"},
        {"\"abc", "error: Unterminated string"},
        {"'abc\"", "error: Unterminated string"},
        {"`abc", "error: Unterminated template literal"},
        {"`a${b}c", "error: Unterminated template literal"},
        {"\"\\", "error: Unterminated escape"},
        {"\"\\x4", "error: Unterminated hex escape"},
        {"\"\\u12", "error: Unterminated hex escape"},
        {"\"\\xg0\"", "error: Invalid hex digit in escape: 'g'"},
        {"\"\\u12é4\"", "error: Invalid hex digit in escape: 'é'"},
        {"\"\\u{110000}\"", "error: Invalid \\u{...} escape: code point out of range"},
        {"\"\\u{0000041}\"", "error: Invalid \\u{...} escape: code point out of range"},
        {"\"\\u{12\"", "error: Unterminated \\u{...} escape (expected '}')"},
        {"\"\\u{x}\"", "error: Unterminated \\u{...} escape (expected '}')"},
        {"\"\\u{", "error: Unterminated \\u{...} escape (expected '}')"},
        {"\"\\u{}\"", "error: Empty \\u{} escape (expected hex digits)"},
        {"\"\\uD800\"", "error: Invalid \\u escape: code point U+D800"},
        {"\"\\u{dfff}\"", "error: Invalid \\u escape: code point U+DFFF"},
        {"\"\\q\"", "error: Unknown escape: \\q"},
        {"\"\\$\"", "error: Unknown escape: \\$"},
        {"`\\'`", "error: Unknown escape: \\'"},
        {"`\\\"`", "error: Unknown escape: \\\""},
    });
}

TEST(Lexer, ErrorIsFinal) {
    // The first call yields `a`, the second hits `#`. Every later call must repeat the same error
    // rather than resume.
    Lexer lexer("a #", LexerOptions{});
    ASSERT_TRUE(lexer.next_token().has_value());
    auto first = lexer.next_token();
    ASSERT_FALSE(first.has_value());
    auto again = lexer.next_token();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), first.error());
}

TEST(Lexer, TemplatesTrackSubstitutionBraces) {
    check_all({
        {"`a${ {b:1}.b }c`",
         "TemplateHead(a) LBrace Ident(b) Colon Number(1) RBrace Dot Ident(b) TemplateTail(c)"},
        {"`a${x}b${y}c` `$x$`", "TemplateHead(a) Ident(x) TemplateMiddle(b) Ident(y) TemplateTail(c) TemplateNoSub($x$)"},
        {"`a${`b${c}`}d`", "TemplateHead(a) TemplateHead(b) Ident(c) TemplateTail() TemplateTail(d)"},
        {"`\nx` y", "TemplateNoSub(\\nx) Indent Ident(y) Dedent"},
    });
    // The template head `` `ab${ `` spans columns 1 to 6 exclusive, and the tail `` }c` `` spans 7
    // to 10.
    check_all({{"`ab${x}c`", "TemplateHead(ab)@1:1-1:6 Ident(x)@1:6-1:7 TemplateTail(c)@1:7-1:10"}}, false, true);
}

TEST(Lexer, JsxTextBetweenTags) {
    // `<` opens a tag only where a value cannot end: after `x` it is a comparison, after `return`
    // or `(` it starts JSX. The whole table is read without indentation tokens.
    check_all({
        {"x < y", "Ident(x) Lt Ident(y)"},
        {"f(x) <y> a[0] <b>", "Ident(f) LParen Ident(x) RParen Lt Ident(y) Gt Ident(a) LBracket Number(0) RBracket Lt "
                            "Ident(b) Gt"},
        {"return <div>hi {x}!</div>",
         "Return(return) Lt Ident(div) Gt JsxText(hi ) LBrace Ident(x) RBrace JsxText(!) Lt Slash Ident(div) Gt"},
        {"<a>{x}</a>", "Lt Ident(a) Gt LBrace Ident(x) RBrace Lt Slash Ident(a) Gt"},
        {"(<a><b/> t</a>)", "LParen Lt Ident(a) Gt Lt Ident(b) Slash Gt JsxText( t) Lt Slash Ident(a) Gt RParen"},
        {"<a b={x > 1}>t</a>",
         "Lt Ident(a) Ident(b) Assign LBrace Ident(x) Gt Number(1) RBrace Gt JsxText(t) Lt Slash Ident(a) Gt"},
        // Division inside attribute braces does not make the tag self-closing.
        {"<a b={x / 2}>t</a>",
         "Lt Ident(a) Ident(b) Assign LBrace Ident(x) Slash Number(2) RBrace Gt JsxText(t) Lt Slash Ident(a) Gt"},
        {"<>t</>", "Lt Gt JsxText(t) Lt Slash Gt"},
        {"<a>{c && <b>u</b>} v</a>", "Lt Ident(a) Gt LBrace Ident(c) And Lt Ident(b) Gt JsxText(u) Lt Slash Ident(b) "
                                    "Gt RBrace JsxText( v) Lt Slash Ident(a) Gt"},
        {"<a x={<b/>}>t</a>", "Lt Ident(a) Ident(x) Assign LBrace Lt Ident(b) Slash Gt RBrace Gt JsxText(t) Lt Slash "
                             "Ident(a) Gt"},
        {"<p>a &amp; 'b' \"c\" `d`</p>",
         "Lt Ident(p) Gt JsxText(a &amp; 'b' \"c\" `d`) Lt Slash Ident(p) Gt"},
    }, true);
    // Indent is not value-like, so the tag after it opens.
    check_all({{"x\n  <b>t</b>", "Ident(x) Indent Lt Ident(b) Gt JsxText(t) Lt Slash Ident(b) Gt Dedent"}});
    check_all({{"(<a>\n  t\n</a>)", "LParen@1:1-1:2 Lt@1:2-1:3 Ident(a)@1:3-1:4 Gt@1:4-1:5 JsxText(\\n  t\\n)@1:5-3:1 "
                                    "Lt@3:1-3:2 Slash@3:2-3:3 Ident(a)@3:3-3:4 Gt@3:4-3:5 RParen@3:5-3:6"}},
              true, true);
}

TEST(Lexer, BlockCommentsNest) {
    check_all({
        {"a /* x /* y */ z */ b", "Ident(a) Ident(b)"},
        {"a /*/ b */ c", "Ident(a) Ident(c)"},
        {"a /**/ b /***/ c", "Ident(a) Ident(b) Ident(c)"},
        {"a // x /* y\nb", "Ident(a) Ident(b)"},
    });
}

// Arbitrary bytes and shuffled fragments of real code must end in tokens or
// one error, never a crash or a hang; tokens come out in source order.
TEST(Lexer, SurvivesArbitraryInput) {
    // A fixed seed makes both random loops repeatable.
    std::mt19937 rng(20261213);
    const std::vector<std::string> fragments = {
        "let ", "x", " = ", "\n", "  ", "\t", "\r\n", "{", "}", "(", ")", "[", "]", "<", ">", "</", "/>", "/", "*",
        "\"", "'", "`", "${", "\\", "\\u{", "\\x", "1", "0x", "0b1", "1e", "_", ".", "..", "?", "fn", "return ",
        "<div>", "</div>", "//", "/*", "*/", "é", "😀", "\xFF", "\xE2\x82", std::string(1, '\0'), "#", "=>", "1.5e+3",
    };
    // Lexes in both modes. A failure must carry a non-empty message. On success, every token must
    // start at or after the previous token's end and must not end before it starts.
    auto check_order = [](const std::string& input) {
        for (bool ignore : {false, true}) {
            auto tokens = tokenize(input, LexerOptions{.ignore_indent = ignore});
            if (!tokens) {
                EXPECT_FALSE(tokens.error().empty());
                continue;
            }
            Corner last{1, 1};
            for (const Token& t : *tokens) {
                ASSERT_FALSE(t.span.start < last) << escaped(input);
                ASSERT_FALSE(t.span.end < t.span.start) << escaped(input);
                last = t.span.end;
            }
        }
    };
    for (int i = 0; i < 3000; ++i) {
        // Inputs of 0 to 47 uniformly random bytes, NUL and invalid UTF-8 included.
        std::string input(rng() % 48, '\0');
        for (char& c : input) c = static_cast<char>(rng() % 256);
        check_order(input);
    }
    for (int i = 0; i < 3000; ++i) {
        std::string input;
        // Inputs of 0 to 23 fragments, which form unbalanced quotes, comments, escapes and tags
        // far more often than random bytes do.
        for (std::size_t n = rng() % 24; n > 0; --n) input += fragments[rng() % fragments.size()];
        check_order(input);
    }
}

}  // namespace
}  // namespace kelo
