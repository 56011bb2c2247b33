/*
 * Sets up the parser over a token list and drives it. The constructor marks the arrow-parameter
 * attempts that cannot succeed and finds where the input's trailing dedents begin. parse_program
 * then reads statements until the tokens run out. The free functions lex the source and run one
 * Parser over the result, and any lexer or parse error comes back unchanged as the error string.
 */
#include "kelo_parser/parser.h"

#include "kelo_parser/parser_impl.h"

namespace kelo::parser {

// skip_arrow_ has one slot per token plus one, because it is indexed by the position after a `(`,
// which equals tokens_.size() when the `(` is last. The instantiation budget grows with the input:
// 1,000 tokens allow 1,064,000 nodes.
Parser::Parser(std::vector<Token> tokens)
    : tokens_(std::move(tokens)), skip_arrow_(tokens_.size() + 1, 0), instance_budget_(1'000'000 + 64 * tokens_.size()) {
    index_brackets();
    // For the tokens `x`, Dedent, Dedent this stops at 1, the first trailing dedent; with no
    // trailing dedents it stays tokens_.size().
    text_end_ = tokens_.size();
    while (text_end_ > 0 && tokens_[text_end_ - 1].kind == TokenKind::Dedent) --text_end_;
}

// Arrow parameters consist of balanced tokens unless JSX (which needs a `<`)
// is among them, so without a `<` they can only end at the matching `)`: when
// no `=>` follows that one, the attempt would fail and is skipped. This keeps
// nested parentheses with defaults, `(a = (b = ...))`, linear. A `(` without a
// matching `)` is left to its attempt.
void Parser::index_brackets() {
    // An opener's index and how many `<` tokens came before it; an equal count at its closer means
    // no `<` lies between them.
    struct Open {
        std::size_t index;
        std::size_t lt_count;
    };
    std::vector<Open> open;
    std::size_t lt_count = 0;
    const std::size_t n = tokens_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TokenKind kind = tokens_[i].kind;
        switch (kind) {
            case TokenKind::Lt: ++lt_count; break;
            case TokenKind::LParen:
            case TokenKind::LBracket:
            case TokenKind::LBrace: open.push_back(Open{i, lt_count}); break;
            case TokenKind::RParen:
            case TokenKind::RBracket:
            case TokenKind::RBrace: {
                // A closer with nothing open is ignored.
                if (open.empty()) break;
                const Open opener = open.back();
                const TokenKind open_kind = tokens_[opener.index].kind;
                const bool pairs = (open_kind == TokenKind::LParen && kind == TokenKind::RParen) ||
                                   (open_kind == TokenKind::LBracket && kind == TokenKind::RBracket) ||
                                   (open_kind == TokenKind::LBrace && kind == TokenKind::RBrace);
                // A stray closer leaves the openers unmatched; their attempts simply run.
                if (!pairs) break;
                open.pop_back();
                // In `(a = (b))` with no `=>` after either `)`, both the outer and inner attempts
                // are marked, while in `(x) => x` the `(` is left unmarked.
                if (open_kind == TokenKind::LParen && opener.lt_count == lt_count &&
                    !(i + 1 < n && tokens_[i + 1].kind == TokenKind::Arrow))
                    skip_arrow_[opener.index + 1] = 1;
                break;
            }
            default: break;
        }
    }
}

Result<const Token*> Parser::expect(TokenKind kind) {
    // At the end nothing is consumed; otherwise the token is consumed even when its kind is wrong,
    // and the error names that kind and its span.
    if (at_end()) return Fail("Expected " + std::string(debug(kind)) + ", got EOF");
    const Token& tok = advance();
    if (tok.kind == kind) return &tok;
    return Fail("Expected " + std::string(debug(kind)) + ", got " + std::string(debug(tok.kind)) + " at " +
                debug(tok.span));
}

std::string Parser::unexpected_token(const Token& tok) {
    return "Unexpected token: " + std::string(debug(tok.kind)) + " at " + debug(tok.span);
}

Span Parser::span_here() const {
    // At the end the last token's span is used, and an empty token list gives a default Span.
    if (!at_end()) return tokens_[pos_].span;
    if (!tokens_.empty()) return tokens_.back().span;
    return Span{};
}

Result<void> Parser::too_deep() {
    // Recorded before the message is built, so callers can see that this failure came from the
    // limit.
    too_deep_ = true;
    return Fail("Nesting too deep at " + debug(span_here()));
}

Result<ast::Program> Parser::parse_program() {
    std::vector<ast::Statement> statements;
    while (!at_end()) {
        // Dedents between top-level statements carry nothing and are skipped.
        if (eat(TokenKind::Dedent)) continue;
        KELO_TRY(stmt, parse_statement());
        statements.push_back(std::move(stmt));
    }
    ast::Program program;
    // The program shares ownership of the arena, so its nodes outlive the parser.
    program.arena = arena_;
    // Statements collected in pending_ during parsing come first, ahead of the statements read by
    // this loop.
    program.statements = std::move(pending_);
    program.statements.reserve(program.statements.size() + statements.size());
    for (auto& stmt : statements) program.statements.push_back(std::move(stmt));
    return program;
}

std::expected<ast::Program, std::string> parse(std::string_view source) {
    return parse_with_options(source, LexerOptions::from_env());
}

std::expected<ast::Program, std::string> parse_with_options(std::string_view source, LexerOptions options) {
    auto tokens = tokenize(source, options);
    // A lexing error is returned as it is, and no parsing takes place.
    if (!tokens) return Fail(std::move(tokens.error()));
    Parser parser(std::move(*tokens));
    return parser.parse_program();
}

std::expected<ast::Program, std::string> parse_keeping_tokens(std::string_view source, LexerOptions options,
                                                              std::vector<Token>& tokens) {
    auto lexed = tokenize(source, options);
    if (!lexed) return Fail(std::move(lexed.error()));
    Parser parser(std::move(*lexed));
    auto program = parser.parse_program();
    // Tokens are handed over only on success; on failure the caller's vector is left as it was.
    if (program) tokens = parser.take_tokens();
    return program;
}

}  // namespace kelo::parser
