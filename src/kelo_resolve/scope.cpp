/*
 * Keeps lexical scope layers for a resolver walk and flattens a program's declarations into
 * BindingSite records. Destructuring patterns are walked by two mutually recursive visitors that
 * hand each bound name and its span to a callback. Defining on a stack, collecting names and
 * enumerating sites all share that one walk, so they report names in the same order.
 * enumerate_stmt and enumerate_expr recurse into each other, partly through for_each_child and the
 * Children adaptor, carrying an exported flag that turns true under a named export. The name-span
 * helpers rebuild a target name's span from its node's span, measuring the name in Unicode scalar
 * values.
 */
#include "kelo_resolve/scope.h"

#include "kelo_ast/walk.h"

#include <limits>

namespace kelo::resolve {

using namespace kelo::ast;

// Adds an empty innermost layer; define and pop both act on whichever layer is last.
void ScopeStack::push() { layers_.emplace_back(); }

void ScopeStack::pop() {
    // The guard turns an unbalanced pop into a no-op instead of calling pop_back on an empty
    // vector.
    if (!layers_.empty()) layers_.pop_back();
}

void ScopeStack::define(const SharedStr& name, const Span& span) {
    // A name defined before any push is dropped, so a walk must push a layer before its first
    // define, or resolve will never find that name.
    if (layers_.empty()) return;
    layers_.back().insert_or_assign(name, span);
}

// Walks the layers from innermost to outermost, so an inner declaration shadows an outer one: with
// layers [{x: A}, {x: B}], resolving x gives B.
std::optional<Span> ScopeStack::resolve(std::string_view name) const {
    for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
        // The lookup takes a string_view directly, with no SharedStr built, because the layer's
        // hash and equality are both transparent.
        if (auto found = layer->find(name); found != layer->end()) return found->second;
    }
    return std::nullopt;
}

// A plain copy of every map, so the cost grows with the total number of names on the stack.
ScopeStack ScopeStack::fork() const { return *this; }

// ---------------------------------------------------------------- patterns

namespace {

// Declared ahead because element visiting recurses into nested patterns before this template is
// defined.
template <class F>
void for_each_pattern_name(const DestructPattern& pattern, const F& f);

template <class F>
void for_each_element_name(const DestructElement& element, const F& f) {
    // Identifiers and rest elements report their own name and span, while a nested pattern
    // recurses. For `[a, {b}]` the callback sees a, then b.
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
                           // Absent array elements bind nothing and are skipped.
                           if (element) for_each_element_name(*element, f);
                       }
                   },
                   [&](const DestructPattern::Object& o) {
                       // Only each property's value element is visited, so a property key is never
                       // reported as a bound name.
                       for (const auto& prop : o.props) for_each_element_name(prop.value, f);
                   },
               },
               pattern.v);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
// scalar values in valid UTF-8. For example, "é" is two bytes but counts as one.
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

// Keeps only the names and drops the spans, in the same order in which define_pattern_stack would
// define them.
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
    const std::size_t max = std::numeric_limits<std::uint32_t>::max();
    // Clamps at the uint32 maximum instead of wrapping. For a start column of 4 and the name
    // "abc", the exclusive end column is 7.
    const auto end_col = static_cast<std::uint32_t>(node_span.start.col > max - len ? max : node_span.start.col + len);
    return Span{node_span.start, Corner{node_span.start.line, end_col}};
}

Span name_span_from_end(const Span& node_span, std::string_view name) {
    const std::size_t len = char_count(name);
    // A node that ends too close to its line's start cannot end with the name;
    // the start-based span is the only sensible answer left.
    if (node_span.end.col < len + 1) return name_span_from_start(node_span, name);
    // For `++ab` spanning columns 1 to 5 (end exclusive) with a name of length 2, the name starts
    // at column 3.
    return Span{Corner{node_span.end.line, static_cast<std::uint32_t>(node_span.end.col - len)}, node_span.end};
}

// An identifier's node is the name itself, so its span is used unchanged.
std::optional<NameUse> name_use(const Expr& expr) {
    return std::visit(
        overloaded{
            [](const expr::Ident& e) -> std::optional<NameUse> { return NameUse{e.name, e.span}; },
            [](const expr::Assign& e) -> std::optional<NameUse> {
                // The target name opens the node. For `count += 1` starting at column 5, the name
                // spans columns 5 to 10.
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

// ---------------------------------------------------------------- enumeration

namespace {

// Initializers and defaults may be absent. When present they are walked, because arrow functions
// inside them declare parameters.
void enumerate_opt_expr(const std::optional<Box<Expr>>& e, bool exported, std::vector<BindingSite>& out) {
    if (e) enumerate_expr(**e, exported, out);
}

void enumerate_params(const std::vector<FunParam>& params, const ast::Opt<TypedParam>& rest, bool exported,
                      std::vector<BindingSite>& out) {
    for (const auto& param : params) enumerate_fun_param(param, exported, out);
    // The rest parameter comes after the regular ones, followed by its own default, matching
    // source order.
    if (rest) {
        out.push_back(BindingSite{rest->name, rest->name_span, BindingKind::Parameter, exported});
        enumerate_opt_expr(rest->default_value, exported, out);
    }
}

// Passes a node's children on with the same flag.
struct Children {
    // The flag in force for every child this adaptor forwards.
    bool exported;
    // The output is held by reference, so a Children value must not outlive the vector it appends
    // to.
    std::vector<BindingSite>& out;
    // The two overloads let for_each_child hand back either a statement or an expression child
    // into the mutual recursion.
    void operator()(const Statement& s) const { enumerate_stmt(s, exported, out); }
    void operator()(const Expr& e) const { enumerate_expr(e, exported, out); }
};

}  // namespace

// Every name the pattern binds gets one site with the given kind and flag.
void enumerate_pattern_bindings(const DestructPattern& pattern, BindingKind kind, bool exported,
                                std::vector<BindingSite>& out) {
    for_each_pattern_name(pattern, [&](const SharedStr& name, const Span& span) {
        out.push_back(BindingSite{name, span, kind, exported});
    });
}

// A parameter's name is appended before any arrow-declared names inside its default value.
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

// Declarations append their names (before their own contents); every other
// statement only passes its children on.
void enumerate_stmt(const Statement& s, bool exported, std::vector<BindingSite>& out) {
    // Captures the incoming flag, so the generic branch keeps it for every child.
    const Children children{exported, out};
    auto variable = [&](const SharedStr& name, const Span& span) {
        out.push_back(BindingSite{name, span, BindingKind::Variable, exported});
    };
    std::visit(
        overloaded{
            [&](const stmt::VarDecl& d) {
                // The name goes in before the initializer is walked. `let f = (x) => x` yields f,
                // then x.
                variable(d.name, d.name_span);
                enumerate_opt_expr(d.init, exported, out);
            },
            [&](const stmt::VarDeclDestructure& d) {
                enumerate_pattern_bindings(d.pattern, BindingKind::Variable, exported, out);
                // This branch dereferences the initializer unconditionally, so the tree must
                // always give a destructuring declaration an initializer.
                enumerate_expr(*d.init, exported, out);
            },
            [&](const stmt::ForOf& f) {
                // The loop variable is recorded first; every child is then walked through the
                // generic traversal.
                variable(f.name, f.name_span);
                for_each_child(s, children);
            },
            [&](const stmt::FunDecl& f) {
                variable(f.name, f.name_span);
                enumerate_params(f.params, f.rest_param, exported, out);
                // The body inherits the flag, so locals of an exported function are marked
                // exported too.
                enumerate_stmt(*f.body, exported, out);
            },
            [&](const stmt::DeclareFun& f) {
                // A declared function has no body; only its name and parameters are recorded.
                variable(f.name, f.name_span);
                enumerate_params(f.params, f.rest_param, exported, out);
            },
            [&](const stmt::Try& t) {
                enumerate_stmt(*t.body, exported, out);
                // A catch parameter without a body binds nothing anyone could read.
                if (t.catch_body) {
                    // A catch parameter is recorded only when both its name and its span are
                    // present.
                    if (t.catch_param && t.catch_param_span) variable(*t.catch_param, *t.catch_param_span);
                    enumerate_stmt(**t.catch_body, exported, out);
                }
                if (t.finally_body) enumerate_stmt(**t.finally_body, exported, out);
            },
            [&](const stmt::Import& im) {
                for (const auto& spec : im.specifiers) {
                    auto [name, span] = std::visit(
                        overloaded{
                            [](const import_spec::Named& n) { return import_local_name(n); },
                            [](const import_spec::Namespace& n) { return std::pair(n.name, n.span); },
                            [](const import_spec::Default& n) { return std::pair(n.name, n.span); },
                        },
                        spec);
                    // Imports always carry false, whatever flag is passed in, so they never count
                    // as exported.
                    out.push_back(BindingSite{std::move(name), span, BindingKind::Import, false});
                }
            },
            [&](const stmt::Export& e) {
                // A named export re-enters with true, while a default export's expression keeps
                // the incoming flag.
                std::visit(overloaded{
                               [&](const export_decl::Named& n) { enumerate_stmt(*n.declaration, true, out); },
                               [&](const export_decl::Default& d) { enumerate_expr(*d.expr, exported, out); },
                           },
                           e.declaration);
            },
            [&](const stmt::TypeAlias& t) { variable(t.name, t.name_span); },
            [&](const stmt::DeclareVar& d) { variable(d.name, d.name_span); },
            [&](const auto&) { for_each_child(s, children); },
        },
        s.v);
}

// Only arrows declare names inside expressions.
void enumerate_expr(const Expr& e, bool exported, std::vector<BindingSite>& out) {
    // An arrow's parameters are enumerated first, then its body, whether that body is an
    // expression or a block.
    if (const auto* a = std::get_if<expr::Arrow>(&e.v)) {
        for (const auto& param : a->params) enumerate_fun_param(param, exported, out);
        std::visit(overloaded{
                       [&](const Box<Expr>& body) { enumerate_expr(*body, exported, out); },
                       [&](const Box<Statement>& body) { enumerate_stmt(*body, exported, out); },
                   },
                   a->body);
        // Returning here keeps for_each_child from walking the arrow's parameters and body a
        // second time.
        return;
    }
    // Other expressions declare nothing themselves, but their children may hold arrows.
    for_each_child(e, Children{exported, out});
}

std::vector<BindingSite> enumerate_program_bindings(const Program& program) {
    std::vector<BindingSite> out;
    // The top level starts unexported; the result lists sites in program order.
    for (const auto& s : program.statements) enumerate_stmt(s, false, out);
    return out;
}

}  // namespace kelo::resolve
