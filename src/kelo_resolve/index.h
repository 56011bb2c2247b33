#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"
#include "kelo_resolve/pos.h"
#include "kelo_resolve/scope.h"
#include "kelo_resolve/unresolved.h"
#include "kelo_resolve/unused.h"
#include "kelo_text/line_index.h"

// The semantic index of one parsed document: every binding, every name
// occurrence and what it resolves to, built in one walk. It answers every
// resolver question of the features (definition, references, unused and
// unresolved names) by look-up, with exactly the answers of the scope rules.
// Immutable once built; safe to share between threads.
namespace kelo::resolve {

using BindingId = std::uint32_t;
inline constexpr BindingId NO_BINDING = 0xFFFFFFFFu;
using ScopeId = std::uint32_t;
inline constexpr ScopeId NO_SCOPE = 0xFFFFFFFFu;

enum class OccurrenceKind : std::uint8_t {
    Declaration,  // a declaring name: variable, function, parameter, pattern name, import, alias
    Use,          // an identifier, or the target of an assignment or increment
    Property,     // the name after `.` in a member access
    // Names that refer to declarations but carry no span of their own in the
    // tree, so no lookup can land on them. `span` is the enclosing node's span
    // for a tag and empty for a type name.
    JsxTag,
    TypeName,
    // A declared function as a whole (`span` is the statement's): it has no
    // body, so nothing can ever read its parameters.
    Signature,
};

// What declared a binding, finer than BindingKind.
enum class DeclKind : std::uint8_t {
    Let,               // `let x`
    Const,             // `const x`
    Destructured,      // a name in a destructuring declaration
    Function,          // `function f` / `fn f`
    DeclaredFunction,  // `declare function f`
    DeclaredVariable,  // `declare let/const x`
    TypeAlias,         // `type T = ...` (instances of generic aliases included)
    LoopVariable,      // `for (x of ...)`
    CatchParameter,    // `catch (e)`
    Parameter,         // a simple parameter
    PatternParameter,  // a name in a destructuring parameter
    RestParameter,     // `...rest`
    Import,            // an import specifier's local name
};

struct Binding {
    SharedStr name;
    Span decl;  // the declared name's own span
    BindingKind kind = BindingKind::Variable;
    DeclKind decl_kind = DeclKind::Let;
    bool exported = false;  // declared anywhere inside an exported declaration
    ScopeId scope = NO_SCOPE;
};

enum class ScopeKind : std::uint8_t {
    Module,
    Block,
    NestedBody,  // the layer of a body that is not a block (`if (c) let y = 1;`)
    For,
    ForOf,
    Function,  // a function's or declared function's own layer (its name, parameters)
    Arrow,
    Switch,
    Catch,
};

struct Scope {
    ScopeKind kind = ScopeKind::Module;
    ScopeId parent = NO_SCOPE;
    Span span;  // the node that opened it; the module scope has an all-zero span
};

// A name occurrence, in the order the collection walk meets them (source
// order of the scope walk, parameter defaults and case tests included).
struct Occurrence {
    SharedStr name;
    Span span;
    OccurrenceKind kind = OccurrenceKind::Use;
    // Declaration: the binding it declares. Use: the binding the name
    // resolves to at this place (the same answer as a definition lookup with
    // the cursor on the use), or NO_BINDING. Other kinds: NO_BINDING.
    BindingId binding = NO_BINDING;
    // Byte range of `span` in the text; both 0 and `mapped` false when its
    // start corner is not in the text.
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool mapped = false;
    // A use inside a parameter default value or a switch case test (the
    // unresolved check does not look there).
    bool in_default_or_case = false;
};

class Index {
public:
    const std::vector<Binding>& bindings() const { return bindings_; }
    const std::vector<Occurrence>& occurrences() const { return occurrences_; }
    const std::vector<Scope>& scopes() const { return scopes_; }

    // Occurrence indexes (into occurrences()) of the uses that resolve to a
    // binding, in source order. The declaring occurrence is not included.
    std::span<const std::uint32_t> uses_of(BindingId id) const;

    // The binding declared with exactly this name at exactly this span.
    std::optional<BindingId> binding_at(std::string_view name, const Span& decl) const;

    // The name occurrence under an LSP position: the narrowest declaring name,
    // use or property name that contains it, the first one met among equally
    // narrow ones. JSX tags, type names and signatures are never found.
    std::optional<std::uint32_t> occurrence_at(std::uint32_t line, std::uint32_t character) const;

    // The declaration span the name under the position resolves to.
    std::optional<Span> definition_span(std::uint32_t line, std::uint32_t character) const;

    // The declaration span plus the span of every use named `name` that
    // resolves to it, sorted by position without duplicates.
    std::vector<Span> reference_spans(std::string_view name, const Span& decl) const;

    const std::vector<UnresolvedIdentifier>& unresolved() const { return unresolved_; }
    const std::vector<UnusedBinding>& unused() const { return unused_; }

    const text::LineIndex& lines() const { return *lines_; }

private:
    friend class IndexBuilder;

    // A declaration is identified by its name and the span of that name.
    // Names point into the index's own shared strings.
    struct NameSpan {
        std::string_view name;
        Span span;
        friend bool operator==(const NameSpan&, const NameSpan&) = default;
    };
    struct NameSpanHash {
        std::size_t operator()(const NameSpan& key) const noexcept;
    };

    // The narrowest findable occurrence containing a byte, first among equals.
    std::optional<std::uint32_t> narrowest_at(std::uint32_t point) const;

    const text::LineIndex* lines_ = nullptr;
    std::vector<Binding> bindings_;
    std::vector<Occurrence> occurrences_;
    std::vector<Scope> scopes_;
    // Per occurrence: the declaration span a lookup with it as target gives.
    std::vector<std::optional<Span>> answers_;
    // Binding ids ordered by declaration span, for binding_at.
    std::vector<BindingId> by_decl_;
    // uses_of(b) = use_list_[use_offsets_[b] .. use_offsets_[b + 1]).
    std::vector<std::uint32_t> use_offsets_;
    std::vector<std::uint32_t> use_list_;
    // Uses whose lookup lands on a declaration of another name (possible only
    // where occurrences overlap): (use name, declaration span) -> uses.
    std::unordered_map<NameSpan, std::vector<std::uint32_t>, NameSpanHash> stray_uses_;
    // Occurrences that a position can find, ordered by start byte.
    std::vector<std::uint32_t> by_start_;
    std::uint32_t widest_ = 0;
    std::vector<UnresolvedIdentifier> unresolved_;
    std::vector<UnusedBinding> unused_;
};

// Builds the index of a parsed program. `lines` is the line index of the text
// the program was parsed from; it must outlive the index.
Index build_index(const ast::Program& program, const text::LineIndex& lines);

}  // namespace kelo::resolve
