#include "kelo_resolve/scope.h"

#include <limits>

namespace kelo::resolve {

using namespace kelo::ast;

void ScopeStack::push() { layers_.emplace_back(); }

void ScopeStack::pop() {
    if (!layers_.empty()) layers_.pop_back();
}

void ScopeStack::define(const SharedStr& name, const Span& span) {
    if (layers_.empty()) return;
    layers_.back().insert_or_assign(name, span);
}

std::optional<Span> ScopeStack::resolve(std::string_view name) const {
    for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
        if (auto found = layer->find(name); found != layer->end()) return found->second;
    }
    return std::nullopt;
}

ScopeStack ScopeStack::fork() const { return *this; }

// ---------------------------------------------------------------- patterns

namespace {

template <class F>
void for_each_pattern_name(const DestructPattern& pattern, const F& f);

template <class F>
void for_each_element_name(const DestructElement& element, const F& f) {
    std::visit(overloaded{
                   [&](const destruct::Ident& e) { f(e.name, e.span); },
                   [&](const destruct::Pattern& e) { for_each_pattern_name(*e.pattern, f); },
                   [&](const destruct::Rest& e) { f(e.name, e.span); },
               },
               element);
}

template <class F>
void for_each_pattern_name(const DestructPattern& pattern, const F& f) {
    std::visit(overloaded{
                   [&](const DestructPattern::Array& a) {
                       for (const auto& element : a.elements) {
                           if (element) for_each_element_name(*element, f);
                       }
                   },
                   [&](const DestructPattern::Object& o) {
                       for (const auto& prop : o.props) for_each_element_name(prop.value, f);
                   },
               },
               pattern.v);
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

void define_pattern_stack(const DestructPattern& pattern, ScopeStack& stack) {
    for_each_pattern_name(pattern, [&](const SharedStr& name, const Span& span) { stack.define(name, span); });
}

std::vector<SharedStr> collect_pattern_binding_names(const DestructPattern& pattern) {
    std::vector<SharedStr> names;
    for_each_pattern_name(pattern, [&](const SharedStr& name, const Span&) { names.push_back(name); });
    return names;
}

std::pair<SharedStr, Span> import_local_name(const import_spec::Named& spec) {
    return {spec.alias.value_or(spec.name), spec.alias_span.value_or(spec.name_span)};
}

// ---------------------------------------------------------------- name spans

Span name_span_from_start(const Span& node_span, std::string_view name) {
    const std::size_t len = char_count(name);
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    const std::size_t end_col = node_span.start.col > max - len ? max : node_span.start.col + len;
    return Span{node_span.start, Corner{node_span.start.line, end_col}};
}

Span name_span_from_end(const Span& node_span, std::string_view name) {
    const std::size_t len = char_count(name);
    // A node that ends too close to its line's start cannot end with the name;
    // the start-based span is the only sensible answer left.
    if (node_span.end.col < len + 1) return name_span_from_start(node_span, name);
    return Span{Corner{node_span.end.line, node_span.end.col - len}, node_span.end};
}

std::optional<NameUse> name_use(const Expr& expr) {
    return std::visit(
        overloaded{
            [](const expr::Ident& e) -> std::optional<NameUse> { return NameUse{e.name, e.span}; },
            [](const expr::Assign& e) -> std::optional<NameUse> {
                return NameUse{e.name, name_span_from_start(e.span, e.name)};
            },
            [](const expr::CompoundAssign& e) -> std::optional<NameUse> {
                return NameUse{e.name, name_span_from_start(e.span, e.name)};
            },
            [](const expr::LogicalAssign& e) -> std::optional<NameUse> {
                return NameUse{e.name, name_span_from_start(e.span, e.name)};
            },
            [](const expr::PostfixIncrement& e) -> std::optional<NameUse> {
                return NameUse{e.name, name_span_from_start(e.span, e.name)};
            },
            [](const expr::PostfixDecrement& e) -> std::optional<NameUse> {
                return NameUse{e.name, name_span_from_start(e.span, e.name)};
            },
            [](const expr::PrefixIncrement& e) -> std::optional<NameUse> {
                return NameUse{e.name, name_span_from_end(e.span, e.name)};
            },
            [](const expr::PrefixDecrement& e) -> std::optional<NameUse> {
                return NameUse{e.name, name_span_from_end(e.span, e.name)};
            },
            [](const auto&) -> std::optional<NameUse> { return std::nullopt; },
        },
        expr.v);
}

// ---------------------------------------------------------------- scope walk

namespace {

class ScopeWalker {
public:
    ScopeWalker(ScopeWalkHooks& hooks, ScopeWalkOptions options) : hooks_(hooks), options_(options) {
        stack_.push();  // the module layer
    }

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
        if (std::holds_alternative<stmt::Block>(body.v)) return stmt(body);
        stack_.push();
        const bool stop = stmt(body);
        stack_.pop();
        return stop;
    }

    bool opt_expr(const std::optional<Box<Expr>>& e) { return e && expr(**e); }

    bool declare(const SharedStr& name, const Span& span) {
        if (hooks_.at_declaration(name, span)) return true;
        stack_.define(name, span);
        return false;
    }

    bool params(const std::vector<FunParam>& list, const std::optional<TypedParam>& rest) {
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
            stack_.define(rest->name, rest->name_span);
        }
        return false;
    }

    bool stmt(const Statement& s) {
        return std::visit(
            overloaded{
                [&](const stmt::Block& b) {
                    stack_.push();
                    for (const auto& inner : b.statements) {
                        if (stmt(inner)) return true;
                    }
                    stack_.pop();
                    return false;
                },
                [&](const stmt::VarDecl& d) {
                    if (hooks_.at_declaration(d.name, d.name_span)) return true;
                    if (opt_expr(d.init)) return true;
                    stack_.define(d.name, d.name_span);
                    return false;
                },
                [&](const stmt::VarDeclDestructure& d) {
                    if (expr(*d.init)) return true;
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
                    if (expr(*i.cond) || nested_body(*i.then_branch)) return true;
                    return i.else_branch && nested_body(**i.else_branch);
                },
                [&](const stmt::While& w) { return expr(*w.cond) || nested_body(*w.body); },
                [&](const stmt::DoWhile& d) { return nested_body(*d.body) || expr(*d.cond); },
                [&](const stmt::For& f) {
                    stack_.push();
                    if (f.init && stmt(**f.init)) return true;
                    if (opt_expr(f.cond) || opt_expr(f.update) || nested_body(*f.body)) return true;
                    stack_.pop();
                    return false;
                },
                [&](const stmt::ForOf& f) {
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
                    stack_.push();
                    stack_.define(f.name, f.name_span);
                    if (params(f.params, f.rest_param) || stmt(*f.body)) return true;
                    stack_.pop();
                    stack_.define(f.name, f.name_span);
                    return false;
                },
                [&](const stmt::DeclareFun& f) {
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
                    return jsx_children(j.children);
                },
                [&](const expr::JsxFragment& f) { return jsx_children(f.children); },
            },
            e.v);
    }

    ScopeWalkHooks& hooks_;
    ScopeWalkOptions options_;
    ScopeStack stack_;
};

}  // namespace

bool scope_walk_program(const Program& program, ScopeWalkHooks& hooks, ScopeWalkOptions options) {
    ScopeWalker walker(hooks, options);
    return walker.program(program);
}

// ---------------------------------------------------------------- enumeration

namespace {

void enumerate_opt_expr(const std::optional<Box<Expr>>& e, bool exported, std::vector<BindingSite>& out) {
    if (e) enumerate_expr(**e, exported, out);
}

void enumerate_stmts(const std::vector<Statement>& list, bool exported, std::vector<BindingSite>& out) {
    for (const auto& s : list) enumerate_stmt(s, exported, out);
}

void enumerate_params(const std::vector<FunParam>& params, const std::optional<TypedParam>& rest, bool exported,
                      std::vector<BindingSite>& out) {
    for (const auto& param : params) enumerate_fun_param(param, exported, out);
    if (rest) {
        out.push_back(BindingSite{rest->name, rest->name_span, BindingKind::Parameter, exported});
        enumerate_opt_expr(rest->default_value, exported, out);
    }
}

void enumerate_args(const std::vector<CallArg>& list, bool exported, std::vector<BindingSite>& out) {
    for (const auto& arg : list) {
        std::visit(overloaded{
                       [&](const Box<Expr>& b) { enumerate_expr(*b, exported, out); },
                       [&](const SpreadOf& sp) { enumerate_expr(*sp.expr, exported, out); },
                   },
                   arg);
    }
}

void enumerate_jsx_children(const std::vector<JsxChild>& children, bool exported, std::vector<BindingSite>& out) {
    for (const auto& child : children) {
        if (const auto* c = std::get_if<jsx::ChildExpr>(&child)) enumerate_expr(*c->expr, exported, out);
    }
}

}  // namespace

void enumerate_pattern_bindings(const DestructPattern& pattern, BindingKind kind, bool exported,
                                std::vector<BindingSite>& out) {
    for_each_pattern_name(pattern, [&](const SharedStr& name, const Span& span) {
        out.push_back(BindingSite{name, span, kind, exported});
    });
}

void enumerate_fun_param(const FunParam& param, bool exported, std::vector<BindingSite>& out) {
    std::visit(overloaded{
                   [&](const param::Simple& p) {
                       out.push_back(BindingSite{p.param.name, p.param.name_span, BindingKind::Parameter, exported});
                       enumerate_opt_expr(p.param.default_value, exported, out);
                   },
                   [&](const param::Destructure& p) {
                       enumerate_pattern_bindings(p.pattern, BindingKind::Parameter, exported, out);
                       enumerate_opt_expr(p.default_value, exported, out);
                   },
               },
               param);
}

void enumerate_stmt(const Statement& s, bool exported, std::vector<BindingSite>& out) {
    auto variable = [&](const SharedStr& name, const Span& span) {
        out.push_back(BindingSite{name, span, BindingKind::Variable, exported});
    };
    std::visit(
        overloaded{
            [&](const stmt::Block& b) { enumerate_stmts(b.statements, exported, out); },
            [&](const stmt::VarDecl& d) {
                variable(d.name, d.name_span);
                enumerate_opt_expr(d.init, exported, out);
            },
            [&](const stmt::VarDeclDestructure& d) {
                enumerate_pattern_bindings(d.pattern, BindingKind::Variable, exported, out);
                enumerate_expr(*d.init, exported, out);
            },
            [&](const stmt::VarDeclList& l) { enumerate_stmts(l.declarations, exported, out); },
            [&](const stmt::ExprStmt& e) { enumerate_expr(*e.expr, exported, out); },
            [&](const stmt::If& i) {
                enumerate_expr(*i.cond, exported, out);
                enumerate_stmt(*i.then_branch, exported, out);
                if (i.else_branch) enumerate_stmt(**i.else_branch, exported, out);
            },
            [&](const stmt::While& w) {
                enumerate_expr(*w.cond, exported, out);
                enumerate_stmt(*w.body, exported, out);
            },
            [&](const stmt::For& f) {
                if (f.init) enumerate_stmt(**f.init, exported, out);
                enumerate_opt_expr(f.cond, exported, out);
                enumerate_opt_expr(f.update, exported, out);
                enumerate_stmt(*f.body, exported, out);
            },
            [&](const stmt::ForOf& f) {
                variable(f.name, f.name_span);
                enumerate_expr(*f.iterable, exported, out);
                enumerate_stmt(*f.body, exported, out);
            },
            [&](const stmt::Return& r) { enumerate_opt_expr(r.value, exported, out); },
            [&](const stmt::Break&) {},
            [&](const stmt::Continue&) {},
            [&](const stmt::FunDecl& f) {
                variable(f.name, f.name_span);
                enumerate_params(f.params, f.rest_param, exported, out);
                enumerate_stmt(*f.body, exported, out);
            },
            [&](const stmt::DeclareFun& f) {
                variable(f.name, f.name_span);
                enumerate_params(f.params, f.rest_param, exported, out);
            },
            [&](const stmt::Switch& sw) {
                enumerate_expr(*sw.discriminant, exported, out);
                for (const auto& c : sw.cases) {
                    enumerate_opt_expr(c.test, exported, out);
                    enumerate_stmts(c.body, exported, out);
                }
                if (sw.default_body) enumerate_stmts(*sw.default_body, exported, out);
            },
            [&](const stmt::DoWhile& d) {
                enumerate_stmt(*d.body, exported, out);
                enumerate_expr(*d.cond, exported, out);
            },
            [&](const stmt::Throw& t) { enumerate_expr(*t.value, exported, out); },
            [&](const stmt::Try& t) {
                enumerate_stmt(*t.body, exported, out);
                if (t.catch_body) {
                    if (t.catch_param && t.catch_param_span) variable(*t.catch_param, *t.catch_param_span);
                    enumerate_stmt(**t.catch_body, exported, out);
                }
                if (t.finally_body) enumerate_stmt(**t.finally_body, exported, out);
            },
            [&](const stmt::Import& im) {
                for (const auto& spec : im.specifiers) {
                    std::visit(overloaded{
                                   [&](const import_spec::Named& n) {
                                       auto [name, span] = import_local_name(n);
                                       out.push_back(BindingSite{std::move(name), span, BindingKind::Import, false});
                                   },
                                   [&](const import_spec::Namespace& n) {
                                       out.push_back(BindingSite{n.name, n.span, BindingKind::Import, false});
                                   },
                                   [&](const import_spec::Default& n) {
                                       out.push_back(BindingSite{n.name, n.span, BindingKind::Import, false});
                                   },
                               },
                               spec);
                }
            },
            [&](const stmt::Export& e) {
                std::visit(overloaded{
                               [&](const export_decl::Named& n) { enumerate_stmt(*n.declaration, true, out); },
                               [&](const export_decl::Default& d) { enumerate_expr(*d.expr, exported, out); },
                           },
                           e.declaration);
            },
            [&](const stmt::TypeAlias& t) { variable(t.name, t.name_span); },
            [&](const stmt::DeclareVar& d) { variable(d.name, d.name_span); },
        },
        s.v);
}

void enumerate_expr(const Expr& e, bool exported, std::vector<BindingSite>& out) {
    auto sub = [&](const Expr& inner) { enumerate_expr(inner, exported, out); };
    std::visit(overloaded{
                   [&](const expr::Literal&) {},
                   [&](const expr::Ident&) {},
                   [&](const expr::NativeModuleLoad&) {},
                   [&](const expr::PostfixIncrement&) {},
                   [&](const expr::PostfixDecrement&) {},
                   [&](const expr::PrefixIncrement&) {},
                   [&](const expr::PrefixDecrement&) {},
                   [&](const expr::Binary& b) { sub(*b.left); sub(*b.right); },
                   [&](const expr::Unary& u) { sub(*u.operand); },
                   [&](const expr::TypeOf& u) { sub(*u.operand); },
                   [&](const expr::Delete& u) { sub(*u.operand); },
                   [&](const expr::Await& u) { sub(*u.operand); },
                   [&](const expr::Call& c) {
                       sub(*c.callee);
                       enumerate_args(c.args, exported, out);
                   },
                   [&](const expr::New& c) {
                       sub(*c.callee);
                       enumerate_args(c.args, exported, out);
                   },
                   [&](const expr::Member& m) {
                       sub(*m.object);
                       if (const auto* computed = std::get_if<Box<Expr>>(&m.prop)) sub(**computed);
                   },
                   [&](const expr::Index& i) { sub(*i.object); sub(*i.index); },
                   [&](const expr::Conditional& c) { sub(*c.test); sub(*c.consequent); sub(*c.alternate); },
                   [&](const expr::NullishCoalesce& n) { sub(*n.left); sub(*n.right); },
                   [&](const expr::Array& a) { enumerate_args(a.elements, exported, out); },
                   [&](const expr::Object& o) {
                       for (const auto& prop : o.props) {
                           std::visit(overloaded{
                                          [&](const KeyValue& kv) { sub(*kv.value); },
                                          [&](const SpreadOf& sp) { sub(*sp.expr); },
                                      },
                                      prop);
                       }
                   },
                   [&](const expr::Assign& a) { sub(*a.value); },
                   [&](const expr::CompoundAssign& a) { sub(*a.value); },
                   [&](const expr::LogicalAssign& a) { sub(*a.value); },
                   [&](const expr::MemberAssign& m) { sub(*m.object); sub(*m.value); },
                   [&](const expr::IndexAssign& i) { sub(*i.object); sub(*i.index); sub(*i.value); },
                   [&](const expr::Arrow& a) {
                       for (const auto& param : a.params) enumerate_fun_param(param, exported, out);
                       std::visit(overloaded{
                                      [&](const Box<Expr>& body) { sub(*body); },
                                      [&](const Box<Statement>& body) { enumerate_stmt(*body, exported, out); },
                                  },
                                  a.body);
                   },
                   [&](const expr::Template& t) {
                       for (const auto& inner : t.exprs) sub(inner);
                   },
                   [&](const expr::JsxElement& j) {
                       for (const auto& prop : j.props) {
                           std::visit(overloaded{
                                          [&](const jsx::Attr& attr) {
                                              if (const auto* v = std::get_if<jsx::AttrExpr>(&attr.value)) sub(*v->expr);
                                          },
                                          [&](const jsx::SpreadProp& sp) { sub(*sp.expr); },
                                      },
                                      prop);
                       }
                       enumerate_jsx_children(j.children, exported, out);
                   },
                   [&](const expr::JsxFragment& f) { enumerate_jsx_children(f.children, exported, out); },
               },
               e.v);
}

std::vector<BindingSite> enumerate_program_bindings(const Program& program) {
    std::vector<BindingSite> out;
    for (const auto& s : program.statements) enumerate_stmt(s, false, out);
    return out;
}

}  // namespace kelo::resolve
