/*
 * Parses the language's statements from the token stream into ast::Statement nodes by recursive
 * descent, with expressions, type annotations and type parameters parsed by other Parser methods.
 * parse_statement checks for end of input and nesting depth, then parse_statement_kind picks one
 * parser by the first token's kind, and the parsers recurse back through parse_statement and
 * parse_block for nested bodies. Each parser moves pos_ forward, returns Fail at the first
 * malformed piece, and usually sets its span from its first token's start to construct_end().
 * Nesting depth is counted by pairing mark() with deeper() at statements, blocks, patterns,
 * default values and expression bodies. Several nodes are built in place inside their Result so
 * deep nesting costs less stack per level.
 */
#include <algorithm>

#include "kelo_parser/parser_impl.h"

// GCC 12 reports moves of freshly built variants (patterns, parameters) as
// reads of uninitialized members at -O2; the values are fully initialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kelo::parser {

namespace {

using K = TokenKind;
using ast::Box;
using ast::Expr;
using ast::Statement;

// The keywords `fn` and `type` may also serve as binding names for variables and parameters,
// besides plain identifiers.
bool is_binding_word(TokenKind kind) { return kind == K::Ident || kind == K::Fn || kind == K::Type; }

}  // namespace

// Entry point for one statement of any kind; an optional trailing semicolon is consumed only after
// a successful parse, so a failure is returned without touching the following token.
Result<Statement> Parser::parse_statement() {
    if (at_end()) return unexpected_eof();
    auto m = mark();
    // A block counts its own level in parse_block.
    if (!check(K::Indent) && !check(K::LBrace)) KELO_CHECK(deeper());
    auto stmt = parse_statement_kind();
    if (stmt) eat(K::Semicolon);
    return stmt;
}

// Dispatches on the current token, which exists because parse_statement has already rejected end
// of input; any token that starts no keyword form is parsed as an expression statement.
Result<Statement> Parser::parse_statement_kind() {
    switch (peek()->kind) {
        case K::Indent:
        case K::LBrace: return parse_block();
        case K::Fn: return parse_fun_decl(false);
        // The `async` token is consumed here so parse_fun_decl sees `fn` as its first token, which
        // parse_fun_head expects.
        case K::Async: ++pos_; return parse_fun_decl(true);
        case K::Let:
        case K::Const: return parse_var_decl();
        case K::If: return parse_if();
        case K::While: return parse_while();
        case K::For: return parse_for();
        case K::Return: return parse_return();
        case K::Break:
        case K::Continue: return parse_break_or_continue();
        case K::Throw: return parse_throw();
        case K::Try: return parse_try();
        case K::Switch: return parse_switch();
        case K::Do: return parse_do_while();
        case K::Import: return parse_import();
        case K::Export: return parse_export();
        case K::Declare: return parse_declare();
        case K::Interface: return parse_interface();
        case K::Type: return parse_type_alias();
        default: return parse_expr_statement();
    }
}

Result<Statement> Parser::unexpected_eof() const { return Fail("Unexpected EOF"); }

// The expression is parsed straight into the statement that already sits in the result, rather
// than being built separately and moved in.
Result<Statement> Parser::parse_expr_statement() {
    Result<Statement> result(Statement{ast::stmt::ExprStmt{}});
    auto& stmt = std::get<ast::stmt::ExprStmt>(result->v);
    // The statement starts at its first token, which a parenthesized or
    // asserted expression does not record.
    const Corner start = peek()->span.start;
    KELO_CHECK(parse_assign_into(stmt.expr));
    stmt.span = Span{start, stmt.expr->span().end};
    return result;
}

// Parses one statement and appends it; a failure leaves `out` unchanged.
Result<void> Parser::parse_statement_into(std::vector<Statement>& out) {
    KELO_TRY(stmt, parse_statement());
    out.push_back(std::move(stmt));
    return {};
}

// Reads a block opened by an indent, by `{`, or by `{` followed by an indent, and closed by either
// a dedent or `}`; the opener and closer are not required to match in kind.
Result<Statement> Parser::parse_block() {
    if (at_end()) return unexpected_eof();
    auto m = mark();
    KELO_CHECK(deeper());
    const Corner start = peek()->span.start;
    if (eat(K::Indent)) {
    } else if (eat(K::LBrace)) {
        eat(K::Indent);
    }
    Result<Statement> result(Statement{ast::stmt::Block{}});
    auto& block = std::get<ast::stmt::Block>(result->v);
    bool closed = false;
    // If the input ends before a closer, the loop stops with closed still false and the block
    // keeps whatever statements it parsed.
    while (!at_end()) {
        if (check(K::Dedent) || check(K::RBrace)) {
            ++pos_;
            closed = true;
            break;
        }
        KELO_CHECK(parse_statement_into(block.statements));
    }
    // An empty block spans its brackets like any other, so that a position
    // between them is inside (a loop variable or catch parameter is in scope
    // there); and a closing token that ends the input still belongs to it.
    Corner end = block.statements.empty() ? (closed ? start : prev_end()) : block.statements.back().span().end;
    // When a closer was consumed, the end moves to at least the end of the token now at the
    // cursor, or to the text's end once the input is exhausted.
    if (closed) end = std::max(end, at_text_end() ? text_end() : peek()->span.end);
    block.span = Span{start, end};
    return result;
}

Result<Statement> Parser::parse_block_or_statement() {
    if (check(K::LBrace) || check(K::Indent)) return parse_block();
    return parse_statement();
}

// A single declarator is returned on its own; only a comma-separated list such as `let a = 1, b`
// becomes a VarDeclList, whose span runs from the keyword to the end of the last declarator.
Result<Statement> Parser::parse_var_decl() {
    const Token& keyword = advance();
    const bool is_mutable = keyword.kind == K::Let;
    const Corner start = keyword.span.start;
    KELO_TRY(first, parse_one_declarator(is_mutable, start));
    if (!check(K::Comma)) return std::move(first);
    std::vector<Statement> declarations;
    declarations.push_back(std::move(first));
    while (eat(K::Comma)) {
        // Declarators after the first start at construct_end() taken after the comma, not at the
        // shared keyword.
        KELO_TRY(next, parse_one_declarator(is_mutable, construct_end()));
        declarations.push_back(std::move(next));
    }
    return Statement{ast::stmt::VarDeclList{std::move(declarations), Span{start, construct_end()}}};
}

Result<Statement> Parser::parse_one_declarator(bool is_mutable, Corner start) {
    // A destructuring declarator must have an initializer, so `let [a, b]` alone fails at the
    // expected `=`.
    if (check(K::LBrace) || check(K::LBracket)) {
        KELO_TRY(pattern, parse_destruct_pattern());
        KELO_CHECK(expect(K::Assign));
        KELO_TRY(init, parse_assign());
        return Statement{ast::stmt::VarDeclDestructure{std::move(pattern), is_mutable, Box<Expr>(std::move(init)),
                                                       Span{start, construct_end()}}};
    }
    if (at_end()) return Fail("Expected identifier, got EOF");
    const Token& name = advance();
    if (!is_binding_word(name.kind))
        return Fail("Expected Ident, got " + std::string(debug(name.kind)) + " at " + debug(name.span));
    if (!name.value) return Fail("Expected identifier");
    // Type and initializer start empty and are filled only if `:` or `=` follows.
    ast::stmt::VarDecl decl{take_value(name), name.span, is_mutable, std::nullopt, std::nullopt, Span{}};
    if (eat(K::Colon)) {
        KELO_TRY(ty, parse_type_annotation());
        decl.type_ann = std::move(ty);
    }
    if (eat(K::Assign)) {
        KELO_TRY(init, parse_assign());
        decl.init = Box<Expr>(std::move(init));
    }
    decl.span = Span{start, construct_end()};
    return Statement{std::move(decl)};
}

// Parses `( ... )` into plain and destructured parameters plus an optional rest parameter written
// `...name` with an optional type; a rest parameter takes no default value.
Result<void> Parser::parse_param_list(std::vector<ast::FunParam>& params, ast::Opt<ast::TypedParam>& rest) {
    KELO_CHECK(expect(K::LParen));
    while (!check(K::RParen)) {
        if (eat(K::Spread)) {
            KELO_TRY(name, expect(K::Ident));
            if (!name->value) return Fail("Expected rest param name");
            ast::TypedParam param{*name->value, name->span, std::nullopt, std::nullopt};
            if (eat(K::Colon)) {
                KELO_TRY(ty, parse_type_annotation());
                param.type_ann = std::move(ty);
            }
            rest = std::move(param);
            // Anything other than `)` after the rest parameter is an error, so `(...xs, y)` fails
            // here.
            if (!check(K::RParen)) return Fail("Rest parameter must be last");
            break;
        }
        KELO_CHECK(parse_fun_param_into(params));
        // A trailing comma is allowed: for `(a, )` the comma is eaten and the loop then sees `)`
        // and stops.
        if (check(K::RParen)) break;
        if (!eat(K::Comma)) {
            // Reached only when the comma is missing; expect() then produces the error naming the
            // token that was found.
            KELO_CHECK(expect(K::Comma));
        }
    }
    KELO_CHECK(expect(K::RParen));
    return {};
}

// Appends one parameter. The parameter is built in place in `params` so that
// a default value, which may nest arbitrarily, is parsed below a small frame.
Result<void> Parser::parse_fun_param_into(std::vector<ast::FunParam>& params) {
    if (at_end()) return Fail("Expected identifier, got EOF");
    if (check(K::LBrace) || check(K::LBracket)) return parse_destructure_param_into(params);
    const Token& name = advance();
    if (!is_binding_word(name.kind) || !name.value) return bad_param_name(name);
    // The reference into `params` stays valid because nothing appends to `params` while the
    // annotation and default are parsed.
    auto& param = std::get<ast::param::Simple>(
        params.emplace_back(ast::param::Simple{ast::TypedParam{take_value(name), name.span, std::nullopt, std::nullopt}}));
    if (eat(K::Colon)) KELO_CHECK(parse_annotation_into(param.param.type_ann));
    if (eat(K::Assign)) KELO_CHECK(parse_default_into(param.param.default_value));
    return {};
}

// Gives a kind-specific message for a non-name token, and a generic one for a name token that
// carries no value.
Result<void> Parser::bad_param_name(const Token& name) const {
    if (!is_binding_word(name.kind))
        return Fail("Expected Ident, got " + std::string(debug(name.kind)) + " at " + debug(name.span));
    return Fail("Expected param name");
}

// Same shape as a plain parameter: pattern first, then an optional `: type` and an optional `=
// default`.
Result<void> Parser::parse_destructure_param_into(std::vector<ast::FunParam>& params) {
    KELO_TRY(pattern, parse_destruct_pattern());
    auto& param = std::get<ast::param::Destructure>(
        params.emplace_back(ast::param::Destructure{std::move(pattern), std::nullopt, std::nullopt}));
    if (eat(K::Colon)) KELO_CHECK(parse_annotation_into(param.type_ann));
    if (eat(K::Assign)) KELO_CHECK(parse_default_into(param.default_value));
    return {};
}

// Moves a parsed annotation into an optional slot so callers can use one KELO_CHECK line.
Result<void> Parser::parse_annotation_into(ast::Opt<ast::TypeAnnotation>& slot) {
    KELO_TRY(ty, parse_type_annotation());
    slot = std::move(ty);
    return {};
}

// A default value sits one level below its parameter.
Result<void> Parser::parse_default_into(std::optional<Box<Expr>>& slot) {
    auto m = mark();
    KELO_CHECK(deeper());
    KELO_TRY(value, parse_assign());
    slot = Box<Expr>(std::move(value));
    return {};
}

// The declaration is built in the result itself and its parts are read by
// helpers, so that a nested function costs little stack per level.
Result<Statement> Parser::parse_fun_decl(bool is_async) {
    Result<Statement> result(Statement{ast::stmt::FunDecl{}});
    auto& decl = std::get<ast::stmt::FunDecl>(result->v);
    decl.is_async = is_async;
    KELO_CHECK(parse_fun_head(decl));
    const Corner start = decl.span.start;
    // `fn f(x) = expr` gives an expression body; any other form must be followed by a block.
    if (eat(K::Assign)) {
        KELO_CHECK(parse_expression_body(decl.body));
    } else {
        // always_block is true, so a function body must be an indent or brace block and a lone
        // statement is rejected by parse_block.
        KELO_CHECK(parse_body_into(decl.body, true));
    }
    // The max keeps the span covering the body even if construct_end() lies before the end of the
    // body's span.
    decl.span = Span{start, std::max(construct_end(), decl.body->span().end)};
    return result;
}

// `fn name<T>(params): type`; leaves the start corner in decl.span.start.
Result<void> Parser::parse_fun_head(ast::stmt::FunDecl& decl) {
    KELO_TRY(fn, expect(K::Fn));
    decl.span.start = fn->span.start;
    // Unlike variables and parameters, a function name must be a plain identifier; `fn` or `type`
    // is not accepted here.
    KELO_TRY(name, expect(K::Ident));
    if (!name->value) return Fail("Expected function name");
    decl.name = *name->value;
    decl.name_span = name->span;
    KELO_TRY(type_params, parse_type_params());
    decl.type_params = std::move(type_params);
    KELO_CHECK(parse_param_list(decl.params, decl.rest_param));
    if (eat(K::Colon)) KELO_CHECK(parse_annotation_into(decl.return_type));
    return {};
}

// `fn f(x) = expr`: a block holding one return, both with the expression's span.
Result<void> Parser::parse_expression_body(Box<Statement>& slot) {
    auto m = mark();
    // The body block and its return statement are two levels of their own.
    KELO_CHECK(deeper());
    KELO_CHECK(deeper());
    KELO_TRY(value, parse_assign());
    Span span = value.span();
    std::vector<Statement> body;
    body.push_back(Statement{ast::stmt::Return{Box<Expr>(std::move(value)), span}});
    slot = Box<Statement>(Statement{ast::stmt::Block{std::move(body), span}});
    return {};
}

// A block (always_block) or a block-or-statement, stored boxed in `slot`.
Result<void> Parser::parse_body_into(Box<Statement>& slot, bool always_block) {
    // With always_block false, a body may be a block or a single statement, as with `if (x) y()`.
    KELO_TRY(body, always_block ? parse_block() : parse_block_or_statement());
    slot = Box<Statement>(std::move(body));
    return {};
}

// Overload for optional branches; in this file it fills the else branch and the catch and finally
// bodies.
Result<void> Parser::parse_body_into(std::optional<Box<Statement>>& slot) {
    Box<Statement> body;
    KELO_CHECK(parse_body_into(body, false));
    slot = std::move(body);
    return {};
}

// Each nested pattern level counts as one level of depth, so `[[[a]]]` goes three levels deeper.
Result<ast::DestructPattern> Parser::parse_destruct_pattern() {
    auto m = mark();
    KELO_CHECK(deeper());
    if (check(K::LBracket)) return parse_array_pattern();
    if (check(K::LBrace)) return parse_object_pattern();
    return Fail("Expected destructuring pattern");
}

// Reads `[ ... ]` after its opening bracket. For `[, a, ...r]`: the leading comma adds a hole, `a`
// is added and its comma eaten, then `...r` adds a rest element and requires `]`.
Result<ast::DestructPattern> Parser::parse_array_pattern() {
    ++pos_;
    ast::DestructPattern::Array pattern;
    for (;;) {
        const Token* tok = peek();
        // Past the end there is no token; the placeholder kind matches no branch that needs a
        // token, so the loop ends in the failure below.
        const TokenKind kind = tok ? tok->kind : K::Indent;
        if (tok && kind == K::Comma) {
            ++pos_;
            // A comma in element position records an empty slot, so `[a,,b]` yields a, hole, b.
            pattern.elements.emplace_back(std::nullopt);
            continue;
        }
        if (tok && kind == K::Ident) {
            ++pos_;
            if (!tok->value) return Fail("Expected identifier");
            pattern.elements.emplace_back(ast::destruct::Ident{take_value(*tok), tok->span});
        } else if (tok && (kind == K::LBrace || kind == K::LBracket)) {
            KELO_TRY(nested, parse_destruct_pattern());
            pattern.elements.emplace_back(ast::destruct::Pattern{Box<ast::DestructPattern>(std::move(nested))});
        } else if (tok && kind == K::Spread) {
            ++pos_;
            KELO_TRY(name, expect(K::Ident));
            if (!name->value) return Fail("Expected identifier");
            pattern.elements.emplace_back(ast::destruct::Rest{*name->value, name->span});
            KELO_CHECK(expect(K::RBracket));
            // A rest element must be last; `]` is required right after its name.
            break;
        } else if (tok && kind == K::RBracket) {
            // Reached for `[]` or after a trailing comma as in `[a,]`, which adds no hole.
            ++pos_;
            break;
        } else {
            return Fail("Expected identifier or pattern in destructuring");
        }
        // After an element, a comma continues the list; otherwise the closing bracket is required.
        if (eat(K::Comma)) continue;
        KELO_CHECK(expect(K::RBracket));
        break;
    }
    return ast::DestructPattern{std::move(pattern)};
}

// Reads `{ ... }` after its opening brace: `{a}` binds a under key a, `{a: b}` binds b, and `{a:
// [x]}` or `{a: {y}}` nest a pattern.
Result<ast::DestructPattern> Parser::parse_object_pattern() {
    ++pos_;
    ast::DestructPattern::Object pattern;
    while (!check(K::RBrace)) {
        KELO_TRY(key, expect(K::Ident));
        if (!key->value) return Fail("Expected identifier");
        if (eat(K::Colon)) {
            const Token* tok = peek();
            if (tok && tok->kind == K::Ident) {
                ++pos_;
                if (!tok->value) return Fail("Expected identifier");
                pattern.props.push_back(ast::DestructProp{*key->value, ast::destruct::Ident{*tok->value, tok->span}});
            } else if (tok && (tok->kind == K::LBrace || tok->kind == K::LBracket)) {
                KELO_TRY(nested, parse_destruct_pattern());
                pattern.props.push_back(ast::DestructProp{
                    *key->value, ast::destruct::Pattern{Box<ast::DestructPattern>(std::move(nested))}});
            } else {
                return Fail("Expected identifier or pattern after ':'");
            }
        } else {
            pattern.props.push_back(ast::DestructProp{*key->value, ast::destruct::Ident{*key->value, key->span}});
        }
        // A trailing comma is allowed; a missing comma before anything other than `}` fails in
        // expect().
        if (check(K::RBrace)) break;
        if (!eat(K::Comma)) {
            KELO_CHECK(expect(K::RBrace));
        }
    }
    // Consumes the closing brace, which the loop condition or the break above has already found at
    // the cursor.
    ++pos_;
    return ast::DestructPattern{std::move(pattern)};
}

// `if (cond) body [else body]`; either branch may be a block or a single statement.
Result<Statement> Parser::parse_if() {
    const Corner start = advance().span.start;
    KELO_CHECK(expect(K::LParen));
    // The node is built inside the result and the condition and branches are parsed into it in
    // place.
    Result<Statement> result(Statement{ast::stmt::If{}});
    auto& node = std::get<ast::stmt::If>(result->v);
    KELO_CHECK(parse_assign_into(node.cond));
    KELO_CHECK(expect(K::RParen));
    KELO_CHECK(parse_body_into(node.then_branch, false));
    if (eat(K::Else)) KELO_CHECK(parse_body_into(node.else_branch));
    node.span = Span{start, construct_end()};
    return result;
}

// `while (cond) body`; the condition is required.
Result<Statement> Parser::parse_while() {
    const Corner start = advance().span.start;
    KELO_CHECK(expect(K::LParen));
    KELO_TRY(cond, parse_assign());
    KELO_CHECK(expect(K::RParen));
    Box<Statement> body;
    KELO_CHECK(parse_body_into(body, false));
    return Statement{ast::stmt::While{Box<Expr>(std::move(cond)), std::move(body),
                                      Span{start, construct_end()}}};
}

// `do body while (cond)`; the trailing semicolon is left for parse_statement to eat.
Result<Statement> Parser::parse_do_while() {
    KELO_TRY(keyword, expect(K::Do));
    const Corner start = keyword->span.start;
    Box<Statement> body;
    KELO_CHECK(parse_body_into(body, false));
    KELO_CHECK(expect(K::While));
    KELO_CHECK(expect(K::LParen));
    KELO_TRY(cond, parse_assign());
    KELO_CHECK(expect(K::RParen));
    return Statement{ast::stmt::DoWhile{std::move(body), Box<Expr>(std::move(cond)),
                                        Span{start, construct_end()}}};
}

// Parses both `for (let|const name of expr) body` and the three-clause form; the `of` form is
// recognised only after `let` or `const` and a plain identifier.
Result<Statement> Parser::parse_for() {
    const Corner start = advance().span.start;
    KELO_CHECK(expect(K::LParen));
    if (at_end()) return Fail("Unexpected EOF in for init");
    std::optional<Box<Statement>> init;
    if (check(K::Let) || check(K::Const)) {
        const Token& keyword = advance();
        const bool is_mutable = keyword.kind == K::Let;
        KELO_TRY(name, expect(K::Ident));
        if (!name->value) return Fail("Expected identifier");
        if (eat(K::Of)) {
            KELO_TRY(iterable, parse_assign());
            KELO_CHECK(expect(K::RParen));
            Box<Statement> body;
            KELO_CHECK(parse_body_into(body, false));
            return Statement{ast::stmt::ForOf{*name->value, name->span, Box<Expr>(std::move(iterable)),
                                              std::move(body), Span{start, construct_end()},
                                              !is_mutable}};
        }
        const Corner decl_start = keyword.span.start;
        // The first declarator of a three-clause init is read here since its name has already been
        // consumed; later ones go through parse_one_declarator.
        ast::stmt::VarDecl decl{*name->value, name->span, is_mutable, std::nullopt, std::nullopt, Span{}};
        if (eat(K::Colon)) {
            KELO_TRY(ty, parse_type_annotation());
            decl.type_ann = std::move(ty);
        }
        if (eat(K::Assign)) {
            KELO_TRY(value, parse_assign());
            decl.init = Box<Expr>(std::move(value));
        }
        decl.span = Span{decl_start, construct_end()};
        if (check(K::Comma)) {
            std::vector<Statement> declarations;
            declarations.push_back(Statement{std::move(decl)});
            while (eat(K::Comma)) {
                KELO_TRY(next, parse_one_declarator(is_mutable, construct_end()));
                declarations.push_back(std::move(next));
            }
            init = Box<Statement>(
                Statement{ast::stmt::VarDeclList{std::move(declarations), Span{decl_start, construct_end()}}});
        } else {
            init = Box<Statement>(Statement{std::move(decl)});
        }
    } else if (!check(K::Semicolon)) {
        const Corner init_start = peek()->span.start;
        KELO_TRY(expr, parse_assign());
        Span span{init_start, expr.span().end};
        init = Box<Statement>(Statement{ast::stmt::ExprStmt{Box<Expr>(std::move(expr)), span}});
    }
    eat(K::Semicolon);
    std::optional<Box<Expr>> cond;
    // A condition, when present, must be followed by `;`.
    if (!check(K::RParen) && !check(K::Semicolon)) {
        KELO_TRY(expr, parse_assign());
        cond = Box<Expr>(std::move(expr));
        KELO_CHECK(expect(K::Semicolon));
    }
    eat(K::Semicolon);
    std::optional<Box<Expr>> update;
    // The update runs up to the closing parenthesis, which is required.
    if (!check(K::RParen)) {
        KELO_TRY(expr, parse_assign());
        update = Box<Expr>(std::move(expr));
    }
    KELO_CHECK(expect(K::RParen));
    Box<Statement> body;
    KELO_CHECK(parse_body_into(body, false));
    return Statement{ast::stmt::For{std::move(init), std::move(cond), std::move(update),
                                    std::move(body), Span{start, construct_end()}}};
}

// `return` takes no value when nothing follows, when the next token is on a later line, or when it
// is a dedent, `}` or `;`; so `return` then `x` on the next line gives a bare return followed by a
// separate statement.
Result<Statement> Parser::parse_return() {
    const Token& keyword = advance();
    const Corner start = keyword.span.start;
    const Token* next = peek();
    if (!next || next->span.start.line > keyword.span.start.line || next->kind == K::Dedent ||
        next->kind == K::RBrace || next->kind == K::Semicolon)
        return Statement{ast::stmt::Return{std::nullopt, Span{start, construct_end()}}};
    KELO_TRY(value, parse_assign());
    return Statement{ast::stmt::Return{Box<Expr>(std::move(value)), Span{start, construct_end()}}};
}

// `break` and `continue` take no label; both share the span built here.
Result<Statement> Parser::parse_break_or_continue() {
    const Token& keyword = advance();
    const Corner start = keyword.span.start;
    // The span ends at the end of the token now at the cursor, or at the keyword's own end when
    // the text has ended.
    const Span span{start, at_text_end() ? keyword.span.end : peek()->span.end};
    if (keyword.kind == K::Break) return Statement{ast::stmt::Break{span}};
    return Statement{ast::stmt::Continue{span}};
}

// `throw` requires an expression after it.
Result<Statement> Parser::parse_throw() {
    const Corner start = advance().span.start;
    KELO_TRY(value, parse_assign());
    return Statement{ast::stmt::Throw{Box<Expr>(std::move(value)), Span{start, construct_end()}}};
}

// `try body [catch (name) body] [finally body]`; the catch parameter must be one identifier in
// parentheses.
Result<Statement> Parser::parse_try() {
    const Corner start = advance().span.start;
    Box<Statement> body;
    KELO_CHECK(parse_body_into(body, false));
    ast::stmt::Try node{std::move(body), std::nullopt, std::nullopt, std::nullopt, std::nullopt, Span{}};
    if (eat(K::Catch)) {
        KELO_CHECK(expect(K::LParen));
        KELO_TRY(param, expect(K::Ident));
        // A parameter token without a value gives an empty default-constructed name rather than
        // failing.
        node.catch_param = param->value.value_or(SharedStr());
        node.catch_param_span = param->span;
        KELO_CHECK(expect(K::RParen));
        KELO_CHECK(parse_body_into(node.catch_body));
    }
    if (eat(K::Finally)) {
        KELO_CHECK(parse_body_into(node.finally_body));
    }
    // At least one of catch and finally must be present, so a bare `try { }` fails here.
    if (!node.catch_body && !node.finally_body) return Fail("try statement requires catch or finally");
    node.span = Span{start, construct_end()};
    return Statement{std::move(node)};
}

// `switch (expr) { case e: ... default: ... }` with braces required; `case` bodies are statement
// lists with no block of their own.
Result<Statement> Parser::parse_switch() {
    const Corner start = advance().span.start;
    KELO_CHECK(expect(K::LParen));
    KELO_TRY(discriminant, parse_assign());
    KELO_CHECK(expect(K::RParen));
    KELO_CHECK(expect(K::LBrace));
    ast::stmt::Switch node{Box<Expr>(std::move(discriminant)), {}, std::nullopt, Span{}};
    for (;;) {
        if (check(K::Case)) {
            ++pos_;
            KELO_TRY(test, parse_assign());
            KELO_CHECK(expect(K::Colon));
            ast::SwitchCase clause{Box<Expr>(std::move(test)), {}};
            // A case body runs until the next `case`, `default` or `}`, or until the input ends.
            while (!at_end() && !check(K::Case) && !check(K::Default) && !check(K::RBrace)) {
                KELO_TRY(stmt, parse_statement());
                clause.body.push_back(std::move(stmt));
            }
            node.cases.push_back(std::move(clause));
        } else if (check(K::Default)) {
            ++pos_;
            KELO_CHECK(expect(K::Colon));
            std::vector<Statement> body;
            // The default body is read up to the closing brace.
            while (!at_end() && !check(K::RBrace)) {
                KELO_TRY(stmt, parse_statement());
                body.push_back(std::move(stmt));
            }
            node.default_body = std::move(body);
        } else if (check(K::RBrace)) {
            ++pos_;
            break;
        } else {
            return Fail("Expected case or default in switch");
        }
    }
    node.span = Span{start, construct_end()};
    return Statement{std::move(node)};
}

// Accepts one of three forms, `import name`, `import { a, b as c }` and `import * as ns`, each
// followed by `from` and a string path.
Result<Statement> Parser::parse_import() {
    KELO_TRY(keyword, expect(K::Import));
    const Corner start = keyword->span.start;
    const char* const form_error = "Expected { }, * as name, or default import";
    if (at_end()) return Fail(form_error);
    std::vector<ast::ImportSpecifier> specifiers;
    const Token& first = advance();
    if (first.kind == K::Ident) {
        if (!first.value) return Fail("Expected identifier");
        specifiers.emplace_back(ast::import_spec::Default{*first.value, first.span});
    } else if (first.kind == K::LBrace) {
        // A trailing comma inside the braces is allowed: after the comma the loop sees `}` and
        // stops.
        while (!check(K::RBrace)) {
            KELO_TRY(name, expect(K::Ident));
            if (!name->value) return Fail("Expected identifier in import");
            ast::import_spec::Named spec{*name->value, name->span, std::nullopt, std::nullopt};
            if (eat(K::As)) {
                KELO_TRY(alias, expect(K::Ident));
                if (!alias->value) return Fail("Expected alias after 'as'");
                spec.alias = *alias->value;
                spec.alias_span = alias->span;
            }
            specifiers.emplace_back(std::move(spec));
            if (check(K::RBrace)) break;
            if (!eat(K::Comma)) {
                KELO_CHECK(expect(K::Comma));
            }
        }
        KELO_CHECK(expect(K::RBrace));
    } else if (first.kind == K::Star) {
        KELO_CHECK(expect(K::As));
        KELO_TRY(name, expect(K::Ident));
        if (!name->value) return Fail("Expected identifier after 'as'");
        specifiers.emplace_back(ast::import_spec::Namespace{*name->value, name->span});
    } else {
        return Fail(form_error);
    }
    const Token* from = peek();
    // `from` is not a keyword token; it is matched as an identifier by its text.
    if (!from || from->kind != K::Ident || !from->value || from->value->view() != "from")
        return Fail("Expected 'from' in import statement");
    ++pos_;
    KELO_TRY(path, expect(K::String));
    if (!path->value) return Fail("Expected string path in import");
    return Statement{ast::stmt::Import{std::move(specifiers), *path->value, Span{start, construct_end()}}};
}

// `export default expr` wraps an expression; otherwise a declaration of one listed kind is parsed
// and wrapped as a named export.
Result<Statement> Parser::parse_export() {
    KELO_TRY(keyword, expect(K::Export));
    const Corner start = keyword->span.start;
    const auto kind = peek_kind();
    if (kind == K::Default) {
        ++pos_;
        KELO_TRY(value, parse_assign());
        return Statement{ast::stmt::Export{ast::export_decl::Default{Box<Expr>(std::move(value))},
                                           Span{start, construct_end()}}};
    }
    // The failure is preset so that a kind matching no branch below returns it unchanged.
    Result<Statement> declaration = Fail("Expected 'default', 'type', 'declare', 'const', 'let', or 'fn' after export");
    if (kind == K::Let || kind == K::Const) {
        declaration = parse_var_decl();
    } else if (kind == K::Fn) {
        declaration = parse_fun_decl(false);
    } else if (kind == K::Async) {
        ++pos_;
        declaration = parse_fun_decl(true);
    } else if (kind == K::Type) {
        declaration = parse_type_alias();
    } else if (kind == K::Declare) {
        declaration = parse_declare();
    }
    // Rewraps the error so the failure has this function's Statement result type.
    if (!declaration) return Fail(std::move(declaration.error()));
    return Statement{ast::stmt::Export{ast::export_decl::Named{Box<Statement>(std::move(*declaration))},
                                       Span{start, construct_end()}}};
}

// Parses `declare let|const name[: type]` and `declare [async] fn name<T>(params)[: type]`,
// neither of which may have an initializer or body.
Result<Statement> Parser::parse_declare() {
    KELO_TRY(keyword, expect(K::Declare));
    const Corner start = keyword->span.start;
    const bool is_async = eat(K::Async);
    if (check(K::Let) || check(K::Const)) {
        const bool is_const = advance().kind == K::Const;
        KELO_TRY(name, expect(K::Ident));
        if (!name->value) return Fail("Expected identifier");
        ast::stmt::DeclareVar node{*name->value, name->span, is_const, std::nullopt, Span{}};
        if (eat(K::Colon)) {
            KELO_TRY(ty, parse_type_annotation());
            node.type_ann = std::move(ty);
        }
        // Only a following `=` is rejected; any other token is left for the next statement.
        if (check(K::Assign)) return Fail("`declare` cannot have an initializer");
        node.span = Span{start, construct_end()};
        return Statement{std::move(node)};
    }
    if (!eat(K::Fn)) return Fail("Expected `let`, `const`, `async fn`, or `fn` after `declare`");
    KELO_TRY(name, expect(K::Ident));
    if (!name->value) return Fail("Expected function name");
    ast::stmt::DeclareFun node;
    node.is_async = is_async;
    node.name = *name->value;
    node.name_span = name->span;
    KELO_TRY(type_params, parse_type_params());
    node.type_params = std::move(type_params);
    KELO_CHECK(parse_param_list(node.params, node.rest_param));
    if (eat(K::Colon)) {
        KELO_TRY(ty, parse_type_annotation());
        node.return_type = std::move(ty);
    }
    // A brace, indent or `=` after the signature would begin a body, so it is rejected.
    if (check(K::LBrace) || check(K::Indent) || check(K::Assign))
        return Fail("`declare function` must not have a body");
    eat(K::Semicolon);
    node.span = Span{start, construct_end()};
    return Statement{std::move(node)};
}

// Parses `interface Name<T> [extends A, B] body` and stores it as a TypeAlias rather than a node
// of its own.
Result<Statement> Parser::parse_interface() {
    const Corner start = advance().span.start;
    KELO_TRY(name, expect(K::Ident));
    if (!name->value) return Fail("Expected interface name");
    KELO_TRY(type_params, parse_type_params());
    std::vector<ast::TypeAnnotation> extended;
    const Token* next = peek();
    // `extends` is matched as an identifier by its text, like `from` in imports.
    if (next && next->kind == K::Ident && next->value && next->value->view() == "extends") {
        ++pos_;
        for (;;) {
            KELO_TRY(ty, parse_type_postfix());
            extended.push_back(std::move(ty));
            if (!eat(K::Comma)) break;
        }
    }
    KELO_TRY(body, parse_type_annotation());
    ast::TypeAnnotation declared;
    if (extended.empty()) {
        declared = std::move(body);
    } else {
        extended.push_back(std::move(body));
        // With bases, the alias is the intersection of the bases followed by the body, e.g.
        // `extends A, B { ... }` gives A & B & { ... }.
        declared = ast::TypeAnnotation{ast::type::Intersection{std::move(extended)}};
    }
    // A generic interface is recorded in generic_aliases_ under its name, replacing any earlier
    // entry; type_params is copied here before it is moved into the statement below.
    if (!type_params.empty()) generic_aliases_[*name->value] = GenericAlias{type_params, declared};
    return Statement{ast::stmt::TypeAlias{*name->value, name->span, std::move(declared),
                                          Span{start, construct_end()}, std::move(type_params)}};
}

}  // namespace kelo::parser
