/*
 * Lists the direct statement and expression children of one tree node for callers that recurse on
 * their own: a walk calls for_each_child on a node, and its callback calls for_each_child again on
 * whatever it does not handle itself. Each overload does a std::visit over the node's variant with
 * one lambda per alternative, and leaf kinds get empty lambdas so they still appear there. The
 * helpers cover shapes shared across kinds: parameter defaults (function declarations, ambient
 * functions, arrows), spread-or-plain items (calls, constructions, arrays) and JSX children
 * (elements, fragments). No state is kept between calls, and the order of the calls inside each
 * lambda is the visit order.
 */
#pragma once

#include <variant>

#include "kelo_ast/ast.h"

// The one exhaustive child visitor of the tree. Every walk that needs "all
// children" goes through it and lists only the nodes it treats specially, so a
// new node kind breaks the build here instead of being skipped silently by
// nine hand-written recursions.
namespace kelo::ast {

// Calls `f(const Statement&)` or `f(const Expr&)` once for every direct child
// statement and expression of a node, in source order. Children that are
// neither (names, types, patterns, literal parts) are not offered. Included:
// parameter default values (simple, destructuring and rest, in order, before
// the body), switch case tests (each before its case's statements), computed
// member properties (after the object), the exported declaration or default
// expression of an export, attribute and child expressions of JSX.
template <class F>
void for_each_child(const Statement& s, F&& f);
template <class F>
void for_each_child(const Expr& e, F&& f);

// Parameter default values of a parameter list, in order (the rest parameter last).
template <class F>
void for_each_param_default(const std::vector<FunParam>& params, const Opt<TypedParam>& rest, F&& f) {
    for (const auto& param : params) {
        // Simple parameters keep their default one level deeper, inside the wrapped param, while
        // destructuring parameters hold it directly; parameters without one are skipped, so (a, b
        // = 1, {c} = d) offers 1 then d.
        std::visit(overloaded{
                       [&](const param::Simple& p) {
                           // The cast fixes the argument type to const Expr& so a generic or
                           // overloaded f resolves to its expression case here exactly as for
                           // children reached through the forwarding lambdas.
                           if (p.param.default_value) f(static_cast<const Expr&>(**p.param.default_value));
                       },
                       [&](const param::Destructure& p) {
                           if (p.default_value) f(static_cast<const Expr&>(**p.default_value));
                       },
                   },
                   param);
    }
    // An absent rest parameter, or one without a default, offers nothing.
    if (rest && rest->default_value) f(static_cast<const Expr&>(**rest->default_value));
}

// The expression of a call argument or array element, spread or not.
inline const Expr& spread_or_value(const std::variant<Box<Expr>, SpreadOf>& item) {
    // Anything that is not a plain boxed expression is the spread alternative, so for (a, ...b)
    // this yields a, then b; the caller gets no marker telling a spread apart from a plain item.
    if (const auto* value = std::get_if<Box<Expr>>(&item)) return **value;
    return *std::get<SpreadOf>(item).expr;
}

// Only expression containers among JSX children are offered, so a child list holding only other
// child kinds visits nothing.
template <class F>
void for_each_jsx_child(const std::vector<JsxChild>& children, F&& f) {
    for (const auto& child : children) {
        if (const auto* c = std::get_if<jsx::ChildExpr>(&child)) f(static_cast<const Expr&>(*c->expr));
    }
}

template <class F>
void for_each_child(const Statement& s, F&& f) {
    // These lambdas forward to f with a fixed parameter type, and the opt_ and list forms turn
    // absent optionals and empty vectors into no calls at all.
    const auto e = [&](const Expr& x) { f(x); };
    const auto st = [&](const Statement& x) { f(x); };
    const auto opt_e = [&](const std::optional<Box<Expr>>& x) {
        if (x) e(**x);
    };
    const auto opt_st = [&](const std::optional<Box<Statement>>& x) {
        if (x) st(**x);
    };
    const auto list = [&](const std::vector<Statement>& xs) {
        for (const auto& x : xs) st(x);
    };
    std::visit(overloaded{
                   [&](const stmt::Block& b) { list(b.statements); },
                   [&](const stmt::VarDecl& d) { opt_e(d.init); },
                   [&](const stmt::VarDeclDestructure& d) { e(*d.init); },
                   [&](const stmt::VarDeclList& l) { list(l.declarations); },
                   [&](const stmt::ExprStmt& x) { e(*x.expr); },
                   [&](const stmt::If& i) {
                       e(*i.cond);
                       st(*i.then_branch);
                       opt_st(i.else_branch);
                   },
                   [&](const stmt::While& w) {
                       e(*w.cond);
                       st(*w.body);
                   },
                   [&](const stmt::For& x) {
                       // Order follows the header's source text, not execution: the update
                       // expression is offered before the body even though it runs after it on
                       // each pass.
                       opt_st(x.init);
                       opt_e(x.cond);
                       opt_e(x.update);
                       st(*x.body);
                   },
                   [&](const stmt::ForOf& x) {
                       e(*x.iterable);
                       st(*x.body);
                   },
                   [&](const stmt::Return& r) { opt_e(r.value); },
                   [&](const stmt::Break&) {},
                   [&](const stmt::Continue&) {},
                   [&](const stmt::FunDecl& x) {
                       // Defaults precede the body, matching their place in the source.
                       for_each_param_default(x.params, x.rest_param, e);
                       st(*x.body);
                   },
                   [&](const stmt::Switch& sw) {
                       // Each case offers its test, when it has one, and then its statements, so
                       // case 1: a; case 2: b; offers the discriminant, 1, a, 2, b.
                       e(*sw.discriminant);
                       for (const auto& c : sw.cases) {
                           opt_e(c.test);
                           list(c.body);
                       }
                       // The default body, when present, is offered after every case's test and
                       // statements.
                       if (sw.default_body) list(*sw.default_body);
                   },
                   [&](const stmt::DoWhile& d) {
                       // Body before condition, since a do-while writes the condition after the
                       // body.
                       st(*d.body);
                       e(*d.cond);
                   },
                   [&](const stmt::Throw& t) { e(*t.value); },
                   [&](const stmt::Try& t) {
                       st(*t.body);
                       opt_st(t.catch_body);
                       opt_st(t.finally_body);
                   },
                   [&](const stmt::Import&) {},
                   [&](const stmt::Export& x) {
                       // A named export offers its declaration as a single statement child, a
                       // default export its expression.
                       std::visit(overloaded{
                                      [&](const export_decl::Named& n) { st(*n.declaration); },
                                      [&](const export_decl::Default& d) { e(*d.expr); },
                                  },
                                  x.declaration);
                   },
                   [&](const stmt::TypeAlias&) {},
                   [&](const stmt::DeclareVar&) {},
                   [&](const stmt::DeclareFun& x) { for_each_param_default(x.params, x.rest_param, e); },
               },
               s.v);
}

template <class F>
void for_each_child(const Expr& ex, F&& f) {
    const auto e = [&](const Expr& x) { f(x); };
    // Generic so the same lambda serves call arguments and array elements, both vectors of
    // spread-or-value items.
    const auto items = [&](const auto& xs) {
        for (const auto& x : xs) e(spread_or_value(x));
    };
    std::visit(overloaded{
                   [&](const expr::Literal&) {},
                   [&](const expr::Ident&) {},
                   [&](const expr::NativeModuleLoad&) {},
                   [&](const expr::PostfixIncrement&) {},
                   [&](const expr::PostfixDecrement&) {},
                   [&](const expr::PrefixIncrement&) {},
                   [&](const expr::PrefixDecrement&) {},
                   [&](const expr::Binary& b) {
                       e(*b.left);
                       e(*b.right);
                   },
                   [&](const expr::Unary& u) { e(*u.operand); },
                   [&](const expr::TypeOf& u) { e(*u.operand); },
                   [&](const expr::Delete& u) { e(*u.operand); },
                   [&](const expr::Await& u) { e(*u.operand); },
                   [&](const expr::Call& c) {
                       e(*c.callee);
                       items(c.args);
                   },
                   [&](const expr::New& c) {
                       e(*c.callee);
                       items(c.args);
                   },
                   [&](const expr::Member& m) {
                       e(*m.object);
                       // A named property offers only the object; a computed property also offers
                       // its key expression, after the object.
                       if (const auto* computed = std::get_if<Box<Expr>>(&m.prop)) e(**computed);
                   },
                   [&](const expr::Index& i) {
                       e(*i.object);
                       e(*i.index);
                   },
                   [&](const expr::Conditional& c) {
                       e(*c.test);
                       e(*c.consequent);
                       e(*c.alternate);
                   },
                   [&](const expr::NullishCoalesce& n) {
                       e(*n.left);
                       e(*n.right);
                   },
                   [&](const expr::Array& a) { items(a.elements); },
                   [&](const expr::Object& o) {
                       for (const auto& prop : o.props) {
                           std::visit(overloaded{
                                          [&](const KeyValue& kv) { e(*kv.value); },
                                          [&](const SpreadOf& sp) { e(*sp.expr); },
                                      },
                                      prop);
                       }
                   },
                   [&](const expr::Assign& a) { e(*a.value); },
                   [&](const expr::CompoundAssign& a) { e(*a.value); },
                   [&](const expr::LogicalAssign& a) { e(*a.value); },
                   [&](const expr::MemberAssign& m) {
                       e(*m.object);
                       e(*m.value);
                   },
                   [&](const expr::IndexAssign& i) {
                       e(*i.object);
                       e(*i.index);
                       e(*i.value);
                   },
                   [&](const expr::Arrow& a) {
                       for_each_param_default(a.params, std::nullopt, e);
                       std::visit(overloaded{
                                      [&](const Box<Expr>& body) { e(*body); },
                                      [&](const Box<Statement>& body) { f(static_cast<const Statement&>(*body)); },
                                  },
                                  a.body);
                   },
                   [&](const expr::Template& t) {
                       // Only the interpolated expressions are offered, not the literal text
                       // between them.
                       for (const auto& inner : t.exprs) e(inner);
                   },
                   [&](const expr::JsxElement& j) {
                       // Expression-valued attributes and spread props are offered in prop order,
                       // other attribute values are skipped, and children follow after all props.
                       for (const auto& prop : j.props) {
                           std::visit(overloaded{
                                          [&](const jsx::Attr& attr) {
                                              if (const auto* v = std::get_if<jsx::AttrExpr>(&attr.value)) e(*v->expr);
                                          },
                                          [&](const jsx::SpreadProp& sp) { e(*sp.expr); },
                                      },
                                      prop);
                       }
                       for_each_jsx_child(j.children, e);
                   },
                   [&](const expr::JsxFragment& x) { for_each_jsx_child(x.children, e); },
               },
               ex.v);
}

}  // namespace kelo::ast
