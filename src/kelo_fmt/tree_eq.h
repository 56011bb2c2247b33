#pragma once

#include <optional>

#include "kelo_ast/ast.h"

namespace kelo::fmt {

// Whether two programs mean the same: every field is compared except spans,
// and only two layout choices of the printer are forgiven: a body written
// without braces equals the same statement in braces, and a declaration list
// inside a statement sequence equals its declarations one after another.
// The written form of generics (type parameters, type arguments) and the
// `const` of a for-of loop take part, so the printer cannot lose them.
bool same_program(const ast::Program& a, const ast::Program& b);
// The index in `a` of the first top-level statement that `b` does not match
// (declaration lists spliced as above), or nothing when they are the same.
std::optional<std::size_t> first_difference(const ast::Program& a, const ast::Program& b);
bool same_expr(const ast::Expr& a, const ast::Expr& b);
bool same_type(const ast::TypeAnnotation& a, const ast::TypeAnnotation& b);

}  // namespace kelo::fmt
