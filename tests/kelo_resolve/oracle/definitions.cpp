/*
 * Finds the name under an LSP position and what it refers to, by brute force. OccurrenceWalker
 * reports every declaration, use, property, JSX tag, type name and declared signature of a subtree
 * to a sink. collect_stmt and collect_expr pass the positional kinds to consider, which keeps the
 * narrowest occurrence that contains the position. definition_span first picks that occurrence and
 * then runs a full scope walk with DefinitionHooks, which stops at the matching declaration or
 * use. reference_spans_for_def gathers every same-named use and keeps those whose own lookup lands
 * on the given declaration.
 */
#include "oracle.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "kelo_resolve/pos.h"

namespace kelo::resolve::oracle {

using namespace kelo::ast;

namespace {

// One exhaustive walk that every query of this file shares, so that the name
// under the cursor, the references and the unused check can never disagree
// about which nodes hold names.
class OccurrenceWalker {
public:
    // The sink is held by reference, so the walker must not outlive it. The public entry points
    // build the walker as a temporary for each call.
    explicit OccurrenceWalker(const OccurrenceSink& sink) : sink_(sink) {}

    void stmt(const Statement& s) {
        std::visit(
            overloaded{
                [&](const stmt::Block& b) { stmts(b.statements); },
                [&](const stmt::VarDecl& d) {
                    // The annotation and initializer are visited before the declared name, so in
                    // `let x = x` the use is reported before the declaration.
                    type_opt(d.type_ann);
                    opt_expr(d.init);
                    declaration(d.name, d.name_span);
                },
                [&](const stmt::VarDeclDestructure& d) {
                    expr(*d.init);
                    pattern(d.pattern);
                },
                [&](const stmt::VarDeclList& l) { stmts(l.declarations); },
                [&](const stmt::ExprStmt& e) { expr(*e.expr); },
                [&](const stmt::Throw& t) { expr(*t.value); },
                [&](const stmt::Return& r) { opt_expr(r.value); },
                [&](const stmt::Break&) {},
                [&](const stmt::Continue&) {},
                [&](const stmt::If& i) {
                    expr(*i.cond);
                    stmt(*i.then_branch);
                    if (i.else_branch) stmt(**i.else_branch);
                },
                [&](const stmt::While& w) {
                    expr(*w.cond);
                    stmt(*w.body);
                },
                [&](const stmt::DoWhile& d) {
                    stmt(*d.body);
                    expr(*d.cond);
                },
                [&](const stmt::For& f) {
                    if (f.init) stmt(**f.init);
                    opt_expr(f.cond);
                    opt_expr(f.update);
                    stmt(*f.body);
                },
                [&](const stmt::ForOf& f) {
                    expr(*f.iterable);
                    declaration(f.name, f.name_span);
                    stmt(*f.body);
                },
                [&](const stmt::FunDecl& f) {
                    declaration(f.name, f.name_span);
                    params(f.params, f.rest_param);
                    type_opt(f.return_type);
                    stmt(*f.body);
                },
                [&](const stmt::DeclareFun& f) {
                    // The whole statement span is reported as a Signature, in addition to the
                    // name's Declaration. The collectors drop Signature occurrences, so a
                    // signature never becomes the name under the cursor.
                    sink_(NameOccurrence{f.name, f.span, OccurrenceKind::Signature});
                    declaration(f.name, f.name_span);
                    params(f.params, f.rest_param);
                    type_opt(f.return_type);
                },
                [&](const stmt::Switch& sw) {
                    expr(*sw.discriminant);
                    for (const auto& c : sw.cases) {
                        opt_expr(c.test);
                        stmts(c.body);
                    }
                    if (sw.default_body) stmts(*sw.default_body);
                },
                [&](const stmt::Try& t) {
                    stmt(*t.body);
                    // A catch parameter is reported only when both its name and its span are
                    // present.
                    if (t.catch_param && t.catch_param_span) declaration(*t.catch_param, *t.catch_param_span);
                    if (t.catch_body) stmt(**t.catch_body);
                    if (t.finally_body) stmt(**t.finally_body);
                },
                [&](const stmt::Import& im) {
                    for (const auto& spec : im.specifiers) {
                        std::visit(overloaded{
                                       [&](const import_spec::Named& n) {
                                           // The local name and span that the import binds come
                                           // from import_local_name; that is the name later code
                                           // sees.
                                           const auto [name, span] = import_local_name(n);
                                           declaration(name, span);
                                       },
                                       [&](const import_spec::Namespace& n) { declaration(n.name, n.span); },
                                       [&](const import_spec::Default& n) { declaration(n.name, n.span); },
                                   },
                                   spec);
                    }
                },
                [&](const stmt::Export& e) {
                    std::visit(overloaded{
                                   [&](const export_decl::Named& n) { stmt(*n.declaration); },
                                   [&](const export_decl::Default& d) { expr(*d.expr); },
                               },
                               e.declaration);
                },
                [&](const stmt::TypeAlias& t) {
                    declaration(t.name, t.name_span);
                    type(t.ty);
                },
                [&](const stmt::DeclareVar& d) {
                    declaration(d.name, d.name_span);
                    type_opt(d.type_ann);
                },
            },
            s.v);
    }

    void expr(const Expr& e) {
        std::visit(overloaded{
                       [&](const expr::Literal&) {},
                       [&](const expr::NativeModuleLoad&) {},
                       [&](const expr::Ident&) { use(e); },
                       [&](const expr::Binary& b) { expr(*b.left); expr(*b.right); },
                       [&](const expr::Unary& u) { expr(*u.operand); },
                       [&](const expr::TypeOf& u) { expr(*u.operand); },
                       [&](const expr::Delete& u) { expr(*u.operand); },
                       [&](const expr::Await& u) { expr(*u.operand); },
                       [&](const expr::Call& c) {
                           expr(*c.callee);
                           args(c.args);
                       },
                       [&](const expr::New& c) {
                           expr(*c.callee);
                           args(c.args);
                       },
                       [&](const expr::Member& m) {
                           expr(*m.object);
                           std::visit(overloaded{
                                          [&](const SharedStr& name) {
                                              // Non-computed property names are reported as
                                              // Property occurrences with the property's own span.
                                              // The scope walk never offers them to a hook, so a
                                              // lookup on a property name finds a candidate but no
                                              // definition.
                                              sink_(NameOccurrence{name, m.prop_span, OccurrenceKind::Property});
                                          },
                                          [&](const Box<Expr>& computed) { expr(*computed); },
                                      },
                                      m.prop);
                       },
                       [&](const expr::Index& i) { expr(*i.object); expr(*i.index); },
                       [&](const expr::Conditional& c) { expr(*c.test); expr(*c.consequent); expr(*c.alternate); },
                       [&](const expr::NullishCoalesce& n) { expr(*n.left); expr(*n.right); },
                       [&](const expr::Array& a) { args(a.elements); },
                       [&](const expr::Object& o) {
                           for (const auto& prop : o.props) {
                               std::visit(overloaded{
                                              [&](const KeyValue& kv) { expr(*kv.value); },
                                              [&](const SpreadOf& sp) { expr(*sp.expr); },
                                          },
                                          prop);
                           }
                       },
                       [&](const expr::Assign& a) { use(e); expr(*a.value); },
                       [&](const expr::CompoundAssign& a) { use(e); expr(*a.value); },
                       [&](const expr::LogicalAssign& a) { use(e); expr(*a.value); },
                       [&](const expr::PostfixIncrement&) { use(e); },
                       [&](const expr::PostfixDecrement&) { use(e); },
                       [&](const expr::PrefixIncrement&) { use(e); },
                       [&](const expr::PrefixDecrement&) { use(e); },
                       [&](const expr::MemberAssign& m) { expr(*m.object); expr(*m.value); },
                       [&](const expr::IndexAssign& i) { expr(*i.object); expr(*i.index); expr(*i.value); },
                       [&](const expr::Arrow& a) {
                           // Arrow functions have no rest parameter here, so std::nullopt is
                           // passed for it.
                           params(a.params, std::nullopt);
                           std::visit(overloaded{
                                          [&](const Box<Expr>& body) { expr(*body); },
                                          [&](const Box<Statement>& body) { stmt(*body); },
                                      },
                                      a.body);
                       },
                       [&](const expr::Template& t) {
                           for (const auto& inner : t.exprs) expr(inner);
                       },
                       [&](const expr::JsxElement& j) {
                           // The tag is reported with the whole element's span. The collectors
                           // skip JsxTag occurrences, so that wide span never competes with the
                           // names inside the element.
                           jsx_tag(j.tag, j.span);
                           for (const auto& prop : j.props) {
                               std::visit(overloaded{
                                              [&](const jsx::Attr& attr) {
                                                  // Only expression-valued attributes hold names to
                                                  // walk; any other attribute value is skipped.
                                                  if (const auto* v = std::get_if<jsx::AttrExpr>(&attr.value))
                                                      expr(*v->expr);
                                              },
                                              [&](const jsx::SpreadProp& sp) { expr(*sp.expr); },
                                          },
                                          prop);
                           }
                           jsx_children(j.children);
                       },
                       [&](const expr::JsxFragment& f) { jsx_children(f.children); },
                   },
                   e.v);
    }

private:
    void stmts(const std::vector<Statement>& list) {
        for (const auto& s : list) stmt(s);
    }

    void opt_expr(const std::optional<Box<Expr>>& e) {
        if (e) expr(**e);
    }

    void declaration(const SharedStr& name, const Span& span) {
        sink_(NameOccurrence{name, span, OccurrenceKind::Declaration});
    }

    void use(const Expr& e) {
        // Every caller passes an identifier, assignment or increment expression, and name_use
        // supplies that expression's target name and span.
        auto u = name_use(e);
        sink_(NameOccurrence{std::move(u->name), u->span, OccurrenceKind::Use});
    }

    void pattern(const DestructPattern& p) {
        for (const auto& name : collect_pattern_names_with_spans(p)) declaration(name.first, name.second);
    }

    // Flattens the binding sites of a pattern into name/span pairs, moving each name out of the
    // temporary site.
    static std::vector<std::pair<SharedStr, Span>> collect_pattern_names_with_spans(const DestructPattern& p) {
        std::vector<BindingSite> sites;
        enumerate_pattern_bindings(p, BindingKind::Variable, false, sites);
        std::vector<std::pair<SharedStr, Span>> out;
        out.reserve(sites.size());
        for (auto& site : sites) out.emplace_back(std::move(site.name), site.span);
        return out;
    }

    void params(const std::vector<FunParam>& list, const ast::Opt<TypedParam>& rest) {
        for (const auto& param : list) {
            std::visit(overloaded{
                           [&](const param::Simple& p) {
                               type_opt(p.param.type_ann);
                               opt_expr(p.param.default_value);
                               declaration(p.param.name, p.param.name_span);
                           },
                           [&](const param::Destructure& p) {
                               type_opt(p.type_ann);
                               opt_expr(p.default_value);
                               pattern(p.pattern);
                           },
                       },
                       param);
        }
        // The rest parameter's name is not a place a lookup lands on.
        if (rest) {
            // The rest parameter's annotation and default value are still walked, so names used
            // there are reported.
            type_opt(rest->type_ann);
            opt_expr(rest->default_value);
        }
    }

    void args(const std::vector<CallArg>& list) {
        for (const auto& arg : list) {
            std::visit(overloaded{
                           [&](const Box<Expr>& b) { expr(*b); },
                           [&](const SpreadOf& sp) { expr(*sp.expr); },
                       },
                       arg);
        }
    }

    void jsx_children(const std::vector<JsxChild>& children) {
        for (const auto& child : children) {
            // Only expression children can hold names; text children are skipped.
            if (const auto* c = std::get_if<jsx::ChildExpr>(&child)) expr(*c->expr);
        }
    }

    void jsx_tag(const SharedStr& tag, const Span& span) {
        sink_(NameOccurrence{tag, span, OccurrenceKind::JsxTag});
    }

    void type_opt(const ast::Opt<TypeAnnotation>& t) {
        if (t) type(*t);
    }

    void types(const std::vector<TypeAnnotation>& list) {
        for (const auto& t : list) type(t);
    }

    void type(const TypeAnnotation& t) {
        std::visit(overloaded{
                       [&](const type::Simple& s) {
                           // Type names carry a default-constructed Span and so hold no real
                           // position. The collectors drop TypeName occurrences before any span
                           // check runs. A generic name is reported only when it is non-empty.
                           sink_(NameOccurrence{s.name, Span{}, OccurrenceKind::TypeName});
                           if (!s.generic_name.empty())
                               sink_(NameOccurrence{s.generic_name, Span{}, OccurrenceKind::TypeName});
                           types(s.type_args);
                       },
                       [&](const type::Array& a) { type(*a.element); },
                       [&](const type::Object& o) {
                           for (const auto& member : o.members) type(member.type);
                       },
                       [&](const type::Function& f) {
                           types(f.params);
                           type(*f.returns);
                       },
                       [&](const type::Union& u) { types(u.members); },
                       [&](const type::Tuple& u) { types(u.members); },
                       [&](const type::Literal&) {},
                       [&](const type::Intersection& u) { types(u.members); },
                   },
                   t.v);
    }

    const OccurrenceSink& sink_;
};

// A lookup lands on the declaration that introduced a name, or on whatever the
// stack resolves at the one use it was asked about.
class DefinitionHooks final : public ScopeWalkHooks {
public:
    // Both the name and the span are held by reference. definition_span keeps the candidate they
    // point to alive for the whole walk.
    DefinitionHooks(const SharedStr& name, const Span& span) : name_(name), span_(span) {}

    // Only a declaration with the same span and name matches. Returning true stops the walk, with
    // the declaration's own span as the answer.
    bool at_declaration(const SharedStr& name, const Span& span) override {
        if (span != span_ || name != name_) return false;
        answer = span;
        return true;
    }

    // The name is resolved against the stack exactly as it stands at this use. If resolution
    // fails, this returns false and the walk goes on, but no other occurrence carries this span
    // and name, so the answer stays empty.
    bool at_use(const ScopeStack& stack, const SharedStr& name, const Span& span) override {
        if (span != span_ || name != name_) return false;
        answer = stack.resolve(name);
        return answer.has_value();
    }

    std::optional<Span> answer;

private:
    const SharedStr& name_;
    const Span& span_;
};

// Compares lexicographically by start, then end: (2,5)-(2,8) sorts before (2,5)-(2,9), which sorts
// before (3,1)-(3,2).
bool span_less(const Span& a, const Span& b) {
    return std::tie(a.start.line, a.start.col, a.end.line, a.end.col) <
           std::tie(b.start.line, b.start.col, b.end.line, b.end.col);
}

}  // namespace

// Each call builds a fresh walker around the sink and discards it when the walk is done.
void visit_name_occurrences(const Statement& stmt, const OccurrenceSink& sink) { OccurrenceWalker(sink).stmt(stmt); }

void visit_name_occurrences(const Expr& expr, const OccurrenceSink& sink) { OccurrenceWalker(sink).expr(expr); }

void consider(std::string_view text, std::uint32_t line, std::uint32_t character, const Span& span,
              const SharedStr& name, CandidateSlot& slot) {
    // A span holds only positions on its own lines (corner lines count from 1,
    // LSP lines from 0). Ruling the others out first spares a scan of the text
    // for nearly every occurrence and never changes the answer.
    const std::size_t corner_line = std::size_t{line} + 1;
    if (corner_line < span.start.line || corner_line > span.end.line) return;
    if (!span_contains_lsp_position(text, span, line, character)) return;

    // If the start cannot be mapped to a byte offset, the width stays at the maximum, so the
    // occurrence loses to any mappable one. An unmappable end, or an end before the start, gives
    // width 0. A span from byte 10 to byte 13 gives width 3.
    std::size_t width = std::numeric_limits<std::size_t>::max();
    if (const auto start = lex_corner_to_byte_offset(text, span.start.line, span.start.col)) {
        const auto end = lex_corner_to_byte_offset(text, span.end.line, span.end.col);
        width = end && *end >= *start ? *end - *start : 0;
    }
    // The comparison is strict, so among equally narrow occurrences the one offered first is kept.
    if (!slot || width < slot->width) slot = Candidate{width, name, span};
}

void collect_stmt(const Statement& stmt, std::string_view text, std::uint32_t line, std::uint32_t character,
                  CandidateSlot& slot) {
    visit_name_occurrences(stmt, [&](const NameOccurrence& o) {
        // Only declarations, uses and property names compete for the position. Tag, type-name and
        // signature occurrences are skipped.
        if (o.kind == OccurrenceKind::JsxTag || o.kind == OccurrenceKind::TypeName ||
            o.kind == OccurrenceKind::Signature)
            return;
        consider(text, line, character, o.span, o.name, slot);
    });
}

void collect_expr(const Expr& expr, std::string_view text, std::uint32_t line, std::uint32_t character,
                  CandidateSlot& slot) {
    visit_name_occurrences(expr, [&](const NameOccurrence& o) {
        if (o.kind == OccurrenceKind::JsxTag || o.kind == OccurrenceKind::TypeName ||
            o.kind == OccurrenceKind::Signature)
            return;
        consider(text, line, character, o.span, o.name, slot);
    });
}

CandidateSlot name_at_position(const Program& program, std::string_view text, std::uint32_t line,
                               std::uint32_t character) {
    CandidateSlot slot;
    // One slot is shared across all statements, so the narrowest occurrence in the whole program
    // wins, with ties going to the earliest one.
    for (const auto& s : program.statements) collect_stmt(s, text, line, character, slot);
    return slot;
}

std::optional<Span> definition_span(const Program& program, std::string_view text, std::uint32_t line,
                                    std::uint32_t character) {
    // If the cursor is on a property name, a candidate is found, but the scope walk never offers
    // properties to a hook, so the result is nullopt.
    const CandidateSlot target = name_at_position(program, text, line, character);
    if (!target) return std::nullopt;
    DefinitionHooks hooks(target->name, target->span);
    // Uses in parameter defaults and case tests are real uses: without them a
    // rename would skip them and the unused check would flag what they use.
    scope_walk_program(program, hooks, ScopeWalkOptions{.defaults_and_case_tests = true});
    return hooks.answer;
}

bool use_resolves_to(const Program& program, std::string_view text, const Span& use_span, const Span& decl_span) {
    // The use's start corner is converted to a byte offset and then to an LSP position, so the
    // lookup happens at the use's first character. A start that cannot be mapped counts as not
    // resolving.
    const auto offset = lex_corner_to_byte_offset(text, use_span.start.line, use_span.start.col);
    if (!offset) return false;
    const LspPosition at = byte_offset_to_lsp_position(text, *offset);
    return definition_span(program, text, at.line, at.character) == decl_span;
}

std::vector<Span> reference_spans_for_def(const Program& program, std::string_view text, std::string_view name,
                                          const Span& decl_span) {
    // Candidate uses are gathered by name across the whole program, regardless of scope. The
    // resolution check below filters them, at the cost of one full definition lookup per use.
    std::vector<Span> uses;
    for (const auto& s : program.statements) {
        visit_name_occurrences(s, [&](const NameOccurrence& o) {
            if (o.kind == OccurrenceKind::Use && o.name == name) uses.push_back(o.span);
        });
    }

    // The declaration span is always included, even when no use resolves to it.
    std::vector<Span> out{decl_span};
    for (const Span& span : uses) {
        if (use_resolves_to(program, text, span, decl_span)) out.push_back(span);
    }
    // Sorting puts equal spans next to each other, so std::unique removes every duplicate.
    std::sort(out.begin(), out.end(), span_less);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace kelo::resolve::oracle
