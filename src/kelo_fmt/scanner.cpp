/*
 * Finds every comment and every pair of matching braces in source text, and records where lines
 * start and which are blank. scan_chars walks the characters itself and tracks strings, templates
 * and interpolations on a stack of frames. scan_tokens steps over each lexer token whole and reads
 * only the gaps between tokens. Both passes share Cursor, which keeps a 1-based line and a
 * character column while stepping through bytes, and Braces, which pairs each `}` with the latest
 * open `{` and sorts the pairs so closer_of can binary-search them. build_lines and
 * LineTable::offset_of convert between corners and byte offsets.
 */
#include "kelo_fmt/scanner.h"

#include <algorithm>
#include <limits>

namespace kelo::fmt {

namespace {

// Length in bytes of the Unicode whitespace character ending at `end`, or 0.
std::size_t ws_len_before(std::string_view s, std::size_t end) {
    if (end == 0) return 0;
    unsigned char c = static_cast<unsigned char>(s[end - 1]);
    // ASCII space and the control range from tab through carriage return each count as one byte.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // A sequence matches only when all of it fits before `end`, so a prefix shorter than the
    // sequence is never read out of range.
    auto is = [&](std::string_view seq) { return end >= seq.size() && s.substr(end - seq.size(), seq.size()) == seq; };
    if (is("\xC2\x85") || is("\xC2\xA0")) return 2;
    if (is("\xE1\x9A\x80") || is("\xE2\x80\xA8") || is("\xE2\x80\xA9") || is("\xE2\x80\xAF") ||
        is("\xE2\x81\x9F") || is("\xE3\x80\x80"))
        return 3;
    // A run of three-byte sequences that share their first two bytes and differ only in the range
    // of the last byte.
    if (end >= 3 && s.substr(end - 3, 2) == "\xE2\x80") {
        unsigned char last = static_cast<unsigned char>(s[end - 1]);
        if (last >= 0x80 && last <= 0x8A) return 3;
    }
    return 0;
}

// Length of the whitespace character that starts at `begin`. It reuses ws_len_before: it cuts the
// text just after a candidate two- or three-byte sequence and asks whether a character of exactly
// that length ends there.
std::size_t ws_len_after(std::string_view s, std::size_t begin) {
    if (begin >= s.size()) return 0;
    unsigned char c = static_cast<unsigned char>(s[begin]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // Every multi-byte sequence that ws_len_before recognises starts with a byte of at least 0xC2,
    // so a lower byte ends the search early.
    if (c < 0xC2) return 0;
    for (std::size_t len : {std::size_t{2}, std::size_t{3}}) {
        if (begin + len <= s.size() && ws_len_before(s.substr(0, begin + len), begin + len) == len) return len;
    }
    return 0;
}

// UTF-8 continuation bytes (top bits 10) never start a character, so column counting and offset_of
// step over them.
bool is_cont(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// A cursor over the text that keeps the 1-based line and character column.
struct Cursor {
    std::string_view t;
    std::size_t i = 0;
    std::size_t line = 1;
    std::size_t col = 1;
    bool code = false;  // code seen on the current line

    bool at_end() const { return i >= t.size(); }
    char cur() const { return t[i]; }
    bool next_is(char c) const { return i + 1 < t.size() && t[i + 1] == c; }
    Corner here() const { return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(col)}; }

    // Steps one byte. Only bytes that start a character advance `col`, so columns count
    // characters, not bytes. A newline moves to column 1 of the next line and clears `code`.
    void adv() {
        char b = t[i++];
        if (b == '\n') {
            ++line;
            col = 1;
            code = false;
        } else if (!is_cont(b)) {
            ++col;
        }
    }

    void line_comment(std::vector<CommentTok>& out) {
        // `own_line` is taken from `code` before any byte is consumed. The loop stops before the
        // newline, which the caller's next step then counts as a line break.
        CommentTok c{{}, line, col, !code, i};
        while (!at_end() && cur() != '\n') adv();
        c.text = trim_end_ws(t.substr(c.begin, i - c.begin));
        out.push_back(c);
    }
    void block_comment(std::vector<CommentTok>& out) {
        CommentTok c{{}, line, col, !code, i};
        adv();
        adv();
        std::size_t depth = 1;
        while (!at_end() && depth > 0) {
            if (cur() == '/' && next_is('*')) {
                adv();
                adv();
                ++depth;
            } else if (cur() == '*' && next_is('/')) {
                adv();
                adv();
                --depth;
            } else {
                adv();
            }
        }
        c.text = t.substr(c.begin, i - c.begin);
        out.push_back(c);
    }
};

// A stack of open `{` corners. A `}` with nothing open is ignored. Pairs are appended in closing
// order, so an inner pair lands before the pair around it.
struct Braces {
    std::vector<Corner> open;
    ScanResult* r;

    void opened(Corner at) { open.push_back(at); }
    void closed(Corner at) {
        if (open.empty()) return;
        r->brace_closers.emplace_back(open.back(), at);
        open.pop_back();
    }
    void finish() {
        // Sorting by the opening corner puts the pairs in the order that closer_of's lower_bound
        // relies on.
        std::sort(r->brace_closers.begin(), r->brace_closers.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }
};

}  // namespace

std::string_view trim_end_ws(std::string_view s) {
    std::size_t end = s.size();
    while (std::size_t n = ws_len_before(s, end)) end -= n;
    return s.substr(0, end);
}

std::string_view trim_ws(std::string_view s) {
    std::size_t begin = 0;
    while (std::size_t n = ws_len_after(s, begin)) begin += n;
    return trim_end_ws(s.substr(begin));
}

const Corner* ScanResult::closer_of(Corner open) const {
    // Returns null unless a recorded pair opens exactly at `open`, for instance for a `{` that was
    // never closed.
    auto it = std::lower_bound(brace_closers.begin(), brace_closers.end(), open,
                               [](const auto& entry, const Corner& c) { return entry.first < c; });
    if (it == brace_closers.end() || it->first != open) return nullptr;
    return &it->second;
}

ScanResult scan_chars(std::string_view text) {
    ScanResult r;
    Braces b{{}, &r};
    Cursor cur{text};
    // One entry per open template or template interpolation: for an
    // interpolation, the braces opened inside it; the bottom entry is the
    // top-level code.
    struct Frame {
        bool tmpl;
        std::size_t braces;
    };
    // The bottom frame is never popped: a backtick pops only a template frame, and a `}` pops only
    // when there is more than one frame.
    std::vector<Frame> frames{{false, 0}};
    while (!cur.at_end()) {
        char c = cur.cur();
        // Inside template text, a backslash skips the next byte, a backtick closes the template,
        // and `${` pushes a frame that reads code again. Quotes and braces in template text are
        // not counted.
        if (frames.back().tmpl) {
            if (c == '\\') {
                cur.adv();
                if (!cur.at_end()) cur.adv();
            } else if (c == '`') {
                cur.adv();
                frames.pop_back();
                cur.code = true;
            } else if (c == '$' && cur.next_is('{')) {
                cur.adv();
                cur.adv();
                frames.push_back({false, 0});
            } else {
                cur.adv();
            }
            continue;
        }
        switch (c) {
            case ' ': case '\t': case '\r': case '\n':
                cur.adv();
                break;
            // A backslash skips the following byte, so an escaped quote does not end the string.
            // An unclosed string runs to the end of the text.
            case '"': case '\'': {
                cur.adv();
                while (!cur.at_end() && cur.cur() != c) {
                    if (cur.cur() == '\\') cur.adv();
                    if (!cur.at_end()) cur.adv();
                }
                if (!cur.at_end()) cur.adv();
                cur.code = true;
                break;
            }
            case '`':
                cur.adv();
                frames.push_back({true, 0});
                cur.code = true;
                break;
            case '{':
                b.opened(cur.here());
                // The per-frame count separates the `}` that ends an interpolation from one that
                // closes a brace opened inside it.
                ++frames.back().braces;
                cur.adv();
                cur.code = true;
                break;
            case '}':
                // In `${ {a} }` the inner `{` raises the count to 1 and its `}` records a pair and
                // lowers it to 0. The final `}` then sees 0, pops the frame and records nothing.
                if (frames.size() > 1 && frames.back().braces == 0) {
                    cur.adv();
                    frames.pop_back();  // back inside the template
                    break;
                }
                b.closed(cur.here());
                // A top-level `}` with a zero count still records nothing here but does not wrap
                // the count below zero.
                if (frames.back().braces > 0) --frames.back().braces;
                cur.adv();
                cur.code = true;
                break;
            case '/':
                if (cur.next_is('/')) {
                    cur.line_comment(r.comments);
                } else if (cur.next_is('*')) {
                    cur.block_comment(r.comments);
                } else {
                    // A lone `/` is code, whether it divides or starts a pattern.
                    cur.adv();
                    cur.code = true;
                }
                break;
            default:
                cur.adv();
                cur.code = true;
                break;
        }
    }
    b.finish();
    return r;
}

ScanResult scan_tokens(std::string_view text, const std::vector<Token>& tokens) {
    ScanResult r;
    Braces b{{}, &r};
    Cursor cur{text};
    // Only the text between tokens is read; a token is stepped over whole.
    auto gap_to = [&](std::size_t offset) {
        // Comments are looked for only in the gap before `offset`, so a `//` inside a string or
        // JSX text, which the token covers, is never mistaken for one.
        while (!cur.at_end() && cur.i < offset) {
            if (cur.cur() == '/' && cur.next_is('/'))
                cur.line_comment(r.comments);
            else if (cur.cur() == '/' && cur.next_is('*'))
                cur.block_comment(r.comments);
            else
                cur.adv();
        }
    };
    for (const Token& tok : tokens) {
        // Indent and Dedent tokens neither end a gap nor move the cursor.
        if (tok.kind == TokenKind::Indent || tok.kind == TokenKind::Dedent) continue;
        gap_to(tok.begin);
        if (tok.kind == TokenKind::LBrace) b.opened(tok.span.start);
        if (tok.kind == TokenKind::RBrace) b.closed(tok.span.start);
        // The cursor jumps to the token's end and takes its line and column from the token span
        // instead of stepping through the token's bytes.
        cur.i = tok.end;
        cur.line = tok.span.end.line;
        cur.col = tok.span.end.col;
        cur.code = true;
    }
    // Reads any comments after the last token.
    gap_to(text.size());
    b.finish();
    return r;
}

LineTable build_lines(std::string_view text) {
    LineTable t;
    // Index 0 is a placeholder in both tables, so a 1-based line number indexes them directly. The
    // first real start, 0, follows it.
    t.blank.push_back(false);
    t.starts = {0, 0};
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t nl = text.find('\n', begin);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        // A line that holds only whitespace is blank.
        t.blank.push_back(trim_ws(text.substr(begin, end - begin)).empty());
        // For "a\n", starts becomes {0, 0, 2} and blank becomes {false, false}. The empty line
        // after the final newline gets a start but no blank entry.
        if (nl == std::string_view::npos) break;
        begin = nl + 1;
        t.starts.push_back(begin);
    }
    return t;
}

std::size_t LineTable::offset_of(std::string_view text, Corner c) const {
    // A line past the table maps to the end of the text.
    if (c.line >= starts.size()) return text.size();
    std::size_t i = starts[c.line];
    // Steps `col - 1` characters from the line's start. For a line "éx", column 2 skips the two
    // bytes of "é" and lands on "x". The result is capped at the end of the text, not at the
    // line's end.
    for (std::size_t k = 1; k < c.col && i < text.size(); ++k) {
        ++i;
        while (i < text.size() && is_cont(text[i])) ++i;
    }
    return std::min(i, text.size());
}

}  // namespace kelo::fmt
