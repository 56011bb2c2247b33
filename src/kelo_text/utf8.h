#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 as every layer reads it. Ill-formed bytes have two readings here:
// positions step over each bad byte as one character one byte long, while the
// lexer swallows the longest prefix that could have begun a valid sequence.
// They agree on all else, but a truncated sequence ("\xE2\x82") is two
// characters to the first and one to the second, so the two count different
// columns past it on its line.
namespace kelo::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Decoded {
    char32_t code_point;
    std::uint32_t length;
};

struct Sequence {
    char32_t code_point;
    std::uint32_t length;
    // False when the bytes were ill-formed and `code_point` is the replacement.
    bool well_formed;
};

// One sequence at byte `at` (< text.size()). An ill-formed one reads as
// U+FFFD covering its maximal subpart: the longest prefix that could still
// have become a valid sequence, at least one byte. Decoding resumes at the
// first byte that could not belong to it. This is the lexer's reading.
inline Sequence decode_utf8_sequence(std::string_view text, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t avail = text.size() - at;
    const unsigned b0 = p[0];
    if (b0 < 0x80) return {b0, 1, true};
    std::uint32_t need;
    char32_t cp;
    // The second byte's range excludes overlong forms, surrogates and values
    // past U+10FFFF, so a sequence that passes needs no check of its value.
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {REPLACEMENT_CHARACTER, 1, false};
    }
    for (std::uint32_t i = 1; i <= need; ++i) {
        if (i >= avail) return {REPLACEMENT_CHARACTER, i, false};
        const unsigned b = p[i];
        if (b < lo || b > hi) return {REPLACEMENT_CHARACTER, i, false};
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

// One character at byte `at` (< text.size()). An invalid or truncated
// sequence, an overlong form, a surrogate or a value past U+10FFFF reads as
// U+FFFD one byte long: positions count every byte of ill-formed input.
inline Decoded decode_utf8(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    const Sequence s = decode_utf8_sequence(text, at);
    if (!s.well_formed) return {REPLACEMENT_CHARACTER, 1};
    return {s.code_point, s.length};
}

inline std::uint32_t utf16_length(char32_t code_point) { return code_point >= 0x10000 ? 2 : 1; }

// The first byte at or after `at` that is not ASCII, or text.size().
std::size_t skip_ascii(std::string_view text, std::size_t at);

// Characters as decode_utf8 reads them.
std::size_t count_scalars(std::string_view text);

// Well-formed UTF-8 as RFC 3629 defines it (no overlongs, no surrogates,
// nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Appends the encoding of a code point. No validation: callers pass scalar
// values or U+FFFD. Inline, as the lexer calls it for every escape.
inline void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace kelo::text
