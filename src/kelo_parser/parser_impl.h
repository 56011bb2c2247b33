#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/token.h"
#include "kelo_parser/parser.h"

namespace kelo::parser {

template <class T>
using Result = std::expected<T, std::string>;
using Fail = std::unexpected<std::string>;

// Binds `var` to the value of a Result, or returns its error from the caller.
// `var` is a reference into the result object so frames hold one copy only:
// recursion depth times frame size is what bounds the nesting we can accept.
#define KELO_TRY(var, expr)                                                   \
    auto var##_result = (expr);                                               \
    if (!var##_result) return Fail(std::move(var##_result.error()));          \
    auto& var = *var##_result

#define KELO_CHECK(expr)                                                      \
    do {                                                                      \
        auto check_result_ = (expr);                                          \
        if (!check_result_) return Fail(std::move(check_result_.error()));    \
    } while (0)

struct GenericAlias {
    std::vector<SharedStr> params;
    ast::TypeAnnotation body;
};

class Parser {
public:
    explicit Parser(std::vector<Token> tokens);

    Result<ast::Program> parse_program();
    std::vector<Token> take_tokens() { return std::move(tokens_); }

    // ---- primitives
    bool at_end() const { return pos_ >= tokens_.size(); }
    const Token* peek(std::size_t ahead = 0) const {
        return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
    }
    std::optional<TokenKind> peek_kind(std::size_t ahead = 0) const {
        const Token* t = peek(ahead);
        return t ? std::optional<TokenKind>(t->kind) : std::nullopt;
    }
    bool check(TokenKind kind) const { return pos_ < tokens_.size() && tokens_[pos_].kind == kind; }
    bool eat(TokenKind kind) {
        if (!check(kind)) return false;
        ++pos_;
        return true;
    }
    // Requires !at_end().
    const Token& advance() { return tokens_[pos_++]; }
    Result<const Token*> expect(TokenKind kind);
    // Whether only the dedents that close the input's blocks remain. Those sit
    // where the input ends, which after a final newline is a line that does
    // not exist, so nothing may end there.
    bool at_text_end() const { return pos_ >= text_end_; }
    // End of the input's last token that is not such a dedent.
    Corner text_end() const { return text_end_ > 0 ? tokens_[text_end_ - 1].span.end : Corner{}; }
    // Where a construct that was just read ends: at the start of the next
    // token, or, when it took the input's last token, at that token's end. A
    // construct that ends the input must still cover its own text, or the last
    // declaration of a file could never contain a position.
    Corner construct_end() const { return at_text_end() ? text_end() : tokens_[pos_].span.start; }
    // End of the last consumed token.
    Corner prev_end() const { return pos_ > 0 ? tokens_[pos_ - 1].span.end : Corner{}; }
    static std::string unexpected_token(const Token& tok);
    // The value of a consumed token (which has one), for a node. Outside an
    // arrow-parameter attempt no token is read twice, so the value moves out
    // of the token list instead of taking another reference: an atomic
    // increment now and a decrement when the tokens are dropped.
    SharedStr take_value(const Token& tok) {
        auto& value = *const_cast<Token&>(tok).value;
        if (arrow_attempts_ == 0) return std::move(value);
        return value;
    }

    // ---- nesting limit
    // Every place that makes the produced tree one level deeper (or recurses
    // without producing a node, as parentheses do) calls deeper(); the mark
    // taken on entry restores the depth when the function returns.
    struct DepthMark {
        Parser* parser;
        std::size_t saved;
        ~DepthMark() { parser->depth_ = saved; }
    };
    DepthMark mark() { return DepthMark{this, depth_}; }
    Result<void> deeper() {
        if (++depth_ <= MAX_NESTING) [[likely]]
            return {};
        return too_deep();
    }
    Result<void> too_deep();

    // ---- expressions
    Result<ast::Expr> parse_assign();
    Result<ast::Expr> finish_assign(ast::Expr& target);
    static ast::Expr make_assign(ast::Expr& target, ast::Box<ast::Expr> value, int form, ast::LogicalAssignOp logical,
                                 ast::CompoundOp compound);
    Result<void> parse_assign_into(ast::Box<ast::Expr>& slot);
    Result<void> parse_conditional_into(ast::Box<ast::Expr>& slot);
    Result<void> parse_unary_into(ast::Box<ast::Expr>& slot);
    Result<void> fold_nullish(ast::Expr& left);
    Result<ast::Expr> parse_conditional();
    Result<ast::Expr> finish_conditional(ast::Expr& left);
    Result<ast::Expr> parse_binary(int min_prec);
    Result<ast::Expr> finish_binary(ast::Expr& left, int min_prec);
    Result<ast::Expr> parse_unary();
    Result<ast::Expr> parse_prefix();
    static Result<ast::Expr> make_prefix(const Token& tok, ast::Box<ast::Expr> operand);
    Result<ast::Expr> parse_postfix();
    bool at_postfix_op(const ast::Expr& expr) const;
    Result<ast::Expr> finish_postfix(ast::Expr& expr);
    Result<ast::Expr> parse_postfix_op(ast::Expr& expr);
    Result<ast::Expr> parse_new_expression();
    Result<ast::Expr> parse_primary();
    Result<ast::Expr> parse_paren(const Token& lparen);
    Result<ast::Expr> parse_object_literal(const Token& lbrace);
    Result<ast::Expr> parse_array_literal(const Token& lbracket);
    Result<void> parse_element_into(std::vector<std::variant<ast::Box<ast::Expr>, ast::SpreadOf>>& out);
    Result<void> parse_object_prop_into(std::vector<ast::ObjectProp>& props);
    Result<void> bad_object_key(const Token& key) const;
    Result<ast::Expr> parse_template(const Token& head);
    Result<ast::Expr> parse_literal(const Token& tok);
    Result<ast::Expr> invalid_jsx_start() const;
    Result<ast::Expr> unexpected_primary(const Token& tok) const;
    Result<ast::Expr> parse_ident_or_arrow(const Token& tok);
    Result<ast::Expr> finish_arrow(std::vector<ast::FunParam>& params, Corner start);
    Result<ast::Expr> finish_arrow_block(std::vector<ast::FunParam>& params, Corner start);
    Result<std::vector<ast::CallArg>> parse_call_args();
    Result<ast::Expr> parse_member_access(ast::Expr& object);
    Result<ast::Expr> parse_index_access(ast::Expr& object);
    Result<bool> try_arrow_params(std::vector<ast::FunParam>& params);

    // ---- statements
    Result<ast::Statement> parse_statement();
    Result<ast::Statement> parse_statement_kind();
    Result<ast::Statement> parse_block();
    Result<ast::Statement> parse_block_or_statement();
    Result<ast::Statement> parse_var_decl();
    Result<ast::Statement> parse_one_declarator(bool is_mutable, Corner start);
    Result<ast::Statement> parse_fun_decl(bool is_async);
    Result<void> parse_fun_head(ast::stmt::FunDecl& decl);
    Result<void> parse_expression_body(ast::Box<ast::Statement>& slot);
    Result<void> parse_body_into(ast::Box<ast::Statement>& slot, bool always_block);
    Result<void> parse_body_into(std::optional<ast::Box<ast::Statement>>& slot);
    Result<void> parse_fun_param_into(std::vector<ast::FunParam>& params);
    Result<void> parse_destructure_param_into(std::vector<ast::FunParam>& params);
    Result<void> bad_param_name(const Token& name) const;
    Result<void> parse_annotation_into(ast::Opt<ast::TypeAnnotation>& slot);
    Result<void> parse_default_into(std::optional<ast::Box<ast::Expr>>& slot);
    Result<void> parse_param_list(std::vector<ast::FunParam>& params, ast::Opt<ast::TypedParam>& rest);
    Result<ast::DestructPattern> parse_destruct_pattern();
    Result<ast::DestructPattern> parse_array_pattern();
    Result<ast::DestructPattern> parse_object_pattern();
    Result<ast::Statement> parse_if();
    Result<ast::Statement> parse_while();
    Result<ast::Statement> parse_do_while();
    Result<ast::Statement> parse_for();
    Result<ast::Statement> parse_return();
    Result<ast::Statement> parse_break_or_continue();
    Result<ast::Statement> parse_throw();
    Result<ast::Statement> parse_try();
    Result<ast::Statement> parse_switch();
    Result<ast::Statement> parse_import();
    Result<ast::Statement> parse_export();
    Result<ast::Statement> parse_declare();
    Result<ast::Statement> parse_interface();
    Result<ast::Statement> parse_expr_statement();
    Result<void> parse_statement_into(std::vector<ast::Statement>& out);
    Result<ast::Statement> unexpected_eof() const;

    // ---- types
    Result<ast::TypeAnnotation> parse_type_annotation();
    Result<ast::TypeAnnotation> parse_type_intersection();
    Result<ast::TypeAnnotation> parse_type_postfix();
    Result<ast::TypeAnnotation> parse_type_primary();
    Result<ast::TypeAnnotation> parse_type_name(const Token& tok);
    Result<ast::TypeAnnotation> parse_function_type();
    Result<ast::TypeAnnotation> parse_object_type();
    Result<ast::TypeAnnotation> parse_tuple_type();
    Result<std::vector<ast::TypeAnnotation>> parse_type_args();
    Result<std::vector<SharedStr>> parse_type_params();
    Result<ast::Statement> parse_type_alias();
    Result<std::optional<SharedStr>> monomorphize_generic(const SharedStr& name,
                                                          const std::vector<ast::TypeAnnotation>& args,
                                                          const Span& at);

    // ---- JSX
    Result<ast::Expr> parse_jsx_element(Corner start);
    Result<ast::Expr> parse_jsx_fragment(Corner start);
    Result<void> parse_jsx_props(std::vector<ast::JsxProp>& props, bool& self_closing);
    Result<void> parse_jsx_children(std::vector<ast::JsxChild>& children, const SharedStr* tag, Corner& end);
    Result<void> parse_jsx_expr_child(std::vector<ast::JsxChild>& children);
    Result<void> parse_jsx_element_child(std::vector<ast::JsxChild>& children, Corner start);
    Result<void> parse_jsx_closing(const SharedStr* tag, Corner& end);
    static void push_or_merge_text(std::vector<ast::JsxChild>& children, const SharedStr& text, bool no_space);
    static std::optional<std::string_view> token_as_jsx_text(TokenKind kind);

private:
    Span span_here() const;
    void index_brackets();

    // First, so it goes last: every node the parser still holds lives in it.
    std::shared_ptr<ast::Arena> arena_ = std::make_shared<ast::Arena>();
    ast::ArenaScope arena_scope_{arena_.get()};
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    // Index of the first of the dedents that end the input (tokens_.size()
    // when there are none).
    std::size_t text_end_ = 0;
    std::size_t depth_ = 0;
    // Set once the nesting limit was passed: such an error is final even
    // inside the arrow-parameter attempt, whose re-reading as an expression
    // would only walk down to the same limit again (quadratic on deep input).
    bool too_deep_ = false;
    // Arrow-parameter attempts under way; their tokens may be read again.
    std::size_t arrow_attempts_ = 0;
    std::vector<ast::Statement> pending_;
    std::unordered_map<SharedStr, GenericAlias> generic_aliases_;
    std::unordered_set<std::string> instantiated_;
    // Indexed by the position just after a `(`: set when its arrow-parameter
    // attempt is known to fail, either because it already failed once or
    // because index_brackets ruled it out. Without the first, `(a = (b = (c =
    // ...)))` re-runs every inner attempt once per outer one, which is
    // exponential in the nesting.
    std::vector<std::uint8_t> skip_arrow_;
    // Nodes that instantiation may still create: a body with many uses of a
    // parameter times a large argument would otherwise grow without bound.
    std::size_t instance_budget_ = 0;
};

// Number text to a double; nothing when the text is no decimal number.
std::optional<double> parse_number_text(std::string_view text);

// Name fragment of a type inside an instance name (`Box__number`).
std::string mangle_type(const ast::TypeAnnotation& ty);

}  // namespace kelo::parser
