#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "kelo_lexer/token.h"
#include "kelo_text/line_index.h"

// Conversions between front-end corners (lines and columns from 1, columns in
// Unicode scalar values) and LSP positions (lines and characters from 0,
// characters in UTF-16 code units). Every conversion goes through a byte offset
// into the UTF-8 text. Pure functions: they read only their arguments.
//
// The overloads taking a text::LineIndex answer in logarithmic time; those
// taking the text alone rescan it on every call, unless an IndexedText of that
// text is alive.
namespace kelo::resolve {

using LspPosition = text::LspPosition;
using LspRange = text::LspRange;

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

// The same conversions over a line index of the text, with the same results.
std::optional<std::pair<std::size_t, std::size_t>> span_bytes(const text::LineIndex& lines, const Span& span);
std::optional<LspRange> span_to_lsp_range_exclusive(const text::LineIndex& lines, const Span& span);
bool span_contains_lsp_position(const text::LineIndex& lines, const Span& span, std::uint32_t line,
                                std::uint32_t character);

// While alive, every conversion on this thread that is given this very text
// (the same buffer, unchanged) goes through a line index built once, instead
// of rescanning the text per call. Results are identical; only the cost changes,
// which matters to analyses that convert once per node of a large document.
class IndexedText {
public:
    explicit IndexedText(std::string_view text);
    ~IndexedText();
    IndexedText(const IndexedText&) = delete;
    IndexedText& operator=(const IndexedText&) = delete;

    std::string_view text() const { return lines_.text(); }
    const text::LineIndex& lines() const { return lines_; }

private:
    text::LineIndex lines_;
    const IndexedText* outer_;
};

}  // namespace kelo::resolve
