/*
 * Converts positions in one text between byte offsets, 1-based corner lines and columns counted in
 * scalars, and 0-based LSP lines and characters counted in UTF-16 units. The constructor scans the
 * text once. It records each line's start and, only for lines holding a non-ASCII byte,
 * checkpoints of byte, scalar and unit counts. All checkpoints live in one flat vector that
 * first_checkpoint_ slices per line. Each lookup binary-searches the line starts or a line's
 * checkpoints, then adds directly or decodes forward from the nearest checkpoint. corner_place
 * serves both corner conversions, and units_before serves offset_to_lsp.
 */
#include "kelo_text/line_index.h"

#include <algorithm>
#include <limits>

#include "kelo_text/utf8.h"

namespace kelo::text {

namespace {

// Clamps instead of wrapping, so a count of 2^32 + 5 becomes 4294967295 rather than 5.
std::uint32_t saturate(std::size_t value) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

LineIndex::LineIndex(std::string_view text) : text_(text) {
    std::size_t start = 0;
    for (;;) {
        line_starts_.push_back(start);
        // Stores the checkpoint count before this line's checkpoints are added, so line i's slice
        // starts here; the push after the loop closes the last line's slice.
        first_checkpoint_.push_back(static_cast<std::uint32_t>(checkpoints_.size()));
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        // skip_ascii runs over the text cut at end, so it returns end exactly when the line holds
        // only bytes below 0x80, such as "ab\r"; those lines get no checkpoints and are handled by
        // arithmetic.
        if (skip_ascii(text.substr(0, end), start) < end) add_checkpoints(start, end);
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    first_checkpoint_.push_back(static_cast<std::uint32_t>(checkpoints_.size()));
}

void LineIndex::add_checkpoints(std::size_t start, std::size_t end) {
    Checkpoint at{start, 0, 0};
    checkpoints_.push_back(at);
    // An interval checkpoint is pushed at the top of the loop only when another character follows,
    // so a 64-character line gets checkpoints at 0, 32 and 64, with no duplicate at 64.
    std::size_t until_next = CHECKPOINT_INTERVAL;
    while (at.byte < end) {
        if (until_next == 0) {
            checkpoints_.push_back(at);
            until_next = CHECKPOINT_INTERVAL;
        }
        // A sequence never runs past `end`: '\n' is no continuation byte.
        const Decoded ch = decode_utf8(text_, at.byte);
        at.byte += ch.length;
        ++at.scalars;
        at.units += utf16_length(ch.code_point);
        --until_next;
    }
    // This line-end checkpoint counts a '\r' before the newline as a character; corner_place
    // subtracts it.
    checkpoints_.push_back(at);
}

std::span<const LineIndex::Checkpoint> LineIndex::checkpoints_of(std::size_t line) const {
    const std::uint32_t first = first_checkpoint_[line];
    // Requires line < line_starts_.size(); for the last line the next slice start comes from the
    // constructor's final push.
    return std::span<const Checkpoint>(checkpoints_).subspan(first, first_checkpoint_[line + 1] - first);
}

std::size_t LineIndex::line_end(std::size_t line) const {
    return line + 1 < line_starts_.size() ? line_starts_[line + 1] - 1 : text_.size();
}

bool LineIndex::ends_with_carriage_return(std::size_t line) const {
    // Only a carriage return before a newline ends a line; elsewhere it is content.
    if (line + 1 >= line_starts_.size()) return false;
    const std::size_t end = line_end(line);
    return end > line_starts_[line] && text_[end - 1] == '\r';
}

// Example: "a\n" has starts {0, 2}, and the last start equals the size, so the count is 1; ""
// gives 0.
std::size_t LineIndex::line_count() const {
    // The empty text, and a text ending in a newline, end with an LSP line that
    // holds nothing and is no corner line.
    return line_starts_.back() < text_.size() ? line_starts_.size() : line_starts_.size() - 1;
}

std::size_t LineIndex::line_byte_length(std::uint32_t line) const {
    if (line >= line_starts_.size()) return 0;
    return line_end(line) - line_starts_[line] - (ends_with_carriage_return(line) ? 1 : 0);
}

std::optional<LineIndex::Place> LineIndex::corner_place(std::size_t line, std::size_t col) const {
    // Checking against line_count rejects the empty line after a final newline.
    if (line == 0 || col == 0 || line > line_count()) return std::nullopt;
    const std::size_t index = line - 1;
    const std::size_t start = line_starts_[index];
    const std::size_t skipped = col - 1;
    const std::size_t carriage_return = ends_with_carriage_return(index) ? 1 : 0;
    const auto checkpoints = checkpoints_of(index);
    if (checkpoints.empty()) {
        // On a one-byte line, bytes equal scalars; the bound admits the column just past the
        // content, before any '\r'.
        if (skipped > line_end(index) - carriage_return - start) return std::nullopt;
        return Place{start + skipped, skipped};
    }
    if (skipped > checkpoints.back().scalars - carriage_return) return std::nullopt;
    // Checkpoint k sits after k intervals; the line-end one takes the place of
    // the next interval's when the line's length is a whole number of them.
    const std::size_t k = skipped / CHECKPOINT_INTERVAL;
    // Example: skipped 40 gives k 1, starting at scalar 32 with 8 left; skipped 64 on a
    // 64-character line gives k 2, the end checkpoint, with 0 left.
    const Checkpoint& from = checkpoints[k];
    std::size_t remaining = skipped - from.scalars;
    // Equal byte and scalar spans mean the interval holds only one-byte characters, each adding
    // one byte and one unit; remaining != 0 guarantees that checkpoint k + 1 exists.
    if (remaining != 0 && checkpoints[k + 1].byte - from.byte == checkpoints[k + 1].scalars - from.scalars) {
        return Place{from.byte + remaining, from.units + remaining};
    }
    Place place{from.byte, from.units};
    for (; remaining != 0; --remaining) {
        const Decoded ch = decode_utf8(text_, place.byte);
        place.byte += ch.length;
        place.units += utf16_length(ch.code_point);
    }
    return place;
}

std::size_t LineIndex::units_before(std::size_t line, std::size_t offset) const {
    const auto checkpoints = checkpoints_of(line);
    if (checkpoints.empty()) return offset - line_starts_[line];
    // The first checkpoint sits at the line start and offset is not before it, so after - 1 is in
    // range.
    const auto after = std::ranges::upper_bound(checkpoints, offset, {}, &Checkpoint::byte);
    const Checkpoint& from = *(after - 1);
    if (from.byte == offset) return from.units;
    // `offset` is short of the line end, which holds the last checkpoint, so `after` is a checkpoint.
    if (after->byte - from.byte == after->scalars - from.scalars) return from.units + (offset - from.byte);
    std::size_t at = from.byte;
    std::size_t units = from.units;
    // An offset inside a character counts that character.
    while (at < offset) {
        const Decoded ch = decode_utf8(text_, at);
        at += ch.length;
        units += utf16_length(ch.code_point);
    }
    return units;
}

std::optional<std::size_t> LineIndex::corner_to_offset(std::size_t line, std::size_t col) const {
    const auto place = corner_place(line, col);
    if (!place) return std::nullopt;
    return place->byte;
}

LspPosition LineIndex::offset_to_lsp(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    const auto after = std::ranges::upper_bound(line_starts_, offset);
    const auto line = static_cast<std::size_t>(after - line_starts_.begin()) - 1;
    return {saturate(line), saturate(units_before(line, offset))};
}

std::optional<std::size_t> LineIndex::lsp_to_offset(std::uint32_t line, std::uint32_t character) const {
    if (line >= line_starts_.size()) return std::nullopt;
    const std::size_t start = line_starts_[line];
    const std::size_t end = line_end(line);
    // Where a position that names no character boundary of its line lands.
    const std::optional<std::size_t> past_line =
        line + 1 < line_starts_.size() ? std::optional<std::size_t>(end) : std::nullopt;
    const auto checkpoints = checkpoints_of(line);
    if (checkpoints.empty()) {
        // end - start also counts a '\r' before the newline.
        if (character > end - start) return past_line;
        return start + character;
    }
    if (character > checkpoints.back().units) return past_line;
    // Checkpoint units rise strictly, so from is the last checkpoint at or below character; it is
    // the final one only when equal, so after exists below.
    const auto after = std::ranges::upper_bound(checkpoints, std::size_t{character}, {}, &Checkpoint::units);
    const Checkpoint& from = *(after - 1);
    if (from.units == character) return from.byte;
    if (after->byte - from.byte == after->units - from.units) return from.byte + (character - from.units);
    std::size_t at = from.byte;
    std::size_t units = from.units;
    while (units < character) {
        const Decoded ch = decode_utf8(text_, at);
        at += ch.length;
        units += utf16_length(ch.code_point);
    }
    // Example: in "a😀b", character 2 stops at 3 units (1 for a, 2 for the emoji), so it falls
    // between the pair's units.
    if (units == character) return at;
    return past_line;  // between the two units of one character
}

std::optional<std::pair<std::size_t, std::size_t>> LineIndex::corners_to_bytes(std::size_t start_line,
                                                                              std::size_t start_col,
                                                                              std::size_t end_line,
                                                                              std::size_t end_col) const {
    const auto start = corner_place(start_line, start_col);
    if (!start) return std::nullopt;
    const auto end = corner_place(end_line, end_col);
    // The start is returned as a one-point range rather than failing, since only the start must
    // map.
    if (!end || end->byte < start->byte) return std::pair{start->byte, start->byte};
    return std::pair{start->byte, end->byte};
}

std::optional<LspRange> LineIndex::corners_to_lsp_range(std::size_t start_line, std::size_t start_col,
                                                        std::size_t end_line, std::size_t end_col) const {
    const auto start = corner_place(start_line, start_col);
    if (!start) return std::nullopt;
    // A corner's place lies on its own line (at most at the newline), so the
    // LSP line is the corner's line less one, with no search.
    const LspPosition from{saturate(start_line - 1), saturate(start->units)};
    const auto end = corner_place(end_line, end_col);
    // The same collapse to a one-point range as corners_to_bytes when the end fails or lies before
    // the start.
    if (!end || end->byte < start->byte) return LspRange{from, from};
    return LspRange{from, {saturate(end_line - 1), saturate(end->units)}};
}

}  // namespace kelo::text
