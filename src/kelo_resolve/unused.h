#pragma once

#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"
#include "kelo_resolve/scope.h"

namespace kelo::resolve {

// A declared name that nothing in the document refers to.
struct UnusedBinding {
    SharedStr name;
    Span span;  // the declared name
    BindingKind kind = BindingKind::Variable;
    friend bool operator==(const UnusedBinding&, const UnusedBinding&) = default;
};

// Unused bindings in source order of their declarations. Never reported:
// exported names (other files may use them), names starting with `_` (unused on
// purpose), names that appear as a JSX tag or in a type annotation (uses the
// tree keeps no position for) and parameters of declared functions (no body
// could read them).
std::vector<UnusedBinding> collect_unused_bindings(const ast::Program& program, std::string_view text);

}  // namespace kelo::resolve
