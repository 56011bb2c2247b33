#include <charconv>
#include <cmath>
#include <cstdlib>

#include "kelo_parser/parser_impl.h"

namespace kelo::parser {

namespace {

using K = TokenKind;
using ast::Box;
using ast::Expr;

Span span_of(Corner start, Corner end) { return Span{start, end}; }

// prec is the binding strength, higher binding tighter; right_assoc is set only for `**`.
struct BinaryInfo {
    int prec;
    ast::BinaryOp op;
    bool right_assoc;
};

// One table instead of one function per level: precedence climbing builds the
// same trees as a chain of per-level functions with far fewer stack frames per
// nesting level.
std::optional<BinaryInfo> binary_info(std::optional<TokenKind> kind) {
    using B = ast::BinaryOp;
    // No token (end of input) means no operator, which ends any operator loop.
    if (!kind) return std::nullopt;
    // Example: `a || b && c` groups as `a || (b && c)` because And (2) is above Or (1).
    switch (*kind) {
        case K::Or: return BinaryInfo{1, B::Or, false};
        case K::And: return BinaryInfo{2, B::And, false};
        case K::BitOr: return BinaryInfo{3, B::BitOr, false};
        case K::BitXor: return BinaryInfo{4, B::BitXor, false};
        case K::BitAnd: return BinaryInfo{5, B::BitAnd, false};
        case K::Shl: return BinaryInfo{6, B::Shl, false};
        case K::Shr: return BinaryInfo{6, B::Shr, false};
        case K::UShr: return BinaryInfo{6, B::UShr, false};
        case K::Eq: return BinaryInfo{7, B::Eq, false};
        case K::Ne: return BinaryInfo{7, B::Ne, false};
        case K::StrictEq: return BinaryInfo{7, B::StrictEq, false};
        case K::StrictNe: return BinaryInfo{7, B::StrictNe, false};
        case K::Lt: return BinaryInfo{8, B::Lt, false};
        case K::Le: return BinaryInfo{8, B::Le, false};
        case K::Gt: return BinaryInfo{8, B::Gt, false};
        case K::Ge: return BinaryInfo{8, B::Ge, false};
        case K::In: return BinaryInfo{8, B::In, false};
        case K::Plus: return BinaryInfo{9, B::Add, false};
        case K::Minus: return BinaryInfo{9, B::Sub, false};
        case K::Star: return BinaryInfo{10, B::Mul, false};
        case K::Slash: return BinaryInfo{10, B::Div, false};
        case K::Percent: return BinaryInfo{10, B::Mod, false};
        // Right associative: `2 ** 3 ** 2` is `2 ** (3 ** 2)`, because the right operand is parsed
        // with min_prec 11 rather than 12.
        case K::StarStar: return BinaryInfo{11, B::Pow, true};
        default: return std::nullopt;
    }
}

// Keywords such as `delete`, `of`, `in`, `type` and `as` are accepted after `.`, as in `x.delete`.
bool is_property_name(TokenKind kind) {
    return kind == K::Ident || kind == K::Delete || kind == K::Of || kind == K::In || kind == K::Type ||
           kind == K::As;
}

}  // namespace

// Shared with the type grammar: number text to a double. Overflow gives an
// infinity, as the decimal syntax allows any magnitude.
std::optional<double> parse_number_text(std::string_view text) {
    double value = 0;
    // from_chars must consume the whole text; on out_of_range it leaves value untouched but still
    // reports how far the number reached.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects trailing characters (`12abc`) and empty text.
    if (ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    // Example: "1e400" overflows from_chars, and strtod on the same text gives an infinity instead
    // of an error.
    if (ec == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// The levels below pass their operand's result through one named local so
// that an operand without an operator (the common case) is returned without
// moving the node.
Result<Expr> Parser::parse_assign() {
    Result<Expr> result = parse_conditional();
    if (result && !at_end()) {
        const TokenKind kind = peek()->kind;
        // Relies on every assignment token kind lying between Assign and PercentAssign in
        // TokenKind; reordering the enum changes which tokens get here.
        if (kind >= K::Assign && kind <= K::PercentAssign) result = finish_assign(*result);
    }
    return result;
}

namespace {

// Passed to make_assign as an int and cast back, so its values only have to round-trip.
enum class AssignForm { None, Name, Index, Member, Logical, Compound };

}  // namespace

// Kept out of parse_assign so that the frame on every nesting level stays
// small; one result slot for the value whatever the form.
Result<Expr> Parser::finish_assign(Expr& target) {
    auto m = mark();
    const TokenKind kind = peek()->kind;
    const bool is_name = std::holds_alternative<ast::expr::Ident>(target.v);
    AssignForm form = AssignForm::None;
    ast::LogicalAssignOp logical{};
    ast::CompoundOp compound{};
    switch (kind) {
        case K::Assign: {
            const auto* member = std::get_if<ast::expr::Member>(&target.v);
            // Plain `=` takes a name, an index, or a member whose property is a SharedStr; any
            // other target leaves the form None.
            if (is_name) form = AssignForm::Name;
            else if (std::holds_alternative<ast::expr::Index>(target.v)) form = AssignForm::Index;
            else if (member && std::holds_alternative<SharedStr>(member->prop)) form = AssignForm::Member;
            break;
        }
        case K::AndAndAssign: logical = ast::LogicalAssignOp::AndAssign; form = AssignForm::Logical; break;
        case K::OrOrAssign: logical = ast::LogicalAssignOp::OrAssign; form = AssignForm::Logical; break;
        case K::NullishAssign: logical = ast::LogicalAssignOp::NullishAssign; form = AssignForm::Logical; break;
        case K::PlusAssign: compound = ast::CompoundOp::AddAssign; form = AssignForm::Compound; break;
        case K::MinusAssign: compound = ast::CompoundOp::SubAssign; form = AssignForm::Compound; break;
        case K::StarAssign: compound = ast::CompoundOp::MulAssign; form = AssignForm::Compound; break;
        case K::SlashAssign: compound = ast::CompoundOp::DivAssign; form = AssignForm::Compound; break;
        case K::PercentAssign: compound = ast::CompoundOp::ModAssign; form = AssignForm::Compound; break;
        default: break;
    }
    // Compound and logical assignment apply to a plain name only.
    if (form == AssignForm::None || ((form == AssignForm::Logical || form == AssignForm::Compound) && !is_name))
        return std::move(target);
    // Consumes the operator; the value is parsed by parse_assign, so `a = b = c` nests to the
    // right as `a = (b = c)`.
    ++pos_;
    KELO_CHECK(deeper());
    Box<Expr> value;
    KELO_CHECK(parse_assign_into(value));
    return make_assign(target, std::move(value), static_cast<int>(form), logical, compound);
}

Expr Parser::make_assign(Expr& target, Box<Expr> boxed, int form_index, ast::LogicalAssignOp logical,
                         ast::CompoundOp compound) {
    // The span runs from the target's start to the value's end, taken before the target is taken
    // apart.
    const Span span = span_of(target.span().start, boxed->span().end);
    switch (static_cast<AssignForm>(form_index)) {
        case AssignForm::Index: {
            auto& index = std::get<ast::expr::Index>(target.v);
            // Moves the object and index out of target, leaving it hollow; the caller replaces its
            // Result with the returned node.
            return Expr{ast::expr::IndexAssign{std::move(index.object), std::move(index.index), std::move(boxed), span}};
        }
        case AssignForm::Member: {
            auto& member = std::get<ast::expr::Member>(target.v);
            return Expr{ast::expr::MemberAssign{std::move(member.object), std::get<SharedStr>(member.prop),
                                                std::move(boxed), span}};
        }
        case AssignForm::Logical:
            return Expr{ast::expr::LogicalAssign{std::get<ast::expr::Ident>(target.v).name, logical, std::move(boxed), span}};
        case AssignForm::Compound:
            return Expr{
                ast::expr::CompoundAssign{std::get<ast::expr::Ident>(target.v).name, compound, std::move(boxed), span}};
        // Reached for AssignForm::Name, the only form left.
        default: return Expr{ast::expr::Assign{std::get<ast::expr::Ident>(target.v).name, std::move(boxed), span}};
    }
}

Result<Expr> Parser::parse_conditional() {
    Result<Expr> result = parse_binary(0);
    if (result && (check(K::NullishCoalesce) || check(K::Question))) result = finish_conditional(*result);
    return result;
}

Result<Expr> Parser::finish_conditional(Expr& left) {
    auto m = mark();
    // A chain grows the tree along its left spine only; each link is one
    // level above the chain's start, however long the chain is.
    while (check(K::NullishCoalesce)) {
        KELO_CHECK(fold_nullish(left));
        depth_ = m.saved;
    }
    if (!check(K::Question)) return std::move(left);
    ++pos_;
    KELO_CHECK(deeper());
    Box<Expr> consequent;
    // The consequent may be an assignment but the alternate is a conditional: `a ? b : c ? d : e`
    // nests to the right, and in `a ? b : c = d` the `=` is left for parse_assign, which returns
    // the conditional unchanged.
    KELO_CHECK(parse_assign_into(consequent));
    KELO_CHECK(expect(K::Colon));
    Box<Expr> alternate;
    KELO_CHECK(parse_conditional_into(alternate));
    const Span span = span_of(left.span().start, alternate->span().end);
    // Takes ownership of left into the node; the caller's Result is then overwritten with the
    // returned node.
    return Expr{ast::expr::Conditional{Box<Expr>(std::move(left)), std::move(consequent), std::move(alternate), span}};
}

// One `?? right` folded into `left`; the caller resets the level.
Result<void> Parser::fold_nullish(Expr& left) {
    ++pos_;
    KELO_CHECK(deeper());
    KELO_TRY(right, parse_binary(0));
    Span span = span_of(left.span().start, right.span().end);
    Expr node{ast::expr::NullishCoalesce{Box<Expr>(std::move(left)), Box<Expr>(std::move(right)), span}};
    // Writes the folded node back into left, so the caller's loop folds the next link onto it.
    left = std::move(node);
    return {};
}

// Each _into helper parses one level and boxes the node straight into the caller's slot, so the
// caller keeps only a Box in its frame.
Result<void> Parser::parse_assign_into(Box<Expr>& slot) {
    KELO_TRY(expr, parse_assign());
    slot = Box<Expr>(std::move(expr));
    return {};
}

Result<void> Parser::parse_conditional_into(Box<Expr>& slot) {
    KELO_TRY(expr, parse_conditional());
    slot = Box<Expr>(std::move(expr));
    return {};
}

Result<void> Parser::parse_unary_into(Box<Expr>& slot) {
    KELO_TRY(expr, parse_unary());
    slot = Box<Expr>(std::move(expr));
    return {};
}

// min_prec 0 admits every operator; the loop is entered only when the next operator binds at least
// that tightly.
Result<Expr> Parser::parse_binary(int min_prec) {
    Result<Expr> result = parse_unary();
    if (result) {
        auto info = binary_info(peek_kind());
        if (info && info->prec >= min_prec) result = finish_binary(*result, min_prec);
    }
    return result;
}

// The operator loop, kept out of parse_binary so that a nested operand costs
// only the small frame above.
Result<Expr> Parser::finish_binary(Expr& left, int min_prec) {
    auto m = mark();
    // Example: `a + b * c` from min_prec 0 reads a, sees + (9), parses the right side with
    // min_prec 10, which folds `b * c`; `a - b - c` stops the right side at the second - (9 below
    // 10), so the loop folds `(a - b) - c`.
    for (;;) {
        auto info = binary_info(peek_kind());
        if (!info || info->prec < min_prec) break;
        ++pos_;
        KELO_CHECK(deeper());
        // Left-associative operators ask for a strictly higher precedence on the right;
        // right-associative ones accept the same precedence.
        KELO_TRY(right, parse_binary(info->right_assoc ? info->prec : info->prec + 1));
        Span span = span_of(left.span().start, right.span().end);
        Expr node{ast::expr::Binary{info->op, Box<Expr>(std::move(left)), Box<Expr>(std::move(right)), span}};
        left = std::move(node);
        // A left-associative chain (`a + b + c`) nests along its left spine
        // only, which no recursion of ours follows: its length is not nesting.
        depth_ = m.saved;
    }
    return std::move(left);
}

Result<Expr> Parser::parse_unary() {
    auto m = mark();
    // Each unary level counts, so `- - - x` raises the depth once per operator through
    // parse_prefix.
    KELO_CHECK(deeper());
    // At end of input parse_postfix reaches parse_primary, which fails with "Unexpected EOF".
    if (at_end()) return parse_postfix();
    switch (peek()->kind) {
        case K::TypeOf:
        case K::Delete:
        case K::Await:
        case K::Void:
        case K::Not:
        case K::Minus:
        case K::Plus:
        case K::BitNot:
        case K::PlusPlus:
        // Prefix `++` and `--` go through parse_prefix too and are checked in make_prefix.
        case K::MinusMinus: return parse_prefix();
        default: return parse_postfix();
    }
}

Result<Expr> Parser::parse_prefix() {
    const Token& tok = advance();
    Box<Expr> operand;
    KELO_CHECK(parse_unary_into(operand));
    return make_prefix(tok, std::move(operand));
}

Result<Expr> Parser::make_prefix(const Token& tok, Box<Expr> operand) {
    // The span starts at the operator token and ends where the operand ends.
    const Span span = span_of(tok.span.start, operand->span().end);
    switch (tok.kind) {
        case K::TypeOf: return Expr{ast::expr::TypeOf{std::move(operand), span}};
        case K::Delete: return Expr{ast::expr::Delete{std::move(operand), span}};
        case K::Await: return Expr{ast::expr::Await{std::move(operand), span}};
        case K::Void: return Expr{ast::expr::Unary{ast::UnaryOp::Void, std::move(operand), span}};
        case K::Not: return Expr{ast::expr::Unary{ast::UnaryOp::Not, std::move(operand), span}};
        case K::Minus: return Expr{ast::expr::Unary{ast::UnaryOp::Neg, std::move(operand), span}};
        case K::Plus: return Expr{ast::expr::Unary{ast::UnaryOp::Pos, std::move(operand), span}};
        case K::BitNot: return Expr{ast::expr::Unary{ast::UnaryOp::BitNot, std::move(operand), span}};
        default: break;
    }
    // Only `++` and `--` remain after the switch.
    const bool inc = tok.kind == K::PlusPlus;
    const auto* id = std::get_if<ast::expr::Ident>(&operand->v);
    // `++a.b` and `++f()` fail; `++(x)` passes, because parse_paren returns the inner identifier
    // with no node of its own.
    if (!id) return Fail(std::string("Prefix ") + (inc ? "++" : "--") + " requires an identifier");
    if (inc) return Expr{ast::expr::PrefixIncrement{id->name, span}};
    return Expr{ast::expr::PrefixDecrement{id->name, span}};
}

// Called after `(` was consumed; `f()` gives no arguments and a trailing comma (`f(a,)`) is
// accepted.
Result<std::vector<ast::CallArg>> Parser::parse_call_args() {
    std::vector<ast::CallArg> args;
    while (!check(K::RParen)) {
        KELO_CHECK(parse_element_into(args));
        if (check(K::RParen)) break;
        // A missing comma is reported through expect's own error; at end of input the next element
        // fails instead.
        if (!eat(K::Comma)) {
            KELO_CHECK(expect(K::Comma));
        }
    }
    KELO_CHECK(expect(K::RParen));
    return args;
}

Result<Expr> Parser::parse_member_access(Expr& object) {
    // `?.` marks the member as optional; `.` does not.
    const bool optional = peek()->kind == K::OptionalChain;
    ++pos_;
    const Token* name = peek();
    // The name token may be absent at end of input, so it is checked before its kind.
    if (!name || !is_property_name(name->kind))
        return Fail("Expected property name after `.` or `?.`, got " + debug(peek_kind()));
    ++pos_;
    if (!name->value) return Fail("Expected property name");
    const Corner start = object.span().start;
    Span span = span_of(start, construct_end());
    // The property's own span is kept apart from the whole member span.
    return Expr{ast::expr::Member{Box<Expr>(std::move(object)), take_value(*name), name->span, optional, span}};
}

Result<Expr> Parser::parse_index_access(Expr& object) {
    ++pos_;
    // The index is a full assignment expression, so `a[i = 0]` parses.
    KELO_TRY(index, parse_assign());
    KELO_CHECK(expect(K::RBracket));
    const Corner start = object.span().start;
    Span span = span_of(start, construct_end());
    return Expr{ast::expr::Index{Box<Expr>(std::move(object)), Box<Expr>(std::move(index)), false, span}};
}

bool Parser::at_postfix_op(const Expr& expr) const {
    // A missing token maps to K::Indent, which falls to default, so no postfix operation is seen
    // at end of input.
    switch (peek_kind().value_or(K::Indent)) {
        case K::As:
        case K::LParen:
        case K::LBracket:
        case K::Dot:
        case K::OptionalChain: return true;
        case K::PlusPlus:
        // Postfix `++`/`--` apply only to a bare identifier: after `a.b` or `f()` the chain stops
        // and the token is left for the caller.
        case K::MinusMinus: return std::holds_alternative<ast::expr::Ident>(expr.v);
        default: return false;
    }
}

Result<Expr> Parser::parse_postfix() {
    // `new` has its own parser because its callee takes member and index accesses but no calls.
    Result<Expr> result = check(K::New) ? parse_new_expression() : parse_primary();
    if (result && at_postfix_op(*result)) result = finish_postfix(*result);
    return result;
}

Result<Expr> Parser::finish_postfix(Expr& expr) {
    auto m = mark();
    // The caller already checked at_postfix_op, so the first step needs no check.
    do {
        KELO_TRY(next, parse_postfix_op(expr));
        expr = std::move(next);
        // Calls and accesses chain along the left spine, like binary operators.
        depth_ = m.saved;
    } while (at_postfix_op(expr));
    return std::move(expr);
}

// One postfix operation applied to `expr`; the caller has checked at_postfix_op.
Result<Expr> Parser::parse_postfix_op(Expr& expr) {
    const Token& tok = *peek();
    switch (tok.kind) {
        case K::As:
            ++pos_;
            // A type assertion leaves no trace in the tree.
            KELO_CHECK(parse_type_annotation());
            // The expression is returned with its own span, which does not cover `as` or the type.
            return std::move(expr);
        case K::LParen: {
            ++pos_;
            KELO_CHECK(deeper());
            KELO_TRY(args, parse_call_args());
            const Corner start = expr.span().start;
            Span span = span_of(start, construct_end());
            return Expr{ast::expr::Call{Box<Expr>(std::move(expr)), std::move(args), span}};
        }
        case K::LBracket: KELO_CHECK(deeper()); return parse_index_access(expr);
        case K::PlusPlus:
        case K::MinusMinus: {
            ++pos_;
            // at_postfix_op admitted `++`/`--` only after an Ident, so this get always finds one.
            const auto& id = std::get<ast::expr::Ident>(expr.v);
            Span span = span_of(id.span.start, tok.span.end);
            if (tok.kind == K::PlusPlus) return Expr{ast::expr::PostfixIncrement{id.name, span}};
            return Expr{ast::expr::PostfixDecrement{id.name, span}};
        }
        // Reached for `.` and `?.`, the only kinds at_postfix_op admits that are not handled
        // above.
        default: KELO_CHECK(deeper()); return parse_member_access(expr);
    }
}

Result<Expr> Parser::parse_new_expression() {
    auto m = mark();
    KELO_CHECK(deeper());
    // Consumes the `new` token; the node's span starts there.
    const Corner start = advance().span.start;
    // A nested `new` is parsed whole, so in `new new X()()` the inner one takes the first `()` and
    // the outer one the second.
    KELO_TRY(callee, check(K::New) ? parse_new_expression() : parse_primary());
    // After a nested New no member chain is read here; a following `.y` is applied by
    // parse_postfix to the outer node.
    if (!std::holds_alternative<ast::expr::New>(callee.v)) {
        const std::size_t chain_depth = depth_;
        for (;;) {
            if (check(K::Dot) || check(K::OptionalChain)) {
                KELO_CHECK(deeper());
                KELO_TRY(node, parse_member_access(callee));
                callee = std::move(node);
                // Each access resets the depth to the chain's start, as the postfix loop does.
                depth_ = chain_depth;
            } else if (check(K::LBracket)) {
                KELO_CHECK(deeper());
                KELO_TRY(node, parse_index_access(callee));
                callee = std::move(node);
                depth_ = chain_depth;
            } else {
                break;
            }
        }
    }
    std::vector<ast::CallArg> args;
    // The parentheses are optional: `new X` and `new X()` both yield an empty argument list.
    if (eat(K::LParen)) {
        KELO_TRY(list, parse_call_args());
        args = std::move(list);
    }
    Span span = span_of(start, construct_end());
    return Expr{ast::expr::New{Box<Expr>(std::move(callee)), std::move(args), span}};
}

Result<Expr> Parser::parse_primary() {
    // Reports end of input before advance is called.
    if (at_end()) return Fail("Unexpected EOF");
    // The token is consumed before the switch; every helper below receives it already taken.
    const Token& tok = advance();
    switch (tok.kind) {
        case K::Number:
        case K::String:
        case K::True:
        case K::False:
        case K::Null: return parse_literal(tok);
        case K::Ident:
        // `fn` and `type` are read as names here; parse_ident_or_arrow fails unless the token
        // carries a value.
        case K::Fn:
        case K::Type: return parse_ident_or_arrow(tok);
        case K::LParen: return parse_paren(tok);
        case K::LBrace: return parse_object_literal(tok);
        case K::LBracket: return parse_array_literal(tok);
        // `<` starts JSX only before a tag name or `>` (a fragment).
        case K::Lt:
            if (check(K::Ident)) return parse_jsx_element(tok.span.start);
            if (check(K::Gt)) return parse_jsx_fragment(tok.span.start);
            return invalid_jsx_start();
        case K::TemplateNoSub:
        case K::TemplateHead: return parse_template(tok);
        default: return unexpected_primary(tok);
    }
}

Result<Expr> Parser::invalid_jsx_start() const {
    return Fail("Invalid JSX: expected tag name or <> after <, got " + debug(peek_kind()));
}

Result<Expr> Parser::unexpected_primary(const Token& tok) const { return Fail(unexpected_token(tok)); }

Result<Expr> Parser::parse_literal(const Token& tok) {
    switch (tok.kind) {
        case K::Number: {
            if (!tok.value) return Fail("Expected number");
            auto value = parse_number_text(*tok.value);
            // A number too large for a double becomes an infinity here, not an error.
            if (!value) return Fail("Invalid number: " + tok.value->str());
            return Expr{ast::expr::Literal{*value, tok.span}};
        }
        case K::String:
            if (!tok.value) return Fail("Expected string");
            return Expr{ast::expr::Literal{take_value(tok), tok.span}};
        case K::True: return Expr{ast::expr::Literal{true, tok.span}};
        case K::False: return Expr{ast::expr::Literal{false, tok.span}};
        // Only Null reaches the default, given the case list in parse_primary.
        default: return Expr{ast::expr::Literal{ast::LiteralNull{}, tok.span}};
    }
}

Result<Expr> Parser::parse_ident_or_arrow(const Token& tok) {
    if (!tok.value) return Fail("Expected ident");
    // Without `=>` the name is a plain identifier; with it, `x => x + 1` is a one-parameter arrow.
    if (!eat(K::Arrow)) return Expr{ast::expr::Ident{take_value(tok), tok.span}};
    std::vector<ast::FunParam> params;
    // A bare-name parameter, with neither optional part present.
    params.emplace_back(ast::param::Simple{ast::TypedParam{take_value(tok), tok.span, std::nullopt, std::nullopt}});
    return finish_arrow(params, tok.span.start);
}

// The body after `=>`. The block form lives in its own function so that the
// expression form, the one that chains, keeps a small frame.
Result<Expr> Parser::finish_arrow(std::vector<ast::FunParam>& params, Corner start) {
    // A `{` always starts a block body, so an object literal body needs parentheses: `x => ({})`.
    if (check(K::LBrace)) return finish_arrow_block(params, start);
    // The expression body is a full assignment, so `x => y = 1` has `y = 1` as its body.
    KELO_TRY(body, parse_assign());
    ast::ArrowBody boxed(Box<Expr>(std::move(body)));
    return Expr{ast::expr::Arrow{std::move(params), std::move(boxed), span_of(start, prev_end())}};
}

Result<Expr> Parser::finish_arrow_block(std::vector<ast::FunParam>& params, Corner start) {
    KELO_TRY(block, parse_block());
    ast::ArrowBody boxed(Box<ast::Statement>(std::move(block)));
    return Expr{ast::expr::Arrow{std::move(params), std::move(boxed), span_of(start, prev_end())}};
}

// Reads `params ) =>` after a `(` into `params`; false (not an error) when the
// tokens do not form that, and the caller re-reads them as an expression.
Result<bool> Parser::try_arrow_params(std::vector<ast::FunParam>& params) {
    // Counts the arrow attempts in progress and decrements on every return, including failures.
    struct Attempt {
        std::size_t& count;
        explicit Attempt(std::size_t& c) : count(c) { ++count; }
        ~Attempt() { --count; }
    } attempt(arrow_attempts_);
    const std::size_t depth = depth_;
    while (!at_end() && !check(K::RParen)) {
        auto ok = parse_fun_param_into(params);
        // A failed parameter can leave the depth raised, so it is restored after each one.
        depth_ = depth;
        // Too deep is a real failure and propagates instead of being retried as an expression.
        if (!ok && too_deep_) return Fail(std::move(ok.error()));
        // Any other failure means not an arrow: the error is dropped and the caller rewinds.
        if (!ok) return false;
        if (!eat(K::Comma)) break;
    }
    // Example: `(a) => a` reads parameter a, stands on `)` with `=>` next, and skips both; `(a,
    // b)` without `=>` returns false.
    if (!check(K::RParen) || peek_kind(1) != K::Arrow) return false;
    pos_ += 2;
    return true;
}

Result<Expr> Parser::parse_paren(const Token& lparen) {
    // The position just after `(`, where both readings start.
    const std::size_t after = pos_;
    // skip_arrow_ records positions that failed as arrow parameters, so a re-parse of the same
    // tokens does not try the arrow reading there again.
    if (!skip_arrow_[after]) {
        std::vector<ast::FunParam> params;
        KELO_TRY(is_arrow, try_arrow_params(params));
        if (is_arrow) return finish_arrow(params, lparen.span.start);
        skip_arrow_[after] = 1;
        // Rewinds to just after `(`, discarding any parameters read.
        pos_ = after;
    }
    KELO_TRY(inner, parse_assign());
    KELO_CHECK(expect(K::RParen));
    // No node marks the parentheses; the inner expression keeps its own span.
    return std::move(inner);
}

Result<Expr> Parser::parse_object_literal(const Token& lbrace) {
    if (at_end()) return Fail("Expected object key");
    std::vector<ast::ObjectProp> props;
    for (;;) {
        // Accepts `{}` and a trailing comma, as in `{a: 1,}`.
        if (check(K::RBrace)) {
            ++pos_;
            break;
        }
        if (at_end()) return Fail("Expected object key");
        KELO_CHECK(parse_object_prop_into(props));
        // Going round consumes the `}` in the branch above.
        if (check(K::RBrace)) continue;
        if (!eat(K::Comma)) {
            KELO_CHECK(expect(K::Comma));
        }
    }
    return Expr{ast::expr::Object{std::move(props), span_of(lbrace.span.start, prev_end())}};
}

// `...expr` or `expr`, as in call arguments and array literals.
Result<void> Parser::parse_element_into(std::vector<std::variant<Box<Expr>, ast::SpreadOf>>& out) {
    const bool spread = eat(K::Spread);
    Box<Expr> value;
    KELO_CHECK(parse_assign_into(value));
    if (spread)
        out.emplace_back(ast::SpreadOf{std::move(value)});
    else
        out.emplace_back(std::move(value));
    return {};
}

Result<void> Parser::parse_object_prop_into(std::vector<ast::ObjectProp>& props) {
    if (eat(K::Spread)) {
        auto& spread = std::get<ast::SpreadOf>(props.emplace_back(ast::SpreadOf{}));
        return parse_assign_into(spread.expr);
    }
    const Token& key = advance();
    // Names are identifiers and the `type` and `declare` keywords; strings are the only other
    // keys, so number keys are rejected.
    const bool is_name = key.kind == K::Ident || key.kind == K::Type || key.kind == K::Declare;
    if (!key.value || (!is_name && key.kind != K::String)) return bad_object_key(key);
    auto& prop = std::get<ast::KeyValue>(props.emplace_back(ast::KeyValue{*key.value, {}}));
    if (eat(K::Colon)) return parse_assign_into(prop.value);
    // Shorthand `{a}` becomes `{a: a}`, with the identifier spanning the key; `{"a"}` fails.
    if (!is_name) return Fail("String key in object literal requires explicit value (key: value)");
    prop.value = Box<Expr>(Expr{ast::expr::Ident{*key.value, key.span}});
    return {};
}

Result<void> Parser::bad_object_key(const Token& key) const {
    switch (key.kind) {
        case K::Ident:
        case K::Type:
        // Reached for a name or string token that carries no value.
        case K::Declare: return Fail("Expected key");
        case K::String: return Fail("Expected string key");
        default: return Fail("Expected object key (ident or string), got " + std::string(debug(key.kind)));
    }
}

Result<Expr> Parser::parse_array_literal(const Token& lbracket) {
    std::vector<ast::ArrayElement> elements;
    // A hole such as `[,a]` fails, since parse_element_into cannot start at a comma.
    while (!check(K::RBracket)) {
        KELO_CHECK(parse_element_into(elements));
        if (check(K::RBracket)) break;
        if (!eat(K::Comma)) {
            KELO_CHECK(expect(K::Comma));
        }
    }
    // The loop exits only on `]`, so this consumes it.
    ++pos_;
    return Expr{ast::expr::Array{std::move(elements), span_of(lbracket.span.start, prev_end())}};
}

Result<Expr> Parser::parse_template(const Token& head) {
    // A missing text value becomes an empty SharedStr; the quasis always outnumber the expressions
    // by one.
    std::vector<SharedStr> quasis{head.value.value_or(SharedStr())};
    // A template with no substitutions has one quasi and no expressions.
    if (head.kind == K::TemplateNoSub) return Expr{ast::expr::Template{std::move(quasis), {}, head.span}};
    std::vector<Expr> exprs;
    // Example: `a${x}b${y}c` yields quasis a, b, c and expressions x, y.
    for (;;) {
        KELO_TRY(expr, parse_assign());
        exprs.push_back(std::move(expr));
        // Each substitution must be followed by a middle or tail piece; end of input fails.
        if (at_end()) return Fail("Unexpected EOF in template literal");
        const Token& piece = advance();
        if (piece.kind == K::TemplateMiddle) {
            quasis.push_back(piece.value.value_or(SharedStr()));
            continue;
        }
        if (piece.kind == K::TemplateTail) {
            quasis.push_back(piece.value.value_or(SharedStr()));
            break;
        }
        // Any other token after a substitution fails the template.
        return Fail("Expected template continuation, got " + std::string(debug(piece.kind)));
    }
    return Expr{ast::expr::Template{std::move(quasis), std::move(exprs), span_of(head.span.start, prev_end())}};
}

}  // namespace kelo::parser
