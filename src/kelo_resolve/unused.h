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

}  // namespace kelo::resolve
