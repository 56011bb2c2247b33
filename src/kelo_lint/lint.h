#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"

// Two code smells, found by a plain walk over the tree (no scopes).
namespace kelo::lint {

inline constexpr std::string_view EMPTY_CATCH = "kelo-empty-catch";
inline constexpr std::string_view DUPLICATE_KEY = "kelo-duplicate-key";

struct LintDiagnostic {
    std::string message;
    std::string code;   // EMPTY_CATCH or DUPLICATE_KEY
    std::uint32_t line = 0;  // from 1
    std::uint32_t col = 0;   // from 1, in characters
    bool is_error = false;   // false for every rule: findings are warnings
    friend bool operator==(const LintDiagnostic&, const LintDiagnostic&) = default;
};

// Append the findings of one statement (or expression) and of everything
// inside it that the walk reaches. Callers pass each top-level statement in
// order with one shared list.
void lint_stmt(const ast::Statement& statement, std::vector<LintDiagnostic>& out);
void lint_expr(const ast::Expr& expr, std::vector<LintDiagnostic>& out);

// lint_stmt over every top-level statement of the program, in order.
std::vector<LintDiagnostic> lint_program(const ast::Program& program);

}  // namespace kelo::lint
