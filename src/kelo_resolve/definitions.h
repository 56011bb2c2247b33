#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"

namespace kelo::resolve {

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

}  // namespace kelo::resolve
