/*
 * Checks LineIndex against Reference, a brute-force model, across texts with CRLF and lone CR
 * breaks, multibyte and invalid UTF-8, truncated sequences and lines sized around the index's
 * checkpoint interval. Three conversions are compared position by position: a 1-based (line,
 * column-in-characters) corner to a byte offset, a byte offset to an LSP position counted in
 * UTF-16 units, and an LSP position back to a byte offset. Further tests check the range
 * conversions, which collapse bad ends onto the start, and line_byte_length.
 */
#include "kelo_text/line_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelo_text/utf8.h"

namespace {

using kelo::text::LineIndex;
using kelo::text::LspPosition;
using kelo::text::LspRange;

// The line model spelled out the slow way: every character and line boundary
// listed up front, each question answered by a lookup in those lists.
class Reference {
public:
    explicit Reference(std::string_view text) : text_(text) {
        Line line{0, {}, {}};
        std::size_t units = 0;
        for (std::size_t at = 0;;) {
            line.boundaries.push_back(at);
            line.units.push_back(units);
            if (at == text.size() || text[at] == '\n') {
                lines_.push_back(std::move(line));
                if (at == text.size()) break;
                line = Line{at + 1, {}, {}};
                units = 0;
                ++at;
                continue;
            }
            // decode_utf8 steps over a malformed byte one byte at a time, so each invalid byte
            // counts as a one-unit character here.
            const auto ch = kelo::text::decode_utf8(text, at);
            // Code points from 0x10000 up take a surrogate pair in UTF-16, so they count two
            // units.
            units += ch.code_point >= 0x10000 ? 2 : 1;
            at += ch.length;
        }
        // An offset inside a character counts that character: it takes the
        // units of the next boundary.
        for (std::size_t l = 0; l < lines_.size(); ++l) {
            const Line& each = lines_[l];
            for (std::size_t b = 0; b < each.boundaries.size(); ++b) {
                // Fills every offset up to each boundary with that boundary's position. For GRIN
                // followed by 'x', offset 0 maps to (0,0), and offsets 1 through 4 all map to
                // (0,2). The last line's final boundary is text.size(), so the table has
                // text.size() + 1 entries.
                while (by_offset_.size() <= each.boundaries[b]) {
                    by_offset_.push_back({static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(each.units[b])});
                }
            }
        }
    }

    // Counts the empty line after a final newline, which line_count in the first test excludes.
    std::size_t lsp_lines() const { return lines_.size(); }
    std::size_t boundaries_on(std::size_t line) const { return lines_[line].boundaries.size(); }

    std::optional<std::size_t> corner(std::size_t line, std::size_t col) const {
        if (line == 0 || col == 0 || line > lines_.size()) return std::nullopt;
        const Line& l = lines_[line - 1];
        if (l.start >= text_.size()) return std::nullopt;
        std::size_t boundaries = l.boundaries.size();
        const bool has_newline = l.boundaries.back() < text_.size();
        if (has_newline && boundaries >= 2 && text_[l.boundaries[boundaries - 2]] == '\r') --boundaries;
        if (col > boundaries) return std::nullopt;
        return l.boundaries[col - 1];
    }

    // Offsets past the end clamp to the end of the text.
    LspPosition position(std::size_t offset) const { return by_offset_[std::min(offset, text_.size())]; }

    // Takes a 0-based line and a UTF-16 character and returns the boundary whose unit count
    // matches. A character that falls inside a surrogate pair or past the line end clamps to the
    // line end when the line has a newline; on the last line it gives nullopt. For "😀x\n", units
    // are {0,2,3} at bytes {0,4,5}, so character 1 gives 5.
    std::optional<std::size_t> offset(std::uint32_t line, std::uint32_t character) const {
        if (line >= lines_.size()) return std::nullopt;
        const Line& l = lines_[line];
        for (std::size_t i = 0; i < l.boundaries.size(); ++i) {
            if (l.units[i] == character) return l.boundaries[i];
        }
        if (l.boundaries.back() < text_.size()) return l.boundaries.back();
        return std::nullopt;
    }

private:
    // boundaries and units are parallel, one entry per character start plus one for the line end.
    // start is the line's first byte.
    struct Line {
        std::size_t start;
        std::vector<std::size_t> boundaries;  // every character start, then the line end
        std::vector<std::size_t> units;       // UTF-16 units before each boundary
    };
    std::string_view text_;
    std::vector<Line> lines_;
    // One entry per byte offset from 0 through text.size().
    std::vector<LspPosition> by_offset_;
};

const std::string E_ACUTE = "\xC3\xA9";       // U+00E9: two bytes, one unit
const std::string GRIN = "\xF0\x9F\x98\x80";  // U+1F600: four bytes, two units

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// One line whose checkpoint intervals hold every mix: long ASCII stretches,
// two-unit characters astride interval edges, invalid bytes, a lone '\r'.
std::string long_mixed_line() {
    std::string out;
    for (std::size_t i = 0; i < 40; ++i) {
        out += repeat("x;", i * 5 % 97);
        out += i % 3 == 0 ? GRIN : E_ACUTE;
        if (i % 7 == 0) out += "\xFF\xE2\x82";
        if (i % 11 == 0) out += "\r\t";
    }
    return out;
}

std::vector<std::string> texts() {
    const std::string interval(LineIndex::CHECKPOINT_INTERVAL - 1, 'a');
    return {
        "",
        "\n",
        "abc",
        "abc\n",
        "ab\ncd\n\nef",
        "a\r\nb\r\n",
        "\r\n\r\n",
        "a\rb\r",
        "\tx\t\n\ty",
        E_ACUTE + "x\n" + E_ACUTE,
        GRIN + "x\n" + GRIN + "\r\n" + GRIN,
        "\xFF\x80x\n\xE2\x82\n\xC0\x80",
        "ok\xF0\x9F\x98",
        // Lines of exactly one and two intervals end on a checkpoint.
        interval + E_ACUTE + "\n" + interval + GRIN + interval + E_ACUTE + "\n" + interval + GRIN + "y",
        long_mixed_line(),
        "head\n" + long_mixed_line() + "\r\n" + long_mixed_line() + "\n",
    };
}

TEST(LineIndex, AgreesWithTheReferenceOnEveryPosition) {
    for (const std::string& text : texts()) {
        SCOPED_TRACE(testing::PrintToString(text.size() > 80 ? text.substr(0, 80) + "..." : text));
        const Reference ref(text);
        const LineIndex index(text);
        // The index must keep a view of the caller's buffer rather than its own copy.
        ASSERT_EQ(index.text().data(), text.data());

        std::size_t corner_lines = 0;
        for (std::size_t line = 0; line <= ref.lsp_lines() + 1; ++line) {
            // Lines outside the model still get columns 0 through 3 probed, all of which must give
            // nullopt.
            const std::size_t cols = line >= 1 && line <= ref.lsp_lines() ? ref.boundaries_on(line - 1) : 1;
            for (std::size_t col = 0; col <= cols + 2; ++col) {
                ASSERT_EQ(index.corner_to_offset(line, col), ref.corner(line, col)) << line << ":" << col;
            }
            if (ref.corner(line, 1)) ++corner_lines;
        }
        // line_count excludes a trailing empty line, so "abc\n" has two LSP lines but a line_count
        // of 1.
        EXPECT_EQ(index.line_count(), corner_lines);

        // Probes two offsets past the end to check clamping.
        for (std::size_t offset = 0; offset <= text.size() + 2; ++offset) {
            ASSERT_EQ(index.offset_to_lsp(offset), ref.position(offset)) << offset;
        }

        for (std::uint32_t line = 0; line <= ref.lsp_lines() + 1; ++line) {
            // Twice the boundary count is more than any UTF-16 column on the line, since no
            // character takes more than two units. The extra two probe past even that.
            const std::size_t most = line < ref.lsp_lines() ? ref.boundaries_on(line) * 2 : 1;
            for (std::uint32_t character = 0; character <= most + 2; ++character) {
                ASSERT_EQ(index.lsp_to_offset(line, character), ref.offset(line, character)) << line << ":" << character;
            }
        }
    }
}

TEST(LineIndex, RangesCollapseBadEndsAndMatchSingleConversions) {
    for (const std::string& text : texts()) {
        SCOPED_TRACE(testing::PrintToString(text.size() > 80 ? text.substr(0, 80) + "..." : text));
        const Reference ref(text);
        const LineIndex index(text);
        for (std::size_t line = 0; line <= ref.lsp_lines() + 1; ++line) {
            const std::size_t cols = line >= 1 && line <= ref.lsp_lines() ? ref.boundaries_on(line - 1) : 1;
            for (std::size_t col = 0; col <= cols + 1; ++col) {
                // Ends before, at and after the start, past the line, and on later lines.
                const std::pair<std::size_t, std::size_t> ends[] = {
                    {line, col - std::min<std::size_t>(col, 3)}, {line, col}, {line, col + 1}, {line, col + 70},
                    {line + 1, 1}, {line + 1, 5}, {line + 2, 2}, {line == 0 ? 0 : line - 1, 1}};
                for (const auto& [end_line, end_col] : ends) {
                    const auto start = ref.corner(line, col);
                    const auto bytes = index.corners_to_bytes(line, col, end_line, end_col);
                    const auto range = index.corners_to_lsp_range(line, col, end_line, end_col);
                    // A missing start makes both range forms nullopt, whatever the end is.
                    if (!start) {
                        EXPECT_EQ(bytes, std::nullopt);
                        EXPECT_EQ(range, std::nullopt);
                        continue;
                    }
                    auto end = ref.corner(end_line, end_col);
                    // A missing end, or one before the start, collapses the range to the empty
                    // range at the start.
                    if (!end || *end < *start) end = start;
                    const std::pair<std::size_t, std::size_t> expected{*start, *end};
                    ASSERT_EQ(bytes, expected) << line << ":" << col << "-" << end_line << ":" << end_col;
                    ASSERT_EQ(range, (LspRange{ref.position(*start), ref.position(*end)}))
                        << line << ":" << col << "-" << end_line << ":" << end_col;
                }
            }
        }
    }
}

TEST(LineIndex, LineByteLengthLeavesOutTheLineBreak) {
    const std::string text = "ab\r\n" + E_ACUTE + "\n\n\r\rx\r";
    const LineIndex index(text);
    // The last line has no newline, so its final '\r' is content.
    const std::size_t expected[] = {2, 2, 0, 4};
    ASSERT_EQ(index.lsp_line_count(), 4u);
    for (std::uint32_t line = 0; line < 4; ++line) EXPECT_EQ(index.line_byte_length(line), expected[line]) << line;
    // A line past the last gives 0 rather than failing.
    EXPECT_EQ(index.line_byte_length(4), 0u);
    // "" has one LSP line, of length 0.
    EXPECT_EQ(LineIndex("").line_byte_length(0), 0u);
}

}  // namespace
