#pragma once

// The resolver's questions answered literally, one walk per question, exactly
// as the scope rules read. Too slow for the server (a reference search runs a
// definition lookup per same-named use); kept as the oracle that the semantic
// index must agree with on every input.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"
#include "kelo_resolve/index.h"
#include "kelo_resolve/scope.h"
#include "kelo_resolve/unresolved.h"
#include "kelo_resolve/unused.h"

namespace kelo::resolve::oracle {

// The callbacks of a scope walk. Each returns true to end the walk at once.
class ScopeWalkHooks {
public:
    virtual ~ScopeWalkHooks() = default;
    // A use, with the stack as it stands at that point.
    virtual bool at_use(const ScopeStack& stack, const SharedStr& name, const Span& span) = 0;
    // A declaration that a lookup may land on directly: variables, functions
    // and declared functions, loop variables, catch parameters, import
    // specifiers, type aliases and declared variables. Destructured names and
    // parameters are not offered.
    virtual bool at_declaration(const SharedStr& /*name*/, const Span& /*span*/) { return false; }
};

struct ScopeWalkOptions {
    // Also walk parameter default values and switch case tests. The unresolved
    // check leaves them out; lookups that must find every use of a name need them.
    bool defaults_and_case_tests = false;
};

// Walks the program in declaration order (no hoisting), opening and closing
// scopes as the language does. Returns true when a hook ended the walk.
bool scope_walk_program(const ast::Program& program, ScopeWalkHooks& hooks, ScopeWalkOptions options = {});


std::vector<UnresolvedIdentifier> collect_unresolved_identifiers(const ast::Program& program);

std::vector<UnusedBinding> collect_unused_bindings(const ast::Program& program, std::string_view text);

struct NameOccurrence {
    SharedStr name;
    Span span;
    OccurrenceKind kind = OccurrenceKind::Use;
};

using OccurrenceSink = std::function<void(const NameOccurrence&)>;

// Every name occurrence of a subtree, in the order a scope walk meets them.
// Parameter default values and switch case tests are included.
void visit_name_occurrences(const ast::Statement& stmt, const OccurrenceSink& sink);
void visit_name_occurrences(const ast::Expr& expr, const OccurrenceSink& sink);

// The best occurrence found so far under a position.
struct Candidate {
    std::size_t width = 0;  // byte length of the occurrence
    SharedStr name;
    Span span;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};
using CandidateSlot = std::optional<Candidate>;

// Offers every declaring name, use and property name of the subtree to
// `consider`. Start with an empty slot and run it over each top-level
// statement in order to find the name at a position.
void collect_stmt(const ast::Statement& stmt, std::string_view text, std::uint32_t line, std::uint32_t character,
                  CandidateSlot& slot);
void collect_expr(const ast::Expr& expr, std::string_view text, std::uint32_t line, std::uint32_t character,
                  CandidateSlot& slot);

// Keeps the narrower of the slot and an occurrence that contains the position;
// among equally narrow ones, the one offered first.
void consider(std::string_view text, std::uint32_t line, std::uint32_t character, const Span& span,
              const SharedStr& name, CandidateSlot& slot);

// The name occurrence at an LSP position, if any.
CandidateSlot name_at_position(const ast::Program& program, std::string_view text, std::uint32_t line,
                               std::uint32_t character);

// The declaration span of the name at an LSP position. A declaring name that a
// lookup can land on answers its own span; parameters and destructured names
// answer nothing at the declaration itself, while their uses resolve to them.
std::optional<Span> definition_span(const ast::Program& program, std::string_view text, std::uint32_t line,
                                    std::uint32_t character);

// Whether the use whose span is given resolves to the declaration: a lookup
// at the use's first character lands on it.
bool use_resolves_to(const ast::Program& program, std::string_view text, const Span& use_span,
                     const Span& decl_span);

// The declaration span plus every use that resolves to it, sorted by position
// without duplicates.
std::vector<Span> reference_spans_for_def(const ast::Program& program, std::string_view text, std::string_view name,
                                          const Span& decl_span);

}  // namespace kelo::resolve::oracle
