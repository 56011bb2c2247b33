#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_lexer/token.h"

namespace kelo {

struct LexerOptions {
    bool ignore_indent = false;
    // KELO_IGNORE_INDENT = "1", "true" or "yes" switches indentation tokens off.
    static LexerOptions from_env();
};

// Pull lexer over UTF-8 text (invalid sequences read as U+FFFD). The text must
// outlive the lexer. After an error every further call repeats that error.
class Lexer {
public:
    Lexer(std::string_view source, LexerOptions options);

    // A token, std::nullopt at the end of tokens, or an error message.
    std::expected<std::optional<Token>, std::string> next_token();

private:
    friend std::expected<std::vector<Token>, std::string> tokenize(std::string_view, LexerOptions);

    enum class Step : std::uint8_t { Token, End, Error };

    struct JsxTag {
        std::int32_t brace_depth = 0;
        bool in_tag = true;
    };

    struct InternSlot {
        std::uint64_t hash = 0;  // 0 marks a free slot
        SharedStr text;
    };

    // Tokens are written into a default-constructed `out`; an error is left in error_.
    Step pull(Token& out);
    Step lex(Token& out);
    Step fail(std::string message);
    bool refuse(std::string message);
    Step emit(Token& out, TokenKind kind, std::size_t len, Corner start);
    bool measure_indent(std::size_t count, Token& out);
    bool holds_only_comments() const;
    void skip_whitespace();
    void skip_line_comment();
    bool skip_block_comment();
    struct TextRun {
        std::size_t first;  // where the value starts in the source
        std::size_t seg;    // start of the source run not yet copied
        bool cooked = false;
    };
    void flush_text(TextRun& run);
    SharedStr finish_text(TextRun& run);
    bool read_text_char(TextRun& run, bool in_template);
    Step read_string(char quote, Corner start, Token& out);
    Step read_template(bool fresh, Corner start, Token& out);
    bool read_escape(bool in_template);
    bool read_hex_digits(int count, std::uint32_t& value);
    bool read_braced_code_point(std::uint32_t& value);
    void read_number(Corner start, Token& out);
    void read_word(Corner start, Token& out);
    void read_jsx_text(Token& out);
    void lex_lt(Corner start, Token& out);
    void lex_gt(Corner start, Token& out);
    void lex_lbrace(Corner start, Token& out);
    Step lex_rbrace(Corner start, Token& out);
    static std::uint64_t hash_text(std::string_view text);
    SharedStr intern(std::string_view text);
    SharedStr intern(std::string_view text, std::uint64_t hash);
    SharedStr cooked_or_slice(bool cooked, std::size_t from, std::size_t to);

    int byte_at(std::size_t offset) const {
        std::size_t p = pos_ + offset;
        return p < src_.size() ? static_cast<unsigned char>(src_[p]) : -1;
    }
    Corner corner() const { return Corner{static_cast<std::uint32_t>(line_), static_cast<std::uint32_t>(col_)}; }
    char32_t advance();
    char32_t peek() const;
    void count_columns(std::size_t from, std::size_t to);

    std::string_view src_;
    std::size_t pos_ = 0;
    // Where the token being read starts.
    std::size_t token_begin_ = 0;
    std::size_t line_ = 1;
    std::size_t col_ = 1;
    bool at_line_start_ = true;
    bool ignore_indent_ = false;

    std::vector<std::size_t> indent_stack_{0};
    // Every queued token is a Dedent at the same corner, so a count stands for the queue.
    std::size_t pending_dedents_ = 0;
    Corner pending_at_{};

    std::vector<std::uint32_t> template_depths_;

    std::vector<JsxTag> jsx_tags_;
    std::int32_t jsx_depth_ = 0;
    std::int32_t jsx_child_braces_ = 0;
    bool jsx_text_pending_ = false;
    bool in_jsx_tag_ = false;
    bool jsx_slash_seen_ = false;
    bool jsx_closing_tag_ = false;

    std::optional<TokenKind> last_kind_;
    std::optional<std::string> error_;
    // Reused buffer for cooked string, template and number text.
    std::string scratch_;
    // Names and literals repeat a lot: equal short values share one allocation.
    std::vector<InternSlot> intern_slots_;
    std::size_t intern_count_ = 0;
    std::array<SharedStr, TOKEN_KIND_COUNT> keyword_words_{};
    SharedStr function_word_;
};

// Drains a lexer: every token up to the end, or the first error.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view source, LexerOptions options);

}  // namespace kelo
