/*
 * Walks a program in source order over a ScopeStack of layers and reports each use and each
 * landable declaration to hooks. Every step returns true once a hook asks to stop, and every
 * caller then returns true at once. Declarations are offered to at_declaration before they are
 * defined on the stack. Uses are offered to at_use together with the stack as it stands at that
 * point, so names declared later are not visible. The options decide whether parameter defaults
 * and case tests are walked.
 */
#include "oracle.h"

namespace kelo::resolve::oracle {

using namespace kelo::ast;

// ---------------------------------------------------------------- scope walk

namespace {

class ScopeWalker {
public:
    // The walker starts with one layer, so top-level definitions have a layer to land in.
    ScopeWalker(ScopeWalkHooks& hooks, ScopeWalkOptions options) : hooks_(hooks), options_(options) {
        stack_.push();  // the module layer
    }

    // The walk stops at the first statement during which a hook ends it.
    bool program(const Program& program) {
        for (const auto& s : program.statements) {
            if (stmt(s)) return true;
        }
        return false;
    }

private:
    // A body that is not a block still gets a layer of its own, so a
    // declaration in `if (c) let y = 1;` stays inside the `if`.
    bool nested_body(const Statement& body) {
        // A block pushes its own layer in stmt, so wrapping it here would add a second, empty
        // layer.
        if (std::holds_alternative<stmt::Block>(body.v)) return stmt(body);
        stack_.push();
        const bool stop = stmt(body);
        stack_.pop();
        return stop;
    }

    bool opt_expr(const std::optional<Box<Expr>>& e) { return e && expr(**e); }

    // If the hook stops the walk, the name is never defined; nothing reads the stack after that.
    bool declare(const SharedStr& name, const Span& span) {
        if (hooks_.at_declaration(name, span)) return true;
        stack_.define(name, span);
        return false;
    }

    // Parameters are defined without being offered to at_declaration. Each default is walked
    // before its own parameter is defined, so in `(a, b = a)` the default sees the first
    // parameter, while in `(a = a)` it resolves outward.
    bool params(const std::vector<FunParam>& list, const ast::Opt<TypedParam>& rest) {
        for (const auto& param : list) {
            const bool stop = std::visit(overloaded{
                                             [&](const param::Simple& p) {
                                                 if (options_.defaults_and_case_tests && opt_expr(p.param.default_value))
                                                     return true;
                                                 stack_.define(p.param.name, p.param.name_span);
                                                 return false;
                                             },
                                             [&](const param::Destructure& p) {
                                                 if (options_.defaults_and_case_tests && opt_expr(p.default_value))
                                                     return true;
                                                 define_pattern_stack(p.pattern, stack_);
                                                 return false;
                                             },
                                         },
                                         param);
            if (stop) return true;
        }
        if (rest) {
            if (options_.defaults_and_case_tests && opt_expr(rest->default_value)) return true;
            // The rest name is defined after all the other parameters, so their defaults cannot
            // see it.
            stack_.define(rest->name, rest->name_span);
        }
        return false;
    }

    bool stmt(const Statement& s) {
        return std::visit(
            overloaded{
                [&](const stmt::Block& b) {
                    // An early return skips the pop. Once a hook has stopped the walk, nothing
                    // reads the stack again, because every caller returns straight away.
                    stack_.push();
                    for (const auto& inner : b.statements) {
                        if (stmt(inner)) return true;
                    }
                    stack_.pop();
                    return false;
                },
                [&](const stmt::VarDecl& d) {
                    // The name is offered before the initializer is walked but defined only after
                    // it, so in `let x = x` the inner `x` resolves to an outer binding, if there
                    // is one.
                    if (hooks_.at_declaration(d.name, d.name_span)) return true;
                    if (opt_expr(d.init)) return true;
                    stack_.define(d.name, d.name_span);
                    return false;
                },
                [&](const stmt::VarDeclDestructure& d) {
                    if (expr(*d.init)) return true;
                    // Destructured names are defined after the initializer and are never offered
                    // to at_declaration.
                    define_pattern_stack(d.pattern, stack_);
                    return false;
                },
                [&](const stmt::VarDeclList& l) {
                    for (const auto& inner : l.declarations) {
                        if (stmt(inner)) return true;
                    }
                    return false;
                },
                [&](const stmt::ExprStmt& e) { return expr(*e.expr); },
                [&](const stmt::Throw& t) { return expr(*t.value); },
                [&](const stmt::Return& r) { return opt_expr(r.value); },
                [&](const stmt::Break&) { return false; },
                [&](const stmt::Continue&) { return false; },
                [&](const stmt::If& i) {
                    // Each branch goes through nested_body, so a declaration in a braceless branch
                    // cannot leak out of the if.
                    if (expr(*i.cond) || nested_body(*i.then_branch)) return true;
                    return i.else_branch && nested_body(**i.else_branch);
                },
                [&](const stmt::While& w) { return expr(*w.cond) || nested_body(*w.body); },
                [&](const stmt::DoWhile& d) { return nested_body(*d.body) || expr(*d.cond); },
                [&](const stmt::For& f) {
                    // The loop gets its own layer, so names from the init clause are visible in
                    // the condition, the update and the body, but not after the loop.
                    stack_.push();
                    if (f.init && stmt(**f.init)) return true;
                    if (opt_expr(f.cond) || opt_expr(f.update) || nested_body(*f.body)) return true;
                    stack_.pop();
                    return false;
                },
                [&](const stmt::ForOf& f) {
                    // The iterable is walked before the loop layer exists, so in `for (x of x)`
                    // the iterable resolves outside the loop.
                    if (hooks_.at_declaration(f.name, f.name_span)) return true;
                    if (expr(*f.iterable)) return true;
                    stack_.push();
                    stack_.define(f.name, f.name_span);
                    if (nested_body(*f.body)) return true;
                    stack_.pop();
                    return false;
                },
                [&](const stmt::FunDecl& f) {
                    if (hooks_.at_declaration(f.name, f.name_span)) return true;
                    // The name is defined both inside the function's layer and again in the
                    // enclosing layer after the pop. Recursive calls therefore resolve to it, and
                    // so do uses after the declaration, but uses before it do not.
                    stack_.push();
                    stack_.define(f.name, f.name_span);
                    if (params(f.params, f.rest_param) || stmt(*f.body)) return true;
                    stack_.pop();
                    stack_.define(f.name, f.name_span);
                    return false;
                },
                [&](const stmt::DeclareFun& f) {
                    // Mirrors the function-declaration case, with no body: the name is defined in
                    // the parameter layer and again outside it.
                    if (hooks_.at_declaration(f.name, f.name_span)) return true;
                    stack_.push();
                    stack_.define(f.name, f.name_span);
                    if (params(f.params, f.rest_param)) return true;
                    stack_.pop();
                    stack_.define(f.name, f.name_span);
                    return false;
                },
                [&](const stmt::Switch& sw) {
                    if (expr(*sw.discriminant)) return true;
                    // One layer covers every case and the default, so a declaration in one case is
                    // visible in the cases that follow it.
                    stack_.push();
                    for (const auto& c : sw.cases) {
                        if (options_.defaults_and_case_tests && opt_expr(c.test)) return true;
                        for (const auto& inner : c.body) {
                            if (stmt(inner)) return true;
                        }
                    }
                    if (sw.default_body) {
                        for (const auto& inner : *sw.default_body) {
                            if (stmt(inner)) return true;
                        }
                    }
                    stack_.pop();
                    return false;
                },
                [&](const stmt::Try& t) {
                    if (stmt(*t.body)) return true;
                    // The catch parameter is offered only when both its name and span exist. It is
                    // defined on a layer over the catch body, and the finally body is walked after
                    // that layer is popped.
                    const bool has_param = t.catch_param && t.catch_param_span;
                    if (has_param && hooks_.at_declaration(*t.catch_param, *t.catch_param_span)) return true;
                    if (t.catch_body) {
                        stack_.push();
                        if (has_param) stack_.define(*t.catch_param, *t.catch_param_span);
                        if (stmt(**t.catch_body)) return true;
                        stack_.pop();
                    }
                    return t.finally_body && stmt(**t.finally_body);
                },
                [&](const stmt::Import& im) {
                    for (const auto& spec : im.specifiers) {
                        const bool stop = std::visit(overloaded{
                                                         [&](const import_spec::Named& n) {
                                                             const auto [name, span] = import_local_name(n);
                                                             // Import specifiers go through declare, so each one
                                                             // is offered to the hook and then defined on the
                                                             // current layer.
                                                             return declare(name, span);
                                                         },
                                                         [&](const import_spec::Namespace& n) { return declare(n.name, n.span); },
                                                         [&](const import_spec::Default& n) { return declare(n.name, n.span); },
                                                     },
                                                     spec);
                        if (stop) return true;
                    }
                    return false;
                },
                [&](const stmt::Export& e) {
                    return std::visit(overloaded{
                                          [&](const export_decl::Named& n) { return stmt(*n.declaration); },
                                          [&](const export_decl::Default& d) { return expr(*d.expr); },
                                      },
                                      e.declaration);
                },
                [&](const stmt::TypeAlias& t) { return declare(t.name, t.name_span); },
                [&](const stmt::DeclareVar& d) { return declare(d.name, d.name_span); },
            },
            s.v);
    }

    bool args(const std::vector<CallArg>& list) {
        for (const auto& arg : list) {
            // Spread and plain arguments are walked alike; only the inner expression matters.
            const Expr& e = std::visit(overloaded{
                                           [](const Box<Expr>& b) -> const Expr& { return *b; },
                                           [](const SpreadOf& sp) -> const Expr& { return *sp.expr; },
                                       },
                                       arg);
            if (expr(e)) return true;
        }
        return false;
    }

    bool jsx_children(const std::vector<JsxChild>& children) {
        for (const auto& child : children) {
            if (const auto* c = std::get_if<jsx::ChildExpr>(&child); c && expr(*c->expr)) return true;
        }
        return false;
    }

    bool use(const Expr& e) {
        const auto u = name_use(e);
        // name_use gives the target name and span of an identifier, assignment or increment
        // expression.
        return hooks_.at_use(stack_, u->name, u->span);
    }

    bool expr(const Expr& e) {
        return std::visit(
            overloaded{
                [&](const expr::Literal&) { return false; },
                [&](const expr::NativeModuleLoad&) { return false; },
                [&](const expr::Ident&) { return use(e); },
                [&](const expr::Binary& b) { return expr(*b.left) || expr(*b.right); },
                [&](const expr::Unary& u) { return expr(*u.operand); },
                [&](const expr::TypeOf& u) { return expr(*u.operand); },
                [&](const expr::Delete& u) { return expr(*u.operand); },
                [&](const expr::Await& u) { return expr(*u.operand); },
                [&](const expr::Call& c) { return expr(*c.callee) || args(c.args); },
                [&](const expr::New& c) { return expr(*c.callee) || args(c.args); },
                [&](const expr::Member& m) {
                    if (expr(*m.object)) return true;
                    // A non-computed property name is not a use, so only computed properties are
                    // walked.
                    const auto* computed = std::get_if<Box<Expr>>(&m.prop);
                    return computed && expr(**computed);
                },
                [&](const expr::Index& i) { return expr(*i.object) || expr(*i.index); },
                [&](const expr::Conditional& c) {
                    return expr(*c.test) || expr(*c.consequent) || expr(*c.alternate);
                },
                [&](const expr::NullishCoalesce& n) { return expr(*n.left) || expr(*n.right); },
                [&](const expr::Array& a) { return args(a.elements); },
                [&](const expr::Object& o) {
                    for (const auto& prop : o.props) {
                        const Expr& value = std::visit(overloaded{
                                                           [](const KeyValue& kv) -> const Expr& { return *kv.value; },
                                                           [](const SpreadOf& sp) -> const Expr& { return *sp.expr; },
                                                       },
                                                       prop);
                        if (expr(value)) return true;
                    }
                    return false;
                },
                // The target is looked up before the value is walked.
                [&](const expr::Assign& a) { return use(e) || expr(*a.value); },
                [&](const expr::CompoundAssign& a) { return use(e) || expr(*a.value); },
                [&](const expr::LogicalAssign& a) { return use(e) || expr(*a.value); },
                [&](const expr::PostfixIncrement&) { return use(e); },
                [&](const expr::PostfixDecrement&) { return use(e); },
                [&](const expr::PrefixIncrement&) { return use(e); },
                [&](const expr::PrefixDecrement&) { return use(e); },
                [&](const expr::MemberAssign& m) { return expr(*m.object) || expr(*m.value); },
                [&](const expr::IndexAssign& i) { return expr(*i.object) || expr(*i.index) || expr(*i.value); },
                [&](const expr::Arrow& a) {
                    // Walking the arrow on a pushed layer is the same as walking it on a
                    // discarded fork: only the innermost layer is ever written, and the
                    // arrow's layer is popped before anything outside reads the stack.
                    // It spares a copy of every outer layer per arrow.
                    stack_.push();
                    // The parameters are defined on the arrow's layer. A block body pushes one
                    // more layer on top of it.
                    if (params(a.params, std::nullopt)) return true;
                    const bool stop = std::visit(overloaded{
                                                     [&](const Box<Expr>& body) { return expr(*body); },
                                                     [&](const Box<Statement>& body) { return stmt(*body); },
                                                 },
                                                 a.body);
                    if (stop) return true;
                    stack_.pop();
                    return false;
                },
                [&](const expr::Template& t) {
                    for (const auto& inner : t.exprs) {
                        if (expr(inner)) return true;
                    }
                    return false;
                },
                [&](const expr::JsxElement& j) {
                    for (const auto& prop : j.props) {
                        const bool stop = std::visit(
                            overloaded{
                                [&](const jsx::Attr& attr) {
                                    const auto* value = std::get_if<jsx::AttrExpr>(&attr.value);
                                    return value && expr(*value->expr);
                                },
                                [&](const jsx::SpreadProp& sp) { return expr(*sp.expr); },
                            },
                            prop);
                        if (stop) return true;
                    }
                    // The element tag is not offered as a use, so only attribute expressions,
                    // spreads and child expressions are looked up.
                    return jsx_children(j.children);
                },
                [&](const expr::JsxFragment& f) { return jsx_children(f.children); },
            },
            e.v);
    }

    ScopeWalkHooks& hooks_;
    ScopeWalkOptions options_;
    // The stack is owned by the walker and exists only for one walk.
    ScopeStack stack_;
};

}  // namespace

// A fresh walker per call means every walk starts with only the module layer.
bool scope_walk_program(const Program& program, ScopeWalkHooks& hooks, ScopeWalkOptions options) {
    ScopeWalker walker(hooks, options);
    return walker.program(program);
}

}  // namespace kelo::resolve::oracle
