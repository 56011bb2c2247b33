#include "kelo_resolve/pos.h"

#include <algorithm>
#include <limits>

#include "kelo_text/utf8.h"

namespace kelo::resolve {

namespace {

thread_local const IndexedText* CURRENT_INDEX = nullptr;

// The line index for this text, if one is active for exactly this buffer.
const text::LineIndex* index_for(std::string_view text) {
    const IndexedText* index = CURRENT_INDEX;
    if (index != nullptr && index->text().data() == text.data() && index->text().size() == text.size()) {
        return &index->lines();
    }
    return nullptr;
}

// Where line `skipped` (from 0) starts when `skipped` newlines are skipped, or
// nothing when the text has fewer newlines.
std::optional<std::size_t> start_after_newlines(std::string_view text, std::size_t skipped) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < skipped; ++i) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) return std::nullopt;
        at = nl + 1;
    }
    return at;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    return a > max - b ? max : a + b;
}

// The byte offset of an LSP position, or nothing when the scan finds no such
// place in the text. Lines before the target are skipped with a newline search:
// only the target line's characters are decoded.
std::optional<std::size_t> lsp_position_to_byte_offset(std::string_view text, std::uint32_t line,
                                                       std::uint32_t character) {
    const auto start = start_after_newlines(text, line);
    if (!start) return std::nullopt;
    std::size_t at = *start;
    std::uint32_t count = 0;
    while (at < text.size()) {
        if (count == character) return at;
        const text::Decoded ch = text::decode_utf8(text, at);
        // A character past the end of the line, or inside a two-unit
        // character, lands on the line's newline.
        if (ch.code_point == '\n') return at;
        count = saturating_add(count, text::utf16_length(ch.code_point));
        at += ch.length;
    }
    if (count == character) return text.size();
    return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> scan_span_bytes(std::string_view text, const Span& span) {
    const auto start = lex_corner_to_byte_offset(text, span.start.line, span.start.col);
    if (!start) return std::nullopt;
    const auto end = lex_corner_to_byte_offset(text, span.end.line, span.end.col);
    if (!end || *end < *start) return std::pair{*start, *start};
    return std::pair{*start, *end};
}

}  // namespace

IndexedText::IndexedText(std::string_view text) : lines_(text), outer_(CURRENT_INDEX) { CURRENT_INDEX = this; }

IndexedText::~IndexedText() { CURRENT_INDEX = outer_; }

std::optional<std::size_t> lex_corner_to_byte_offset(std::string_view text, std::size_t line, std::size_t col) {
    if (const text::LineIndex* lines = index_for(text)) return lines->corner_to_offset(line, col);
    if (line == 0 || col == 0) return std::nullopt;
    const auto start = start_after_newlines(text, line - 1);
    if (!start) return std::nullopt;
    const std::size_t line_start = *start;
    // A final newline opens no line, and the empty text has none.
    if (line_start >= text.size()) return std::nullopt;
    std::size_t content_end = text.find('\n', line_start);
    if (content_end == std::string_view::npos) {
        content_end = text.size();
    } else if (content_end > line_start && text[content_end - 1] == '\r') {
        --content_end;
    }
    std::size_t at = line_start;
    for (std::size_t c = 1; c < col; ++c) {
        if (at >= content_end) return std::nullopt;
        at += text::decode_utf8(text, at).length;
    }
    // A multi-byte character cut by the carriage return rule cannot occur: '\r'
    // is never a continuation byte, so `at` stays on a boundary.
    return at;
}

bool span_contains_lsp_position(std::string_view text, const Span& span, std::uint32_t line,
                                std::uint32_t character) {
    if (const text::LineIndex* lines = index_for(text)) return span_contains_lsp_position(*lines, span, line, character);
    const auto position = lsp_position_to_byte_offset(text, line, character);
    if (!position) return false;
    const auto bytes = scan_span_bytes(text, span);
    if (!bytes) return false;
    return bytes->first <= *position && *position < bytes->second;
}

LspPosition byte_offset_to_lsp_position(std::string_view text, std::size_t offset) {
    if (const text::LineIndex* lines = index_for(text)) return lines->offset_to_lsp(offset);
    if (offset > text.size()) offset = text.size();
    const std::string_view before = text.substr(0, offset);
    const auto newlines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last = before.rfind('\n');
    std::size_t at = last == std::string_view::npos ? 0 : last + 1;
    std::uint32_t character = 0;
    while (at < offset) {
        const text::Decoded ch = text::decode_utf8(text, at);
        character = saturating_add(character, text::utf16_length(ch.code_point));
        at += ch.length;
    }
    const auto line = static_cast<std::uint32_t>(std::min<std::size_t>(newlines, std::numeric_limits<std::uint32_t>::max()));
    return {line, character};
}

std::optional<LspRange> span_to_lsp_range_exclusive(std::string_view text, const Span& span) {
    if (const text::LineIndex* lines = index_for(text)) return span_to_lsp_range_exclusive(*lines, span);
    const auto bytes = scan_span_bytes(text, span);
    if (!bytes) return std::nullopt;
    return LspRange{byte_offset_to_lsp_position(text, bytes->first), byte_offset_to_lsp_position(text, bytes->second)};
}

std::optional<std::pair<std::size_t, std::size_t>> span_bytes(const text::LineIndex& lines, const Span& span) {
    return lines.corners_to_bytes(span.start.line, span.start.col, span.end.line, span.end.col);
}

std::optional<LspRange> span_to_lsp_range_exclusive(const text::LineIndex& lines, const Span& span) {
    return lines.corners_to_lsp_range(span.start.line, span.start.col, span.end.line, span.end.col);
}

bool span_contains_lsp_position(const text::LineIndex& lines, const Span& span, std::uint32_t line,
                                std::uint32_t character) {
    const auto position = lines.lsp_to_offset(line, character);
    if (!position) return false;
    const auto bytes = span_bytes(lines, span);
    if (!bytes) return false;
    return bytes->first <= *position && *position < bytes->second;
}

}  // namespace kelo::resolve
