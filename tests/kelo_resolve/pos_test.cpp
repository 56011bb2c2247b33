#include "kelo_resolve/pos.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>
#include <string>

namespace {

using kelo::Corner;
using kelo::Span;
using kelo::resolve::byte_offset_to_lsp_position;
using kelo::resolve::IndexedText;
using kelo::resolve::lex_corner_to_byte_offset;
using kelo::resolve::LspPosition;
using kelo::resolve::LspRange;
using kelo::resolve::span_contains_lsp_position;
using kelo::resolve::span_to_lsp_range_exclusive;

const std::string E_ACUTE = "\xC3\xA9";          // U+00E9, two bytes
const std::string GRIN = "\xF0\x9F\x98\x80";     // U+1F600, four bytes, two UTF-16 units

Span span(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) { return {{l1, c1}, {l2, c2}}; }

TEST(CornerToOffset, FollowsTheLineModel) {
    struct Case {
        std::string text;
        std::size_t line, col;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"", 1, 1, std::nullopt},
        {"ab", 1, 1, 0},
        {"ab", 1, 3, 2},
        {"ab", 1, 4, std::nullopt},
        {"ab", 2, 1, std::nullopt},
        {"ab", 0, 1, std::nullopt},
        {"ab", 1, 0, std::nullopt},
        {"ab\n", 1, 3, 2},
        {"ab\n", 2, 1, std::nullopt},  // a final newline opens no line
        {"a\r\nb", 1, 2, 1},           // the carriage return stands just past the content
        {"a\r\nb", 1, 3, std::nullopt},
        {"a\r\nb", 2, 1, 3},
        {"a\rb", 1, 3, 2},             // a lone carriage return is content
        {"a\n\nb", 2, 1, 2},           // an empty line has only column 1
        {"a\n\nb", 2, 2, std::nullopt},
        {E_ACUTE + "x", 1, 2, 2},
        {GRIN + "x", 1, 2, 4},
        {GRIN + "x", 1, 3, 5},
        {"\xFFx", 1, 2, 1},            // an invalid byte is one column
    };
    for (const bool indexed : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " (" + std::to_string(c.line) + ", " + std::to_string(c.col) + ")" +
                     (indexed ? " indexed" : ""));
        std::optional<IndexedText> index;
        if (indexed) index.emplace(c.text);
        EXPECT_EQ(lex_corner_to_byte_offset(c.text, c.line, c.col), c.expected);
    }
}

TEST(SpanContainsPosition, ClampsInnerLinesButNotTheLast) {
    struct Case {
        std::string text;
        Span span;
        std::uint32_t line, character;
        bool expected;
    };
    const Case cases[] = {
        {"", span(1, 1, 1, 1), 0, 0, false},
        {"abc\ndef", span(1, 1, 1, 4), 0, 0, true},
        {"abc\ndef", span(1, 1, 1, 4), 0, 2, true},
        {"abc\ndef", span(1, 1, 1, 4), 0, 3, false},   // the end corner is outside
        {"abc\ndef", span(1, 1, 1, 4), 0, 9, false},   // lands on the newline at offset 3
        {"abc\ndef", span(1, 1, 2, 1), 0, 9, true},    // ... which this span covers
        {"abc\ndef", span(2, 1, 2, 4), 1, 2, true},
        {"abc\ndef", span(2, 1, 2, 4), 1, 9, false},   // no clamping on the last line
        {"abc\ndef", span(1, 1, 2, 4), 5, 0, false},   // line past the end
        {"abc", span(1, 1, 1, 5), 0, 0, false},        // bad end corner: the span is empty
        {"abc", span(1, 3, 1, 1), 0, 1, false},        // backwards span: empty
        {"abc", span(1, 3, 1, 1), 0, 2, false},
        {"abc", span(1, 1, 1, 1), 0, 0, false},        // empty span
        {E_ACUTE + "b", span(1, 2, 1, 3), 0, 1, true}, // U+00E9 is one UTF-16 unit
        {GRIN + "x", span(1, 1, 1, 3), 0, 1, false},   // between the two units, no newline after
        {GRIN + "x\ny", span(1, 1, 2, 1), 0, 1, true}, // ... with a newline it lands there
        {GRIN + "x", span(1, 2, 1, 3), 0, 2, true},
        {"ab", span(1, 1, 1, 3), 0, 2, false},         // the text end is never inside a span
    };
    for (const bool indexed : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " " + kelo::debug(c.span) + " (" + std::to_string(c.line) +
                     ", " + std::to_string(c.character) + ")" + (indexed ? " indexed" : ""));
        std::optional<IndexedText> index;
        if (indexed) index.emplace(c.text);
        EXPECT_EQ(span_contains_lsp_position(c.text, c.span, c.line, c.character), c.expected);
    }
}

TEST(SpanToRange, ConvertsToUtf16AndCollapsesBadEnds) {
    struct Case {
        std::string text;
        Span span;
        std::optional<LspRange> expected;
    };
    const Case cases[] = {
        {"", span(1, 1, 1, 1), std::nullopt},
        {"abc\ndef", span(1, 1, 1, 4), LspRange{{0, 0}, {0, 3}}},
        {"abc\ndef", span(2, 2, 2, 4), LspRange{{1, 1}, {1, 3}}},
        {"abc\ndef\n", span(1, 1, 2, 4), LspRange{{0, 0}, {1, 3}}},
        {"abc", span(1, 1, 1, 5), LspRange{{0, 0}, {0, 0}}},
        {"abc", span(1, 3, 1, 1), LspRange{{0, 2}, {0, 2}}},
        {"abc", span(2, 1, 2, 2), std::nullopt},
        {GRIN + "x", span(1, 2, 1, 3), LspRange{{0, 2}, {0, 3}}},
        {E_ACUTE + GRIN + "y", span(1, 3, 1, 4), LspRange{{0, 3}, {0, 4}}},
        {"a\r\nb", span(1, 1, 1, 2), LspRange{{0, 0}, {0, 1}}},
        {"a\rb", span(1, 3, 1, 4), LspRange{{0, 2}, {0, 3}}},  // a lone carriage return counts one
    };
    for (const bool indexed : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " " + kelo::debug(c.span) + (indexed ? " indexed" : ""));
        std::optional<IndexedText> index;
        if (indexed) index.emplace(c.text);
        const auto got = span_to_lsp_range_exclusive(c.text, c.span);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->start, c.expected->start);
            EXPECT_EQ(got->end, c.expected->end);
        }
    }
}

TEST(OffsetToPosition, CountsAFinalNewlineOnTheLspSide) {
    const std::string text = "ab\n";
    EXPECT_EQ(byte_offset_to_lsp_position(text, 3), (LspPosition{1, 0}));
    EXPECT_EQ(byte_offset_to_lsp_position("ab", 99), (LspPosition{0, 2}));
    const IndexedText index(text);
    EXPECT_EQ(byte_offset_to_lsp_position(text, 3), (LspPosition{1, 0}));
    EXPECT_EQ(byte_offset_to_lsp_position(text, 2), (LspPosition{0, 2}));
}

TEST(IndexedText, AppliesOnlyToItsOwnBuffer) {
    const std::string indexed = "a\nb";
    const std::string other = "a\nb";
    const IndexedText index(indexed);
    {
        // A nested index for another text does not hide the outer one once gone.
        const IndexedText inner(other);
        EXPECT_EQ(lex_corner_to_byte_offset(other, 2, 1), 2u);
    }
    EXPECT_EQ(lex_corner_to_byte_offset(indexed, 2, 1), 2u);
    EXPECT_EQ(lex_corner_to_byte_offset(std::string_view(indexed).substr(0, 2), 2, 1), std::nullopt);
}

}  // namespace
