#pragma once

#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"

namespace kelo::resolve {

// A use of a name that no declaration in scope provides.
struct UnresolvedIdentifier {
    SharedStr name;
    Span span;
    friend bool operator==(const UnresolvedIdentifier&, const UnresolvedIdentifier&) = default;
};

// Whether the runtime supplies the name without a declaration.
bool is_runtime_global_ident(std::string_view name);

}  // namespace kelo::resolve
