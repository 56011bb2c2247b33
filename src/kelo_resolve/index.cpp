#include "kelo_resolve/index.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "kelo_ast/walk.h"

namespace kelo::resolve {

using namespace kelo::ast;

namespace {

bool span_less(const Span& a, const Span& b) {
    return std::tie(a.start.line, a.start.col, a.end.line, a.end.col) <
           std::tie(b.start.line, b.start.col, b.end.line, b.end.col);
}

bool within(const Span& inner, const Span& outer) { return !(inner.start < outer.start) && !(outer.end < inner.end); }

}  // namespace

// One walk over the program in the scope rules' order. It keeps the scope
// stack as chains per name (define and resolve in constant time, a popped
// layer undoes only its own names), records every occurrence in the order the
// name collection meets them, and the first answer a definition lookup would
// give for each (name, span) target.
class IndexBuilder {
public:
    IndexBuilder(const Program& program, const text::LineIndex& lines) : program_(program), lines_(lines) {
        index_.lines_ = &lines;
    }

    Index build() {
        open_scope(ScopeKind::Module, Span{});
        for (const auto& s : program_.statements) stmt(s);
        close_scope();
        resolve_uses();
        find_unused();
        return std::move(index_);
    }

private:
    struct Entry {
        std::uint32_t depth;
        Span span;
    };

    // ------------------------------------------------------------ scopes

    void open_scope(ScopeKind kind, const Span& span) {
        const ScopeId parent = open_.empty() ? NO_SCOPE : open_.back().id;
        const auto id = static_cast<ScopeId>(index_.scopes_.size());
        index_.scopes_.push_back(Scope{kind, parent, span});
        open_.push_back(Layer{id, {}});
    }

    void close_scope() {
        const auto depth = static_cast<std::uint32_t>(open_.size());
        for (std::string_view name : open_.back().names) {
            auto& chain = chains_[name];
            if (!chain.empty() && chain.back().depth == depth) chain.pop_back();
        }
        open_.pop_back();
    }

    void define(const SharedStr& name, const Span& span, DeclKind kind) {
        const auto depth = static_cast<std::uint32_t>(open_.size());
        auto& chain = chains_[name.view()];
        // A later declaration of a name in the same layer replaces the earlier.
        if (!chain.empty() && chain.back().depth == depth) {
            chain.back().span = span;
        } else {
            chain.push_back(Entry{depth, span});
            open_.back().names.push_back(name.view());
        }
        const BindingId id = binding_for(name, span, kind);
        // A function's name is defined in its own layer and then again in the
        // enclosing one; the binding belongs where it is declared.
        index_.bindings_[id].scope = open_.back().id;
    }

    std::optional<Span> resolve(std::string_view name) const {
        const auto it = chains_.find(name);
        if (it == chains_.end() || it->second.empty()) return std::nullopt;
        return it->second.back().span;
    }

    BindingId binding_for(const SharedStr& name, const Span& span, DeclKind kind) {
        const auto [it, fresh] = index_.binding_ids_.try_emplace(Index::NameSpan{name.view(), span}, 0);
        if (fresh) {
            it->second = static_cast<BindingId>(index_.bindings_.size());
            Binding b;
            b.name = name;
            b.decl = span;
            b.decl_kind = kind;
            b.kind = kind == DeclKind::Import                                         ? BindingKind::Import
                     : kind == DeclKind::Parameter || kind == DeclKind::PatternParameter ||
                               kind == DeclKind::RestParameter
                         ? BindingKind::Parameter
                         : BindingKind::Variable;
            index_.bindings_.push_back(std::move(b));
        }
        return it->second;
    }

    // ------------------------------------------------------------ answers and occurrences

    // A lookup whose target is this (name, span) ends at the first place that
    // gives an answer; later places with the same key are never asked.
    void answer(const SharedStr& name, const Span& span, const Span& decl) {
        answers_.try_emplace(Index::NameSpan{name.view(), span}, decl);
    }

    std::uint32_t emit(const SharedStr& name, const Span& span, OccurrenceKind kind) {
        Occurrence o;
        o.name = name;
        o.span = span;
        o.kind = kind;
        o.in_default_or_case = in_default_or_case_ > 0;
        if (kind != OccurrenceKind::TypeName && kind != OccurrenceKind::JsxTag && kind != OccurrenceKind::Signature) {
            if (const auto bytes = lines_.corners_to_bytes(span.start.line, span.start.col, span.end.line,
                                                           span.end.col);
                bytes && bytes->second <= std::numeric_limits<std::uint32_t>::max()) {
                o.begin = static_cast<std::uint32_t>(bytes->first);
                o.end = static_cast<std::uint32_t>(bytes->second);
                o.mapped = true;
            }
        }
        const auto at = static_cast<std::uint32_t>(index_.occurrences_.size());
        index_.occurrences_.push_back(std::move(o));
        return at;
    }

    void declaration(const SharedStr& name, const Span& span) {
        const std::uint32_t at = emit(name, span, OccurrenceKind::Declaration);
        declarations_.push_back(at);
    }

    // A declaration a lookup lands on directly: it answers for itself.
    void landing(const SharedStr& name, const Span& span) { answer(name, span, span); }

    void use(const Expr& e) {
        const auto u = name_use(e);
        const std::optional<Span> found = resolve(u->name.view());
        if (found) answer(u->name, u->span, *found);
        emit(u->name, u->span, OccurrenceKind::Use);
        if (in_default_or_case_ == 0 && !found && !is_runtime_global_ident(u->name.view()))
            index_.unresolved_.push_back(UnresolvedIdentifier{u->name, u->span});
    }

    // ------------------------------------------------------------ statements

    void nested_body(const Statement& body) {
        if (std::holds_alternative<stmt::Block>(body.v)) return stmt(body);
        open_scope(ScopeKind::NestedBody, body.span());
        stmt(body);
        close_scope();
    }

    void opt_expr(const std::optional<Box<Expr>>& e) {
        if (e) expr(**e);
    }

    void in_default(const std::optional<Box<Expr>>& e) {
        if (!e) return;
        ++in_default_or_case_;
        expr(**e);
        --in_default_or_case_;
    }

    void pattern(const DestructPattern& p, DeclKind kind) {
        std::vector<BindingSite> sites;
        enumerate_pattern_bindings(p, BindingKind::Variable, false, sites);
        for (const auto& site : sites) declaration(site.name, site.span);
        for (const auto& site : sites) define(site.name, site.span, kind);
    }

    void params(const std::vector<FunParam>& list, const std::optional<TypedParam>& rest) {
        for (const auto& param : list) {
            std::visit(overloaded{
                           [&](const param::Simple& p) {
                               type_opt(p.param.type_ann);
                               in_default(p.param.default_value);
                               declaration(p.param.name, p.param.name_span);
                               define(p.param.name, p.param.name_span, DeclKind::Parameter);
                           },
                           [&](const param::Destructure& p) {
                               type_opt(p.type_ann);
                               in_default(p.default_value);
                               pattern(p.pattern, DeclKind::PatternParameter);
                           },
                       },
                       param);
        }
        // The rest parameter's name is not a place a lookup lands on: it is
        // defined, but offered to nobody as an occurrence.
        if (rest) {
            type_opt(rest->type_ann);
            in_default(rest->default_value);
            define(rest->name, rest->name_span, DeclKind::RestParameter);
        }
    }

    void stmts(const std::vector<Statement>& list) {
        for (const auto& s : list) stmt(s);
    }

    void stmt(const Statement& s) {
        std::visit(
            overloaded{
                [&](const stmt::Block& b) {
                    open_scope(ScopeKind::Block, b.span);
                    stmts(b.statements);
                    close_scope();
                },
                [&](const stmt::VarDecl& d) {
                    landing(d.name, d.name_span);
                    type_opt(d.type_ann);
                    opt_expr(d.init);
                    declaration(d.name, d.name_span);
                    define(d.name, d.name_span, d.is_mutable ? DeclKind::Let : DeclKind::Const);
                },
                [&](const stmt::VarDeclDestructure& d) {
                    expr(*d.init);
                    pattern(d.pattern, DeclKind::Destructured);
                },
                [&](const stmt::If& i) {
                    expr(*i.cond);
                    nested_body(*i.then_branch);
                    if (i.else_branch) nested_body(**i.else_branch);
                },
                [&](const stmt::While& w) {
                    expr(*w.cond);
                    nested_body(*w.body);
                },
                [&](const stmt::DoWhile& d) {
                    nested_body(*d.body);
                    expr(*d.cond);
                },
                [&](const stmt::For& f) {
                    open_scope(ScopeKind::For, f.span);
                    if (f.init) stmt(**f.init);
                    opt_expr(f.cond);
                    opt_expr(f.update);
                    nested_body(*f.body);
                    close_scope();
                },
                [&](const stmt::ForOf& f) {
                    landing(f.name, f.name_span);
                    expr(*f.iterable);
                    declaration(f.name, f.name_span);
                    open_scope(ScopeKind::ForOf, f.span);
                    define(f.name, f.name_span, DeclKind::LoopVariable);
                    nested_body(*f.body);
                    close_scope();
                },
                [&](const stmt::FunDecl& f) {
                    landing(f.name, f.name_span);
                    declaration(f.name, f.name_span);
                    open_scope(ScopeKind::Function, f.span);
                    define(f.name, f.name_span, DeclKind::Function);
                    params(f.params, f.rest_param);
                    type_opt(f.return_type);
                    stmt(*f.body);
                    close_scope();
                    define(f.name, f.name_span, DeclKind::Function);
                },
                [&](const stmt::DeclareFun& f) {
                    emit(f.name, f.span, OccurrenceKind::Signature);
                    signatures_.push_back(f.span);
                    landing(f.name, f.name_span);
                    declaration(f.name, f.name_span);
                    open_scope(ScopeKind::Function, f.span);
                    define(f.name, f.name_span, DeclKind::DeclaredFunction);
                    params(f.params, f.rest_param);
                    type_opt(f.return_type);
                    close_scope();
                    define(f.name, f.name_span, DeclKind::DeclaredFunction);
                },
                [&](const stmt::Switch& sw) {
                    expr(*sw.discriminant);
                    open_scope(ScopeKind::Switch, sw.span);
                    for (const auto& c : sw.cases) {
                        in_default(c.test);
                        stmts(c.body);
                    }
                    if (sw.default_body) stmts(*sw.default_body);
                    close_scope();
                },
                [&](const stmt::Try& t) {
                    stmt(*t.body);
                    const bool has_param = t.catch_param && t.catch_param_span;
                    if (has_param) {
                        landing(*t.catch_param, *t.catch_param_span);
                        declaration(*t.catch_param, *t.catch_param_span);
                    }
                    if (t.catch_body) {
                        open_scope(ScopeKind::Catch, (*t.catch_body)->span());
                        if (has_param) define(*t.catch_param, *t.catch_param_span, DeclKind::CatchParameter);
                        stmt(**t.catch_body);
                        close_scope();
                    }
                    if (t.finally_body) stmt(**t.finally_body);
                },
                [&](const stmt::Import& im) {
                    for (const auto& spec : im.specifiers) {
                        const auto [name, span] = std::visit(
                            overloaded{
                                [](const import_spec::Named& n) { return import_local_name(n); },
                                [](const import_spec::Namespace& n) { return std::pair(n.name, n.span); },
                                [](const import_spec::Default& n) { return std::pair(n.name, n.span); },
                            },
                            spec);
                        landing(name, span);
                        declaration(name, span);
                        define(name, span, DeclKind::Import);
                    }
                },
                [&](const stmt::TypeAlias& t) {
                    landing(t.name, t.name_span);
                    declaration(t.name, t.name_span);
                    define(t.name, t.name_span, DeclKind::TypeAlias);
                    type(t.ty);
                },
                [&](const stmt::DeclareVar& d) {
                    landing(d.name, d.name_span);
                    declaration(d.name, d.name_span);
                    define(d.name, d.name_span, DeclKind::DeclaredVariable);
                    type_opt(d.type_ann);
                },
                // The rest only passes through to its children.
                [&](const auto&) { for_each_child(s, *this); },
            },
            s.v);
    }

    // ------------------------------------------------------------ expressions

    void expr(const Expr& e) {
        std::visit(overloaded{
                       [&](const expr::Ident&) { use(e); },
                       [&](const expr::Member& m) {
                           expr(*m.object);
                           std::visit(overloaded{
                                          [&](const SharedStr& name) {
                                              emit(name, m.prop_span, OccurrenceKind::Property);
                                          },
                                          [&](const Box<Expr>& computed) { expr(*computed); },
                                      },
                                      m.prop);
                       },
                       // The target is looked up before the value is walked.
                       [&](const expr::Assign& a) { use(e), expr(*a.value); },
                       [&](const expr::CompoundAssign& a) { use(e), expr(*a.value); },
                       [&](const expr::LogicalAssign& a) { use(e), expr(*a.value); },
                       [&](const expr::PostfixIncrement&) { use(e); },
                       [&](const expr::PostfixDecrement&) { use(e); },
                       [&](const expr::PrefixIncrement&) { use(e); },
                       [&](const expr::PrefixDecrement&) { use(e); },
                       [&](const expr::Arrow& a) {
                           // A pushed layer, popped before anything outside reads
                           // the stack, is the same as a discarded copy of it.
                           open_scope(ScopeKind::Arrow, a.span);
                           params(a.params, std::nullopt);
                           std::visit(overloaded{
                                          [&](const Box<Expr>& body) { expr(*body); },
                                          [&](const Box<Statement>& body) { stmt(*body); },
                                      },
                                      a.body);
                           close_scope();
                       },
                       [&](const expr::JsxElement& j) {
                           emit(j.tag, j.span, OccurrenceKind::JsxTag);
                           for_each_child(e, *this);
                       },
                       [&](const auto&) { for_each_child(e, *this); },
                   },
                   e.v);
    }

public:
    // The child visitor's callbacks.
    void operator()(const Statement& s) { stmt(s); }
    void operator()(const Expr& e) { expr(e); }

private:
    // ------------------------------------------------------------ types

    void type_opt(const std::optional<TypeAnnotation>& t) {
        if (t) type(*t);
    }

    void type(const TypeAnnotation& t) {
        std::visit(overloaded{
                       [&](const type::Simple& s) {
                           emit(s.name, Span{}, OccurrenceKind::TypeName);
                           if (!s.generic_name.empty()) emit(s.generic_name, Span{}, OccurrenceKind::TypeName);
                           for (const auto& a : s.type_args) type(a);
                       },
                       [&](const type::Array& a) { type(*a.element); },
                       [&](const type::Object& o) {
                           for (const auto& member : o.members) type(member.type);
                       },
                       [&](const type::Function& f) {
                           for (const auto& p : f.params) type(p);
                           type(*f.returns);
                       },
                       [&](const type::Union& u) {
                           for (const auto& m : u.members) type(m);
                       },
                       [&](const type::Tuple& u) {
                           for (const auto& m : u.members) type(m);
                       },
                       [&](const type::Literal&) {},
                       [&](const type::Intersection& u) {
                           for (const auto& m : u.members) type(m);
                       },
                   },
                   t.v);
    }

    // ------------------------------------------------------------ after the walk

    // A use counts for a declaration when a lookup with the cursor on the
    // use's first character lands on it. That is nearly always the use's own
    // answer, but the narrowest occurrence at that place decides, exactly as
    // for a cursor.
    void resolve_uses() {
        auto& occ = index_.occurrences_;
        auto& by_start = index_.by_start_;
        for (std::uint32_t i = 0; i < occ.size(); ++i) {
            const Occurrence& o = occ[i];
            if (!o.mapped) continue;
            if (o.kind != OccurrenceKind::Declaration && o.kind != OccurrenceKind::Use &&
                o.kind != OccurrenceKind::Property)
                continue;
            by_start.push_back(i);
            index_.widest_ = std::max(index_.widest_, o.end - o.begin);
        }
        std::stable_sort(by_start.begin(), by_start.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return occ[a].begin < occ[b].begin; });

        index_.answers_.resize(occ.size());
        for (const std::uint32_t i : by_start) index_.answers_[i] = answer_of(i);
        for (const std::uint32_t at : declarations_) {
            occ[at].binding = index_.binding_at(occ[at].name.view(), occ[at].span).value_or(NO_BINDING);
        }
        for (std::uint32_t i = 0; i < occ.size(); ++i) {
            Occurrence& o = occ[i];
            if (o.kind != OccurrenceKind::Use || !o.mapped) continue;
            const std::optional<std::uint32_t> target = index_.narrowest_at(o.begin);
            if (!target) continue;
            const std::optional<Span> decl = index_.answers_[*target];
            if (!decl) continue;
            index_.groups_[Index::NameSpan{o.name.view(), *decl}].push_back(i);
            o.binding = index_.binding_at(o.name.view(), *decl).value_or(NO_BINDING);
        }
    }

    std::optional<Span> answer_of(std::uint32_t occurrence) const {
        const Occurrence& o = index_.occurrences_[occurrence];
        const auto it = answers_.find(Index::NameSpan{o.name.view(), o.span});
        if (it == answers_.end()) return std::nullopt;
        return it->second;
    }

    void find_unused() {
        // Names used as JSX tags or inside type annotations: those uses have no
        // span, so nothing can be shown as their reference; a binding with such
        // a name is taken as used rather than risk calling a live component or
        // type unused.
        std::unordered_set<std::string_view> without_span;
        for (const auto& o : index_.occurrences_) {
            if (o.kind == OccurrenceKind::JsxTag || o.kind == OccurrenceKind::TypeName) without_span.insert(o.name.view());
        }
        for (const BindingSite& site : enumerate_program_bindings(program_)) {
            if (const auto id = index_.binding_at(site.name.view(), site.span)) {
                index_.bindings_[*id].exported = index_.bindings_[*id].exported || site.exported;
            }
            if (site.exported) continue;
            if (!site.name.empty() && site.name.view().front() == '_') continue;
            // Aliases made by instantiating generic types exist only in the tree.
            if (is_synthetic(site.span)) continue;
            if (without_span.contains(site.name.view())) continue;
            // Parameters of a declared function belong to a signature that no
            // body could ever read.
            if (site.kind == BindingKind::Parameter &&
                std::any_of(signatures_.begin(), signatures_.end(),
                            [&](const Span& signature) { return within(site.span, signature); }))
                continue;
            if (referenced(site)) continue;
            index_.unused_.push_back(UnusedBinding{site.name, site.span, site.kind});
        }
    }

    bool referenced(const BindingSite& site) const {
        const auto it = index_.groups_.find(Index::NameSpan{site.name.view(), site.span});
        if (it == index_.groups_.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(),
                           [&](std::uint32_t u) { return index_.occurrences_[u].span != site.span; });
    }

    struct Layer {
        ScopeId id;
        std::vector<std::string_view> names;  // defined in this layer, to undo on close
    };

    const Program& program_;
    const text::LineIndex& lines_;
    Index index_;
    std::vector<Layer> open_;
    std::unordered_map<std::string_view, std::vector<Entry>> chains_;
        std::unordered_map<Index::NameSpan, Span, Index::NameSpanHash> answers_;
    std::vector<std::uint32_t> declarations_;
    std::vector<Span> signatures_;
    int in_default_or_case_ = 0;

    friend class Index;
};

std::size_t Index::NameSpanHash::operator()(const NameSpan& k) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(k.name);
    const auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(k.span.start.line);
    mix(k.span.start.col);
    mix(k.span.end.line);
    mix(k.span.end.col);
    return h;
}

std::span<const std::uint32_t> Index::uses_of(BindingId id) const {
    if (id >= bindings_.size()) return {};
    const auto it = groups_.find(NameSpan{bindings_[id].name.view(), bindings_[id].decl});
    if (it == groups_.end()) return {};
    return it->second;
}

std::optional<BindingId> Index::binding_at(std::string_view name, const Span& decl) const {
    const auto it = binding_ids_.find(NameSpan{name, decl});
    if (it == binding_ids_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> Index::narrowest_at(std::uint32_t point) const {
    // Occurrences are names: short, so only those starting a little before
    // the point can contain it.
    auto it = std::upper_bound(by_start_.begin(), by_start_.end(), point,
                               [&](std::uint32_t p, std::uint32_t i) { return p < occurrences_[i].begin; });
    std::optional<std::uint32_t> best;
    std::uint32_t best_width = 0;
    while (it != by_start_.begin()) {
        --it;
        const Occurrence& o = occurrences_[*it];
        // Going backwards, every later one starts further away still.
        if (point - o.begin >= widest_) break;
        if (point >= o.end) continue;
        const std::uint32_t width = o.end - o.begin;
        if (!best || width < best_width || (width == best_width && *it < *best)) {
            best = *it;
            best_width = width;
        }
    }
    return best;
}

std::optional<std::uint32_t> Index::occurrence_at(std::uint32_t line, std::uint32_t character) const {
    const auto point = lines_->lsp_to_offset(line, character);
    if (!point || *point > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return narrowest_at(static_cast<std::uint32_t>(*point));
}

std::optional<Span> Index::definition_span(std::uint32_t line, std::uint32_t character) const {
    const auto target = occurrence_at(line, character);
    if (!target) return std::nullopt;
    return answers_[*target];
}

std::vector<Span> Index::reference_spans(std::string_view name, const Span& decl) const {
    std::vector<Span> out{decl};
    const auto it = groups_.find(NameSpan{name, decl});
    if (it != groups_.end()) {
        for (const std::uint32_t u : it->second) out.push_back(occurrences_[u].span);
    }
    std::sort(out.begin(), out.end(), span_less);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Index build_index(const Program& program, const text::LineIndex& lines) {
    IndexBuilder builder(program, lines);
    return builder.build();
}

}  // namespace kelo::resolve
