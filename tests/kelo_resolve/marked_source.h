/*
 * Strips test markers from source text and records where they stood. parse_marks yields the clean
 * text, each `[[...]]` range as a span of 1-based line and code-point column corners, and the `^`
 * cursor as a 0-based line with a UTF-16 character offset. span_text maps a span back onto the
 * clean text, and parse_or_fail parses that text, reporting a test failure instead of stopping the
 * test.
 */
#pragma once

// Sources with markers: `^` is the cursor, `[[...]]` an expected range. The
// markers are removed from the text; ranges come back as front-end spans in
// the order they were opened, the cursor as an LSP position.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kelo_ast/ast.h"
#include "kelo_lexer/token.h"
#include "kelo_parser/parser.h"

namespace kelo::resolve::testing {

struct Cursor {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
};

struct Marked {
    std::string text;
    std::vector<Span> ranges;
    std::optional<Cursor> cursor;
};

inline Corner corner_at(std::size_t line, std::size_t col) {
    return Corner{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(col)};
}

// `open` is a stack, so nested ranges close innermost first. A `]]` with no open range stays in
// the text, an unclosed `[[` keeps a default end corner, and a second `^` overwrites the first.
inline Marked parse_marks(std::string_view source) {
    Marked out;
    std::vector<std::size_t> open;  // indexes into out.ranges
    std::size_t line = 1;
    std::size_t col = 1;
    std::uint32_t utf16 = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source.substr(i, 2) == "[[") {
            open.push_back(out.ranges.size());
            out.ranges.push_back(Span{corner_at(line, col), Corner{}});
            ++i;
            continue;
        }
        if (source.substr(i, 2) == "]]" && !open.empty()) {
            out.ranges[open.back()].end = corner_at(line, col);
            open.pop_back();
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(source[i]);
        if (c == '^') {
            out.cursor = Cursor{static_cast<std::uint32_t>(line - 1), utf16};
            continue;
        }
        out.text.push_back(source[i]);
        if (c == '\n') {
            ++line;
            col = 1;
            utf16 = 0;
        } else if ((c & 0xC0) != 0x80) {
            ++col;
            utf16 += c >= 0xF0 ? 2 : 1;
        }
    }
    return out;
}

// The text a span covers, for readable failure messages and name checks.
inline std::string span_text(std::string_view text, const Span& span) {
    std::string out;
    Corner here{1, 1};
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The span is half-open: a code point is kept when its corner is at or past the start and
        // before the end.
        if (!(here < span.start) && here < span.end) out.append(text.substr(i, len));
        if (lead == '\n') {
            here = Corner{here.line + 1, 1};
        } else {
            ++here.col;
        }
        i += len;
    }
    return out;
}

inline std::string show(const Span& span) { return debug(span); }

inline ast::Program parse_or_fail(const std::string& text) {
    auto program = parser::parse(text);
    if (!program) {
        // ADD_FAILURE records the failure without ending the test, so the caller goes on with an
        // empty program.
        ADD_FAILURE() << "parse failed: " << program.error() << "\n" << text;
        return ast::Program{};
    }
    return std::move(*program);
}

}  // namespace kelo::resolve::testing
