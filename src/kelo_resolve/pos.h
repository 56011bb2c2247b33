#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kelo_lexer/token.h"

// Conversions between front-end corners (lines and columns from 1, columns in
// Unicode scalar values) and LSP positions (lines and characters from 0,
// characters in UTF-16 code units). Every conversion goes through a byte offset
// into the UTF-8 text. Pure functions: they read only their arguments.
namespace kelo::resolve {

struct LspPosition {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    friend bool operator==(const LspPosition&, const LspPosition&) = default;
};

struct LspRange {
    LspPosition start;
    LspPosition end;
    friend bool operator==(const LspRange&, const LspRange&) = default;
};

// The byte offset of a corner, or nothing when the corner is not in the text.
// Lines end before "\r\n" or "\n"; a final newline opens no further line, and
// the column just past a line's content is still valid.
std::optional<std::size_t> lex_corner_to_byte_offset(std::string_view text, std::size_t line, std::size_t col);

// Whether the LSP position lies in the half-open span. A character past the end
// of an inner line lands on its newline; on the last line it finds nothing.
bool span_contains_lsp_position(std::string_view text, const Span& span, std::uint32_t line,
                                std::uint32_t character);

// The span as an LSP range, or nothing when its start corner is not in the text.
// A bad or backwards end corner collapses the range to its start.
std::optional<LspRange> span_to_lsp_range_exclusive(std::string_view text, const Span& span);

// The LSP position of a byte offset (at most the text length).
LspPosition byte_offset_to_lsp_position(std::string_view text, std::size_t offset);

// While alive, every conversion on this thread that is given this very text
// (the same buffer, unchanged) finds lines through an index built once, instead
// of rescanning the text per call. Results are identical; only the cost changes,
// which matters to analyses that convert once per node of a large document.
class IndexedText {
public:
    explicit IndexedText(std::string_view text);
    ~IndexedText();
    IndexedText(const IndexedText&) = delete;
    IndexedText& operator=(const IndexedText&) = delete;

    std::string_view text() const { return text_; }
    // Offsets of the newline characters, in order.
    const std::vector<std::size_t>& newlines() const { return newlines_; }

private:
    std::string_view text_;
    std::vector<std::size_t> newlines_;
    const IndexedText* outer_;
};

}  // namespace kelo::resolve
