/*
 * Tests how findings become LSP diagnostics. parse_error_range takes the first "Span { start: (l,
 * c), ... }" in a parser message and returns a zero-based range that runs to the end of the line,
 * clamped to between one and eighty characters; line_rest_range applies the same end rule to lint
 * positions. span_range_or_fallback lowers span corners, to_json writes only the fields that are
 * set, collect_diagnostics orders findings by kind, and a parse error suppresses everything else.
 * publish_params_json must match nlohmann's own dump byte for byte.
 */
#include "kelo_lsp/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelo_parser/parser.h"

namespace {

using kelo::lsp::line_rest_range;
using kelo::lsp::parse_error_range;
using kelo::lsp::span_range_or_fallback;
using kelo::resolve::LspRange;

// Prints a range as "(line, char)-(line, char)" so that a failed comparison shows readable text.
std::string range_text(const LspRange& r) {
    return "(" + std::to_string(r.start.line) + ", " + std::to_string(r.start.character) + ")-(" +
           std::to_string(r.end.line) + ", " + std::to_string(r.end.character) + ")";
}

TEST(ParseErrorRange, RunsToTheLineEndWithinOneToEightyCharacters) {
    const std::string eleven = "abcdefghijk";
    const std::string long_line(200, 'x');
    struct Case {
        const char* name;
        std::string message;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"to the line end", "Expected Comma, got RBrace at Span { start: (3, 7), end: (3, 8) }", "a\nb\n" + eleven + "\n",
         "(2, 6)-(2, 11)"},
        {"at most 80", "x at Span { start: (1, 7), end: (1, 8) }", long_line, "(0, 6)-(0, 86)"},
        {"at least one", "x at Span { start: (1, 30), end: (1, 31) }", "0123456789", "(0, 29)-(0, 30)"},
        {"no span: first line", "Expected RParen, got EOF", "let x = (1\n", "(0, 0)-(0, 10)"},
        {"no span, empty text", "Expected RParen, got EOF", "", "(0, 0)-(0, 1)"},
        {"carriage return not counted", "x at Span { start: (1, 1), end: (1, 2) }", "abc\r\nd", "(0, 0)-(0, 3)"},
        {"line past the text", "x at Span { start: (9, 2), end: (9, 3) }", "abc", "(8, 1)-(8, 2)"},
        {"first span wins", "a Span { start: (2, 2), end: (2, 3) } b Span { start: (1, 1), end: (1, 2) }",
         "x\nyz", "(1, 1)-(1, 2)"},
        {"zero stays zero", "Span { start: (0, 0), end: (0, 0) }", "abc", "(0, 0)-(0, 3)"},
        {"too big for 32 bits", "Span { start: (99999999999, 2), end: (1, 1) }", "abc", "(0, 1)-(0, 3)"},
        {"line length in bytes", "Span { start: (1, 1), end: (1, 2) }", "\xC3\xA9\xC3\xA9", "(0, 0)-(0, 4)"},
        {"final newline opens no line", "Span { start: (2, 1), end: (2, 2) }", "abc\n", "(1, 0)-(1, 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(range_text(parse_error_range(c.message, c.text)), c.expected);
    }
}

TEST(LineRestRange, AppliesTheSameEndRuleToLintPositions) {
    EXPECT_EQ(range_text(line_rest_range("ab\ncdef", 1, 1)), "(1, 1)-(1, 4)");
}

// Both corners are lowered by one, whether or not the span lies inside the text: (5,3)-(6,9) on
// "ab" becomes (4,2)-(5,8). Zero corners do not go below zero.
TEST(SpanRange, FallsBackToLoweredCornersOutsideTheText) {
    EXPECT_EQ(range_text(span_range_or_fallback("ab\ncd", {{2, 1}, {2, 3}})), "(1, 0)-(1, 2)");
    EXPECT_EQ(range_text(span_range_or_fallback("ab", {{5, 3}, {6, 9}})), "(4, 2)-(5, 8)");
    EXPECT_EQ(range_text(span_range_or_fallback("", {{0, 0}, {1, 1}})), "(0, 0)-(0, 0)");
}

// By the expected dump, an unset severity is written as 1 (error), and code, source and tags are
// left out. Keys come out in alphabetical order, nlohmann's default. Hint is written as 4 and
// TAG_UNNECESSARY as 1.
TEST(DiagnosticJson, CarriesOnlyTheFieldsThatAreSet) {
    kelo::lsp::Diagnostic parse_error;
    parse_error.range = {{1, 2}, {1, 5}};
    parse_error.message = "boom";
    EXPECT_EQ(kelo::lsp::to_json(parse_error).dump(),
              R"({"message":"boom","range":{"end":{"character":5,"line":1},"start":{"character":2,"line":1}},"severity":1})");
    kelo::lsp::Diagnostic unused{.range = {},
                                 .severity = kelo::lsp::Severity::Hint,
                                 .code = "kelo-unused-variable",
                                 .source = "kelo",
                                 .tags = {kelo::lsp::TAG_UNNECESSARY},
                                 .message = "m"};
    const auto json = kelo::lsp::to_json(unused);
    EXPECT_EQ(json["severity"], 4);
    EXPECT_EQ(json["code"], "kelo-unused-variable");
    EXPECT_EQ(json["source"], "kelo");
    EXPECT_EQ(json["tags"], nlohmann::json::array({1}));
}

}  // namespace

namespace {

// Analyzes text under a fixed file URI and returns what collect_diagnostics reports for it.
std::vector<kelo::lsp::Diagnostic> diagnostics_of(std::string_view text) {
    return kelo::lsp::collect_diagnostics(*kelo::lsp::analyze_document("file:///t.kelo", std::string(text)));
}

TEST(CollectDiagnostics, UnusedVariableIsAnUnnecessaryHint) {
    const auto found = diagnostics_of("let a = 1\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(kelo::lsp::to_json(found[0]),
              nlohmann::json::parse(R"({"range":{"start":{"line":0,"character":4},"end":{"line":0,"character":5}},
                 "severity":4,"code":"kelo-unused-variable","source":"kelo","tags":[1],
                 "message":"`a` is declared but its value is never read"})"));
}

TEST(CollectDiagnostics, LintThenUnresolvedThenUnusedThenTypesWhateverTheirPositions) {
    const std::string text = "let n: number = \"s\"\nconsole.log(n, missing)\ntry { console.log(n) } catch (e) {}\n";
    const auto found = diagnostics_of(text);
    std::vector<std::string> codes;
    for (const auto& d : found) codes.push_back(d.code.value_or("-"));
    // The type finding is on the first line, the lint finding on the last.
    EXPECT_EQ(codes, (std::vector<std::string>{"kelo-empty-catch", "kelo-unresolved-name", "kelo-unused-variable",
                                               "kelo-type"}));
    EXPECT_EQ(found.front().range.start.line, 2u);
    EXPECT_EQ(found.back().range.start.line, 0u);
}

TEST(CollectDiagnostics, AParseErrorIsTheOnlyFinding) {
    const std::string text = "let unused = 1\nlet b = (\n";
    const auto found = diagnostics_of(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].code, std::nullopt);
    EXPECT_EQ(found[0].severity, kelo::lsp::Severity::Error);
}

}  // namespace

// The message mixes multi-byte UTF-8, quotes, a backslash, control characters and an invalid byte.
// publish_params_json must produce the same text as nlohmann's dump with error_handler_t::replace,
// which swaps invalid bytes for a replacement character instead of throwing.
TEST(PublishParams, WrittenTextEqualsTheJsonValueDump) {
    using kelo::lsp::Diagnostic;
    std::vector<Diagnostic> list;
    list.push_back(Diagnostic{.range = {{0, 1}, {2, 3}}, .severity = kelo::lsp::Severity::Hint, .code = "kelo-unused-variable",
                              .source = "kelo", .tags = {1}, .message = "`é😀` \"q\" \\ \t\n\x01 bad:\xff end"});
    list.push_back(Diagnostic{.range = {{7, 0}, {7, 80}}, .severity = kelo::lsp::Severity::Error, .code = std::nullopt,
                              .source = std::nullopt, .tags = {}, .message = "Unexpected token"});
    const std::string uri = "file:///a%20b/c.kelo";
    nlohmann::json list_json = nlohmann::json::array();
    for (const auto& d : list) list_json.push_back(kelo::lsp::to_json(d));
    const nlohmann::json expected{{"uri", uri}, {"diagnostics", list_json}};
    EXPECT_EQ(kelo::lsp::publish_params_json(uri, list),
              expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // An empty list still writes "diagnostics":[] and places it before "uri" in key order.
    EXPECT_EQ(kelo::lsp::publish_params_json(uri, {}), R"({"diagnostics":[],"uri":"file:///a%20b/c.kelo"})");
}
