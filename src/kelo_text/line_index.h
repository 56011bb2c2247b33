#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// Positions in one text, in the three units its users speak: byte offsets
// (storage), front-end corners (lines and columns from 1, columns in Unicode
// scalar values as decode_utf8 reads them) and LSP positions (lines and
// characters from 0, characters in UTF-16 code units).
namespace kelo::text {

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

// Line starts and per-line column tables of one text, built once in O(n);
// immutable afterwards and safe to read from many threads. Keeps a view: the
// text must outlive it.
//
// Every conversion costs a binary search plus at most one checkpoint interval
// of decoding, however long the line: a line whose characters are all one
// byte long needs only arithmetic, and any other line carries a checkpoint
// every CHECKPOINT_INTERVAL characters.
class LineIndex {
public:
    static constexpr std::size_t CHECKPOINT_INTERVAL = 32;

    explicit LineIndex(std::string_view text);

    std::string_view text() const { return text_; }

    // Front-end corner to byte offset, or nothing when the corner is not in the
    // text. Lines end before "\r\n" or "\n"; a final newline opens no further
    // line; the column just past a line's content is valid, any further is not.
    std::optional<std::size_t> corner_to_offset(std::size_t line, std::size_t col) const;

    // Byte offset (clamped to the text size) to LSP position. An offset inside
    // a multi-byte character counts that character.
    LspPosition offset_to_lsp(std::size_t offset) const;

    // LSP position to byte offset. A character past the end of the line, or
    // inside a two-unit character, lands on the line's newline; on the last
    // line, and past the last line, there is nothing.
    std::optional<std::size_t> lsp_to_offset(std::uint32_t line, std::uint32_t character) const;

    // Byte range of a corner pair: nothing when the start does not map; a bad
    // or backwards end collapses the range to its start.
    std::optional<std::pair<std::size_t, std::size_t>> corners_to_bytes(std::size_t start_line, std::size_t start_col,
                                                                        std::size_t end_line,
                                                                        std::size_t end_col) const;
    std::optional<LspRange> corners_to_lsp_range(std::size_t start_line, std::size_t start_col, std::size_t end_line,
                                                 std::size_t end_col) const;

    // Lines as corners count them: a final newline opens none.
    std::size_t line_count() const;

    // Lines as LSP counts them: one more than there are newlines.
    std::size_t lsp_line_count() const { return line_starts_.size(); }

    // Byte length of LSP line `line` without its newline and a '\r' before it;
    // 0 for no such line.
    std::size_t line_byte_length(std::uint32_t line) const;

private:
    // A character boundary on a line, with the counts from the line start up to it.
    struct Checkpoint {
        std::size_t byte;  // from the text start
        std::size_t scalars;
        std::size_t units;
    };

    // A character boundary found on a line: its byte offset and its UTF-16
    // distance from the line start.
    struct Place {
        std::size_t byte;
        std::size_t units;
    };

    void add_checkpoints(std::size_t start, std::size_t end);
    std::span<const Checkpoint> checkpoints_of(std::size_t line) const;
    std::size_t line_end(std::size_t line) const;
    bool ends_with_carriage_return(std::size_t line) const;
    std::optional<Place> corner_place(std::size_t line, std::size_t col) const;
    std::size_t units_before(std::size_t line, std::size_t offset) const;

    std::string_view text_;
    // Where each LSP line starts: 0, then one past every newline.
    std::vector<std::size_t> line_starts_;
    // Line i's checkpoints are [first_checkpoint_[i], first_checkpoint_[i + 1]):
    // none on a line of one-byte characters; otherwise one at the line start,
    // one every CHECKPOINT_INTERVAL characters and one at the line end.
    std::vector<std::uint32_t> first_checkpoint_;
    std::vector<Checkpoint> checkpoints_;
};

}  // namespace kelo::text
