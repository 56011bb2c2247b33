/*
 * Finds the type assertions (`x as T`) in a token stream so the printer can restore them.
 * may_have_casts is a cheap word test on the raw text that decides whether lexing is needed at
 * all. find_casts walks the tokens once, skipping import aliases and `.as` properties, and
 * measures each assertion's type with TypeSkipper. It then locates the operand by looking back:
 * normally the token before `as`, but when that is a `)` that does not close a call, the
 * parenthesized group, whose inner start it records.
 */
#include "kelo_fmt/casts.h"

#include "kelo_fmt/scanner.h"

namespace kelo::fmt {

namespace {

// ASCII letters, digits and `_` only; any byte of a multi-byte UTF-8 character counts as a word
// boundary.
bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Skips one type the way the parser reads it after `as`, returning the index
// of the first token after it.
class TypeSkipper {
public:
    // Keeps a reference to the token vector, which must outlive the skipper. No position is
    // stored: each method takes an index and returns one, never past tokens.size().
    explicit TypeSkipper(const std::vector<Token>& toks) : t_(toks) {}

    // A union, made of intersections joined by `|`. For `A & B | C[]`, intersection covers `A &
    // B`, then `C[]` follows the `|`; the result is the index just after `]`.
    std::size_t full(std::size_t k) {
        k = intersection(k);
        while (is(k, TokenKind::BitOr)) k = intersection(k + 1);
        return k;
    }

private:
    bool is(std::size_t k, TokenKind kind) const { return k < t_.size() && t_[k].kind == kind; }

    std::size_t intersection(std::size_t k) {
        k = postfix(k);
        while (is(k, TokenKind::BitAnd)) k = postfix(k + 1);
        return k;
    }
    // The suffixes `[]` and `?` repeat in any order, as in `T[]?[]`. A `[` not directly followed
    // by `]` ends the type and is left to the expression.
    std::size_t postfix(std::size_t k) {
        k = primary(k);
        for (;;) {
            if (is(k, TokenKind::LBracket) && is(k + 1, TokenKind::RBracket))
                k += 2;
            else if (is(k, TokenKind::Question))
                ++k;
            else
                return k;
        }
    }
    // From an opening token to just after its match.
    std::size_t balanced(std::size_t k, TokenKind open, TokenKind close) {
        // Only the given pair is counted, so other bracket kinds inside do not matter.
        // Precondition: k is at `open`. An unmatched opener runs to the end and returns
        // tokens.size().
        std::size_t depth = 0;
        for (; k < t_.size(); ++k) {
            if (t_[k].kind == open) ++depth;
            if (t_[k].kind == close && --depth == 0) return k + 1;
        }
        return k;
    }
    std::size_t primary(std::size_t k) {
        if (k >= t_.size()) return k;
        switch (t_[k].kind) {
            case TokenKind::Ident:
                // A name with type arguments, such as `Map<K, V>`, is skipped to just after its
                // matching `>`.
                return is(k + 1, TokenKind::Lt) ? balanced(k + 1, TokenKind::Lt, TokenKind::Gt) : k + 1;
            case TokenKind::LParen: {
                std::size_t after = balanced(k, TokenKind::LParen, TokenKind::RParen);
                // A parenthesized type, or, when `=>` follows, a function type whose return is a
                // full type: in `(a: A) => B | C` the `| C` belongs to the return type.
                return is(after, TokenKind::Arrow) ? full(after + 1) : after;
            }
            case TokenKind::LBrace: return balanced(k, TokenKind::LBrace, TokenKind::RBrace);
            case TokenKind::LBracket: return balanced(k, TokenKind::LBracket, TokenKind::RBracket);
            default: return k + 1;  // literals, null, void and the words that name types
        }
    }

    const std::vector<Token>& t_;
};

// The `)` that closes the `(` at k.
std::size_t matching(const std::vector<Token>& tokens, std::size_t k) {
    // Uses the same counting as balanced, with k at a `(`. Returns tokens.size() when the `(` is
    // unmatched.
    std::size_t depth = 0;
    for (; k < tokens.size(); ++k) {
        if (tokens[k].kind == TokenKind::LParen) ++depth;
        if (tokens[k].kind == TokenKind::RParen && --depth == 0) return k;
    }
    return k;
}

// Whether a `(` after token k opens an argument list.
bool ends_callee(const std::vector<Token>& tokens, std::size_t k) {
    // A token that ends a value makes the `(` a call, as in `f(x)`, `a[0](x)` or `"s"(x)`.
    switch (tokens[k].kind) {
        case TokenKind::Ident: case TokenKind::RParen: case TokenKind::RBracket: case TokenKind::String:
        case TokenKind::Number: case TokenKind::True: case TokenKind::False: case TokenKind::Null:
        case TokenKind::TemplateNoSub: case TokenKind::TemplateTail:
        case TokenKind::Fn: case TokenKind::Type:  // words that are also names
            return true;
        case TokenKind::PlusPlus: case TokenKind::MinusMinus:  // `x++(y)`, not `++(y)`
            return k > 0 && tokens[k - 1].kind == TokenKind::Ident;
        case TokenKind::Gt:  // the end of a JSX element, not a comparison
            // `<A/>` has `/` just before `>`, and `</A>` has `<`, `/` and a name before it.
            return k >= 1 && (tokens[k - 1].kind == TokenKind::Slash ||
                              (k >= 3 && tokens[k - 1].kind == TokenKind::Ident &&
                               tokens[k - 2].kind == TokenKind::Slash && tokens[k - 3].kind == TokenKind::Lt));
        case TokenKind::RBrace: {  // an object literal or an arrow's body, not a statement block
            // Walks back to the matching `{`. An unmatched `}`, or a match at index 0, means
            // nothing stands before the braces, so there is no call.
            std::size_t depth = 0;
            std::size_t open = k;
            for (;; --open) {
                if (tokens[open].kind == TokenKind::RBrace) ++depth;
                if (tokens[open].kind == TokenKind::LBrace && --depth == 0) break;
                if (open == 0) return false;
            }
            if (open == 0) return false;
            // The token before `{` tells a body from a value. `=>` means an arrow body. A name,
            // `)`, `}`, `;` or `else`, `do`, `try` or `finally` mean a statement block. Anything
            // else, such as `=` or `,`, means an object literal.
            switch (tokens[open - 1].kind) {
                case TokenKind::Arrow: return true;
                case TokenKind::Ident: case TokenKind::RParen: case TokenKind::RBrace: case TokenKind::Semicolon:
                case TokenKind::Else: case TokenKind::Do: case TokenKind::Try: case TokenKind::Finally:
                    return false;
                default: return true;
            }
        }
        default:
            // A keyword used as a property name: `o.type(x)`.
            return k > 0 && (tokens[k - 1].kind == TokenKind::Dot || tokens[k - 1].kind == TokenKind::OptionalChain);
    }
}

}  // namespace

bool may_have_casts(std::string_view text) {
    // Accepts an occurrence of the two letters only when there is no word character on either
    // side, so `has` and `asA` fail but `x as T` and `as(` pass. Strings and comments are searched
    // too, so a true result may be a false alarm.
    for (std::size_t i = text.find("as"); i != std::string_view::npos; i = text.find("as", i + 1)) {
        bool starts = i == 0 || !word_char(text[i - 1]);
        bool ends = i + 2 >= text.size() || !word_char(text[i + 2]);
        if (starts && ends) return true;
    }
    return false;
}

std::vector<Cast> find_casts(std::string_view text, const std::vector<Token>& tokens) {
    std::vector<Cast> casts;
    TypeSkipper skip(tokens);
    // Set by `import` and cleared by the module path string, so the `as` in `import { a as b }
    // from "m"` is taken as an alias.
    bool in_import = false;
    std::size_t last_type_end = 0;  // token index after the last assertion's type
    // Copies tokens [from, to) out of the text by their offsets, with one blank wherever a token's
    // span does not start where the previous one ends: `as  Foo<T>` becomes `as Foo<T>`.
    auto append = [&](std::string& out, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            if (k > from && tokens[k - 1].span.end != tokens[k].span.start) out += ' ';
            out += text.substr(tokens[k].begin, tokens[k].end - tokens[k].begin);
        }
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        TokenKind kind = tokens[i].kind;
        if (kind == TokenKind::Import) in_import = true;
        if (in_import && kind == TokenKind::String) in_import = false;  // the module path ends it
        // An `as` at index 0 has no operand.
        if (kind != TokenKind::As || in_import || i == 0) continue;
        TokenKind prev = tokens[i - 1].kind;
        if (prev == TokenKind::Dot || prev == TokenKind::OptionalChain) continue;  // `o.as`
        std::size_t type_end = skip.full(i + 1);
        // In `x as A as B` the first type ends exactly at the second `as`, so ` as B` is added to
        // the first record, giving the text `as A as B`.
        if (!casts.empty() && last_type_end == i) {  // `x as A as B`
            casts.back().text += ' ';
            append(casts.back().text, i, type_end);
            last_type_end = type_end;
            continue;
        }
        Cast cast;
        cast.as_start = tokens[i].span.start;
        cast.token_end = tokens[i - 1].span.end;
        // When `)` comes before `as`, q walks back to the matching `(`. If that `(` is unmatched,
        // q stops at 0, which counts as parenthesized.
        std::size_t q = i - 1;
        if (prev == TokenKind::RParen) {
            std::size_t depth = 0;
            for (;; --q) {
                if (tokens[q].kind == TokenKind::RParen) ++depth;
                if (tokens[q].kind == TokenKind::LParen && --depth == 0) break;
                if (q == 0) break;
            }
        }
        // `f(x) as T` asserts the call, `(a + b) as T` the parenthesized sum.
        if (prev == TokenKind::RParen && !(q > 0 && ends_callee(tokens, q - 1))) {
            // Spans start inside parentheses, except an arrow's, which start
            // at its parameter list.
            std::size_t s = q + 1;
            // Skips further `(` that open the inner expression, so `((a + b)) as T` starts at `a`,
            // but stops at an arrow's parameter list, as in `((x) => y) as T`. The bound s + 1 < i
            // keeps s before the closing `)`.
            while (s + 1 < i && tokens[s].kind == TokenKind::LParen) {
                std::size_t m = matching(tokens, s);
                if (m + 1 < tokens.size() && tokens[m + 1].kind == TokenKind::Arrow) break;
                ++s;
            }
            cast.parenthesized = true;
            cast.operand_start = tokens[s].span.start;
            // This is the start of the `)` just before `as`; the operand must end at or before it.
            cast.paren_close = tokens[i - 1].span.start;
        }
        // The text of a new record always begins with `as`.
        append(cast.text, i, type_end);
        casts.push_back(std::move(cast));
        last_type_end = type_end;
    }
    return casts;
}

}  // namespace kelo::fmt
