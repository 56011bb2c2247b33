#include "kelo_text/utf8.h"

#include <cstring>

namespace kelo::text {

std::size_t skip_ascii(std::string_view text, std::size_t at) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    // Eight bytes at a time: documents are mostly ASCII, and this runs over
    // whole documents whenever one is opened or changed.
    while (at + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & HIGH_BITS) != 0) break;
        at += 8;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

std::size_t count_scalars(std::string_view text) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t ascii_end = skip_ascii(text, at);
        count += ascii_end - at;
        at = ascii_end;
        if (at == text.size()) break;
        at += decode_utf8(text, at).length;
        ++count;
    }
    return count;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t at = 0;
    while ((at = skip_ascii(text, at)) < text.size()) {
        const Sequence s = decode_utf8_sequence(text, at);
        if (!s.well_formed) return false;
        at += s.length;
    }
    return true;
}

}  // namespace kelo::text
