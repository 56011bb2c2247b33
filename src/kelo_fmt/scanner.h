#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "kelo_lexer/token.h"

namespace kelo::fmt {

// One comment of the source. `text` views the source (or output) text it was
// found in; a line comment's trailing whitespace is not part of it.
struct CommentTok {
    std::string_view text;
    std::size_t line = 0;  // 1-based line of the first `/`
    std::size_t col = 0;   // 1-based column of the first `/`, in characters
    bool own_line = false; // no code before it on its line
    std::size_t begin = 0; // byte offset of the first `/`

    Corner pos() const { return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(col)}; }
};

struct ScanResult {
    std::vector<CommentTok> comments;
    // `{` corner -> matching `}` corner, sorted by the opening corner.
    std::vector<std::pair<Corner, Corner>> brace_closers;

    // The `}` that closes the brace opened at `open`, if the scan saw one.
    const Corner* closer_of(Corner open) const;
};

// Character-level pass that knows strings, templates and comments but not
// JSX: an apostrophe or a `//` inside JSX child text misleads it.
ScanResult scan_chars(std::string_view text);

// The same results read off the lexer's tokens (lexed without indentation
// tokens): everything between two tokens is whitespace or comments, so this
// pass is exact wherever JSX text is involved.
ScanResult scan_tokens(std::string_view text, const std::vector<Token>& tokens);

// Blank lines and line starts. Lines are 1-based; index 0 is a placeholder.
struct LineTable {
    std::vector<bool> blank;
    std::vector<std::size_t> starts;  // byte offset of each line's first character

    // Byte offset of a (line, column-in-characters) corner, capped at the text.
    std::size_t offset_of(std::string_view text, Corner c) const;
};

LineTable build_lines(std::string_view text);

// Removes trailing Unicode whitespace.
std::string_view trim_end_ws(std::string_view s);
std::string_view trim_ws(std::string_view s);

}  // namespace kelo::fmt
