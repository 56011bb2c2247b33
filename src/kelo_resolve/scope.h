#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"

namespace kelo::resolve {

// Lexical scopes of one walk, innermost layer last. A layer maps a name to the
// span of the declaration that introduced it; names compare as exact text.
class ScopeStack {
public:
    void push();
    // Does nothing on an empty stack.
    void pop();
    // Records name -> span in the innermost layer; a later declaration of the
    // same name in that layer wins. Does nothing on an empty stack.
    void define(const SharedStr& name, const Span& span);
    // The span recorded in the innermost layer that knows the name.
    std::optional<Span> resolve(std::string_view name) const;
    // An independent copy of every layer.
    ScopeStack fork() const;
    std::size_t depth() const { return layers_.size(); }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Layer = std::unordered_map<SharedStr, Span, NameHash, std::equal_to<>>;
    std::vector<Layer> layers_;
};

enum class BindingKind : std::uint8_t { Import = 0, Variable = 1, Parameter = 2 };

// One declared name, as the enumeration meets it.
struct BindingSite {
    SharedStr name;
    Span span;  // the name's own span at its declaration
    BindingKind kind = BindingKind::Variable;
    bool exported = false;  // declared anywhere inside an exported declaration
    friend bool operator==(const BindingSite&, const BindingSite&) = default;
};

// Defines every name a destructuring pattern binds, in source order.
void define_pattern_stack(const ast::DestructPattern& pattern, ScopeStack& stack);
std::vector<SharedStr> collect_pattern_binding_names(const ast::DestructPattern& pattern);

// The local name an import specifier binds and where it is written. Name and
// span are chosen apart: the alias when there is one, the alias's span when
// there is one, else the imported name and its span.
std::pair<SharedStr, Span> import_local_name(const ast::import_spec::Named& spec);

// Flat enumeration of declared names: depth-first, source order, duplicates kept.
void enumerate_stmt(const ast::Statement& stmt, bool exported, std::vector<BindingSite>& out);
void enumerate_expr(const ast::Expr& expr, bool exported, std::vector<BindingSite>& out);
void enumerate_fun_param(const ast::FunParam& param, bool exported, std::vector<BindingSite>& out);
void enumerate_pattern_bindings(const ast::DestructPattern& pattern, BindingKind kind, bool exported,
                                std::vector<BindingSite>& out);
std::vector<BindingSite> enumerate_program_bindings(const ast::Program& program);

// Where the name of an assignment or increment sits. The tree keeps only the
// whole expression's span, so the name's span is rebuilt from the node: a
// one-line span of the name's length in characters, from the node's start, or
// back from its end for the prefix forms (whose node starts at the operator,
// which a rename must never overwrite).
Span name_span_from_start(const Span& node_span, std::string_view name);
Span name_span_from_end(const Span& node_span, std::string_view name);

// A use of a name: an identifier, or the target of an assignment or an
// increment. Returns nullopt for every other expression.
struct NameUse {
    SharedStr name;
    Span span;
};
std::optional<NameUse> name_use(const ast::Expr& expr);

}  // namespace kelo::resolve
