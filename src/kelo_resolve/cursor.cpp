#include "kelo_resolve/cursor.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "kelo_ast/walk.h"
#include "kelo_resolve/pos.h"
#include "kelo_resolve/scope.h"

namespace kelo::resolve {

namespace {

using ast::Expr;
using ast::Statement;

// The cursor as a byte offset, found once per query, so that testing a node
// costs two corner look-ups and no rescan. Tests agree exactly with
// span_contains_lsp_position.
class Cursor {
public:
    Cursor(const text::LineIndex& lines, std::uint32_t line, std::uint32_t character)
        : lines_(lines), offset_(lines.lsp_to_offset(line, character)) {}

    bool inside(const Span& span) const {
        if (!offset_) return false;
        const auto bytes = span_bytes(lines_, span);
        return bytes && bytes->first <= *offset_ && *offset_ < bytes->second;
    }

    // Whether the span starts past the position. Nothing a node holds starts
    // before the node itself, so such a node and everything after it in its
    // list can be passed over. A start outside the text proves nothing.
    bool starts_after(const Span& span) const {
        if (!offset_) return true;
        const auto start = lines_.corner_to_offset(span.start.line, span.start.col);
        return start && *start > *offset_;
    }

    // Byte length of a span, 0 when its end does not map.
    std::size_t width(const Span& span) const {
        const auto bytes = span_bytes(lines_, span);
        return bytes ? bytes->second - bytes->first : 0;
    }

private:
    const text::LineIndex& lines_;
    std::optional<std::size_t> offset_;
};

// The statements of a list that may hold the cursor, or anything inside them
// that does. Nothing in a statement starts before it, and nothing in it
// reaches past the end of the first token after it (a block's span takes in
// the token after its closing bracket), which ends where the next sibling
// but one starts at the latest. So of the statements that start at or before
// the cursor only the last two can hold it. Sibling starts are in source
// order, which makes this a binary search. (A list starts with the instance
// aliases of generic types, whose starts are in no text: they count as
// starting before the cursor.)
std::span<const Statement> may_hold(const std::vector<Statement>& list, const Cursor& cursor) {
    const auto end = std::partition_point(list.begin(), list.end(),
                                          [&](const Statement& s) { return !cursor.starts_after(s.span()); });
    const auto count = static_cast<std::size_t>(end - list.begin());
    const std::size_t first = count >= 2 ? count - 2 : 0;
    return std::span<const Statement>(list).subspan(first, count - first);
}

// The names one function-like construct brings into scope, in order: simple
// parameters, the names of destructuring parameters, the rest parameter.
std::vector<SharedStr> param_layer_names(const std::vector<ast::FunParam>& params,
                                         const ast::Opt<ast::TypedParam>& rest) {
    std::vector<SharedStr> names;
    for (const auto& param : params) {
        std::visit(ast::overloaded{
                       [&](const ast::param::Simple& p) { names.push_back(p.param.name); },
                       [&](const ast::param::Destructure& p) {
                           for (auto& name : collect_pattern_binding_names(p.pattern)) names.push_back(std::move(name));
                       },
                   },
                   param);
    }
    if (rest) names.push_back(rest->name);
    return names;
}

// The walk of callable_param_names_at_cursor: enters only the nodes whose span
// holds the cursor and keeps the deepest stack of layers it saw.
class CallableWalk {
public:
    explicit CallableWalk(const Cursor& cursor) : cursor_(cursor) {}

    void stmt(const Statement& s) {
        if (!cursor_.inside(s.span())) return;
        std::visit(ast::overloaded{
                       [&](const ast::stmt::FunDecl& f) {
                           push(param_layer_names(f.params, f.rest_param));
                           ast::for_each_param_default(f.params, f.rest_param, [&](const Expr& e) { expr(e); });
                           stmt(*f.body);
                           pop();
                       },
                       [&](const ast::stmt::ForOf& f) {
                           expr(*f.iterable);
                           if (!cursor_.inside(f.body->span())) return;
                           push({f.name});
                           stmt(*f.body);
                           pop();
                       },
                       [&](const ast::stmt::Try& t) {
                           stmt(*t.body);
                           if (t.catch_param && t.catch_body && cursor_.inside((*t.catch_body)->span())) {
                               push({*t.catch_param});
                               stmt(**t.catch_body);
                               pop();
                           }
                           if (t.finally_body) stmt(**t.finally_body);
                       },
                       // Case tests are not looked into.
                       [&](const ast::stmt::Switch& sw) {
                           expr(*sw.discriminant);
                           for (const auto& c : sw.cases)
                               for (const auto& inner : c.body) stmt(inner);
                           if (sw.default_body)
                               for (const auto& inner : *sw.default_body) stmt(inner);
                       },
                       // Declared functions have no body to be inside of.
                       [&](const ast::stmt::DeclareFun&) {},
                       [&](const auto&) { children(s); },
                   },
                   s.v);
    }

    void expr(const Expr& e) {
        if (!cursor_.inside(e.span())) return;
        if (const auto* arrow = std::get_if<ast::expr::Arrow>(&e.v)) {
            push(param_layer_names(arrow->params, std::nullopt));
            ast::for_each_param_default(arrow->params, std::nullopt, [&](const Expr& d) { expr(d); });
            std::visit(ast::overloaded{
                           [&](const ast::Box<Expr>& body) { expr(*body); },
                           [&](const ast::Box<Statement>& body) { stmt(*body); },
                       },
                       arrow->body);
            pop();
            return;
        }
        children(e);
    }

    std::vector<SharedStr> result() && { return best_ ? std::move(best_->names) : std::vector<SharedStr>{}; }

private:
    struct Best {
        std::size_t depth;
        std::vector<SharedStr> names;
    };

    template <class Node>
    void children(const Node& node) {
        ast::for_each_child(node, ast::overloaded{
                                      [&](const Statement& inner) { stmt(inner); },
                                      [&](const Expr& inner) { expr(inner); },
                                  });
    }

    // Every push records: the deeper stack wins, the first of equal depth stays.
    void push(std::vector<SharedStr> layer) {
        stack_.push_back(std::move(layer));
        if (best_ && best_->depth >= stack_.size()) return;
        std::vector<SharedStr> flat;
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) flat.insert(flat.end(), it->begin(), it->end());
        best_ = Best{stack_.size(), std::move(flat)};
    }
    void pop() { stack_.pop_back(); }

    const Cursor& cursor_;
    std::vector<std::vector<SharedStr>> stack_;
    std::optional<Best> best_;
};

// A declaration of one name that a block offers as its local.
std::optional<DeclaredName> single_declaration(const Statement& s) {
    return std::visit(ast::overloaded{
                          [](const ast::stmt::VarDecl& d) { return std::optional(DeclaredName{d.name, d.name_span}); },
                          [](const ast::stmt::FunDecl& d) { return std::optional(DeclaredName{d.name, d.name_span}); },
                          [](const ast::stmt::TypeAlias& d) { return std::optional(DeclaredName{d.name, d.name_span}); },
                          [](const ast::stmt::DeclareVar& d) { return std::optional(DeclaredName{d.name, d.name_span}); },
                          [](const ast::stmt::DeclareFun& d) { return std::optional(DeclaredName{d.name, d.name_span}); },
                          [](const auto&) { return std::optional<DeclaredName>(); },
                      },
                      s.v);
}

void block_locals(const Statement& s, const Cursor& cursor, std::vector<DeclaredName>& out);

void block_locals_list(const std::vector<Statement>& list, const Cursor& cursor, std::vector<DeclaredName>& out) {
    for (const auto& s : may_hold(list, cursor)) block_locals(s, cursor, out);
}

void block_locals(const Statement& s, const Cursor& cursor, std::vector<DeclaredName>& out) {
    std::visit(ast::overloaded{
                   [&](const ast::stmt::Block& b) {
                       if (cursor.inside(b.span)) {
                           for (const auto& inner : b.statements)
                               if (auto declared = single_declaration(inner)) out.push_back(std::move(*declared));
                       }
                       // A child can reach past its block (a nested block's
                       // span takes in the token after it), so children are
                       // looked at whether or not the block holds the cursor.
                       block_locals_list(b.statements, cursor, out);
                   },
                   [&](const ast::stmt::If& i) {
                       block_locals(*i.then_branch, cursor, out);
                       if (i.else_branch) block_locals(**i.else_branch, cursor, out);
                   },
                   [&](const ast::stmt::While& w) { block_locals(*w.body, cursor, out); },
                   [&](const ast::stmt::DoWhile& d) { block_locals(*d.body, cursor, out); },
                   [&](const ast::stmt::For& f) {
                       if (f.init) block_locals(**f.init, cursor, out);
                       block_locals(*f.body, cursor, out);
                   },
                   [&](const ast::stmt::FunDecl& f) { block_locals(*f.body, cursor, out); },
                   [&](const ast::stmt::Switch& sw) {
                       for (const auto& c : sw.cases) block_locals_list(c.body, cursor, out);
                       if (sw.default_body) block_locals_list(*sw.default_body, cursor, out);
                   },
                   [&](const ast::stmt::ForOf& f) {
                       if (!cursor.inside(f.span) || !cursor.inside(f.body->span())) return;
                       out.push_back({f.name, f.name_span});
                       block_locals(*f.body, cursor, out);
                   },
                   [&](const ast::stmt::Try& t) {
                       block_locals(*t.body, cursor, out);
                       if (t.catch_param && t.catch_param_span && t.catch_body) {
                           if (cursor.inside((*t.catch_body)->span()))
                               out.push_back({*t.catch_param, *t.catch_param_span});
                           block_locals(**t.catch_body, cursor, out);
                       }
                       if (t.finally_body) block_locals(**t.finally_body, cursor, out);
                   },
                   [&](const ast::stmt::Export& x) {
                       if (const auto* named = std::get_if<ast::export_decl::Named>(&x.declaration))
                           block_locals(*named->declaration, cursor, out);
                   },
                   [](const auto&) {},
               },
               s.v);
}

// The chain walk enters only nodes that hold the cursor: a node's span covers
// every token it consumed, so a property name under the cursor lies inside
// every node around it, and skipping the rest finds the same chain.
class ChainWalk {
public:
    ChainWalk(const Cursor& cursor, std::optional<ChainSlot>& slot) : cursor_(cursor), slot_(slot) {}

    void stmt(const Statement& s) {
        if (!cursor_.inside(s.span())) return;
        std::visit(ast::overloaded{
                       [&](const ast::stmt::FunDecl& f) {
                           simple_defaults(f.params);
                           stmt(*f.body);
                       },
                       [](const ast::stmt::Import&) {},
                       [](const ast::stmt::TypeAlias&) {},
                       [](const ast::stmt::DeclareVar&) {},
                       [](const ast::stmt::DeclareFun&) {},
                       [&](const auto&) { children(s); },
                   },
                   s.v);
    }

    void expr(const Expr& e) {
        if (!cursor_.inside(e.span())) return;
        std::visit(ast::overloaded{
                       [&](const ast::expr::Member& m) {
                           expr(*m.object);
                           if (const auto* computed = std::get_if<ast::Box<Expr>>(&m.prop)) {
                               expr(**computed);
                           } else if (cursor_.inside(m.prop_span)) {
                               offer(m);
                           }
                       },
                       [&](const ast::expr::Arrow& a) {
                           simple_defaults(a.params);
                           std::visit(ast::overloaded{
                                          [&](const ast::Box<Expr>& body) { expr(*body); },
                                          [&](const ast::Box<Statement>& body) { stmt(*body); },
                                      },
                                      a.body);
                       },
                       [&](const auto&) { children(e); },
                   },
                   e.v);
    }

private:
    template <class Node>
    void children(const Node& node) {
        ast::for_each_child(node, ast::overloaded{
                                      [&](const Statement& inner) { stmt(inner); },
                                      [&](const Expr& inner) { expr(inner); },
                                  });
    }

    // Only simple parameters' defaults are looked into.
    void simple_defaults(const std::vector<ast::FunParam>& params) {
        for (const auto& param : params)
            if (const auto* simple = std::get_if<ast::param::Simple>(&param); simple && simple->param.default_value)
                expr(**simple->param.default_value);
    }

    // The chain ending at this member's property, when it reaches down to a
    // plain identifier through named properties only.
    void offer(const ast::expr::Member& m) {
        MemberAccessChain chain;
        chain.segments.push_back(std::get<SharedStr>(m.prop));
        const Expr* node = m.object.get();
        while (const auto* inner = std::get_if<ast::expr::Member>(&node->v)) {
            const auto* name = std::get_if<SharedStr>(&inner->prop);
            if (!name) return;
            chain.segments.push_back(*name);
            node = inner->object.get();
        }
        const auto* root = std::get_if<ast::expr::Ident>(&node->v);
        if (!root) return;
        std::reverse(chain.segments.begin(), chain.segments.end());
        chain.root = root->name;
        const std::size_t width = cursor_.width(m.prop_span);
        if (slot_ && slot_->width <= width) return;
        slot_ = ChainSlot{width, std::move(chain)};
    }

    const Cursor& cursor_;
    std::optional<ChainSlot>& slot_;
};

}  // namespace

std::vector<SharedStr> callable_param_names_at_cursor(const ast::Program& program, const text::LineIndex& lines,
                                                      std::uint32_t line, std::uint32_t character) {
    const Cursor cursor(lines, line, character);
    CallableWalk walk(cursor);
    for (const auto& s : may_hold(program.statements, cursor)) walk.stmt(s);
    return std::move(walk).result();
}

void collect_block_locals(const ast::Statement& stmt, const text::LineIndex& lines, std::uint32_t line,
                          std::uint32_t character, std::vector<DeclaredName>& out) {
    const Cursor cursor(lines, line, character);
    if (!cursor.starts_after(stmt.span())) block_locals(stmt, cursor, out);
}

std::vector<DeclaredName> shallow_module_bindings(const ast::Program& program) {
    std::vector<DeclaredName> out;
    for (const auto& s : program.statements) {
        std::visit(ast::overloaded{
                       [&](const ast::stmt::VarDecl& d) { out.push_back({d.name, d.name_span}); },
                       [&](const ast::stmt::FunDecl& d) { out.push_back({d.name, d.name_span}); },
                       [&](const ast::stmt::Import& i) {
                           for (const auto& spec : i.specifiers) {
                               std::visit(ast::overloaded{
                                              [&](const ast::import_spec::Named& n) {
                                                  auto [name, span] = import_local_name(n);
                                                  out.push_back({std::move(name), span});
                                              },
                                              [&](const ast::import_spec::Namespace& n) {
                                                  out.push_back({n.name, n.span});
                                              },
                                              [&](const ast::import_spec::Default& n) {
                                                  out.push_back({n.name, n.span});
                                              },
                                          },
                                          spec);
                           }
                       },
                       [&](const ast::stmt::Export& x) {
                           const auto* named = std::get_if<ast::export_decl::Named>(&x.declaration);
                           if (!named) return;
                           if (const auto* f = std::get_if<ast::stmt::FunDecl>(&named->declaration->v))
                               out.push_back({f->name, f->name_span});
                           else if (const auto* v = std::get_if<ast::stmt::VarDecl>(&named->declaration->v))
                               out.push_back({v->name, v->name_span});
                       },
                       [](const auto&) {},
                   },
                   s.v);
    }
    return out;
}

std::vector<SharedStr> completion_value_names_at_cursor(const ast::Program& program, const text::LineIndex& lines,
                                                        std::uint32_t line, std::uint32_t character) {
    std::vector<SharedStr> names;
    std::unordered_set<std::string_view> seen;
    const auto offer = [&](const SharedStr& name) {
        if (seen.insert(name.view()).second) names.push_back(name);
    };
    const auto params = callable_param_names_at_cursor(program, lines, line, character);
    const Cursor cursor(lines, line, character);
    std::vector<DeclaredName> locals;
    block_locals_list(program.statements, cursor, locals);
    const auto module = shallow_module_bindings(program);

    seen.reserve(params.size() + locals.size() + module.size());
    names.reserve(params.size() + locals.size() + module.size());
    for (const auto& name : params) offer(name);
    for (const auto& local : locals) offer(local.name);
    for (const auto& binding : module) offer(binding.name);
    return names;
}

void member_chain_collect_stmt(const ast::Statement& stmt, const text::LineIndex& lines, std::uint32_t line,
                               std::uint32_t character, std::optional<ChainSlot>& slot) {
    const Cursor cursor(lines, line, character);
    ChainWalk(cursor, slot).stmt(stmt);
}

void member_chain_collect_expr(const ast::Expr& expr, const text::LineIndex& lines, std::uint32_t line,
                               std::uint32_t character, std::optional<ChainSlot>& slot) {
    const Cursor cursor(lines, line, character);
    ChainWalk(cursor, slot).expr(expr);
}

std::optional<MemberAccessChain> member_chain_at_cursor(const ast::Program& program, const text::LineIndex& lines,
                                                        std::uint32_t line, std::uint32_t character) {
    const Cursor cursor(lines, line, character);
    std::optional<ChainSlot> slot;
    ChainWalk walk(cursor, slot);
    for (const auto& s : may_hold(program.statements, cursor)) walk.stmt(s);
    if (!slot) return std::nullopt;
    return std::move(slot->chain);
}

}  // namespace kelo::resolve
