#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelo_lexer/shared_str.h"

namespace kelo {

// Lines and columns count from 1; columns count Unicode scalar values.
// Four bytes each keep a span, which every token and node holds, at 16 bytes.
struct Corner {
    std::uint32_t line = 0;
    std::uint32_t col = 0;
    friend bool operator==(const Corner&, const Corner&) = default;
    friend auto operator<=>(const Corner&, const Corner&) = default;
};

// `end` is exclusive: the corner after the last character.
struct Span {
    Corner start;
    Corner end;
    friend bool operator==(const Span&, const Span&) = default;
};

// "Span { start: (l, c), end: (l, c) }". Parse errors embed this text and the
// server reads the start corner back out of it, so it must never vary.
std::string debug(const Span& span);

// The order is part of the language's contract: later rules name ranges of
// kinds by ordinal.
enum class TokenKind : std::uint8_t {
    Indent, Dedent, Number, String, True, False, Null, Ident,
    Fn, Let, Const, If, Else, While, For, Return, Break, Continue, Throw, Try, Catch, Finally,
    Switch, Case, Default, Do, TypeOf, Void, Delete, Of, In, Async, Await, New, Import, Export,
    Type, Declare, Interface, As,
    LParen, RParen, LBrace, RBrace, LBracket, RBracket, Semicolon, Comma, Dot, Spread, Colon,
    Assign, AndAndAssign, OrOrAssign, NullishAssign, PlusAssign, MinusAssign, StarAssign,
    SlashAssign, PercentAssign,
    Eq, Ne, StrictEq, StrictNe, Lt, Le, Gt, Ge,
    Plus, Minus, PlusPlus, MinusMinus, Star, StarStar, Slash, Percent,
    And, Or, Not, BitAnd, BitOr, BitXor, BitNot, Shl, Shr, UShr,
    OptionalChain, NullishCoalesce, Question, Arrow,
    TemplateNoSub, TemplateHead, TemplateMiddle, TemplateTail, JsxText,
};

inline constexpr std::size_t TOKEN_KIND_COUNT = 95;

// The kind's name exactly as declared ("Comma", "RBrace", ...).
std::string_view debug(TokenKind kind);

// "None" or "Some(Kind)": how messages print a token kind that may be missing.
std::string debug(std::optional<TokenKind> kind);

// The keyword kind of an identifier-shaped word, or Ident. Case-sensitive.
TokenKind keyword_or_ident(std::string_view word);

// A token's value: an optional text in the width of one pointer (absent is
// the null text; a present empty text holds storage).
class TokenValue {
public:
    TokenValue() = default;
    TokenValue(std::nullopt_t) {}
    TokenValue(SharedStr text) : text_(present(std::move(text))) {}
    TokenValue& operator=(std::nullopt_t) {
        text_ = SharedStr();
        return *this;
    }
    TokenValue& operator=(SharedStr text) {
        text_ = present(std::move(text));
        return *this;
    }

    bool has_value() const noexcept { return text_.allocated(); }
    explicit operator bool() const noexcept { return has_value(); }
    SharedStr& operator*() noexcept { return text_; }
    const SharedStr& operator*() const noexcept { return text_; }
    SharedStr* operator->() noexcept { return &text_; }
    const SharedStr* operator->() const noexcept { return &text_; }
    SharedStr value_or(SharedStr fallback) const { return has_value() ? text_ : std::move(fallback); }
    friend bool operator==(const TokenValue& a, const TokenValue& b) {
        return a.has_value() == b.has_value() && a.text_ == b.text_;
    }

private:
    static SharedStr present(SharedStr text) {
        return text.allocated() ? std::move(text) : SharedStr::allocated_empty();
    }
    SharedStr text_;
};

struct Token {
    Span span;
    // Present for Number, String, Ident, keywords, template pieces and JsxText.
    TokenValue value;
    // Byte range in the source: [begin, end). Indentation tokens are empty.
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    TokenKind kind = TokenKind::Ident;
};

}  // namespace kelo
