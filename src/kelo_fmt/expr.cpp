/*
 * Prints expressions, type annotations and string literals back as source, and restores the type
 * assertions the tree no longer holds. Printer::expr first asks cast_for whether an assertion
 * belongs to the node; if one does, it wraps the node in parentheses with the assertion text and
 * marks it open, so the recursive call prints the node itself. ExprPrinter, the visitor, does the
 * rest: it adds parentheses from operand precedence and from how the lexer would reread the text,
 * and it breaks lists that pass WIDTH. set_casts indexes the records by position for cast_at's
 * binary searches.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "kelo_fmt/printer.h"
#include "kelo_text/number.h"

namespace kelo::fmt {

namespace {

using namespace ast;

// Column limit for a list's inline form; a list whose one-line form would end past it is broken,
// one item per line.
constexpr std::size_t WIDTH = 100;

template <class T>
bool is(const Expr& e) {
    return std::holds_alternative<T>(e.v);
}

bool is_assign_kind(const Expr& e) {
    return is<expr::Assign>(e) || is<expr::CompoundAssign>(e) || is<expr::LogicalAssign>(e) ||
           is<expr::MemberAssign>(e) || is<expr::IndexAssign>(e);
}

// Kinds that reach as far right as they can: inside an operator they would
// swallow what follows unless parenthesized. An arrow function belongs here:
// its body is a full expression.
bool reaches_right(const Expr& e) { return is_assign_kind(e) || is<expr::Conditional>(e) || is<expr::Arrow>(e); }

// Kinds that get parentheses as the operand of a prefix operator or word, or as the object of a
// call or access: `-(a + b)`, `typeof (x ? y : z)`, `(a = b).c`. A Unary inside a Unary is wrapped
// too, so `-(-x)` never prints as `--x`.
bool in_operand_set(const Expr& e) {
    return is<expr::Binary>(e) || is<expr::Unary>(e) || is<expr::Conditional>(e) || is<expr::NullishCoalesce>(e) ||
           is<expr::TypeOf>(e) || is<expr::Delete>(e) || is<expr::PrefixIncrement>(e) ||
           is<expr::PrefixDecrement>(e) || is<expr::Await>(e) || is_assign_kind(e) || is<expr::Arrow>(e);
}

// Larger numbers bind tighter, and Pow binds tightest. binary_side weighs operands against these
// levels: `a - b - c` keeps its left group bare, while `a - (b - c)` keeps its parentheses.
int precedence(BinaryOp op) {
    switch (op) {
        case BinaryOp::Pow: return 13;
        case BinaryOp::Mul: case BinaryOp::Div: case BinaryOp::Mod: return 12;
        case BinaryOp::Add: case BinaryOp::Sub: return 11;
        case BinaryOp::Lt: case BinaryOp::Le: case BinaryOp::Gt: case BinaryOp::Ge: case BinaryOp::In: return 10;
        case BinaryOp::Eq: case BinaryOp::Ne: case BinaryOp::StrictEq: case BinaryOp::StrictNe: return 9;
        case BinaryOp::Shl: case BinaryOp::Shr: case BinaryOp::UShr: return 8;
        case BinaryOp::BitAnd: return 7;
        case BinaryOp::BitXor: return 6;
        case BinaryOp::BitOr: return 5;
        case BinaryOp::And: return 4;
        case BinaryOp::Or: return 3;
    }
    return 0;
}

int operand_precedence(const Expr& e) {
    if (const auto* b = std::get_if<expr::Binary>(&e.v)) return precedence(b->op);
    if (reaches_right(e)) return 0;
    if (is<expr::Unary>(e) || is<expr::TypeOf>(e) || is<expr::Delete>(e) || is<expr::PrefixIncrement>(e) ||
        is<expr::PrefixDecrement>(e) || is<expr::Await>(e))
        return 14;
    if (is<expr::Call>(e) || is<expr::New>(e) || is<expr::Member>(e) || is<expr::Index>(e) ||
        is<expr::PostfixIncrement>(e) || is<expr::PostfixDecrement>(e))
        return 15;
    if (is<expr::NullishCoalesce>(e)) return 2;
    return 16;
}

bool is_primary_literal(const Expr& e) {
    return is<expr::Ident>(e) || is<expr::Literal>(e) || is<expr::Array>(e) || is<expr::Object>(e) ||
           is<expr::Template>(e) || is<expr::JsxElement>(e) || is<expr::JsxFragment>(e);
}

// The object of an access chain inside a `new` callee: the callee grammar is
// a primary followed by `.name` and `[index]` only.
bool new_chain_ok(const Expr& e) {
    // A computed `[expr]` member fails, and so does a base that is neither a primary nor an
    // operand-set kind, such as a call. An operand-set base is accepted because Member prints it
    // in parentheses.
    const Expr* cur = &e;
    for (;;) {
        if (const auto* m = std::get_if<expr::Member>(&cur->v)) {
            if (!std::holds_alternative<SharedStr>(m->prop)) return false;
            cur = m->object.get();
        } else if (const auto* i = std::get_if<expr::Index>(&cur->v)) {
            cur = i->object.get();
        } else {
            return is_primary_literal(*cur) || in_operand_set(*cur);
        }
    }
}

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the text printed since `from` ends in a token after which the lexer
// reads `<` as less-than rather than as the start of a JSX tag.
bool ends_value_like(const std::string& out, std::size_t from) {
    // Only the text after `from`, the left operand, is judged. `)`, `]` and a closing quote end
    // values. A trailing word counts when it starts with a digit or lexes as a name, true, false
    // or null. So `x < y` stays bare, while a left operand ending in `}`, a backtick or `++` gets
    // wrapped.
    if (out.size() <= from) return false;
    char c = out.back();
    if (c == ')' || c == ']' || c == '"') return true;
    if (!word_char(c)) return false;
    std::size_t b = out.size();
    while (b > from && word_char(out[b - 1])) --b;
    if (out[b] >= '0' && out[b] <= '9') return true;
    TokenKind k = keyword_or_ident(std::string_view(out).substr(b));
    return k == TokenKind::Ident || k == TokenKind::True || k == TokenKind::False || k == TokenKind::Null;
}

// A bare key must lex back as one name: no leading digit, only word characters, and no keyword
// except `type` and `declare`. Keys such as `if`, `a-b` and `1x` are quoted through string_lit
// instead.
bool is_word_key(std::string_view key) {
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
    for (char c : key)
        if (!word_char(c)) return false;
    return keyword_or_ident(key) == TokenKind::Ident || key == "type" || key == "declare";
}

// Exactly `T | null`, with a plain null second and no type arguments; `null | T` does not qualify.
bool optional_shape(const type::Union& u) {
    if (u.members.size() != 2) return false;
    const auto* s = std::get_if<type::Simple>(&u.members[1].v);
    return s && s->name == "null" && s->generic_name.empty();
}

// A type that can stand before `[]` or `?` without regrouping.
bool postfix_safe(const TypeAnnotation& t) {
    // Looks through layers of `T | null` to the innermost type. Any other union, a function type
    // or an intersection gets false, because `A | B[]` or `(x: A) => B[]` would regroup if printed
    // bare.
    const TypeAnnotation* cur = &t;
    for (;;) {
        if (const auto* u = std::get_if<type::Union>(&cur->v)) {
            if (!optional_shape(*u)) return false;
            cur = &u->members[0];
            continue;
        }
        return !std::holds_alternative<type::Function>(cur->v) && !std::holds_alternative<type::Intersection>(cur->v);
    }
}

}  // namespace

// Zero, including -0, prints as `0`. Whole numbers below 1e15 in magnitude fit a long long exactly
// and print as integers, so 42.0 gives `42`. Every other value goes to shortest_positional.
std::string number_text(double value) {
    if (value == 0) return "0";
    // A literal too large for a double reads as infinity, which has no
    // positional form; this one reads back the same.
    if (std::isinf(value)) return value > 0 ? "1e999" : "-1e999";
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, r.ptr);
    }
    return text::shortest_positional(value);
}

// The visitor over the expression variant. It holds only the Printer and writes into its buffer,
// recursing through p.expr so each nested node gets its own assertion check.
struct ExprPrinter {
    Printer& p;

    std::string& out() { return p.out; }

    void paren(const Expr& e) {
        out() += '(';
        p.expr(e);
        out() += ')';
    }
    void operand(const Expr& e) {
        if (in_operand_set(e))
            paren(e);
        else
            p.expr(e);
    }
    // Before `(`, `.`, `[`: a `new` without arguments gets its `()`, or the
    // access would move into its callee.
    // `++x`: the node ends where its name does.
    static Corner name_before(Corner end, const SharedStr& n) {
        // The start column is the end column minus the name's length, clamped to column 1:
        // `++count` ending at column 10 gives column 5, from which Printer::name rebuilds the
        // name's span.
        return Corner{end.line, end.col > n.size() ? static_cast<std::uint32_t>(end.col - n.size()) : 1u};
    }
    bool has_cast(const Expr& e) const { return p.cast_for(e) != static_cast<std::size_t>(-1); }
    // Prints a callee or accessed object. The assertion check comes first, because p.expr already
    // parenthesizes an asserted node and further parentheses would double them. A number is
    // wrapped only when a dot or bracket follows.
    void object(const Expr& e, bool before_dot) {
        if (has_cast(e)) {
            p.expr(e);  // parenthesized with its assertion
        } else if (const auto* n = std::get_if<expr::New>(&e.v)) {
            print_new(*n, true);
        } else if (before_dot && is<expr::Literal>(e) &&
                   std::holds_alternative<double>(std::get<expr::Literal>(e.v).value)) {
            paren(e);  // `1.x` would lex as the number `1.`
        } else {
            operand(e);
        }
    }
    // Wraps the operand when it binds looser than threshold. Binary passes its own level on the
    // left and one more on the right, so equal levels group to the left. For Pow it passes 14 and
    // 13 instead: `2 ** 3 ** 2` stays bare on the right, while `(2 ** 3) ** 2` keeps its
    // parentheses.
    void binary_side(const Expr& e, int threshold) {
        if (operand_precedence(e) < threshold)
            paren(e);
        else
            p.expr(e);
    }

    void item(const Expr& e) { p.expr(e); }
    void spread_or(const std::variant<Box<Expr>, SpreadOf>& it) {
        if (const auto* s = std::get_if<SpreadOf>(&it)) {
            out() += "...";
            p.expr(*s->expr);
        } else {
            p.expr(*std::get<Box<Expr>>(it));
        }
    }
    // Spread entries print as `...expr`. Key-value keys print bare when is_word_key allows and
    // quoted otherwise.
    void prop(const ObjectProp& pr) {
        if (const auto* s = std::get_if<SpreadOf>(&pr)) {
            out() += "...";
            p.expr(*s->expr);
            return;
        }
        const auto& kv = std::get<KeyValue>(pr);
        if (is_word_key(kv.key.view()))
            out() += kv.key.view();
        else
            p.string_lit(kv.key.view());
        out() += ": ";
        p.expr(*kv.value);
    }

    // Prints `items` on one line, or one per line when the line would pass
    // the width limit.
    template <class T, class F>
    void list(const std::vector<T>& items, std::string_view open, std::string_view close, std::string_view open_b,
              std::string_view close_b, F&& each) {
        auto inline_form = [&] {
            out() += open;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) out() += ", ";
                each(items[i]);
            }
            out() += close;
        };
        if (p.one_line_lists()) {
            inline_form();
            return;
        }
        // The inline form is printed once with measuring set and kept if the starting column plus
        // the bytes it added stays within WIDTH. At column 90, the 14 bytes of `{ a: 1, b: 2 }`
        // reach 104, so the list is broken.
        Printer::Snapshot snap = p.snapshot();
        std::size_t col = p.column();
        p.measuring = true;
        inline_form();
        p.measuring = false;
        if (col + (out().size() - snap.out_len) <= WIDTH) return;
        // The snapshot rewinds the output before the broken form: open_b, each item on its own
        // line one level deeper, `,\n` between items, then close_b at the starting level. Objects
        // lose the blanks inside their braces here.
        p.restore(snap);
        out() += open_b;
        out() += '\n';
        std::size_t level = p.indent + 1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out() += ",\n";
            // Each item starts with p.indent at the item level, so a list nested in it breaks one
            // level deeper.
            p.indent = level;
            p.put_indent(level);
            each(items[i]);
        }
        p.indent = level - 1;
        out() += '\n';
        p.put_indent(p.indent);
        out() += close_b;
    }

    // Empty arguments print `()` at once, which also spares hugs from reading args.back() of an
    // empty vector.
    void emit_args(const std::vector<CallArg>& args) {
        if (args.empty()) {
            out() += "()";
            return;
        }
        auto each = [&](const CallArg& a) { spread_or(a); };
        auto inline_form = [&] {
            out() += '(';
            for (std::size_t i = 0; i < args.size(); ++i) {
                if (i > 0) out() += ", ";
                each(args[i]);
            }
            out() += ')';
        };
        // A hugging argument list stays inline whatever its width; only the last argument's own
        // list can break.
        if (p.one_line_lists() || hugs(args)) {
            inline_form();
            return;
        }
        list(args, "(", ")", "(", ")", each);
    }
    // True when the last argument is a non-spread array, object or arrow and no earlier non-spread
    // argument is an array or object. So `f(a, () => x)` hugs and `f({ a: 1 }, [b])` does not.
    // Precondition: args is not empty.
    static bool hugs(const std::vector<CallArg>& args) {
        const auto* last = std::get_if<Box<Expr>>(&args.back());
        if (!last || !(is<expr::Array>(**last) || is<expr::Object>(**last) || is<expr::Arrow>(**last))) return false;
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            const auto* a = std::get_if<Box<Expr>>(&args[i]);
            if (a && (is<expr::Array>(**a) || is<expr::Object>(**a))) return false;
        }
        return true;
    }

    // The callee prints bare when new_chain_ok accepts it and it is neither an arrow nor an
    // operand-set kind. An inner `new` prints bare but with forced `()`. An asserted callee is
    // parenthesized by p.expr, and anything else gets parentheses here.
    void print_new(const expr::New& n, bool force_parens) {
        out() += "new ";
        const Expr& callee = *n.callee;
        bool bare_callee = false;
        if (has_cast(callee)) {
            p.expr(callee);  // parenthesized with its assertion
        } else if (const auto* inner = std::get_if<expr::New>(&callee.v)) {
            print_new(*inner, true);  // else it would take the outer arguments
            bare_callee = true;
        } else if (new_chain_ok(callee) && !is<expr::Arrow>(callee) && !in_operand_set(callee)) {
            p.expr(callee);
            bare_callee = true;
        } else {
            paren(callee);
        }
        // `new (f())()`: without its `()` a parenthesized callee reads like
        // the operand of what follows.
        force_parens = force_parens || !bare_callee;
        // Arguments print when present. Otherwise `()` appears only when forced, so a plain `new
        // Foo` stays without it.
        if (!n.args.empty())
            emit_args(n.args);
        else if (force_parens)
            out() += "()";
    }

    // Text children are copied as they stand and nested elements print without braces; every other
    // child expression goes inside `{}`.
    void jsx_children(const std::vector<JsxChild>& children) {
        for (const JsxChild& c : children) {
            std::visit(overloaded{
                           [&](const jsx::ChildText& t) {
                               out() += t.text.view();
                               if (t.text.view().find('\n') != std::string_view::npos) p.note_newline_tail();
                           },
                           [&](const jsx::ChildExpr& e) {
                               if (is<expr::JsxElement>(*e.expr)) {
                                   p.expr(*e.expr);
                               } else {
                                   out() += '{';
                                   p.expr(*e.expr);
                                   out() += '}';
                               }
                           },
                       },
                       c);
        }
    }

    void operator()(const expr::Literal& l) {
        std::visit(overloaded{
                       [&](double d) { out() += number_text(d); },
                       [&](const SharedStr& s) { p.string_lit(s.view()); },
                       [&](bool b) { out() += b ? "true" : "false"; },
                       [&](const LiteralNull&) { out() += "null"; },
                   },
                   l.value);
    }
    void operator()(const expr::Ident& i) { out() += i.name.view(); }
    void operator()(const expr::Binary& b) {
        int prec = precedence(b.op);
        bool pow = b.op == BinaryOp::Pow;
        // The start of the left operand in the output, so that ends_value_like judges only that
        // operand and the `(` can be inserted before it afterwards, as in `({ a: 1 }) < b`.
        std::size_t at = out().size();
        binary_side(*b.left, pow ? 14 : prec);
        if (b.op == BinaryOp::Lt && !ends_value_like(out(), at)) {
            // After anything but a value the lexer would open a JSX tag.
            out().insert(at, 1, '(');
            out() += ')';
        }
        out() += ' ';
        out() += op_text(b.op);
        out() += ' ';
        binary_side(*b.right, pow ? 13 : prec + 1);
    }
    void operator()(const expr::Unary& u) {
        // `void` is a word and needs a blank before its operand; the other unary operators come
        // from op_text and sit directly against it.
        out() += u.op == UnaryOp::Void ? std::string_view("void ") : op_text(u.op);
        operand(*u.operand);
    }
    void operator()(const expr::Call& c) {
        object(*c.callee, false);
        emit_args(c.args);
    }
    void operator()(const expr::New& n) { print_new(n, false); }
    void operator()(const expr::Member& m) {
        object(*m.object, true);
        if (const auto* name = std::get_if<SharedStr>(&m.prop)) {
            out() += m.optional ? "?." : ".";
            out() += name->view();
        } else {
            out() += m.optional ? "?.[" : "[";
            p.expr(*std::get<Box<Expr>>(m.prop));
            out() += ']';
        }
    }
    void operator()(const expr::Index& i) {
        object(*i.object, false);
        out() += i.optional ? "?.[" : "[";
        p.expr(*i.index);
        out() += ']';
    }
    // The test is wrapped only when it reaches right, and the middle is always bare because `?`
    // and `:` delimit it. The alternate is wrapped only for assignments, so conditionals and
    // arrows chain bare: `a ? b : c ? d : e`.
    void operator()(const expr::Conditional& c) {
        if (reaches_right(*c.test))
            paren(*c.test);
        else
            p.expr(*c.test);
        out() += " ? ";
        p.expr(*c.consequent);
        out() += " : ";
        if (is_assign_kind(*c.alternate))
            paren(*c.alternate);
        else
            p.expr(*c.alternate);
    }
    void operator()(const expr::NullishCoalesce& n) {
        if (reaches_right(*n.left))
            paren(*n.left);
        else
            p.expr(*n.left);
        out() += " ?? ";
        if (reaches_right(*n.right) || is<expr::NullishCoalesce>(*n.right))
            paren(*n.right);
        else
            p.expr(*n.right);
    }
    void operator()(const expr::Array& a) {
        if (a.elements.empty()) {
            out() += "[]";
            return;
        }
        list(a.elements, "[", "]", "[", "]", [&](const ArrayElement& el) { spread_or(el); });
    }
    void operator()(const expr::Object& o) {
        if (o.props.empty()) {
            out() += "{}";
            return;
        }
        // Inline objects pad their braces, as in `{ a: 1 }`; the broken form puts each bare brace
        // on its own line.
        list(o.props, "{ ", " }", "{", "}", [&](const ObjectProp& pr) { prop(pr); });
    }
    void operator()(const expr::Assign& a) {
        // Assignment, compound and increment targets go through p.name with their start corner, so
        // an assertion written on the name is restored.
        p.name(a.name.view(), a.span.start);
        out() += " = ";
        p.expr(*a.value);
    }
    void operator()(const expr::TypeOf& t) {
        out() += "typeof ";
        operand(*t.operand);
    }
    void operator()(const expr::Delete& d) {
        out() += "delete ";
        operand(*d.operand);
    }
    void operator()(const expr::PostfixIncrement& e) {
        p.name(e.name.view(), e.span.start);
        out() += "++";
    }
    void operator()(const expr::PostfixDecrement& e) {
        p.name(e.name.view(), e.span.start);
        out() += "--";
    }
    // The node starts at `++`, so the name's start is rebuilt from the node's end.
    void operator()(const expr::PrefixIncrement& e) {
        out() += "++";
        p.name(e.name.view(), name_before(e.span.end, e.name));
    }
    void operator()(const expr::PrefixDecrement& e) {
        out() += "--";
        p.name(e.name.view(), name_before(e.span.end, e.name));
    }
    void operator()(const expr::CompoundAssign& c) {
        p.name(c.name.view(), c.span.start);
        out() += ' ';
        out() += op_text(c.op);
        out() += ' ';
        p.expr(*c.value);
    }
    void operator()(const expr::LogicalAssign& l) {
        p.name(l.name.view(), l.span.start);
        out() += ' ';
        out() += op_text(l.op);
        out() += ' ';
        p.expr(*l.value);
    }
    void operator()(const expr::MemberAssign& m) {
        object(*m.object, true);
        out() += '.';
        out() += m.prop.view();
        out() += " = ";
        p.expr(*m.value);
    }
    void operator()(const expr::IndexAssign& i) {
        object(*i.object, false);
        out() += '[';
        p.expr(*i.index);
        out() += "] = ";
        p.expr(*i.value);
    }
    void operator()(const expr::Arrow& a) {
        // Parameters are always parenthesized, even a single one.
        out() += '(';
        p.param_list(a.params, std::nullopt);
        out() += ") => ";
        if (const auto* body = std::get_if<Box<Statement>>(&a.body)) {
            // An arrow's body cannot be an indented block.
            if (p.indent_mode)
                p.flat_block(**body);
            else
                p.stmt_inline_or_block(**body, p.indent);
            return;
        }
        std::size_t at = out().size();
        p.expr(*std::get<Box<Expr>>(a.body));
        // A body whose printed text begins with `{`, such as an object literal, is wrapped: `() =>
        // ({ a: 1 })`. An asserted body already begins with `(` and is left alone.
        if (at < out().size() && out()[at] == '{') {  // would read as a block body
            out().insert(at, 1, '(');
            out() += ')';
        }
    }
    void operator()(const expr::Template& t) {
        out() += '`';
        for (std::size_t i = 0; i < t.quasis.size(); ++i) {
            bool line_break = false;
            for (char c : t.quasis[i].view()) {
                // Every backslash, backtick and `$` in a quasi gets a backslash, whether or not
                // `{` follows the `$`.
                if (c == '\\' || c == '`' || c == '$') out() += '\\';
                out() += c;
                line_break = line_break || c == '\n';
            }
            if (i < t.exprs.size()) {
                out() += "${";
                if (line_break) p.note_newline_tail();
                p.expr(t.exprs[i]);
                out() += '}';
            } else {
                out() += '`';
                if (line_break) p.note_newline_tail();
            }
        }
        // The loop closes the template only after a quasi that follows all expressions; this
        // supplies the closing backtick otherwise, as for a template with no quasis.
        if (t.quasis.size() <= t.exprs.size()) out() += '`';
    }
    void operator()(const expr::Await& a) {
        out() += "await ";
        operand(*a.operand);
    }
    void operator()(const expr::JsxElement& j) {
        out() += '<';
        out() += j.tag.view();
        // Attributes print in order: spreads as `{...x}`, string values through string_lit,
        // expressions in braces, and implicit ones as the bare name.
        for (const JsxProp& prop : j.props) {
            std::visit(overloaded{
                           [&](const jsx::SpreadProp& s) {
                               out() += " {...";
                               p.expr(*s.expr);
                               out() += '}';
                           },
                           [&](const jsx::Attr& at) {
                               out() += ' ';
                               out() += at.name.view();
                               std::visit(overloaded{
                                              [&](const jsx::AttrString& s) {
                                                  out() += '=';
                                                  p.string_lit(s.value.view());
                                              },
                                              [&](const jsx::AttrExpr& e) {
                                                  out() += "={";
                                                  p.expr(*e.expr);
                                                  out() += '}';
                                              },
                                              [&](const jsx::AttrImplicit&) {},
                                          },
                                          at.value);
                           },
                       },
                       prop);
        }
        // An element without children closes itself, as `<a />`.
        if (j.children.empty()) {
            out() += " />";
            return;
        }
        out() += '>';
        jsx_children(j.children);
        out() += "</";
        out() += j.tag.view();
        out() += '>';
    }
    void operator()(const expr::JsxFragment& f) {
        out() += "<>";
        jsx_children(f.children);
        out() += "</>";
    }
    void operator()(const expr::NativeModuleLoad& n) {
        // The node prints as an import declaration that names one export, such as `import { x }
        // from "m"`.
        out() += "import { ";
        out() += n.export_name.view();
        out() += " } from ";
        p.string_lit(n.spec.view());
    }
};

// Keeps a pointer to casts, so that vector must outlive the printing, and builds two sorted
// indexes. Parenthesized records go under operand_start. Each other record goes in twice, under
// token_end and under as_start, so a node ending at either corner finds it. Every open flag starts
// cleared.
void Printer::set_casts(const std::vector<Cast>& casts) {
    casts_ = &casts;
    casts_by_start_.clear();
    casts_by_end_.clear();
    for (std::size_t i = 0; i < casts.size(); ++i) {
        if (casts[i].parenthesized) {
            casts_by_start_.emplace_back(casts[i].operand_start, i);
        } else {
            casts_by_end_.emplace_back(casts[i].token_end, i);
            casts_by_end_.emplace_back(casts[i].as_start, i);
        }
    }
    // For one start, the outermost parentheses first.
    std::sort(casts_by_start_.begin(), casts_by_start_.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return casts[b.second].paren_close < casts[a.second].paren_close;
    });
    // Entries sort by corner, then by record index.
    std::sort(casts_by_end_.begin(), casts_by_end_.end());
    cast_open_.assign(casts.size(), false);
}

// The assertion written right after `e`, if `e` is its operand. Outer
// expressions are asked first, so the outermost candidate takes it.
std::size_t Printer::cast_for(const Expr& e) const {
    // A bare `as` can follow only kinds that end at postfix level; a binary or a conditional ends
    // in an operand that would take the `as` itself. Such nodes search only the parenthesized
    // records.
    bool postfix = is<expr::Ident>(e) || is<expr::Literal>(e) || is<expr::Array>(e) || is<expr::Object>(e) ||
                   is<expr::Template>(e) || is<expr::JsxElement>(e) || is<expr::JsxFragment>(e) ||
                   is<expr::Call>(e) || is<expr::New>(e) || is<expr::Member>(e) || is<expr::Index>(e) ||
                   is<expr::PostfixIncrement>(e) || is<expr::PostfixDecrement>(e);
    // After a block body the postfix loop goes on; after an expression body
    // the assertion belongs to the body.
    if (const auto* a = std::get_if<expr::Arrow>(&e.v)) postfix = std::holds_alternative<Box<Statement>>(a->body);
    return cast_at(e.span(), postfix);
}

std::size_t Printer::cast_at(Span span, bool postfix) const {
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    if (!casts_ || casts_->empty()) return NONE;
    auto first = [](const auto& index, Corner at) {
        return std::lower_bound(index.begin(), index.end(), at,
                                [](const std::pair<Corner, std::size_t>& entry, Corner c) { return entry.first < c; });
    };
    // A node that ends the input has an empty span and would fit any
    // parentheses; it is never the parenthesized operand.
    bool sized = span.start < span.end;
    // Among records with this start, outermost first, the first one that is not open and whose `)`
    // is at or after the node's end wins. For `(a + b) as T`, the sum matches; while it prints,
    // that record is open, so `a`, which shares the start, does not.
    for (auto it = first(casts_by_start_, span.start); it != casts_by_start_.end() && it->first == span.start; ++it)
        if (sized && !cast_open_[it->second] && !((*casts_)[it->second].paren_close < span.end)) return it->second;
    if (!postfix) return NONE;
    // Postfix records match on the node's end, which is either the end of the token before `as` or
    // `as` itself.
    for (auto it = first(casts_by_end_, span.end); it != casts_by_end_.end() && it->first == span.end; ++it)
        if (!cast_open_[it->second]) return it->second;
    return NONE;
}

void Printer::name(std::string_view text, Corner start) {
    // The name is no node of its own, so its span is rebuilt as its start plus the text length on
    // one line. A parenthesized match prints `((x) as T)`, a postfix one `(x as T)`. The record is
    // not marked open, since nothing nested is printed.
    std::size_t i = cast_at(Span{start, Corner{start.line, static_cast<std::uint32_t>(start.col + text.size())}}, true);
    if (i == static_cast<std::size_t>(-1)) {
        out += text;
        return;
    }
    const Cast& cast = (*casts_)[i];
    out += cast.parenthesized ? "((" : "(";
    out += text;
    out += cast.parenthesized ? ") " : " ";
    out += cast.text;
    out += ')';
}

void Printer::expr(const Expr& e) {
    if (casts_ && !casts_->empty()) {
        std::size_t i = cast_for(e);
        if (i != static_cast<std::size_t>(-1)) {
            // In parentheses: the type would otherwise take a following `[`,
            // `?`, `|` or `&` as its own.
            // `(x as A) as B` puts two on one expression: the outer one
            // is found first, the inner one by the recursive call.
            const Cast& cast = (*casts_)[i];
            // Marking the record open before recursing makes cast_for skip it, so expr(e) either
            // finds the next assertion on the same node or prints the node. The flag is cleared
            // afterwards so later lookups see the record again.
            cast_open_[i] = true;
            out += cast.parenthesized ? "((" : "(";
            expr(e);
            out += cast.parenthesized ? ") " : " ";
            out += cast.text;
            out += ')';
            cast_open_[i] = false;
            return;
        }
    }
    std::visit(ExprPrinter{*this}, e.v);
}

void Printer::string_lit(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        bool control = c < 0x20 || c == 0x7F;
        if (c == 0xC2 && i + 1 < text.size()) {
            unsigned char n = static_cast<unsigned char>(text[i + 1]);
            if (n >= 0x80 && n <= 0x9F) {  // C1 controls U+0080..U+009F
                code = n;
                control = true;
                ++i;
            }
        }
        switch (code) {
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
        }
        if (control) {
            out += "\\u00";
            out += HEX[code >> 4];
            out += HEX[code & 15];
            continue;
        }
        out += static_cast<char>(c);
    }
    out += '"';
}

// spot says whether the type stands alone (Full) or inside an array element, union member or
// intersection member; it changes only how `T | null` prints.
void Printer::type_ann(const TypeAnnotation& t, TypeSpot spot) {
    auto close_args = [&] {
        if (out.ends_with('>')) out += ' ';  // `>>` would lex as one token
        out += '>';
    };
    auto join = [&](const std::vector<TypeAnnotation>& members, std::string_view sep, TypeSpot s) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out += sep;
            type_ann(members[i], s);
        }
    };
    std::visit(overloaded{
                   [&](const type::Simple& s) {
                       if (s.generic_name.empty()) {
                           out += s.name.view();
                           return;
                       }
                       out += s.generic_name.view();
                       out += '<';
                       join(s.type_args, ", ", TypeSpot::Full);
                       close_args();
                   },
                   [&](const type::Array& a) {
                       // `T[]` when the element is postfix_safe, otherwise `Array<T>`, so a union
                       // element prints as `Array<A | B>`.
                       if (postfix_safe(*a.element)) {
                           type_ann(*a.element, TypeSpot::ArrayElement);
                           out += "[]";
                       } else {
                           out += "Array<";
                           type_ann(*a.element, TypeSpot::Full);
                           close_args();
                       }
                   },
                   [&](const type::Object& o) {
                       if (o.members.empty()) {
                           // An empty object type prints with two blanks between its braces.
                           out += "{  }";
                           return;
                       }
                       out += "{ ";
                       for (std::size_t i = 0; i < o.members.size(); ++i) {
                           if (i > 0) out += ", ";
                           out += o.members[i].name.view();
                           out += ": ";
                           type_ann(o.members[i].type, TypeSpot::Full);
                       }
                       out += " }";
                   },
                   [&](const type::Function& f) {
                       out += '(';
                       join(f.params, ", ", TypeSpot::Full);
                       out += ") => ";
                       type_ann(*f.returns, TypeSpot::Full);
                   },
                   [&](const type::Union& u) {
                       // Nested, `T | null` only keeps its grouping as `T?`.
                       if (spot != TypeSpot::Full && optional_shape(u) && postfix_safe(u.members[0])) {
                           type_ann(u.members[0], TypeSpot::ArrayElement);
                           if (out.ends_with('?')) out += ' ';  // `??` is one token
                           out += '?';
                           return;
                       }
                       // Members print in UnionMember spot, so an optional union among them
                       // shortens: `A | (B | null)` prints as `A | B?`.
                       join(u.members, " | ", TypeSpot::UnionMember);
                   },
                   [&](const type::Tuple& tu) {
                       out += '[';
                       join(tu.members, ", ", TypeSpot::Full);
                       out += ']';
                   },
                   [&](const type::Literal& l) {
                       std::visit(overloaded{
                                      [&](const SharedStr& s) { string_lit(s.view()); },
                                      [&](double d) { out += number_text(d); },
                                      [&](bool b) { out += b ? "true" : "false"; },
                                  },
                                  l.value.value);
                   },
                   [&](const type::Intersection& i) { join(i.members, " & ", TypeSpot::IntersectionMember); },
               },
               t.v);
}

}  // namespace kelo::fmt
