#include "kelo_resolve/pos.h"

#include <algorithm>
#include <limits>

namespace kelo::resolve {

namespace {

struct Decoded {
    std::uint32_t code_point;
    std::size_t length;
};

// One character of UTF-8. An invalid byte reads as U+FFFD one byte long, the
// same reading the lexer gives it, so columns agree with the front end.
Decoded decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    if (at + length > text.size()) return {0xFFFD, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, length};
}

thread_local const IndexedText* CURRENT_INDEX = nullptr;

// The index for this text, if one is active for exactly this buffer.
const IndexedText* index_for(std::string_view text) {
    const IndexedText* index = CURRENT_INDEX;
    if (index != nullptr && index->text().data() == text.data() && index->text().size() == text.size()) return index;
    return nullptr;
}

// Where line `skipped` (from 0) starts when `skipped` newlines are skipped, or
// nothing when the text has fewer newlines.
std::optional<std::size_t> start_after_newlines(std::string_view text, std::size_t skipped) {
    if (const IndexedText* index = index_for(text)) {
        if (skipped == 0) return 0;
        if (skipped > index->newlines().size()) return std::nullopt;
        return index->newlines()[skipped - 1] + 1;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < skipped; ++i) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) return std::nullopt;
        at = nl + 1;
    }
    return at;
}

std::uint32_t utf16_length(std::uint32_t code_point) { return code_point >= 0x10000 ? 2 : 1; }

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
        const Decoded ch = decode(text, at);
        // A character past the end of the line, or inside a two-unit
        // character, lands on the line's newline.
        if (ch.code_point == '\n') return at;
        count = saturating_add(count, utf16_length(ch.code_point));
        at += ch.length;
    }
    if (count == character) return text.size();
    return std::nullopt;
}

// The half-open byte range of a span, or nothing when its start is not in the text.
struct ByteRange {
    std::size_t start;
    std::size_t end;
};

std::optional<ByteRange> span_bytes(std::string_view text, const Span& span) {
    const auto start = lex_corner_to_byte_offset(text, span.start.line, span.start.col);
    if (!start) return std::nullopt;
    const auto end = lex_corner_to_byte_offset(text, span.end.line, span.end.col);
    if (!end || *end < *start) return ByteRange{*start, *start};
    return ByteRange{*start, *end};
}

}  // namespace

IndexedText::IndexedText(std::string_view text) : text_(text), outer_(CURRENT_INDEX) {
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        newlines_.push_back(at);
    }
    CURRENT_INDEX = this;
}

IndexedText::~IndexedText() { CURRENT_INDEX = outer_; }

std::optional<std::size_t> lex_corner_to_byte_offset(std::string_view text, std::size_t line, std::size_t col) {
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
        at += decode(text, at).length;
    }
    // A multi-byte character cut by the carriage return rule cannot occur: '\r'
    // is never a continuation byte, so `at` stays on a boundary.
    return at;
}

bool span_contains_lsp_position(std::string_view text, const Span& span, std::uint32_t line,
                                std::uint32_t character) {
    const auto position = lsp_position_to_byte_offset(text, line, character);
    if (!position) return false;
    const auto bytes = span_bytes(text, span);
    if (!bytes) return false;
    return bytes->start <= *position && *position < bytes->end;
}

LspPosition byte_offset_to_lsp_position(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t newlines = 0;
    std::size_t at = 0;
    if (const IndexedText* index = index_for(text)) {
        const auto& all = index->newlines();
        newlines = static_cast<std::size_t>(std::lower_bound(all.begin(), all.end(), offset) - all.begin());
        at = newlines == 0 ? 0 : all[newlines - 1] + 1;
    } else {
        const std::string_view before = text.substr(0, offset);
        newlines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t last = before.rfind('\n');
        at = last == std::string_view::npos ? 0 : last + 1;
    }
    std::uint32_t character = 0;
    while (at < offset) {
        const Decoded ch = decode(text, at);
        character = saturating_add(character, utf16_length(ch.code_point));
        at += ch.length;
    }
    const auto line = static_cast<std::uint32_t>(std::min<std::size_t>(newlines, std::numeric_limits<std::uint32_t>::max()));
    return {line, character};
}

std::optional<LspRange> span_to_lsp_range_exclusive(std::string_view text, const Span& span) {
    const auto bytes = span_bytes(text, span);
    if (!bytes) return std::nullopt;
    return LspRange{byte_offset_to_lsp_position(text, bytes->start), byte_offset_to_lsp_position(text, bytes->end)};
}

}  // namespace kelo::resolve
