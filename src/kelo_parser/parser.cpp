#include "kelo_parser/parser.h"

#include "kelo_parser/parser_impl.h"

namespace kelo::parser {

Parser::Parser(std::vector<Token> tokens)
    : tokens_(std::move(tokens)),
      arrow_failed_(tokens_.size() + 1, false),
      instance_budget_(1'000'000 + 64 * tokens_.size()) {
    index_brackets();
}

void Parser::index_brackets() {
    closing_paren_.assign(tokens_.size(), NO_MATCH);
    lt_before_.assign(tokens_.size() + 1, 0);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        const TokenKind kind = tokens_[i].kind;
        lt_before_[i + 1] = lt_before_[i] + (kind == TokenKind::Lt ? 1 : 0);
        if (kind == TokenKind::LParen || kind == TokenKind::LBracket || kind == TokenKind::LBrace) {
            open.push_back(i);
        } else if (kind == TokenKind::RParen || kind == TokenKind::RBracket || kind == TokenKind::RBrace) {
            if (open.empty()) continue;
            const TokenKind opener = tokens_[open.back()].kind;
            const bool pairs = (opener == TokenKind::LParen && kind == TokenKind::RParen) ||
                               (opener == TokenKind::LBracket && kind == TokenKind::RBracket) ||
                               (opener == TokenKind::LBrace && kind == TokenKind::RBrace);
            // A stray closer leaves the openers unmatched; their attempts simply run.
            if (!pairs) continue;
            if (opener == TokenKind::LParen) closing_paren_[open.back()] = i;
            open.pop_back();
        }
    }
}

// Arrow parameters consist of balanced tokens unless JSX (which needs a `<`)
// is among them, so without a `<` they can only end at the matching `)`: when
// no `=>` follows that one, the attempt would fail and is skipped. This keeps
// nested parentheses with defaults, `(a = (b = ...))`, linear.
bool Parser::may_be_arrow(std::size_t lparen) const {
    const std::size_t close = closing_paren_[lparen];
    if (close == NO_MATCH || lt_before_[close] != lt_before_[lparen]) return true;
    return close + 1 < tokens_.size() && tokens_[close + 1].kind == TokenKind::Arrow;
}

Result<const Token*> Parser::expect(TokenKind kind) {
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
    if (!at_end()) return tokens_[pos_].span;
    if (!tokens_.empty()) return tokens_.back().span;
    return Span{};
}

Result<void> Parser::deeper() {
    if (++depth_ > MAX_NESTING) {
        too_deep_ = true;
        return Fail("Nesting too deep at " + debug(span_here()));
    }
    return {};
}

Result<ast::Program> Parser::parse_program() {
    std::vector<ast::Statement> statements;
    while (!at_end()) {
        if (eat(TokenKind::Dedent)) continue;
        KELO_TRY(stmt, parse_statement());
        statements.push_back(std::move(stmt));
    }
    ast::Program program;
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
    if (!tokens) return Fail(std::move(tokens.error()));
    Parser parser(std::move(*tokens));
    return parser.parse_program();
}

}  // namespace kelo::parser
