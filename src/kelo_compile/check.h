#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"

// A permissive structural checker: it infers types for a subset of
// expressions and reports only mismatches it is sure about. Whatever it
// cannot infer is untyped (std::nullopt) and never reported.
namespace kelo::compile::check {

using ast::TypeAnnotation;

using AliasMap = std::unordered_map<SharedStr, TypeAnnotation>;

struct TypeDiagnostic {
    std::string message;
    Span span;  // the offending expression
    friend bool operator==(const TypeDiagnostic&, const TypeDiagnostic&) = default;
};

// Signature of a declared function. One entry per parameter of the
// declaration (absent when unannotated or destructured); the rest parameter
// is not part of it.
struct FnSig {
    std::vector<std::optional<TypeAnnotation>> params;
    std::optional<TypeAnnotation> ret;
};

// The state of one checking run.
struct CheckCtx {
    std::vector<std::unordered_map<SharedStr, TypeAnnotation>> scopes;  // innermost last
    std::vector<std::optional<TypeAnnotation>> return_types;           // one per function being walked
    std::vector<TypeDiagnostic> diagnostics;
    std::unordered_map<SharedStr, FnSig> sigs;
    AliasMap aliases;

    void collect_aliases(const std::vector<ast::Statement>& statements);
    void collect_sigs(const std::vector<ast::Statement>& statements);
    void check_block(const std::vector<ast::Statement>& statements);
    void check_stmt(const ast::Statement& statement);
    std::optional<TypeAnnotation> synth(const ast::Expr& expr);
    // Into the innermost scope, replacing an earlier entry of that name there.
    void define(const SharedStr& name, TypeAnnotation type);
    // A copy of the type from the innermost scope that has the name.
    std::optional<TypeAnnotation> lookup(const SharedStr& name) const;
};

// The findings of the whole program, in the order met during the walk.
std::vector<TypeDiagnostic> check_program(const ast::Program& program);

// Whether a value of type `source` may be stored where `target` is expected.
bool assignable(const TypeAnnotation& source, const TypeAnnotation& target, const AliasMap& aliases);

// Follows alias names (at most 9 steps, so alias cycles end).
TypeAnnotation resolve(const TypeAnnotation& type, const AliasMap& aliases);

// The type as a user reads it in a message.
std::string show(const TypeAnnotation& type);

TypeAnnotation simple(std::string_view name);

}  // namespace kelo::compile::check
