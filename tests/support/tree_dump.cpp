/*
 * Renders parsed trees as compact parenthesised text for tests to compare. Printer appends to its
 * public `out` string as it recurses from statements into expressions, parameters, patterns and
 * types. open writes "(head", optionally followed by a span; sep writes a space and close writes
 * ")". Spans appear as "@line:col-line:col" right after the text they belong to, and only when the
 * Printer was built with spans on. The four dump overloads each make a fresh Printer, print one
 * node or a whole program, and move the text out.
 */
#include "support/tree_dump.h"

#include <charconv>
#include <cstdio>

namespace kelo::test {

namespace {

using namespace kelo::ast;

// Accepts ASCII letters, '_' and digits, with no digit first. "a1" passes and "1a" fails. An empty
// name, or one with any other byte such as '$' or non-ASCII text, fails and is printed quoted.
bool is_ident_shaped(std::string_view s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

// Keeps all output in `out` and the span flag in spans_. There is no other state, so one Printer
// can print any sequence of nodes, each appended after the last.
class Printer {
public:
    explicit Printer(bool spans) : spans_(spans) {}
    // Public so that dump can add separators between statements and move the result out.
    std::string out;

    // Appends directly with no leading space. A VarDecl with spans on starts like "(let@1:1-1:10".
    // With spans off it adds nothing, so the same tree gives span-free text.
    void span(const Span& s) {
        if (!spans_) return;
        out += '@';
        out += std::to_string(s.start.line) + ':' + std::to_string(s.start.col) + '-' + std::to_string(s.end.line) +
               ':' + std::to_string(s.end.col);
    }

    // Escapes '"', '\\', '\n', '\t' and '\r'. Other bytes below 0x20 become "\xNN" in two
    // lowercase hex digits; 0x01, for example, prints as \x01. Every other byte, including each
    // byte of multibyte UTF-8, is copied unchanged.
    void quoted(std::string_view s) {
        out += '"';
        for (char c : s) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default:
                    // Casting to unsigned char keeps bytes from 0x80 up, which are negative where
                    // char is signed, out of the escape branch, so they pass through unchanged.
                    if (static_cast<unsigned char>(c) < 0x20) {
                        char buf[8];
                        // Four characters plus the terminator fit in the 8-byte buffer.
                        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                        out += buf;
                    } else {
                        out += c;
                    }
            }
        }
        out += '"';
    }

    // Quotes only names that are not identifier-shaped, so an empty name prints as a pair of
    // quotes rather than as nothing.
    void name(std::string_view s) {
        if (is_ident_shaped(s))
            out += s;
        else
            quoted(s);
    }

    // to_chars without a format gives the shortest text that reads back to the same double, so 0.5
    // prints as "0.5" and 1 as "1". Large or tiny magnitudes may come out in exponent form.
    void number(double d) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, d);
        // res.ptr marks the end of what was written, and only the bytes up to it are appended.
        out.append(buf, res.ptr);
    }

    // "(head" with the node's span.
    void open(std::string_view head, const Span& s) {
        out += '(';
        out += head;
        span(s);
    }
    // For nodes without a span, such as "gen", "object-type" and the type-list heads.
    void open(std::string_view head) {
        out += '(';
        out += head;
    }
    void close() { out += ')'; }
    void sep() { out += ' '; }

    // ---------------------------------------------------------------- types

    void type(const TypeAnnotation& ty) {
        // No type form prints a span, so a type's text is the same whichever way the Printer was
        // built.
        std::visit(overloaded{
                       [&](const type::Simple& s) {
                           // A plain type name prints bare. Otherwise the form is "(gen name
                           // generic args...)", and an empty generic_name still prints, as a pair
                           // of quotes.
                           if (s.generic_name.empty() && s.type_args.empty()) {
                               name(s.name);
                               return;
                           }
                           open("gen");
                           sep();
                           name(s.name);
                           sep();
                           name(s.generic_name);
                           for (const auto& arg : s.type_args) {
                               sep();
                               type(arg);
                           }
                           close();
                       },
                       [&](const type::Array& a) {
                           // An array type is its element type followed by "[]", so nested arrays
                           // print "number[][]".
                           type(*a.element);
                           out += "[]";
                       },
                       [&](const type::Object& o) {
                           open("object-type");
                           for (const auto& m : o.members) {
                               sep();
                               // open("") writes a bare "(", giving members like "(object-type (x
                               // number) (y string))".
                               open("");
                               name(m.name);
                               sep();
                               type(m.type);
                               close();
                           }
                           close();
                       },
                       [&](const type::Function& f) {
                           // Prints "(fn-type (a b) ret)": the parameter types as a plain list,
                           // then the return type.
                           open("fn-type");
                           sep();
                           type_list(f.params);
                           sep();
                           type(*f.returns);
                           close();
                       },
                       [&](const type::Union& u) { type_members("|", u.members); },
                       [&](const type::Tuple& t) { type_members("tuple", t.members); },
                       [&](const type::Literal& l) {
                           // Literal types print their value the same way literal expressions do:
                           // strings quoted, numbers through number(), and booleans as true or
                           // false.
                           open("lit");
                           sep();
                           std::visit(overloaded{
                                          [&](const SharedStr& s) { quoted(s); },
                                          [&](double d) { number(d); },
                                          [&](bool b) { out += b ? "true" : "false"; },
                                      },
                                      l.value.value);
                           close();
                       },
                       [&](const type::Intersection& i) { type_members("&", i.members); },
                   },
                   ty.v);
    }

    // Shared by unions, tuples and intersections: "(| a b)", "(tuple a b)", "(& a b)".
    void type_members(std::string_view head, const std::vector<TypeAnnotation>& members) {
        open(head);
        for (const auto& m : members) {
            sep();
            type(m);
        }
        close();
    }

    // The list has no head, and an empty list prints "()".
    void type_list(const std::vector<TypeAnnotation>& list) {
        out += '(';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) sep();
            type(list[i]);
        }
        out += ')';
    }

    // Absent annotations add nothing. Present ones add " (: T)", so callers never write their own
    // separator.
    void annotation(const ast::Opt<TypeAnnotation>& ty) {
        if (!ty) return;
        sep();
        out += "(: ";
        type(*ty);
        close();
    }

    // Adds nothing for an empty list, otherwise " (<> T U)".
    void type_params(const std::vector<SharedStr>& params) {
        if (params.empty()) return;
        sep();
        open("<>");
        for (const auto& p : params) {
            sep();
            name(p);
        }
        close();
    }

    // ---------------------------------------------------------------- patterns and params

    void pattern(const DestructPattern& p) {
        // Array patterns print "[a b]", with "<hole>" in each empty slot. Object patterns print
        // "{key:element ...}", with no space after the colon.
        std::visit(overloaded{
                       [&](const DestructPattern::Array& a) {
                           out += '[';
                           for (std::size_t i = 0; i < a.elements.size(); ++i) {
                               if (i) sep();
                               if (a.elements[i])
                                   element(*a.elements[i]);
                               else
                                   out += "<hole>";
                           }
                           out += ']';
                       },
                       [&](const DestructPattern::Object& o) {
                           out += '{';
                           for (std::size_t i = 0; i < o.props.size(); ++i) {
                               if (i) sep();
                               name(o.props[i].key);
                               out += ':';
                               element(o.props[i].value);
                           }
                           out += '}';
                       },
                   },
                   p.v);
    }

    // Identifier and rest elements print their spans; a nested pattern prints through pattern(). A
    // rest element prints as "...name@span".
    void element(const DestructElement& e) {
        std::visit(overloaded{
                       [&](const destruct::Ident& i) {
                           name(i.name);
                           span(i.span);
                       },
                       [&](const destruct::Pattern& p) { pattern(*p.pattern); },
                       [&](const destruct::Rest& r) {
                           out += "...";
                           name(r.name);
                           span(r.span);
                       },
                   },
                   e);
    }

    // Prints " (= expr)" only when a default exists.
    void default_value(const std::optional<Box<Expr>>& d) {
        if (!d) return;
        sep();
        out += "(= ";
        expr(**d);
        close();
    }

    // A parameter with neither annotation nor default prints as its bare name and span. Otherwise
    // it is wrapped, as in "(x (: number) (= 1))".
    void typed_param(const TypedParam& p) {
        const bool plain = !p.type_ann && !p.default_value;
        if (!plain) out += '(';
        name(p.name);
        span(p.name_span);
        annotation(p.type_ann);
        default_value(p.default_value);
        if (!plain) close();
    }

    // A destructured parameter follows the same rule: bare pattern when plain, wrapped with
    // annotation and default otherwise.
    void param(const FunParam& p) {
        std::visit(overloaded{
                       [&](const param::Simple& s) { typed_param(s.param); },
                       [&](const param::Destructure& d) {
                           const bool plain = !d.type_ann && !d.default_value;
                           if (!plain) out += '(';
                           pattern(d.pattern);
                           annotation(d.type_ann);
                           default_value(d.default_value);
                           if (!plain) close();
                       },
                   },
                   p);
    }

    // The rest parameter follows the list as "(... name)", separated by a space only when there
    // are other parameters. So `(a, ...r)` prints "(a (... r))" and `(...r)` prints "((... r))".
    void params(const std::vector<FunParam>& list, const ast::Opt<TypedParam>& rest) {
        out += '(';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) sep();
            param(list[i]);
        }
        if (rest) {
            if (!list.empty()) sep();
            out += "(... ";
            typed_param(*rest);
            close();
        }
        out += ')';
    }

    // ---------------------------------------------------------------- expressions

    void spread_or_expr(const std::variant<Box<Expr>, SpreadOf>& item) {
        std::visit(overloaded{
                       [&](const Box<Expr>& e) { expr(*e); },
                       [&](const SpreadOf& s) {
                           out += "(... ";
                           expr(*s.expr);
                           close();
                       },
                   },
                   item);
    }

    // Each argument is preceded by a space, so the arguments follow the callee directly inside
    // "(call f a b)".
    void args(const std::vector<CallArg>& list) {
        for (const auto& a : list) {
            sep();
            spread_or_expr(a);
        }
    }

    // Used for unary, typeof, delete and await: "(head@span operand)".
    void unary_like(std::string_view head, const Span& s, const Expr& operand) {
        open(head, s);
        sep();
        expr(operand);
        close();
    }

    // Used for increments and decrements, whose operand is a bare name rather than an expression.
    void named_like(std::string_view head, const Span& s, const SharedStr& n) {
        open(head, s);
        sep();
        name(n);
        close();
    }

    // Expression children print inside braces, "{x}"; text children print quoted.
    void jsx_children(const std::vector<JsxChild>& children) {
        for (const auto& c : children) {
            sep();
            std::visit(overloaded{
                           [&](const jsx::ChildExpr& e) {
                               out += '{';
                               expr(*e.expr);
                               out += '}';
                           },
                           [&](const jsx::ChildText& t) { quoted(t.text); },
                       },
                       c);
        }
    }

    void expr(const Expr& e) {
        std::visit(
            overloaded{
                [&](const expr::Literal& l) {
                    // The literal's span follows its value directly, as in "1@1:9-1:10". null
                    // prints as a bare "null".
                    std::visit(overloaded{
                                   [&](double d) { number(d); },
                                   [&](const SharedStr& s) { quoted(s); },
                                   [&](bool b) { out += b ? "true" : "false"; },
                                   [&](const LiteralNull&) { out += "null"; },
                               },
                               l.value);
                    span(l.span);
                },
                [&](const expr::Ident& i) {
                    name(i.name);
                    span(i.span);
                },
                [&](const expr::Binary& b) {
                    // The head is the operator's text from op_text, as in "(+ a b)".
                    open(op_text(b.op), b.span);
                    sep();
                    expr(*b.left);
                    sep();
                    expr(*b.right);
                    close();
                },
                [&](const expr::Unary& u) { unary_like(op_text(u.op), u.span, *u.operand); },
                [&](const expr::Call& c) {
                    open("call", c.span);
                    sep();
                    expr(*c.callee);
                    args(c.args);
                    close();
                },
                [&](const expr::New& n) {
                    open("new", n.span);
                    sep();
                    expr(*n.callee);
                    args(n.args);
                    close();
                },
                [&](const expr::Member& m) {
                    std::visit(overloaded{
                                   [&](const SharedStr& p) {
                                       // A named property prints as "(. obj p)", and "?." marks
                                       // optional access.
                                       open(m.optional ? "?." : ".", m.span);
                                       sep();
                                       expr(*m.object);
                                       sep();
                                       name(p);
                                   },
                                   [&](const Box<Expr>& p) {
                                       // A computed property prints as "(.[] obj key)", with
                                       // "?.[]" for optional access.
                                       open(m.optional ? "?.[]" : ".[]", m.span);
                                       sep();
                                       expr(*m.object);
                                       sep();
                                       expr(*p);
                                   },
                               },
                               m.prop);
                    // The property's span goes right after the property and before the closing
                    // paren, so a named access reads "(. o p@1:3-1:4)".
                    span(m.prop_span);
                    close();
                },
                [&](const expr::Index& i) {
                    // Index expressions have their own heads, "index" and "?index", separate from
                    // computed member access.
                    open(i.optional ? "?index" : "index", i.span);
                    sep();
                    expr(*i.object);
                    sep();
                    expr(*i.index);
                    close();
                },
                [&](const expr::Conditional& c) {
                    open("?", c.span);
                    sep();
                    expr(*c.test);
                    sep();
                    expr(*c.consequent);
                    sep();
                    expr(*c.alternate);
                    close();
                },
                [&](const expr::NullishCoalesce& n) {
                    open("?\?", n.span);
                    sep();
                    expr(*n.left);
                    sep();
                    expr(*n.right);
                    close();
                },
                [&](const expr::Array& a) {
                    open("array", a.span);
                    for (const auto& el : a.elements) {
                        sep();
                        spread_or_expr(el);
                    }
                    close();
                },
                [&](const expr::Object& o) {
                    // Key-value properties print as "(key value)" and spreads as "(... expr)".
                    open("object", o.span);
                    for (const auto& p : o.props) {
                        sep();
                        std::visit(overloaded{
                                       [&](const KeyValue& kv) {
                                           out += '(';
                                           name(kv.key);
                                           sep();
                                           expr(*kv.value);
                                           close();
                                       },
                                       [&](const SpreadOf& s) {
                                           out += "(... ";
                                           expr(*s.expr);
                                           close();
                                       },
                                   },
                                   p);
                    }
                    close();
                },
                [&](const expr::Assign& a) {
                    // The target is a name, not an expression: "(= x value)".
                    open("=", a.span);
                    sep();
                    name(a.name);
                    sep();
                    expr(*a.value);
                    close();
                },
                [&](const expr::TypeOf& t) { unary_like("typeof", t.span, *t.operand); },
                [&](const expr::Delete& d) { unary_like("delete", d.span, *d.operand); },
                [&](const expr::PostfixIncrement& p) { named_like("post++", p.span, p.name); },
                [&](const expr::PostfixDecrement& p) { named_like("post--", p.span, p.name); },
                [&](const expr::PrefixIncrement& p) { named_like("pre++", p.span, p.name); },
                [&](const expr::PrefixDecrement& p) { named_like("pre--", p.span, p.name); },
                [&](const expr::CompoundAssign& c) {
                    open(op_text(c.op), c.span);
                    sep();
                    name(c.name);
                    sep();
                    expr(*c.value);
                    close();
                },
                [&](const expr::LogicalAssign& l) {
                    open(op_text(l.op), l.span);
                    sep();
                    name(l.name);
                    sep();
                    expr(*l.value);
                    close();
                },
                [&](const expr::MemberAssign& m) {
                    // Prints "(.= obj prop value)", with the property as a name.
                    open(".=", m.span);
                    sep();
                    expr(*m.object);
                    sep();
                    name(m.prop);
                    sep();
                    expr(*m.value);
                    close();
                },
                [&](const expr::IndexAssign& i) {
                    open("[]=", i.span);
                    sep();
                    expr(*i.object);
                    sep();
                    expr(*i.index);
                    sep();
                    expr(*i.value);
                    close();
                },
                [&](const expr::Arrow& a) {
                    open("=>", a.span);
                    sep();
                    // Arrow parameters have no separate rest slot here.
                    params(a.params, std::nullopt);
                    sep();
                    // The body is either an expression or a block statement, and prints as
                    // whichever it is.
                    std::visit(overloaded{
                                   [&](const Box<Expr>& body) { expr(*body); },
                                   [&](const Box<Statement>& body) { stmt(*body); },
                               },
                               a.body);
                    close();
                },
                [&](const expr::Template& t) {
                    open("template", t.span);
                    // All quasis come first as one parenthesised list of quoted strings, then each
                    // interpolated expression. Quasis "a" and "b" around an expression x print as
                    // `(template ("a" "b") x)`.
                    out += " (";
                    for (std::size_t i = 0; i < t.quasis.size(); ++i) {
                        if (i) sep();
                        quoted(t.quasis[i]);
                    }
                    out += ')';
                    for (const auto& x : t.exprs) {
                        sep();
                        expr(x);
                    }
                    close();
                },
                [&](const expr::Await& a) { unary_like("await", a.span, *a.operand); },
                [&](const expr::JsxElement& j) {
                    // Prints the tag, then the props in parentheses, then the children. For
                    // example: `(jsx div ((id = "a") (on {f}) flag) "text")`.
                    open("jsx", j.span);
                    sep();
                    name(j.tag);
                    out += " (";
                    for (std::size_t i = 0; i < j.props.size(); ++i) {
                        if (i) sep();
                        std::visit(overloaded{
                                       [&](const jsx::Attr& a) {
                                           std::visit(overloaded{
                                                          [&](const jsx::AttrString& s) {
                                                              out += '(';
                                                              name(a.name);
                                                              out += " = ";
                                                              quoted(s.value);
                                                              close();
                                                          },
                                                          [&](const jsx::AttrExpr& x) {
                                                              out += '(';
                                                              name(a.name);
                                                              out += " {";
                                                              expr(*x.expr);
                                                              out += "})";
                                                          },
                                                          [&](const jsx::AttrImplicit&) { name(a.name); },
                                                      },
                                                      a.value);
                                       },
                                       [&](const jsx::SpreadProp& s) {
                                           out += "(... ";
                                           expr(*s.expr);
                                           close();
                                       },
                                   },
                                   j.props[i]);
                    }
                    out += ')';
                    jsx_children(j.children);
                    close();
                },
                [&](const expr::JsxFragment& f) {
                    open("fragment", f.span);
                    jsx_children(f.children);
                    close();
                },
                [&](const expr::NativeModuleLoad& n) {
                    // Prints the quoted module spec, then the export name.
                    open("native", n.span);
                    sep();
                    quoted(n.spec);
                    sep();
                    name(n.export_name);
                    close();
                },
            },
            e.v);
    }

    // ---------------------------------------------------------------- statements

    void optional_stmt(const std::optional<Box<Statement>>& s) {
        // An absent part prints "()", so each slot keeps its place: `for (;;) {}` prints as "(for
        // () () () (block))".
        sep();
        if (s)
            stmt(**s);
        else
            out += "()";
    }

    void optional_expr(const std::optional<Box<Expr>>& e) {
        sep();
        if (e)
            expr(**e);
        else
            out += "()";
    }

    // Each statement is preceded by a space, so a body follows its head directly.
    void body(const std::vector<Statement>& list) {
        for (const auto& s : list) {
            sep();
            stmt(s);
        }
    }

    void stmt(const Statement& s) {
        std::visit(
            overloaded{
                [&](const stmt::Block& b) {
                    open("block", b.span);
                    body(b.statements);
                    close();
                },
                [&](const stmt::VarDecl& v) {
                    open(v.is_mutable ? "let" : "const", v.span);
                    sep();
                    name(v.name);
                    // The name's span goes right after the name, before any annotation or
                    // initializer. The initializer is left out when absent.
                    span(v.name_span);
                    annotation(v.type_ann);
                    if (v.init) {
                        sep();
                        expr(**v.init);
                    }
                    close();
                },
                [&](const stmt::VarDeclDestructure& v) {
                    open(v.is_mutable ? "let" : "const", v.span);
                    sep();
                    pattern(v.pattern);
                    sep();
                    // The destructuring form always has an initializer, so it is printed
                    // unconditionally.
                    expr(*v.init);
                    close();
                },
                [&](const stmt::VarDeclList& l) {
                    open("decls", l.span);
                    body(l.declarations);
                    close();
                },
                [&](const stmt::ExprStmt& e) { expr(*e.expr); },
                [&](const stmt::If& i) {
                    open("if", i.span);
                    sep();
                    expr(*i.cond);
                    sep();
                    stmt(*i.then_branch);
                    if (i.else_branch) {
                        sep();
                        stmt(**i.else_branch);
                    }
                    close();
                },
                [&](const stmt::While& w) {
                    open("while", w.span);
                    sep();
                    expr(*w.cond);
                    sep();
                    stmt(*w.body);
                    close();
                },
                [&](const stmt::For& f) {
                    open("for", f.span);
                    // The three header slots always print, with "()" for each missing one.
                    optional_stmt(f.init);
                    optional_expr(f.cond);
                    optional_expr(f.update);
                    sep();
                    stmt(*f.body);
                    close();
                },
                [&](const stmt::ForOf& f) {
                    open("for-of", f.span);
                    // The binding kind is printed before the loop variable, as in "(for-of const
                    // x@span iterable body)".
                    out += f.is_const ? " const " : " let ";
                    name(f.name);
                    span(f.name_span);
                    sep();
                    expr(*f.iterable);
                    sep();
                    stmt(*f.body);
                    close();
                },
                [&](const stmt::Return& r) {
                    open("return", r.span);
                    if (r.value) {
                        sep();
                        expr(**r.value);
                    }
                    close();
                },
                [&](const stmt::Break& b) {
                    // Prints "(break)" or "(break@span)", and the same for continue.
                    open("break", b.span);
                    close();
                },
                [&](const stmt::Continue& c) {
                    open("continue", c.span);
                    close();
                },
                [&](const stmt::FunDecl& f) {
                    // Prints "(fn name <type params> (params) (: ret) body)". The type-params and
                    // annotation parts are left out when empty.
                    open(f.is_async ? "async-fn" : "fn", f.span);
                    sep();
                    name(f.name);
                    span(f.name_span);
                    type_params(f.type_params);
                    sep();
                    params(f.params, f.rest_param);
                    annotation(f.return_type);
                    sep();
                    stmt(*f.body);
                    close();
                },
                [&](const stmt::Switch& sw) {
                    open("switch", sw.span);
                    sep();
                    expr(*sw.discriminant);
                    for (const auto& c : sw.cases) {
                        // Each case prints as "(case test body...)", with "()" for a missing test.
                        // The default body prints after all the cases, whatever its place in the
                        // source.
                        out += " (case";
                        optional_expr(c.test);
                        body(c.body);
                        close();
                    }
                    if (sw.default_body) {
                        out += " (default";
                        body(*sw.default_body);
                        close();
                    }
                    close();
                },
                [&](const stmt::DoWhile& d) {
                    open("do-while", d.span);
                    sep();
                    stmt(*d.body);
                    sep();
                    expr(*d.cond);
                    close();
                },
                [&](const stmt::Throw& t) {
                    open("throw", t.span);
                    sep();
                    expr(*t.value);
                    close();
                },
                [&](const stmt::Try& t) {
                    open("try", t.span);
                    sep();
                    stmt(*t.body);
                    // The catch clause prints when it has a parameter or a body, with "()" in
                    // place of whichever is missing. finally prints only when present.
                    if (t.catch_param || t.catch_body) {
                        out += " (catch ";
                        if (t.catch_param)
                            name(*t.catch_param);
                        else
                            out += "()";
                        // The catch parameter's span follows the parameter text with no space
                        // between.
                        if (t.catch_param_span) span(*t.catch_param_span);
                        optional_stmt(t.catch_body);
                        close();
                    }
                    if (t.finally_body) {
                        out += " (finally ";
                        stmt(**t.finally_body);
                        close();
                    }
                    close();
                },
                [&](const stmt::Import& i) {
                    open("import", i.span);
                    sep();
                    quoted(i.from);
                    for (const auto& spec : i.specifiers) {
                        sep();
                        std::visit(overloaded{
                                       [&](const import_spec::Named& n) {
                                           // A plain named import prints as its name and span. An
                                           // aliased one prints "(name@span as alias@span)".
                                           if (n.alias) out += '(';
                                           name(n.name);
                                           span(n.name_span);
                                           if (n.alias) {
                                               out += " as ";
                                               name(*n.alias);
                                               if (n.alias_span) span(*n.alias_span);
                                               close();
                                           }
                                       },
                                       [&](const import_spec::Namespace& n) {
                                           out += "(* ";
                                           name(n.name);
                                           span(n.span);
                                           close();
                                       },
                                       [&](const import_spec::Default& d) {
                                           out += "(default ";
                                           name(d.name);
                                           span(d.span);
                                           close();
                                       },
                                   },
                                   spec);
                    }
                    close();
                },
                [&](const stmt::Export& e) {
                    std::visit(overloaded{
                                   [&](const export_decl::Named& n) {
                                       open("export", e.span);
                                       sep();
                                       stmt(*n.declaration);
                                   },
                                   [&](const export_decl::Default& d) {
                                       open("export-default", e.span);
                                       sep();
                                       expr(*d.expr);
                                   },
                               },
                               e.declaration);
                    close();
                },
                [&](const stmt::TypeAlias& t) {
                    // Prints "(type Name <type params> T)". The type itself carries no span.
                    open("type", t.span);
                    sep();
                    name(t.name);
                    span(t.name_span);
                    type_params(t.type_params);
                    sep();
                    type(t.ty);
                    close();
                },
                [&](const stmt::DeclareVar& d) {
                    open(d.is_const ? "declare-const" : "declare-let", d.span);
                    sep();
                    name(d.name);
                    span(d.name_span);
                    annotation(d.type_ann);
                    close();
                },
                [&](const stmt::DeclareFun& d) {
                    // A declared function has no body, so the form ends after the return
                    // annotation.
                    open(d.is_async ? "declare-async-fn" : "declare-fn", d.span);
                    sep();
                    name(d.name);
                    span(d.name_span);
                    type_params(d.type_params);
                    sep();
                    params(d.params, d.rest_param);
                    annotation(d.return_type);
                    close();
                },
            },
            s.v);
    }

private:
    // Fixed at construction. When false, span() adds nothing.
    bool spans_;
};

}  // namespace

// Statements are separated by '\n', with none after the last. An empty program gives an empty
// string.
std::string dump(const Program& program, bool with_spans) {
    Printer p(with_spans);
    for (std::size_t i = 0; i < program.statements.size(); ++i) {
        if (i) p.out += '\n';
        p.stmt(program.statements[i]);
    }
    // Moving `out` avoids copying the text. The Printer is discarded right after.
    return std::move(p.out);
}

std::string dump(const Statement& stmt, bool with_spans) {
    Printer p(with_spans);
    p.stmt(stmt);
    return std::move(p.out);
}

std::string dump(const Expr& expr, bool with_spans) {
    Printer p(with_spans);
    p.expr(expr);
    return std::move(p.out);
}

// Builds the Printer with spans off, since no part of a type's printing emits spans.
std::string dump(const TypeAnnotation& ty) {
    Printer p(false);
    p.type(ty);
    return std::move(p.out);
}

}  // namespace kelo::test
