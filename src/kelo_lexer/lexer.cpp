/*
 * Turns UTF-8 source text into tokens, one per call to pull, for a language whose blocks follow
 * indentation and which also has JSX-style tags and template literals. lex is the dispatcher. It
 * first serves queued Dedent tokens, pending JSX text and line-start indentation, then skips
 * blanks and comments and branches on the first byte to the readers for words, numbers, strings,
 * templates and operators. State kept across calls decides how later bytes read: the indentation
 * stack, the JSX tag stack with its brace depths, and the template brace-depth stack. Token texts
 * are interned in an open-addressing table, and escapes or ill-formed UTF-8 are first cooked into
 * scratch_. A stored error makes every later pull fail.
 */
#include "kelo_lexer/lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kelo_text/number.h"
#include "kelo_text/utf8.h"

namespace kelo {

namespace {

// Returned by peek and advance past the end; it lies above every Unicode scalar value, so it never
// equals a decoded character.
constexpr char32_t END = 0xFFFFFFFFu;
constexpr char32_t REPLACEMENT = text::REPLACEMENT_CHARACTER;

// Unsigned 128-bit integer (a GCC/Clang extension, marked so pedantic builds accept it) that
// accumulates prefixed integer literals until they no longer fit.
__extension__ typedef unsigned __int128 u128;

// Encodes one code point into a fresh string, for use inside error messages.
std::string utf8(char32_t cp) {
    std::string out;
    text::append_utf8(out, cp);
    return out;
}

// Bit flags stored one byte per input byte in CLASSES; a byte may carry several, tested with a
// mask.
enum CharClass : std::uint8_t {
    WORD_START = 1,
    WORD_CONT = 2,
    DIGIT = 4,
    HEX = 8,
    // Bytes a string or template body copies without a second look.
    PLAIN_TEXT = 16,
};

// Only bytes 0 to 127 get flags. Bytes 128 to 255 stay 0, so a non-ASCII byte is never a word
// start, digit or plain text: identifiers are ASCII only, and string scans stop at every
// multi-byte sequence.
constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 128; ++c) {
        bool lower = c >= 'a' && c <= 'z';
        bool upper = c >= 'A' && c <= 'Z';
        bool digit = c >= '0' && c <= '9';
        std::uint8_t v = 0;
        if (lower || upper || c == '_') v |= WORD_START | WORD_CONT;
        if (digit) v |= WORD_CONT | DIGIT | HEX;
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) v |= HEX;
        // Newline, backslash, both quotes, backtick and dollar are left out because read_string
        // and read_template must stop at them to check for a terminator, an escape, a ${ or a line
        // count; every other ASCII byte, controls included, is plain.
        if (c != '\n' && c != '\\' && c != '"' && c != '\'' && c != '`' && c != '$') v |= PLAIN_TEXT;
        t[static_cast<std::size_t>(c)] = v;
    }
    return t;
}

// Built at compile time from make_classes.
constexpr std::array<std::uint8_t, 256> CLASSES = make_classes();

// Takes an int so that the -1 that byte_at yields at the end can be passed in; any negative value
// has no class.
bool has_class(int byte, CharClass c) { return byte >= 0 && (CLASSES[static_cast<std::size_t>(byte)] & c) != 0; }

// Returns -1 for a non-hex character; numeric literals of every base reuse it and then reject
// digits not below their base.
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Emits digits least significant first, pads with '0' up to min_digits, then reverses. For
// example, 0xA3 with upper and min 4 gives "3A", then "3A00", then "00A3"; the do-while makes 0
// print as "0".
std::string hex_text(std::uint32_t v, bool upper, std::size_t min_digits) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    do {
        out += digits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (out.size() < min_digits) out += '0';
    std::reverse(out.begin(), out.end());
    return out;
}

// Characters a message must not show raw: controls, separators, format
// characters, private use, non-characters and combining marks.
bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    // After the control check above, this is exactly the printable ASCII range 0x20 to 0x7E.
    if (c < 0x7F) return true;
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range HIDDEN[] = {
        {0x00A0, 0x00A0}, {0x00AD, 0x00AD},   {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},
        {0x0600, 0x0605}, {0x061C, 0x061C},   {0x064B, 0x065F},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x1680, 0x1680}, {0x180E, 0x180E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},
        {0x2028, 0x202F}, {0x205F, 0x206F},   {0x20D0, 0x20FF},   {0x3000, 0x3000},   {0xD800, 0xF8FF},
        {0xFDD0, 0xFDEF}, {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
    };
    // Catches the last two code points of every plane, such as U+FFFE, U+FFFF and U+1FFFE, with
    // one mask instead of table entries.
    if ((c & 0xFFFE) == 0xFFFE) return false;
    // HIDDEN is sorted by ascending bounds, so once c is below a range's low end it can lie in no
    // later range and the scan stops early.
    for (const Range& r : HIDDEN) {
        if (c < r.lo) return true;
        if (c <= r.hi) return false;
    }
    return true;
}

// A character as a character literal would print it: quoted, with escapes
// for quote, backslash, the common controls and anything not printable.
std::string char_debug(char32_t c) {
    std::string out = "'";
    switch (c) {
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default:
            if (is_printable(c)) {
                text::append_utf8(out, c);
            } else {
                out += "\\u{";
                out += hex_text(static_cast<std::uint32_t>(c), false, 1);
                out += '}';
            }
    }
    out += '\'';
    return out;
}

// Fills the buffer backwards from its end. 2^128 - 1 has 39 decimal digits, so 40 bytes always
// suffice.
std::string u128_text(u128 v) {
    char buf[40];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(p, buf + sizeof buf);
}

// Shortest digits that read back as the same double, without exponent. Only
// called for values of at least 2^128, so the result is always an integer.
std::string double_positional(double d) {
    // The comparison is false for infinity, which is what approx becomes once a hex, octal or
    // binary literal carries more than about 1024 bits of digits.
    if (!(d < std::numeric_limits<double>::infinity())) return "inf";
    return text::shortest_positional(d);
}

// True for tokens that end an operand, after which '<' is a comparison rather than a tag opener.
// With no previous token (nullopt) it is false, so a source starting with "<div" opens a tag.
bool is_value_like(std::optional<TokenKind> kind) {
    if (!kind) return false;
    switch (*kind) {
        case TokenKind::Number:
        case TokenKind::String:
        case TokenKind::True:
        case TokenKind::False:
        case TokenKind::Null:
        case TokenKind::Ident:
        case TokenKind::RParen:
        case TokenKind::RBracket:
            return true;
        default:
            return false;
    }
}

// Saturating, so that absurd inputs cannot overflow the signed counters.
void bump(std::int32_t& v) {
    if (v < std::numeric_limits<std::int32_t>::max()) ++v;
}

}  // namespace

// Only the exact strings "1", "true" and "yes" turn indentation off. Any other value, such as
// "TRUE" or an empty string, gives ignore_indent false, as does an unset variable.
LexerOptions LexerOptions::from_env() {
    const char* v = std::getenv("KELO_IGNORE_INDENT");
    if (v == nullptr) return LexerOptions{};
    std::string_view s(v);
    return LexerOptions{.ignore_indent = s == "1" || s == "true" || s == "yes"};
}

// src_ is a view, so the source text must stay alive as long as the lexer reads from it.
Lexer::Lexer(std::string_view source, LexerOptions options) : src_(source), ignore_indent_(options.ignore_indent) {}

// Looks at the next character without moving. ASCII is returned directly, and other bytes are
// decoded as a whole sequence.
char32_t Lexer::peek() const {
    if (pos_ >= src_.size()) return END;
    auto b = static_cast<unsigned char>(src_[pos_]);
    if (b < 0x80) return b;
    return text::decode_utf8_sequence(src_, pos_).code_point;
}

// Line counting happens only for an ASCII newline. A multi-byte sequence moves pos_ by its length
// but the column by one, so columns count scalar values, not bytes.
char32_t Lexer::advance() {
    if (pos_ >= src_.size()) return END;
    auto b = static_cast<unsigned char>(src_[pos_]);
    if (b < 0x80) {
        ++pos_;
        if (b == '\n') {
            ++line_;
            col_ = 1;
            at_line_start_ = true;
        } else {
            ++col_;
        }
        return b;
    }
    const text::Sequence d = text::decode_utf8_sequence(src_, pos_);
    pos_ += d.length;
    ++col_;
    return d.code_point;
}

// Adds the scalar values in [from, to) to the column; the range holds no newline.
void Lexer::count_columns(std::size_t from, std::size_t to) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(src_.data());
    while (from < to) {
        if (bytes[from] < 0x80) {
            ++from;
        } else {
            from += text::decode_utf8_sequence(src_.substr(0, to), from).length;
        }
        ++col_;
    }
}

// Byte-wise xor-then-multiply hash. read_word computes the same steps inline, so both give one
// hash for one text, which the intern table relies on.
std::uint64_t Lexer::hash_text(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h;
}

// Empty texts also skip the table and are returned as fresh SharedStr values.
SharedStr Lexer::intern(std::string_view text) {
    // Long texts rarely repeat; hashing them would cost more than it saves.
    if (text.empty() || text.size() > 48) return SharedStr(text);
    return intern(text, hash_text(text));
}

// The caller's hash must come from hash_text or the identical loop in read_word, or equal texts
// would land in different slots.
SharedStr Lexer::intern(std::string_view text, std::uint64_t h) {
    // Forcing the low bit keeps every stored hash nonzero, because 0 marks an empty slot.
    h |= 1;
    // Keeps the table at most half full. The first insert allocates 512 slots; with 256 entries in
    // 512 slots, the 257th insert gives 514 > 512 and grows the table to 1024.
    if ((intern_count_ + 1) * 2 > intern_slots_.size()) {
        std::vector<InternSlot> old = std::move(intern_slots_);
        intern_slots_.assign(std::max<std::size_t>(old.size() * 2, 512), InternSlot{});
        // Sizes are powers of two, so masking the hash replaces a modulus.
        const std::size_t mask = intern_slots_.size() - 1;
        for (InternSlot& slot : old) {
            if (slot.hash == 0) continue;
            std::size_t i = slot.hash & mask;
            while (intern_slots_[i].hash != 0) i = (i + 1) & mask;
            intern_slots_[i] = std::move(slot);
        }
    }
    const std::size_t mask = intern_slots_.size() - 1;
    std::size_t i = h & mask;
    while (intern_slots_[i].hash != 0) {
        // The full hash is compared first, so texts are compared only on a likely match.
        if (intern_slots_[i].hash == h && intern_slots_[i].text.view() == text) return intern_slots_[i].text;
        i = (i + 1) & mask;
    }
    intern_slots_[i] = InternSlot{h, SharedStr(text)};
    ++intern_count_;
    return intern_slots_[i].text;
}

// Cooked text lives in scratch_, which the next cooked token overwrites, so interning happens
// before the function returns.
SharedStr Lexer::cooked_or_slice(bool cooked, std::size_t from, std::size_t to) {
    return intern(cooked ? std::string_view(scratch_) : src_.substr(from, to - from));
}

// fail and refuse both store the message that pull later reports. fail serves lex's paths, and
// refuse serves the bool helpers, whose false callers turn into Step::Error.
Lexer::Step Lexer::fail(std::string message) {
    error_ = std::move(message);
    return Step::Error;
}

bool Lexer::refuse(std::string message) {
    error_ = std::move(message);
    return false;
}

// Advancing the column by len bytes is right only because every operator passed here is ASCII.
Lexer::Step Lexer::emit(Token& out, TokenKind kind, std::size_t len, Corner start) {
    pos_ += len;
    col_ += len;
    out.span = Span{start, corner()};
    out.kind = kind;
    return Step::Token;
}

Lexer::Step Lexer::pull(Token& out) {
    // An error sticks: once set, every later pull fails without reading further.
    if (error_) return Step::Error;
    Step step = lex(out);
    if (step == Step::Token) {
        last_kind_ = out.kind;
        // Indent and Dedent get an empty byte range at pos_, since token_begin_ may still point
        // before the indentation that produced them.
        const bool layout = out.kind == TokenKind::Indent || out.kind == TokenKind::Dedent;
        out.begin = static_cast<std::uint32_t>(layout ? pos_ : token_begin_);
        out.end = static_cast<std::uint32_t>(pos_);
    }
    return step;
}

// Maps End to an empty optional and Error to the stored message.
std::expected<std::optional<Token>, std::string> Lexer::next_token() {
    Token token;
    switch (pull(token)) {
        case Step::Token:
            return std::optional<Token>(std::move(token));
        case Step::End:
            return std::optional<Token>();
        case Step::Error:
            break;
    }
    return std::unexpected(*error_);
}

bool Lexer::measure_indent(std::size_t count, Token& out) {
    // Spaces and tabs count alike, and every two make one level, rounded up: 1 gives level 1, 3
    // gives level 2.
    std::size_t level = count / 2 + count % 2;
    if (level == 0) {
        int next = byte_at(0);
        // A CRLF line with nothing on it is as empty as an LF one.
        if (next == -1 || next == '\n' || (next == '\r' && (byte_at(1) == '\n' || byte_at(1) == -1))) return false;
    }
    // The same level as the top of the stack, or a line holding only comments, produces no layout
    // token.
    if (level == indent_stack_.back() || holds_only_comments()) return false;
    Corner here = corner();
    out.span = Span{here, here};
    // A deeper line pushes its level and yields one Indent, however far it jumps.
    if (level > indent_stack_.back()) {
        indent_stack_.push_back(level);
        out.kind = TokenKind::Indent;
        return true;
    }
    // Pops every deeper level and counts one Dedent for each, but never pops the base level. For
    // example, stack [0,2,4] at level 0 pops 4 and 2, giving a count of 2.
    while (indent_stack_.back() > level && indent_stack_.size() >= 2) {
        indent_stack_.pop_back();
        ++pending_dedents_;
    }
    // A line that lands between open levels records its own level. For example, [0,2,4] at level 1
    // becomes [0,1] after two dedents, and later lines compare against 1.
    if (indent_stack_.back() != level) indent_stack_.push_back(level);
    pending_at_ = here;
    // One Dedent is returned now; the rest stay queued, and lex serves them first, all at the same
    // corner.
    --pending_dedents_;
    out.kind = TokenKind::Dedent;
    return true;
}

// Whether the rest of the line is nothing but comments. Such a line leaves
// the indentation alone wherever its comment starts, as an empty line does:
// commented-out code at column 0 must not close the block around it.
bool Lexer::holds_only_comments() const {
    const std::size_t n = src_.size();
    std::size_t p = pos_;
    for (;;) {
        // Fewer than two bytes left, or no slash here, means real code follows.
        if (p + 1 >= n || src_[p] != '/') return false;
        if (src_[p + 1] == '/') return true;
        if (src_[p + 1] != '*') return false;
        p += 2;
        for (std::size_t depth = 1; depth > 0;) {
            if (p + 1 >= n) return true;  // unterminated: the error comes next anyway
            if (src_[p] == '/' && src_[p + 1] == '*') {
                ++depth;
                p += 2;
            } else if (src_[p] == '*' && src_[p + 1] == '/') {
                --depth;
                p += 2;
            } else {
                ++p;
            }
        }
        while (p < n && (src_[p] == ' ' || src_[p] == '\t' || src_[p] == '\r')) ++p;
        if (p >= n || src_[p] == '\n') return true;
    }
}

// Stops just after a newline with at_line_start_ set, so lex's next pass measures that line's
// indentation.
[[gnu::always_inline]] inline void Lexer::skip_whitespace() {
    const std::size_t n = src_.size();
    while (pos_ < n) {
        char c = src_[pos_];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++pos_;
            ++col_;
        } else if (c == '\n') {
            ++pos_;
            ++line_;
            col_ = 1;
            at_line_start_ = true;
            // The next line's leading blanks are its indentation, not whitespace.
            return;
        } else {
            return;
        }
    }
}

void Lexer::skip_line_comment() {
    std::size_t from = pos_;
    // memchr finds the line end without a per-byte loop. The newline is consumed here, which
    // resets the column, so only a comment that runs to the end of input needs its columns
    // counted.
    const void* nl = std::memchr(src_.data() + from, '\n', src_.size() - from);
    if (nl == nullptr) {
        pos_ = src_.size();
        count_columns(from, pos_);
        return;
    }
    pos_ = static_cast<std::size_t>(static_cast<const char*>(nl) - src_.data()) + 1;
    ++line_;
    col_ = 1;
    at_line_start_ = true;
}

bool Lexer::skip_block_comment() {
    pos_ += 2;
    col_ += 2;
    std::size_t depth = 1;
    bool crossed_line = false;
    const std::size_t n = src_.size();
    while (pos_ < n) {
        char c = src_[pos_];
        if (c == '/' && byte_at(1) == '*') {
            ++depth;
            pos_ += 2;
            col_ += 2;
        } else if (c == '*' && byte_at(1) == '/') {
            pos_ += 2;
            col_ += 2;
            if (--depth == 0) {
                // The text after a multi-line comment continues that line; only
                // the next newline starts a line whose indentation counts.
                if (crossed_line) at_line_start_ = false;
                return true;
            }
        } else if (c == '\n') {
            crossed_line = true;
            ++pos_;
            ++line_;
            col_ = 1;
            at_line_start_ = true;
        } else {
            // advance consumes a multi-byte character whole, so the column grows by one per scalar
            // value.
            advance();
        }
    }
    // Reaching the end with depth above 0 leaves pos_ at the end and the error stored.
    return refuse("Unterminated block comment");
}

Lexer::Step Lexer::lex(Token& out) {
    using K = TokenKind;
    for (;;) {
        // Reset on every pass, because a comment or blank line may loop back here.
        token_begin_ = pos_;
        // Queued dedents, pending JSX text and line starts are the rare states.
        if (pending_dedents_ > 0 || jsx_text_pending_ || at_line_start_) {
            // Queued dedents come first, before anything else at the current position is read.
            if (pending_dedents_ > 0) {
                --pending_dedents_;
                out.span = Span{pending_at_, pending_at_};
                out.kind = K::Dedent;
                return Step::Token;
            }
            // The flag is cleared either way; if a tag or brace follows at once, or input ends,
            // lexing goes on normally.
            if (jsx_text_pending_) {
                jsx_text_pending_ = false;
                int b = byte_at(0);
                if (b != -1 && b != '<' && b != '{') {
                    read_jsx_text(out);
                    return Step::Token;
                }
            }
            if (at_line_start_) {
                at_line_start_ = false;
                std::size_t count = 0;
                // Blanks are all single bytes, so the column grows by count.
                while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t')) {
                    ++pos_;
                    ++count;
                }
                col_ += count;
                // With ignore_indent_ set, leading blanks are still consumed but no layout token
                // is ever made.
                if (!ignore_indent_ && measure_indent(count, out)) return Step::Token;
            }
        }
        skip_whitespace();
        // skip_whitespace crossed a newline, so the next line's indentation must be measured
        // before any token.
        if (at_line_start_) continue;

        // Set again after blanks so the token's byte range starts at its first byte.
        token_begin_ = pos_;
        Corner start = corner();
        int c = byte_at(0);
        if (c == -1) {
            // At the end of input, each call closes one open level with a Dedent until only the
            // base is left; after that every call returns End.
            if (indent_stack_.size() > 1) {
                indent_stack_.pop_back();
                out.span = Span{start, start};
                out.kind = K::Dedent;
                return Step::Token;
            }
            return Step::End;
        }
        // Digits are WORD_CONT but not WORD_START, so "1abc" starts a number, and words are
        // checked first.
        if (has_class(c, WORD_START)) {
            read_word(start, out);
            return Step::Token;
        }
        if (has_class(c, DIGIT)) {
            read_number(start, out);
            return Step::Token;
        }
        // May be -1 at the end of input, which matches no two-byte form below.
        int c1 = byte_at(1);
        switch (c) {
            case '!':
                if (c1 == '=') return byte_at(2) == '=' ? emit(out, K::StrictNe, 3, start) : emit(out, K::Ne, 2, start);
                return emit(out, K::Not, 1, start);
            case '=':
                if (c1 == '=') return byte_at(2) == '=' ? emit(out, K::StrictEq, 3, start) : emit(out, K::Eq, 2, start);
                if (c1 == '>') return emit(out, K::Arrow, 2, start);
                return emit(out, K::Assign, 1, start);
            case '%':
                return c1 == '=' ? emit(out, K::PercentAssign, 2, start) : emit(out, K::Percent, 1, start);
            case '^':
                return emit(out, K::BitXor, 1, start);
            case '~':
                return emit(out, K::BitNot, 1, start);
            case '&':
                if (c1 == '&') {
                    return byte_at(2) == '=' ? emit(out, K::AndAndAssign, 3, start) : emit(out, K::And, 2, start);
                }
                return emit(out, K::BitAnd, 1, start);
            case '|':
                if (c1 == '|') {
                    return byte_at(2) == '=' ? emit(out, K::OrOrAssign, 3, start) : emit(out, K::Or, 2, start);
                }
                return emit(out, K::BitOr, 1, start);
            case '*':
                if (c1 == '*') return emit(out, K::StarStar, 2, start);
                if (c1 == '=') return emit(out, K::StarAssign, 2, start);
                return emit(out, K::Star, 1, start);
            case '+':
                if (c1 == '+') return emit(out, K::PlusPlus, 2, start);
                if (c1 == '=') return emit(out, K::PlusAssign, 2, start);
                return emit(out, K::Plus, 1, start);
            case '-':
                if (c1 == '-') return emit(out, K::MinusMinus, 2, start);
                if (c1 == '=') return emit(out, K::MinusAssign, 2, start);
                return emit(out, K::Minus, 1, start);
            case '(':
                return emit(out, K::LParen, 1, start);
            case ')':
                return emit(out, K::RParen, 1, start);
            case '[':
                return emit(out, K::LBracket, 1, start);
            case ']':
                return emit(out, K::RBracket, 1, start);
            case ',':
                return emit(out, K::Comma, 1, start);
            case ':':
                return emit(out, K::Colon, 1, start);
            case ';':
                return emit(out, K::Semicolon, 1, start);
            case '.':
                if (c1 == '?') return emit(out, K::OptionalChain, 2, start);
                if (c1 == '.') {
                    if (byte_at(2) == '.') return emit(out, K::Spread, 3, start);
                    return fail("Unexpected .. (use ... for rest params)");
                }
                return emit(out, K::Dot, 1, start);
            case '?':
                if (c1 == '?') {
                    return byte_at(2) == '=' ? emit(out, K::NullishAssign, 3, start)
                                             : emit(out, K::NullishCoalesce, 2, start);
                }
                if (c1 == '.') return emit(out, K::OptionalChain, 2, start);
                return emit(out, K::Question, 1, start);
            case '<':
                if (c1 == '=') return emit(out, K::Le, 2, start);
                if (c1 == '<') return emit(out, K::Shl, 2, start);
                // "<=" and "<<" are already taken, so lex_lt decides between a comparison and a
                // tag opener.
                lex_lt(start, out);
                return Step::Token;
            case '>':
                if (c1 == '=') return emit(out, K::Ge, 2, start);
                if (c1 == '>') return byte_at(2) == '>' ? emit(out, K::UShr, 3, start) : emit(out, K::Shr, 2, start);
                lex_gt(start, out);
                return Step::Token;
            case '/':
                // Both comment forms loop back instead of returning, so a comment that ends a line
                // leads to measuring the next line's indentation.
                if (c1 == '/') {
                    skip_line_comment();
                    continue;
                }
                if (c1 == '*') {
                    if (!skip_block_comment()) return Step::Error;
                    continue;
                }
                if (c1 == '=') return emit(out, K::SlashAssign, 2, start);
                // A slash inside attribute braces is division, not the end of a
                // self-closing tag.
                if (in_jsx_tag_ && (jsx_tags_.empty() || jsx_tags_.back().brace_depth <= 0)) jsx_slash_seen_ = true;
                return emit(out, K::Slash, 1, start);
            case '{':
                lex_lbrace(start, out);
                return Step::Token;
            case '}':
                return lex_rbrace(start, out);
            case '"':
            case '\'':
                return read_string(static_cast<char>(c), start, out);
            case '`':
                ++pos_;
                ++col_;
                return read_template(true, start, out);
            case '\n':
                advance();
                continue;
            default:
                // peek decodes the whole character for the message. Non-ASCII letters also end up
                // here, since CLASSES gives them no flags; '#' reports "Unexpected character:
                // '#'".
                return fail("Unexpected character: " + char_debug(peek()));
        }
    }
}

// The first byte is known to be a WORD_START, which the do-while relies on.
void Lexer::read_word(Corner start, Token& out) {
    const std::size_t from = pos_;
    const std::size_t n = src_.size();
    std::uint64_t h = 0xcbf29ce484222325ULL;
    std::size_t p = pos_;
    do {
        // Hashes while scanning, with the same steps as hash_text, so intern(word, h) needs no
        // second pass.
        h = (h ^ static_cast<unsigned char>(src_[p])) * 0x100000001b3ULL;
        ++p;
    } while (p < n && (CLASSES[static_cast<unsigned char>(src_[p])] & WORD_CONT));
    std::string_view word = src_.substr(from, p - from);
    pos_ = p;
    // Word bytes are all ASCII, so the byte count is the column count.
    col_ += word.size();
    out.kind = keyword_or_ident(word);
    out.span = Span{start, corner()};
    if (out.kind != TokenKind::Ident) {
        // Keywords come from a small per-lexer cache: no hashing, and no
        // reference counts shared with lexers on other threads.
        bool long_fn = out.kind == TokenKind::Fn && word.size() == 8;
        SharedStr& cached = long_fn ? function_word_ : keyword_words_[static_cast<std::size_t>(out.kind)];
        // Each slot is filled on first use and reused for every later token of that kind.
        if (cached.empty()) cached = SharedStr(word);
        out.value = cached;
    } else if (word.size() <= 48) {
        out.value = intern(word, h);
    } else {
        out.value = SharedStr(word);
    }
}

void Lexer::read_number(Corner start, Token& out) {
    const std::size_t n = src_.size();
    const std::size_t from = pos_;
    out.kind = TokenKind::Number;
    int c1 = byte_at(1);
    // 0 means decimal; a 0x, 0o or 0b prefix sets 16, 8 or 2.
    unsigned base = 0;
    if (src_[pos_] == '0') {
        if (c1 == 'x' || c1 == 'X') base = 16;
        if (c1 == 'o' || c1 == 'O') base = 8;
        if (c1 == 'b' || c1 == 'B') base = 2;
    }
    // hex_value filtered by base: for base 2, '2' gives 2, which is not below 2, so it is
    // rejected; with base 0 no byte passes.
    auto digit_of = [&](int b) -> int {
        int v = b < 0 ? -1 : hex_value(static_cast<char32_t>(b));
        return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
    };
    // The prefix counts only if a valid digit follows. "0x" or "0xg" takes the decimal path, which
    // reads "0" and stops at 'x', leaving 'x' for the next token.
    if (base != 0 && digit_of(byte_at(2)) >= 0) {
        pos_ += 2;
        u128 value = 0;
        double approx = 0;
        bool overflow = false;
        const u128 max = ~static_cast<u128>(0);
        for (; pos_ < n; ++pos_) {
            int b = static_cast<unsigned char>(src_[pos_]);
            // Underscores are skipped anywhere among prefixed digits.
            if (b == '_') continue;
            int d = digit_of(b);
            if (d < 0) break;
            // The check runs before the multiply: value > (max - d) / base means value * base + d
            // would not fit. After that, value is ignored and approx carries the magnitude.
            if (!overflow && value > (max - static_cast<unsigned>(d)) / base) overflow = true;
            value = value * base + static_cast<unsigned>(d);
            approx = approx * base + d;
        }
        col_ += pos_ - from;
        // The value is decimal text, not the source spelling: "0xFF" gives "255", and "0b1_0"
        // gives "2".
        out.value = intern(overflow ? double_positional(approx) : u128_text(value));
        out.span = Span{start, corner()};
        return;
    }

    bool skipped = false;
    std::size_t p = pos_;
    auto at = [&](std::size_t q) -> int { return q < n ? static_cast<unsigned char>(src_[q]) : -1; };
    // Underscores are dropped, so the text is copied only once one is seen.
    auto take = [&](std::size_t count) {
        if (skipped) scratch_.append(src_.data() + p, count);
        p += count;
    };
    // The first underscore copies the digits read so far into scratch_; each later take appends to
    // it.
    auto drop_underscore = [&] {
        if (!skipped) {
            scratch_.assign(src_.data() + from, p - from);
            skipped = true;
        }
        ++p;
    };
    while (p < n) {
        int b = at(p);
        if (has_class(b, DIGIT) || b == '.') {
            take(1);
        } else if (b == 'e' || b == 'E') {
            int s = at(p + 1);
            std::size_t digits_at;
            if (has_class(s, DIGIT)) {
                digits_at = p + 1;
            } else if ((s == '+' || s == '-') && has_class(at(p + 2), DIGIT)) {
                digits_at = p + 2;
            } else {
                break;
            }
            // Copies the 'e' and any sign.
            take(digits_at - p);
            while (p < n) {
                int d = at(p);
                if (has_class(d, DIGIT)) {
                    take(1);
                } else if (d == '_' && has_class(at(p - 1), DIGIT) && has_class(at(p + 1), DIGIT)) {
                    drop_underscore();
                } else {
                    break;
                }
            }
            // Nothing can follow the exponent digits in the same number.
            break;
        } else if (b == '_' && has_class(at(p - 1), DIGIT) && has_class(at(p + 1), DIGIT)) {
            drop_underscore();
        } else {
            break;
        }
    }
    col_ += p - from;
    pos_ = p;
    out.value = cooked_or_slice(skipped, from, p);
    out.span = Span{start, corner()};
}

void Lexer::lex_lt(Corner start, Token& out) {
    int next = byte_at(1);
    if (next == '/') {
        // Marks the next '>' as the end of a closing tag; no tag is pushed for it.
        jsx_closing_tag_ = true;
    } else if ((next == '>' || has_class(next, WORD_START)) && !is_value_like(last_kind_)) {
        bump(jsx_depth_);
        jsx_tags_.push_back(JsxTag{0, true});
        in_jsx_tag_ = true;
    }
    emit(out, TokenKind::Lt, 1, start);
}

void Lexer::lex_gt(Corner start, Token& out) {
    // Closing happens either after "</" or after a '/' seen in a tag's attributes. For example, in
    // "<a>x</a>", the first '>' switches to children and queues "x" as JSX text, and the last '>'
    // pops the tag.
    if (jsx_closing_tag_ || (jsx_slash_seen_ && in_jsx_tag_)) {
        jsx_depth_ = std::max(jsx_depth_ - 1, 0);
        if (!jsx_tags_.empty()) jsx_tags_.pop_back();
        if (!jsx_tags_.empty()) {
            in_jsx_tag_ = jsx_tags_.back().in_tag;
            // Text resumes only in an enclosing tag's children and outside any child expression
            // brace.
            if (jsx_child_braces_ == 0 && !in_jsx_tag_) jsx_text_pending_ = true;
        } else {
            in_jsx_tag_ = false;
        }
    } else if (!jsx_tags_.empty() && jsx_tags_.back().in_tag && jsx_tags_.back().brace_depth <= 0 &&
               !jsx_slash_seen_) {
        jsx_tags_.back().in_tag = false;
        in_jsx_tag_ = false;
        jsx_text_pending_ = true;
    }
    // Both flags apply only up to the next '>', whichever branch ran.
    jsx_slash_seen_ = false;
    jsx_closing_tag_ = false;
    emit(out, TokenKind::Gt, 1, start);
}

void Lexer::lex_lbrace(Corner start, Token& out) {
    if (in_jsx_tag_) {
        // Inside a tag the brace belongs to an attribute expression; outside it, but within a
        // tag's children, it opens a child expression.
        if (!jsx_tags_.empty()) bump(jsx_tags_.back().brace_depth);
    } else if (jsx_depth_ > 0) {
        bump(jsx_child_braces_);
    }
    // Counted even in JSX, so that lex_rbrace can find the '}' that closes a ${.
    if (!template_depths_.empty()) ++template_depths_.back();
    emit(out, TokenKind::LBrace, 1, start);
}

Lexer::Step Lexer::lex_rbrace(Corner start, Token& out) {
    if (!jsx_tags_.empty() && jsx_tags_.back().in_tag && jsx_tags_.back().brace_depth > 0) {
        --jsx_tags_.back().brace_depth;
    } else if (jsx_child_braces_ > 0) {
        // Closing the last child expression brace returns to reading JSX text.
        if (--jsx_child_braces_ == 0) jsx_text_pending_ = true;
    }
    if (!template_depths_.empty()) {
        // Depth 1 means this '}' closes the ${ itself. It is consumed, and template text resumes
        // as TemplateMiddle or TemplateTail with no RBrace token. For example, in `a${ {x:1} }b`,
        // the inner braces move the depth from 1 to 2 and back.
        if (template_depths_.back() == 1) {
            template_depths_.pop_back();
            ++pos_;
            ++col_;
            return read_template(false, start, out);
        }
        --template_depths_.back();
    }
    return emit(out, TokenKind::RBrace, 1, start);
}

// Runs up to '<', '{' or the end, newlines included, which advance counts.
void Lexer::read_jsx_text(Token& out) {
    Corner start = corner();
    const std::size_t from = pos_;
    const std::size_t n = src_.size();
    bool clean = true;
    while (pos_ < n) {
        char c = src_[pos_];
        if (c == '<' || c == '{') break;
        if (static_cast<unsigned char>(c) >= 0x80) {
            const text::Sequence d = text::decode_utf8_sequence(src_, pos_);
            // The first pass only checks well-formedness; clean text becomes a slice of the
            // source.
            clean = clean && d.well_formed;
        }
        advance();
    }
    out.kind = TokenKind::JsxText;
    out.span = Span{start, corner()};
    if (clean) {
        out.value = intern(src_.substr(from, pos_ - from));
        return;
    }
    scratch_.clear();
    for (std::size_t i = from; i < pos_;) {
        // The second pass copies well-formed sequences and replaces each ill-formed one with
        // U+FFFD. Bounding the view at pos_ keeps decoding inside the text.
        const text::Sequence d = text::decode_utf8_sequence(src_.substr(0, pos_), i);
        if (d.well_formed) {
            scratch_.append(src_.data() + i, d.length);
        } else {
            text::append_utf8(scratch_, REPLACEMENT);
        }
        i += d.length;
    }
    out.value = intern(scratch_);
}

// Escapes and ill-formed bytes force a copy into scratch_; until then the
// value of a string or template piece is a slice of the source.
void Lexer::flush_text(TextRun& run) {
    if (!run.cooked) {
        scratch_.clear();
        run.cooked = true;
    }
    scratch_.append(src_.data() + run.seg, pos_ - run.seg);
}

// Example: "a\nb" with an escape flushes "a", the escape appends a newline, and the final flush
// adds "b", giving three bytes.
SharedStr Lexer::finish_text(TextRun& run) {
    if (run.cooked) flush_text(run);
    return cooked_or_slice(run.cooked, run.first, pos_);
}

// One character of a string or template piece that is not plain text: an
// escape, a multi-byte (or ill-formed) sequence, or a newline.
bool Lexer::read_text_char(TextRun& run, bool in_template) {
    auto b = static_cast<unsigned char>(src_[pos_]);
    // The text before the escape is flushed first, so the escaped character lands after it.
    // run.seg then moves past the escape.
    if (b == '\\') {
        flush_text(run);
        ++pos_;
        ++col_;
        if (!read_escape(in_template)) return false;
        run.seg = pos_;
    } else if (b >= 0x80) {
        const text::Sequence d = text::decode_utf8_sequence(src_, pos_);
        // A well-formed sequence stays in the source slice. An ill-formed one is flushed, replaced
        // with U+FFFD, and its bytes are skipped.
        if (!d.well_formed) {
            flush_text(run);
            text::append_utf8(scratch_, REPLACEMENT);
            run.seg = pos_ + d.length;
        }
        pos_ += d.length;
        ++col_;
    } else {
        // Newline, the other quote or a lone '$': consumed by advance, which counts lines, and
        // kept in the value, so strings may span lines.
        advance();
    }
    return true;
}

Lexer::Step Lexer::read_string(char quote, Corner start, Token& out) {
    ++pos_;
    ++col_;
    const std::size_t n = src_.size();
    // The run starts just after the opening quote.
    TextRun run{pos_, pos_};
    for (;;) {
        while (pos_ < n && (CLASSES[static_cast<unsigned char>(src_[pos_])] & PLAIN_TEXT)) {
            ++pos_;
            ++col_;
        }
        if (pos_ >= n) return fail("Unterminated string");
        // Only the opening quote's own kind ends the string; the other kind reaches read_text_char
        // as plain content.
        if (static_cast<unsigned char>(src_[pos_]) == static_cast<unsigned char>(quote)) {
            out.value = finish_text(run);
            ++pos_;
            ++col_;
            out.kind = TokenKind::String;
            out.span = Span{start, corner()};
            return Step::Token;
        }
        if (!read_text_char(run, false)) return Step::Error;
    }
}

// fresh is true after the opening backtick (consumed by lex) and false after a '}' that lex_rbrace
// consumed. Fresh with a backtick gives NoSub and with ${ gives Head; resumed gives Tail or
// Middle.
Lexer::Step Lexer::read_template(bool fresh, Corner start, Token& out) {
    const std::size_t n = src_.size();
    TextRun run{pos_, pos_};
    for (;;) {
        while (pos_ < n && (CLASSES[static_cast<unsigned char>(src_[pos_])] & PLAIN_TEXT)) {
            ++pos_;
            ++col_;
        }
        if (pos_ >= n) return fail("Unterminated template literal");
        auto b = static_cast<unsigned char>(src_[pos_]);
        bool closes = b == '`';
        bool opens = b == '$' && byte_at(1) == '{';
        if (closes || opens) {
            out.value = finish_text(run);
            if (closes) {
                out.kind = fresh ? TokenKind::TemplateNoSub : TokenKind::TemplateTail;
            } else {
                out.kind = fresh ? TokenKind::TemplateHead : TokenKind::TemplateMiddle;
                // Depth 1 counts the '{' of the ${ just read.
                template_depths_.push_back(1);
            }
            std::size_t len = closes ? 1 : 2;
            pos_ += len;
            col_ += len;
            out.span = Span{start, corner()};
            return Step::Token;
        }
        if (!read_text_char(run, true)) return Step::Error;
    }
}

// Reads the escape after a backslash and appends its character to scratch_.
bool Lexer::read_escape(bool in_template) {
    // A backslash that is the last byte of the source.
    if (pos_ >= src_.size()) return refuse("Unterminated escape");
    // advance decodes a non-ASCII character whole, so the error message shows it intact.
    char32_t c = advance();
    std::uint32_t v = 0;
    switch (c) {
        case '0': scratch_ += '\0'; return true;
        case 'b': scratch_ += '\b'; return true;
        case 't': scratch_ += '\t'; return true;
        case 'n': scratch_ += '\n'; return true;
        case 'v': scratch_ += '\v'; return true;
        case 'f': scratch_ += '\f'; return true;
        case 'r': scratch_ += '\r'; return true;
        case '\\': scratch_ += '\\'; return true;
        // Exactly two digits, appended as the UTF-8 of that code point: "\xE9" gives the two bytes
        // of U+00E9, not a raw byte.
        case 'x':
            if (!read_hex_digits(2, v)) return false;
            text::append_utf8(scratch_, v);
            return true;
        case 'u':
            if (byte_at(0) == '{') {
                advance();
                if (!read_braced_code_point(v)) return false;
            } else if (!read_hex_digits(4, v)) {
                return false;
            }
            if (v >= 0xD800 && v <= 0xDFFF) return refuse("Invalid \\u escape: code point U+" + hex_text(v, true, 4));
            text::append_utf8(scratch_, v);
            return true;
        // Quotes are escapable only in strings, and backtick, dollar and brace only in templates;
        // anything else falls through.
        case '"':
        case '\'':
            if (in_template) break;
            scratch_ += static_cast<char>(c);
            return true;
        case '`':
        case '$':
        case '{':
            if (!in_template) break;
            scratch_ += static_cast<char>(c);
            return true;
        default:
            break;
    }
    // Any other character after a backslash, a line break included, is an error.
    return refuse("Unknown escape: \\" + utf8(c));
}

// Reads exactly count digits. peek comes before advance, so a bad character such as the G in
// "\x4G" is reported without being consumed.
bool Lexer::read_hex_digits(int count, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (pos_ >= src_.size()) return refuse("Unterminated hex escape");
        char32_t c = peek();
        int h = hex_value(c);
        if (h < 0) return refuse("Invalid hex digit in escape: '" + utf8(c) + "'");
        advance();
        value = value * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
}

bool Lexer::read_braced_code_point(std::uint32_t& value) {
    value = 0;
    int digits = 0;
    for (;;) {
        if (pos_ >= src_.size()) return refuse("Unterminated \\u{...} escape (expected '}')");
        char32_t c = peek();
        int h = hex_value(c);
        if (h >= 0) {
            if (++digits > 6) return refuse("Invalid \\u{...} escape: code point out of range");
            value = value * 16 + static_cast<std::uint32_t>(h);
            advance();
            continue;
        }
        if (c != '}') return refuse("Unterminated \\u{...} escape (expected '}')");
        if (digits == 0) return refuse("Empty \\u{} escape (expected hex digits)");
        advance();
        break;
    }
    if (value > 0x10FFFF) return refuse("Invalid \\u{...} escape: code point out of range");
    return true;
}

std::expected<std::vector<Token>, std::string> tokenize(std::string_view source, LexerOptions options) {
    Lexer lexer(source, options);
    std::vector<Token> tokens;
    // Dense code runs at about one token per four bytes; reserving a third of the
    // size up front avoids the doubling copies (and their transient peak) on
    // typical text while wasting little on sparse text.
    tokens.reserve(source.size() / 3 + 16);
    for (;;) {
        // pull writes straight into the new last element. After End or Error, that element is
        // popped, so the vector holds only real tokens.
        Lexer::Step step = lexer.pull(tokens.emplace_back());
        if (step == Lexer::Step::Token) continue;
        tokens.pop_back();
        if (step == Lexer::Step::End) return tokens;
        // The lexer is local, so its message can be moved out.
        return std::unexpected(std::move(*lexer.error_));
    }
}

}  // namespace kelo
