/*
 * Reads JSX elements and fragments into expression nodes, starting just after the opening `<`.
 * parse_jsx_props reads attributes up to `>` or `/>`, then parse_jsx_children loops over the
 * content until parse_jsx_closing consumes the matching close tag. Nested elements and `{expr}`
 * children are read by small helper functions. Adjacent words and punctuation are joined into one
 * text child by push_or_merge_text, which uses token_as_jsx_text to turn operator tokens back into
 * their spelling. Every element and fragment takes one nesting level through mark and deeper.
 */
#include "kelo_parser/parser_impl.h"

namespace kelo::parser {

namespace {

using K = TokenKind;
using ast::Box;
using ast::Expr;

}  // namespace

// Spelling of the operator and punctuation tokens that may stand as plain text among JSX children;
// any other kind gives nullopt, which parse_jsx_children reports as an unexpected token.
std::optional<std::string_view> Parser::token_as_jsx_text(TokenKind kind) {
    switch (kind) {
        case K::LParen: return "(";
        case K::RParen: return ")";
        case K::LBracket: return "[";
        case K::RBracket: return "]";
        case K::Semicolon: return ";";
        case K::Comma: return ",";
        case K::Dot: return ".";
        case K::Colon: return ":";
        case K::Assign: return "=";
        case K::Eq: return "==";
        case K::Ne: return "!=";
        case K::StrictEq: return "===";
        case K::StrictNe: return "!==";
        case K::Le: return "<=";
        case K::Gt: return ">";
        case K::Ge: return ">=";
        case K::Plus: return "+";
        case K::Minus: return "-";
        case K::PlusPlus: return "++";
        case K::MinusMinus: return "--";
        case K::Star: return "*";
        case K::StarStar: return "**";
        case K::Slash: return "/";
        case K::Percent: return "%";
        case K::And: return "&&";
        case K::Or: return "||";
        case K::Not: return "!";
        case K::BitAnd: return "&";
        case K::BitOr: return "|";
        case K::BitXor: return "^";
        case K::BitNot: return "~";
        case K::Shl: return "<<";
        case K::Shr: return ">>";
        case K::OptionalChain: return "?.";
        case K::NullishCoalesce: return "??";
        case K::Question: return "?";
        case K::Arrow: return "=>";
        default: return std::nullopt;
    }
}

// Appends text as a new child, or, when the last child is already text, rebuilds that child as one
// longer string: after "Hello" a word gives "Hello world", and a following "!" with no_space gives
// "Hello world!".
void Parser::push_or_merge_text(std::vector<ast::JsxChild>& children, const SharedStr& text, bool no_space) {
    if (!children.empty()) {
        if (auto* last = std::get_if<ast::jsx::ChildText>(&children.back())) {
            std::string merged(last->text.view());
            if (!no_space) merged += ' ';
            merged += text.view();
            last->text = SharedStr(merged);
            return;
        }
    }
    children.emplace_back(ast::jsx::ChildText{text});
}

// Reads attributes until the tag's `>` or `/>`, setting self_closing so the caller knows whether
// children follow. A bare name such as `disabled` keeps the AttrImplicit value, while
// `name={expr}` and `name="text"` replace it.
Result<void> Parser::parse_jsx_props(std::vector<ast::JsxProp>& props, bool& self_closing) {
    for (;;) {
        const Token* tok = peek();
        if (!tok) return Fail("Unexpected token in JSX props: None");
        switch (tok->kind) {
            case K::Ident:
            case K::Type: {
                ++pos_;
                if (!tok->value) return Fail("Expected attr name");
                ast::jsx::Attr attr{*tok->value, ast::jsx::AttrImplicit{}};
                if (eat(K::Assign)) {
                    if (eat(K::LBrace)) {
                        KELO_TRY(value, parse_assign());
                        KELO_CHECK(expect(K::RBrace));
                        attr.value = ast::jsx::AttrExpr{Box<Expr>(std::move(value))};
                    } else {
                        KELO_TRY(text, expect(K::String));
                        if (!text->value) return Fail("Expected string");
                        attr.value = ast::jsx::AttrString{*text->value};
                    }
                }
                props.emplace_back(std::move(attr));
                continue;
            }
            case K::LBrace:
                // Only `{...expr}` is a prop here; a lone `{` leaves the switch and fails below.
                if (peek_kind(1) != K::Spread) break;
                {
                    // Skips both the `{` and the spread token.
                    pos_ += 2;
                    KELO_TRY(value, parse_assign());
                    KELO_CHECK(expect(K::RBrace));
                    props.emplace_back(ast::jsx::SpreadProp{Box<Expr>(std::move(value))});
                }
                continue;
            case K::Slash:
                ++pos_;
                // The `/` must be followed directly by `>`, or the expect error is returned.
                KELO_CHECK(expect(K::Gt));
                self_closing = true;
                return {};
            case K::Gt:
                ++pos_;
                self_closing = false;
                return {};
            default: break;
        }
        return Fail("Unexpected token in JSX props: " + debug(std::optional(tok->kind)));
    }
}

// `start` is where the already consumed `<` began. The element is built inside the returned Result
// and edited through a reference, so its tag can be passed by pointer to the closing-tag check and
// no second copy sits in the frame.
Result<Expr> Parser::parse_jsx_element(Corner start) {
    auto m = mark();
    KELO_CHECK(deeper());
    KELO_TRY(tag_tok, expect(K::Ident));
    if (!tag_tok->value) return Fail("Expected tag name");
    Result<Expr> result(Expr{ast::expr::JsxElement{*tag_tok->value, {}, {}, Span{}}});
    auto& element = std::get<ast::expr::JsxElement>(result->v);
    bool self_closing = false;
    KELO_CHECK(parse_jsx_props(element.props, self_closing));
    // After `/>` or `>` this is the end of that token; for an element with children,
    // parse_jsx_children replaces it with the end of the closing tag's `>`.
    Corner end = prev_end();
    if (!self_closing) KELO_CHECK(parse_jsx_children(element.children, &element.tag, end));
    element.span = Span{start, end};
    return result;
}

Result<Expr> Parser::parse_jsx_fragment(Corner start) {
    auto m = mark();
    KELO_CHECK(deeper());
    // The caller has consumed the `<` and left the `>` current.
    ++pos_;  // the `>` of `<>`
    Result<Expr> result(Expr{ast::expr::JsxFragment{}});
    auto& fragment = std::get<ast::expr::JsxFragment>(result->v);
    // Set by parse_jsx_children, whose only successful return goes through parse_jsx_closing.
    Corner end;
    KELO_CHECK(parse_jsx_children(fragment.children, nullptr, end));
    fragment.span = Span{start, end};
    return result;
}

// Children up to and including the closing tag of the element named `tag`,
// or of a fragment when `tag` is null; `end` receives the end of its `>`.
// Each kind of child is read by a helper so that nesting costs little stack.
Result<void> Parser::parse_jsx_children(std::vector<ast::JsxChild>& children, const SharedStr* tag, Corner& end) {
    for (;;) {
        const Token* tok = peek();
        if (!tok) return Fail(tag ? "Unexpected EOF in JSX" : "Unexpected EOF in JSX fragment");
        switch (tok->kind) {
            case K::JsxText:
            case K::Ident:
            case K::String:
            case K::Number:
                ++pos_;
                // Words, strings and numbers are joined with one space between them; a token with
                // no value or an empty one adds nothing.
                if (tok->value && !tok->value->empty()) push_or_merge_text(children, *tok->value, false);
                continue;
            case K::LBrace:
                ++pos_;
                KELO_CHECK(parse_jsx_expr_child(children));
                continue;
            case K::Lt:
                // `</` ends this list whatever follows; parse_jsx_closing then checks that it
                // closes `tag`, or a fragment when `tag` is null.
                if (peek_kind(1) == K::Slash) return parse_jsx_closing(tag, end);
                // Inside an element's children `<>` is refused with its own message.
                if (tag && peek_kind(1) == K::Gt) return Fail("Unexpected <> in JSX children");
                ++pos_;
                // tok still points at the `<`, whose start becomes the nested element's start.
                KELO_CHECK(parse_jsx_element_child(children, tok->span.start));
                continue;
            default: break;
        }
        auto text = token_as_jsx_text(tok->kind);
        if (!text) {
            return Fail(std::string(tag ? "Unexpected token in JSX children: " : "Unexpected token in JSX fragment: ") +
                        std::string(debug(tok->kind)));
        }
        ++pos_;
        // Punctuation attaches to the previous text without a space, so the tokens `Hi`, `,` and
        // `there` give "Hi," and then "Hi, there".
        push_or_merge_text(children, SharedStr(*text), true);
    }
}

Result<void> Parser::parse_jsx_expr_child(std::vector<ast::JsxChild>& children) {
    KELO_TRY(value, parse_assign());
    KELO_CHECK(expect(K::RBrace));
    children.emplace_back(ast::jsx::ChildExpr{Box<Expr>(std::move(value))});
    return {};
}

Result<void> Parser::parse_jsx_element_child(std::vector<ast::JsxChild>& children, Corner start) {
    KELO_TRY(child, parse_jsx_element(start));
    children.emplace_back(ast::jsx::ChildExpr{Box<Expr>(std::move(child))});
    return {};
}

// `</tag>` or `</>`, the `<` being current.
Result<void> Parser::parse_jsx_closing(const SharedStr* tag, Corner& end) {
    // Skips the `<` and `/` that parse_jsx_children already looked at.
    pos_ += 2;
    if (!tag) {
        if (!check(K::Gt)) return Fail("Expected </> to close fragment");
        end = advance().span.end;
        return {};
    }
    KELO_TRY(close, expect(K::Ident));
    if (!close->value) return Fail("Expected tag name");
    // For example, `<div>...</span>` fails with "Mismatched JSX tag: expected </div> got </span>".
    if (*close->value != *tag)
        return Fail("Mismatched JSX tag: expected </" + tag->str() + "> got </" + close->value->str() + ">");
    KELO_TRY(gt, expect(K::Gt));
    end = gt->span.end;
    return {};
}

}  // namespace kelo::parser
