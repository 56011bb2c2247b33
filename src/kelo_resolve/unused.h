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

// Unused bindings in source order of their declarations. Exported names,
// names starting with `_` and names that appear as a JSX tag or in a type
// annotation are never reported: other files may use the first, the second are
// unused on purpose, and the last are uses the tree keeps no position for.
std::vector<UnusedBinding> collect_unused_bindings(const ast::Program& program, std::string_view text);

}  // namespace kelo::resolve
