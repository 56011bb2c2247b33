/*
 * Builds the name index of one parsed program in a single scope walk: its scopes, bindings and
 * name occurrences, what a definition lookup answers at each occurrence, the uses of each binding,
 * identifiers that resolve to nothing, and bindings nothing uses. IndexBuilder walks statements,
 * expressions and types in the order the scope rules need, defining a name only after whatever
 * must not see it, such as its own initializer or default, has been walked. Three passes then run
 * in a fixed order: settle_answers sorts the searchable occurrences by start byte, resolve_uses
 * relies on that order for its cursor-style lookups and groups uses per binding, and find_unused
 * reads those groups. The Index methods answer cursor and reference queries from the finished
 * tables by byte offset, via the line index.
 */
#include "kelo_resolve/index.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <memory>

#include "kelo_ast/walk.h"

namespace kelo::resolve {

using namespace kelo::ast;

namespace {

// Orders spans by start line, start column, end line, then end column. by_decl_ is sorted this
// way, and binding_at's binary search depends on the same order.
bool span_less(const Span& a, const Span& b) {
    return std::tie(a.start.line, a.start.col, a.end.line, a.end.col) <
           std::tie(b.start.line, b.start.col, b.end.line, b.end.col);
}


}  // namespace

// One walk over the program in the scope rules' order. It keeps the scope
// stack as chains per name (define and resolve in constant time, a closed
// layer undoes only its own names), records every occurrence in the order the
// name collection meets them, every binding site in the order the binding
// enumeration meets them, and what a definition lookup would answer for each
// occurrence as its target.
class IndexBuilder {
public:
    // The Index keeps a pointer to `lines`, and occurrence_at reads through it, so the line index
    // must outlive the returned Index.
    IndexBuilder(const Program& program, const text::LineIndex& lines) : program_(program), lines_(lines) {
        index_.lines_ = &lines;
    }

    Index build() {
        // The module layer sits at depth 1, so top-level names are defined with depth 1 and are
        // dropped when this scope closes.
        open_scope(ScopeKind::Module, Span{});
        for (const auto& s : program_.statements) stmt(s);
        close_scope();
        // The passes depend on each other in this order: resolve_uses reads the settled answers
        // through narrowest_at, and find_unused needs the per-binding use lists that resolve_uses
        // builds.
        settle_answers();
        resolve_uses();
        find_unused();
        return std::move(index_);
    }

    // The child visitor's callbacks.
    void operator()(const Statement& s) { stmt(s); }
    // for_each_child calls back into these, so the children of node kinds handled only generically
    // still pass through stmt and expr and follow the scope rules.
    void operator()(const Expr& e) { expr(e); }

private:
    // One visible declaration of a name: the depth of the layer that defined it (open_.size() at
    // that moment) and the binding it stands for.
    struct Entry {
        std::uint32_t depth;
        BindingId binding;
    };
    // Everything known about one name text during the walk.
    struct Chain {
        std::vector<Entry> entries;  // visible declarations, innermost last
        bool seen_without_span = false;  // used as a JSX tag or in a type
    };
    // What a lookup with an occurrence as its target answers, and when in the
    // scope walk's order that answer arose: among occurrences with the same
    // name and span, the earliest answer wins, as the walk stops there.
    struct Answer {
        // Taken from seq_, which grows by one for each answer made, so a smaller value means the
        // walk made that answer earlier.
        std::uint32_t seq;
        BindingId binding;
    };
    // `exported` and `in_signature` copy the builder's counters at the moment the site is listed,
    // and find_unused reads them to skip those bindings.
    struct Site {
        BindingId binding;
        BindingKind kind;
        bool exported;
        bool in_signature;
    };
    // An open scope: its id in index_.scopes_ and the chains that gained an entry at this layer's
    // depth.
    struct Layer {
        ScopeId id;
        std::vector<Chain*> names;  // defined in this layer, to undo on close
    };

    // ------------------------------------------------------------ names and scopes

    // Equal names usually share one string, so the characters' address finds
    // the chain without hashing the text; a new address falls back to the text.
    Chain& chain(const SharedStr& name) {
        // The first lookup through a given address caches it, so later copies sharing those
        // characters skip the text map. Distinct strings with equal text still reach the same
        // Chain through by_text_.
        const char* key = name.data();
        if (const auto it = by_address_.find(key); it != by_address_.end()) return *it->second;
        auto& slot = by_text_[name.view()];
        // A new text gets a heap Chain whose address stays fixed while the maps grow, which
        // Layer::names and by_address_ depend on.
        if (!slot) slot = std::make_unique<Chain>();
        by_address_.emplace(key, slot.get());
        return *slot;
    }

    void open_scope(ScopeKind kind, const Span& span) {
        // The outermost scope gets NO_SCOPE as its parent. Scope ids are positions in
        // index_.scopes_, so a parent's id is always smaller than its child's.
        const ScopeId parent = open_.empty() ? NO_SCOPE : open_.back().id;
        const auto id = static_cast<ScopeId>(index_.scopes_.size());
        index_.scopes_.push_back(Scope{kind, parent, span});
        open_.push_back(Layer{id, {}});
    }

    void close_scope() {
        // The closing layer's depth equals open_.size() before the pop, the same value define
        // used. Only an entry at that depth is removed, so an outer declaration becomes visible
        // again: for example, `x` defined at depth 1 and again at depth 2 resolves to its depth-1
        // binding once depth 2 closes.
        const auto depth = static_cast<std::uint32_t>(open_.size());
        for (Chain* c : open_.back().names) {
            if (!c->entries.empty() && c->entries.back().depth == depth) c->entries.pop_back();
        }
        open_.pop_back();
    }

    BindingId new_binding(const SharedStr& name, const Span& span, DeclKind kind) {
        const auto id = static_cast<BindingId>(index_.bindings_.size());
        Binding b;
        b.name = name;
        b.decl = span;
        b.decl_kind = kind;
        // Imports stay imports and the three parameter kinds become Parameter. Everything else,
        // including catch parameters, type aliases and declared functions, counts as a Variable.
        b.kind = kind == DeclKind::Import ? BindingKind::Import
                 : kind == DeclKind::Parameter || kind == DeclKind::PatternParameter || kind == DeclKind::RestParameter
                     ? BindingKind::Parameter
                     : BindingKind::Variable;
        // exported_ counts the nested export declarations being walked. An import is never marked
        // exported.
        b.exported = exported_ > 0 && kind != DeclKind::Import;
        index_.bindings_.push_back(std::move(b));
        return id;
    }

    // A binding site as the enumeration lists it (its order decides the
    // order of the unused list).
    void site(BindingId id, BindingKind kind) {
        sites_.push_back(Site{id, kind, exported_ > 0 && kind != BindingKind::Import, in_signature_ > 0});
    }

    void define(const SharedStr& name, BindingId id) {
        // Depth open_.size() ties the entry to the innermost layer; close_scope compares against
        // the same value.
        const auto depth = static_cast<std::uint32_t>(open_.size());
        Chain& c = chain(name);
        // A later declaration of a name in the same layer replaces the earlier.
        if (!c.entries.empty() && c.entries.back().depth == depth) {
            // Replacing keeps one entry per name and depth, so close_scope's single pop per chain
            // is enough. For example, two `let a` in one block leave `a` resolving to the second
            // one from then on.
            c.entries.back().binding = id;
        } else {
            c.entries.push_back(Entry{depth, id});
            // The chain is recorded once per layer, because a repeated name takes the branch
            // above.
            open_.back().names.push_back(&c);
        }
        // The last define wins. For a FunDecl that is the outer layer, since its name is defined
        // again after the body closes.
        index_.bindings_[id].scope = open_.back().id;
    }

    // ------------------------------------------------------------ occurrences

    std::uint32_t emit(const SharedStr& name, const Span& span, OccurrenceKind kind) {
        Occurrence o;
        o.name = name;
        o.span = span;
        o.kind = kind;
        // Marks occurrences made while walking a parameter default or a case test.
        o.in_default_or_case = in_default_or_case_ > 0;
        // Type names, JSX tags and signatures are never mapped. They never enter by_start_, so no
        // cursor lookup or use can land on them.
        if (kind != OccurrenceKind::TypeName && kind != OccurrenceKind::JsxTag && kind != OccurrenceKind::Signature) {
            if (const auto bytes = lines_.corners_to_bytes(span.start.line, span.start.col, span.end.line,
                                                           span.end.col);
                bytes && bytes->second <= std::numeric_limits<std::uint32_t>::max()) {
                o.begin = static_cast<std::uint32_t>(bytes->first);
                o.end = static_cast<std::uint32_t>(bytes->second);
                o.mapped = true;
            }
        }
        // The occurrence's index is also its index into answers_. answers_ gets an empty slot for
        // every occurrence, so both vectors stay the same length.
        const auto at = static_cast<std::uint32_t>(index_.occurrences_.size());
        index_.occurrences_.push_back(std::move(o));
        answers_.emplace_back();
        return at;
    }

    // A declaration a lookup lands on directly answers for itself; `landing`
    // is taken where the walk would compare it, which may be before its
    // initializer is walked.
    std::optional<Answer> landing(BindingId id) { return Answer{seq_++, id}; }

    // Parameters and pattern names pass no answer, so a lookup on them answers nothing.
    void declaration(const SharedStr& name, const Span& span, BindingId id, std::optional<Answer> answer) {
        const std::uint32_t at = emit(name, span, OccurrenceKind::Declaration);
        index_.occurrences_[at].binding = id;
        answers_[at] = answer;
    }

    // A declared name with its binding, site and definition, in that order.
    BindingId declare(const SharedStr& name, const Span& span, DeclKind kind, BindingKind site_kind) {
        // Only the binding and its site are made here. The caller emits the declaration occurrence
        // and defines the name later, after walking whatever must not yet see it.
        const BindingId id = new_binding(name, span, kind);
        site(id, site_kind);
        return id;
    }

    void use(const Expr& e) {
        // name_use gives the name and span that the lookup uses for this node, whether it is an
        // identifier or an assignment or increment target.
        const auto u = name_use(e);
        const Chain& c = chain(u->name);
        const std::uint32_t at = emit(u->name, u->span, OccurrenceKind::Use);
        if (!c.entries.empty()) {
            // Resolves to the innermost declaration visible at this point in the walk.
            // Declarations made later are not seen, so a call above a function declared further
            // down gets no answer.
            answers_[at] = Answer{seq_++, c.entries.back().binding};
        } else if (in_default_or_case_ == 0 && !is_runtime_global_ident(u->name.view())) {
            index_.unresolved_.push_back(UnresolvedIdentifier{u->name, u->span});
        }
    }

    void without_span(const SharedStr& name, const Span& span, OccurrenceKind kind) {
        emit(name, span, kind);
        // The flag is per name text, not per binding: one JSX tag or type use of `Foo` anywhere
        // keeps every binding named `Foo` off the unused list.
        chain(name).seen_without_span = true;
    }

    // ------------------------------------------------------------ statements

    void nested_body(const Statement& body) {
        // A block opens its own scope. Any other single-statement body gets a NestedBody layer, so
        // a declaration standing as the whole body, as in `if (c) let y = 1;`, is gone afterwards.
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
        // Counts nesting, so a default inside another default restores correctly on the way out.
        ++in_default_or_case_;
        expr(**e);
        --in_default_or_case_;
    }

    template <class F>
    static void for_each_pattern_name(const DestructPattern& pattern, const F& f) {
        // Array holes are skipped and nested patterns recurse, so names come out depth first in
        // element order.
        const auto element = [&](const DestructElement& el) {
            std::visit(overloaded{
                           [&](const destruct::Ident& x) { f(x.name, x.span); },
                           [&](const destruct::Pattern& x) { for_each_pattern_name(*x.pattern, f); },
                           [&](const destruct::Rest& x) { f(x.name, x.span); },
                       },
                       el);
        };
        std::visit(overloaded{
                       [&](const DestructPattern::Array& a) {
                           for (const auto& el : a.elements) {
                               if (el) element(*el);
                           }
                       },
                       [&](const DestructPattern::Object& o) {
                           for (const auto& prop : o.props) element(prop.value);
                       },
                   },
                   pattern.v);
    }

    // Pattern names get their sites before `between` runs (the enumeration
    // lists them before a default value or initializer), their occurrences
    // after it, and are defined last.
    template <class F>
    void pattern(const DestructPattern& p, DeclKind kind, BindingKind site_kind, const F& between) {
        // The loop below gives the pattern's names consecutive ids from first to last-1, so the
        // two loops after `between` walk that id range without collecting the names again.
        const std::size_t first = index_.bindings_.size();
        for_each_pattern_name(p, [&](const SharedStr& name, const Span& span) { declare(name, span, kind, site_kind); });
        const std::size_t last = index_.bindings_.size();
        // Runs while none of the pattern's names is defined, so `const {a} = a` resolves the
        // initializer's `a` to an outer binding.
        between();
        for (std::size_t id = first; id < last; ++id) {
            const Binding& b = index_.bindings_[id];
            // No answer: a lookup on a destructured name answers nothing, while its later uses
            // still resolve to it through define.
            declaration(b.name, b.decl, static_cast<BindingId>(id), std::nullopt);
        }
        for (std::size_t id = first; id < last; ++id) define(index_.bindings_[id].name, static_cast<BindingId>(id));
    }

    void params(const std::vector<FunParam>& list, const ast::Opt<TypedParam>& rest) {
        for (const auto& param : list) {
            std::visit(overloaded{
                           [&](const param::Simple& p) {
                               // Each parameter is defined before the next one's default is
                               // walked. So `(a, b = a)` resolves the default's `a` to the first
                               // parameter, while a default never sees its own parameter.
                               const BindingId id = declare(p.param.name, p.param.name_span, DeclKind::Parameter,
                                                            BindingKind::Parameter);
                               type_opt(p.param.type_ann);
                               in_default(p.param.default_value);
                               declaration(p.param.name, p.param.name_span, id, std::nullopt);
                               define(p.param.name, id);
                           },
                           [&](const param::Destructure& p) {
                               pattern(p.pattern, DeclKind::PatternParameter, BindingKind::Parameter, [&] {
                                   type_opt(p.type_ann);
                                   in_default(p.default_value);
                               });
                           },
                       },
                       param);
        }
        // The rest parameter's name is defined but is not an occurrence: no
        // lookup lands on it.
        if (rest) {
            // No occurrence is made for the rest name, yet its uses still resolve and its site
            // still counts in the unused check.
            const BindingId id = declare(rest->name, rest->name_span, DeclKind::RestParameter, BindingKind::Parameter);
            type_opt(rest->type_ann);
            in_default(rest->default_value);
            define(rest->name, id);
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
                    const BindingId id = declare(d.name, d.name_span, d.is_mutable ? DeclKind::Let : DeclKind::Const,
                                                 BindingKind::Variable);
                    // The landing is taken before the initializer is walked, so its seq is smaller
                    // than any answer made inside it. define comes last, so in `let x = x + 1` the
                    // right-hand `x` resolves to an outer declaration, not to itself.
                    const auto answer = landing(id);
                    type_opt(d.type_ann);
                    opt_expr(d.init);
                    declaration(d.name, d.name_span, id, answer);
                    define(d.name, id);
                },
                [&](const stmt::VarDeclDestructure& d) {
                    // The pattern's names are defined only after the initializer has been walked.
                    pattern(d.pattern, DeclKind::Destructured, BindingKind::Variable, [&] { expr(*d.init); });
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
                    // One For layer holds the init's declarations for the condition, update and
                    // body. The body gets its own layer inside it, either as a block or as a
                    // nested body.
                    open_scope(ScopeKind::For, f.span);
                    if (f.init) stmt(**f.init);
                    opt_expr(f.cond);
                    opt_expr(f.update);
                    nested_body(*f.body);
                    close_scope();
                },
                [&](const stmt::ForOf& f) {
                    const BindingId id = declare(f.name, f.name_span, DeclKind::LoopVariable, BindingKind::Variable);
                    const auto answer = landing(id);
                    // The iterable is walked before the loop variable exists. The variable is
                    // defined only inside the ForOf layer, so it is invisible after the loop,
                    // although its declaration occurrence is emitted outside that layer.
                    expr(*f.iterable);
                    declaration(f.name, f.name_span, id, answer);
                    open_scope(ScopeKind::ForOf, f.span);
                    define(f.name, id);
                    nested_body(*f.body);
                    close_scope();
                },
                [&](const stmt::FunDecl& f) {
                    const BindingId id = declare(f.name, f.name_span, DeclKind::Function, BindingKind::Variable);
                    declaration(f.name, f.name_span, id, landing(id));
                    open_scope(ScopeKind::Function, f.span);
                    // Defined inside the function layer so that recursive calls resolve, and again
                    // in the outer layer after the body closes. Uses earlier in the outer scope do
                    // not see it.
                    define(f.name, id);
                    params(f.params, f.rest_param);
                    type_opt(f.return_type);
                    stmt(*f.body);
                    close_scope();
                    define(f.name, id);
                },
                [&](const stmt::DeclareFun& f) {
                    // The Signature occurrence spans the whole statement and comes before the
                    // name's declaration occurrence.
                    emit(f.name, f.span, OccurrenceKind::Signature);
                    const BindingId id =
                        declare(f.name, f.name_span, DeclKind::DeclaredFunction, BindingKind::Variable);
                    declaration(f.name, f.name_span, id, landing(id));
                    open_scope(ScopeKind::Function, f.span);
                    define(f.name, id);
                    // Its parameters belong to a signature no body could read.
                    ++in_signature_;
                    params(f.params, f.rest_param);
                    --in_signature_;
                    type_opt(f.return_type);
                    close_scope();
                    define(f.name, id);
                },
                [&](const stmt::Switch& sw) {
                    expr(*sw.discriminant);
                    // All cases share one Switch layer, so a declaration in one case body is
                    // visible in the cases walked after it. Tests are walked as defaults.
                    open_scope(ScopeKind::Switch, sw.span);
                    for (const auto& c : sw.cases) {
                        in_default(c.test);
                        stmts(c.body);
                    }
                    // The default body is walked after every case.
                    if (sw.default_body) stmts(*sw.default_body);
                    close_scope();
                },
                [&](const stmt::Try& t) {
                    stmt(*t.body);
                    if (t.catch_param && t.catch_param_span) {
                        // Without a body the parameter binds nothing anyone
                        // could use, and the enumeration leaves it out.
                        const BindingId id = new_binding(*t.catch_param, *t.catch_param_span, DeclKind::CatchParameter);
                        if (t.catch_body) site(id, BindingKind::Variable);
                        declaration(*t.catch_param, *t.catch_param_span, id, landing(id));
                        if (t.catch_body) {
                            // The parameter is defined only inside the Catch layer, so the finally
                            // body cannot see it.
                            open_scope(ScopeKind::Catch, (*t.catch_body)->span());
                            define(*t.catch_param, id);
                            stmt(**t.catch_body);
                            close_scope();
                        }
                    } else if (t.catch_body) {
                        open_scope(ScopeKind::Catch, (*t.catch_body)->span());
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
                        const BindingId id = declare(name, span, DeclKind::Import, BindingKind::Import);
                        declaration(name, span, id, landing(id));
                        define(name, id);
                    }
                },
                [&](const stmt::Export& x) {
                    std::visit(overloaded{
                                   [&](const export_decl::Named& n) {
                                       // While the counter is positive, every binding and site
                                       // made under this declaration is marked exported, and
                                       // find_unused skips it.
                                       ++exported_;
                                       stmt(*n.declaration);
                                       --exported_;
                                   },
                                   [&](const export_decl::Default& d) { expr(*d.expr); },
                               },
                               x.declaration);
                },
                [&](const stmt::TypeAlias& t) {
                    const BindingId id = declare(t.name, t.name_span, DeclKind::TypeAlias, BindingKind::Variable);
                    declaration(t.name, t.name_span, id, landing(id));
                    // Defined before its type is walked, so the type can name the alias itself.
                    define(t.name, id);
                    type(t.ty);
                },
                [&](const stmt::DeclareVar& d) {
                    const BindingId id =
                        declare(d.name, d.name_span, DeclKind::DeclaredVariable, BindingKind::Variable);
                    declaration(d.name, d.name_span, id, landing(id));
                    define(d.name, id);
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
                           // The object is walked before the property, so a member chain's
                           // occurrences follow it from its root.
                           expr(*m.object);
                           std::visit(overloaded{
                                          [&](const SharedStr& name) {
                                              // Property occurrences never get an answer. They
                                              // take part in the cursor search and can win over a
                                              // wider occurrence, but a lookup on them answers
                                              // nothing.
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
                           // A pushed layer, closed before anything outside reads
                           // the stack, is the same as a discarded copy of it.
                           open_scope(ScopeKind::Arrow, a.span);
                           // An arrow has no rest parameter here. Its layer closes after the body,
                           // so none of the arrow's names stay visible.
                           params(a.params, std::nullopt);
                           std::visit(overloaded{
                                          [&](const Box<Expr>& body) { expr(*body); },
                                          [&](const Box<Statement>& body) { stmt(*body); },
                                      },
                                      a.body);
                           close_scope();
                       },
                       [&](const expr::JsxElement& j) {
                           // The tag occurrence takes the element's span but stays unmapped; it
                           // only marks its name as used without a span.
                           without_span(j.tag, j.span, OccurrenceKind::JsxTag);
                           for_each_child(e, *this);
                       },
                       [&](const auto&) { for_each_child(e, *this); },
                   },
                   e.v);
    }

    // ------------------------------------------------------------ types

    void type_opt(const ast::Opt<TypeAnnotation>& t) {
        if (t) type(*t);
    }

    void type(const TypeAnnotation& t) {
        std::visit(overloaded{
                       [&](const type::Simple& s) {
                           // Type names get an empty span, so their only effect is setting their
                           // name's seen_without_span flag.
                           without_span(s.name, Span{}, OccurrenceKind::TypeName);
                           if (!s.generic_name.empty()) without_span(s.generic_name, Span{}, OccurrenceKind::TypeName);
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

    // A lookup is identified by the target's name and span, and stops at the
    // first place in the walk that answers for that pair. Two occurrences
    // share a pair only where the tree gives two nodes one place; they then
    // share the earliest answer.
    void settle_answers() {
        auto& occ = index_.occurrences_;
        auto& by_start = index_.by_start_;
        for (std::uint32_t i = 0; i < occ.size(); ++i) {
            const Occurrence& o = occ[i];
            if (!o.mapped) continue;
            // Only mapped declarations, uses and properties are searchable. widest_ is the byte
            // width of the longest one, which bounds narrowest_at's backward scan.
            if (o.kind != OccurrenceKind::Declaration && o.kind != OccurrenceKind::Use &&
                o.kind != OccurrenceKind::Property)
                continue;
            by_start.push_back(i);
            index_.widest_ = std::max(index_.widest_, o.end - o.begin);
        }
        // Collection order is nearly source order: sorting is cheap.
        std::stable_sort(by_start.begin(), by_start.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return occ[a].begin < occ[b].begin; });
        // Occurrences within each run of equal start bytes are compared pairwise. Those with the
        // same name and span end up sharing the answer with the smallest seq: answers with seq 7
        // and 3 both become the seq-3 one, and an occurrence without an answer takes the other's.
        for (std::size_t run = 0; run < by_start.size();) {
            std::size_t next = run + 1;
            while (next < by_start.size() && occ[by_start[next]].begin == occ[by_start[run]].begin) ++next;
            for (std::size_t a = run; a + 1 < next; ++a) {
                for (std::size_t b = a + 1; b < next; ++b) {
                    const std::uint32_t x = by_start[a];
                    const std::uint32_t y = by_start[b];
                    if (occ[x].span != occ[y].span || occ[x].name != occ[y].name) continue;
                    auto& ax = answers_[x];
                    auto& ay = answers_[y];
                    if (ax && (!ay || ax->seq < ay->seq)) ay = ax;
                    else if (ay) ax = ay;
                }
            }
            run = next;
        }
        // Holds the answered declaration span per occurrence. Occurrences outside by_start_ keep
        // an empty entry.
        index_.answers_.resize(occ.size());
        for (const std::uint32_t i : by_start) {
            if (answers_[i]) index_.answers_[i] = index_.bindings_[answers_[i]->binding].decl;
        }
    }

    // A use counts for a declaration when a lookup with the cursor on the
    // use's first character lands on it. That is nearly always the use's own
    // answer, but the narrowest occurrence at that place decides, exactly as
    // for a cursor.
    void resolve_uses() {
        auto& occ = index_.occurrences_;
        auto& bindings = index_.bindings_;
        // The array has one slot per binding plus one spare. counts[b] becomes the number of
        // non-stray uses to be listed for binding b.
        std::vector<std::uint32_t> counts(bindings.size() + 1, 0);
        for (std::uint32_t i = 0; i < occ.size(); ++i) {
            Occurrence& o = occ[i];
            if (o.kind != OccurrenceKind::Use || !o.mapped) continue;
            // The narrowest searchable occurrence containing the use's first byte decides, exactly
            // as for a cursor there. This is usually the use itself.
            const std::optional<std::uint32_t> target = index_.narrowest_at(o.begin);
            if (!target || !answers_[*target]) continue;
            const BindingId landed = answers_[*target]->binding;
            if (occ[*target].name == o.name) {
                o.binding = landed;
                ++counts[landed];
            } else {
                // Another name answered at that byte. The use is filed under its own name and the
                // landed declaration's span, and it gets a binding below only if a binding with
                // this very name was declared at that span.
                const Span& decl = bindings[landed].decl;
                index_.stray_uses_[Index::NameSpan{o.name.view(), decl}].push_back(i);
            }
        }

        index_.by_decl_.resize(bindings.size());
        for (BindingId id = 0; id < bindings.size(); ++id) index_.by_decl_[id] = id;
        // Binding ids ordered by declaration span, ties by id, so binding_at can binary-search
        // them and finds the lowest id first.
        std::sort(index_.by_decl_.begin(), index_.by_decl_.end(), [&](BindingId a, BindingId b) {
            return span_less(bindings[a].decl, bindings[b].decl) ||
                   (bindings[a].decl == bindings[b].decl && a < b);
        });
        for (auto& [key, uses] : index_.stray_uses_) {
            // A stray use whose name has no binding at that span gets NO_BINDING, which keeps it
            // out of use_list_.
            for (const std::uint32_t u : uses) occ[u].binding = index_.binding_at(key.name, key.span).value_or(NO_BINDING);
        }

        auto& offsets = index_.use_offsets_;
        offsets.assign(bindings.size() + 1, 0);
        // Prefix sums make each binding's uses one contiguous slice. Counts {2, 0, 1} give offsets
        // {0, 2, 2, 3}, so binding 0 owns use_list_[0..2) and binding 2 owns [2..3).
        for (std::size_t b = 0; b < bindings.size(); ++b) offsets[b + 1] = offsets[b] + counts[b];
        index_.use_list_.resize(offsets.back());
        // Each cursor starts at its binding's first slot and advances as uses are placed, so uses
        // stay in occurrence order within a slice.
        std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
        for (std::uint32_t i = 0; i < occ.size(); ++i) {
            const Occurrence& o = occ[i];
            if (o.kind != OccurrenceKind::Use || o.binding == NO_BINDING) continue;
            // Stray uses are left out because the slices were sized without them; reference
            // queries read them from stray_uses_ instead. The empty check skips the map lookup
            // when there are no strays.
            if (index_.stray_uses_.empty() || !is_stray(i)) index_.use_list_[fill[o.binding]++] = i;
        }
    }

    // A map lookup under the use's name and its binding's declaration span, then a linear scan of
    // that list.
    bool is_stray(std::uint32_t use) const {
        const Occurrence& o = index_.occurrences_[use];
        const auto it = index_.stray_uses_.find(Index::NameSpan{o.name.view(), index_.bindings_[o.binding].decl});
        return it != index_.stray_uses_.end() && std::find(it->second.begin(), it->second.end(), use) != it->second.end();
    }

    void find_unused() {
        for (const Site& s : sites_) {
            const Binding& b = index_.bindings_[s.binding];
            if (s.exported) continue;
            // Unused on purpose.
            if (!b.name.empty() && b.name.view().front() == '_') continue;
            // Aliases made by instantiating generic types exist only in the tree.
            if (is_synthetic(b.decl)) continue;
            // Used as a JSX tag or in a type: those uses have no place to show
            // as references, so the binding is taken as used rather than risk
            // calling a live component or type unused.
            if (chain(b.name).seen_without_span) continue;
            if (s.kind == BindingKind::Parameter && s.in_signature) continue;
            if (referenced(b)) continue;
            index_.unused_.push_back(UnusedBinding{b.name, b.decl, s.kind});
        }
    }

    bool referenced(const Binding& b) const {
        // A use at the declaration's own span does not count as a reference.
        const auto is_other = [&](std::uint32_t u) { return index_.occurrences_[u].span != b.decl; };
        // The binding is found again by name and declaration span through binding_at. Stray uses
        // filed under that same pair count as well.
        if (const auto id = index_.binding_at(b.name.view(), b.decl)) {
            const auto uses = index_.uses_of(*id);
            if (std::any_of(uses.begin(), uses.end(), is_other)) return true;
        }
        const auto it = index_.stray_uses_.find(Index::NameSpan{b.name.view(), b.decl});
        return it != index_.stray_uses_.end() && std::any_of(it->second.begin(), it->second.end(), is_other);
    }

    const Program& program_;
    const text::LineIndex& lines_;
    Index index_;
    std::vector<Layer> open_;
    // An address cache in front of by_text_. Its values point into the Chains that by_text_ owns.
    std::unordered_map<const char*, Chain*> by_address_;
    // One Chain per distinct name text for the whole build. Chains are never removed, so
    // seen_without_span outlives the scopes where it was set.
    std::unordered_map<std::string_view, std::unique_ptr<Chain>> by_text_;
    std::vector<std::optional<Answer>> answers_;  // per occurrence
    std::vector<Site> sites_;
    // Orders answers by when the walk made them; settle_answers compares these values.
    std::uint32_t seq_ = 0;
    // These are nesting counters rather than flags, so nested defaults, signatures or exports
    // restore correctly on the way out.
    int in_default_or_case_ = 0;
    int in_signature_ = 0;
    int exported_ = 0;
};

// Mixes the four span coordinates into the name's hash one at a time with a shift-and-xor step, so
// equal names at different spans hash apart.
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
    // An id past the last binding, or any id before the offsets are built, yields an empty slice.
    if (id + 1 >= use_offsets_.size()) return {};
    return std::span<const std::uint32_t>(use_list_).subspan(use_offsets_[id], use_offsets_[id + 1] - use_offsets_[id]);
}

// Binary search to the first binding declared exactly at `decl`, then a scan across bindings at
// that span for the name. Ties are sorted by id, so the lowest matching id is returned.
std::optional<BindingId> Index::binding_at(std::string_view name, const Span& decl) const {
    auto it = std::lower_bound(by_decl_.begin(), by_decl_.end(), decl,
                               [&](BindingId id, const Span& d) { return span_less(bindings_[id].decl, d); });
    for (; it != by_decl_.end() && bindings_[*it].decl == decl; ++it) {
        if (bindings_[*it].name.view() == name) return *it;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Index::narrowest_at(std::uint32_t point) const {
    // Occurrences are names: short, so only those starting a little before
    // the point can contain it.
    auto it = std::upper_bound(by_start_.begin(), by_start_.end(), point,
                               [&](std::uint32_t p, std::uint32_t i) { return p < occurrences_[i].begin; });
    std::optional<std::uint32_t> best;
    std::uint32_t best_width = 0;
    // For `a.b` with widest_ 1 and the point at byte 2, `b` [2,3) is taken, then `a` [0,1) ends
    // the scan because 2 - 0 >= 1.
    while (it != by_start_.begin()) {
        --it;
        const Occurrence& o = occurrences_[*it];
        // Going backwards, every later one starts further away still.
        if (point - o.begin >= widest_) break;
        // Skips an occurrence that starts before the point but ends at or before it, such as a
        // name just before the point.
        if (point >= o.end) continue;
        const std::uint32_t width = o.end - o.begin;
        // The narrower occurrence wins. Equal widths keep the lower occurrence index, the one
        // collected first.
        if (!best || width < best_width || (width == best_width && *it < *best)) {
            best = *it;
            best_width = width;
        }
    }
    return best;
}

std::optional<std::uint32_t> Index::occurrence_at(std::uint32_t line, std::uint32_t character) const {
    // A position that maps to no byte, or that lies past 32-bit offsets, finds nothing.
    const auto point = lines_->lsp_to_offset(line, character);
    if (!point || *point > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return narrowest_at(static_cast<std::uint32_t>(*point));
}

std::optional<Span> Index::definition_span(std::uint32_t line, std::uint32_t character) const {
    const auto target = occurrence_at(line, character);
    if (!target) return std::nullopt;
    // Empty when the narrowest occurrence has no answer, as for a property name or a destructured
    // name.
    return answers_[*target];
}

std::vector<Span> Index::reference_spans(std::string_view name, const Span& decl) const {
    // The declaration span is always in the result, even when no binding matches the name and
    // span.
    std::vector<Span> out{decl};
    if (const auto id = binding_at(name, decl)) {
        for (const std::uint32_t u : uses_of(*id)) out.push_back(occurrences_[u].span);
    }
    if (const auto it = stray_uses_.find(NameSpan{name, decl}); it != stray_uses_.end()) {
        for (const std::uint32_t u : it->second) out.push_back(occurrences_[u].span);
    }
    std::sort(out.begin(), out.end(), span_less);
    // Uses and stray uses can repeat a span, and a use may sit at the declaration's own span, so
    // sorting and std::unique drop the repeats.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Each call walks the whole program once and runs the three passes. Nothing is kept between calls.
Index build_index(const Program& program, const text::LineIndex& lines) {
    IndexBuilder builder(program, lines);
    return builder.build();
}

}  // namespace kelo::resolve
