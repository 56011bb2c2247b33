#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"
#include "kelo_resolve/index.h"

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
    Span decl;  // the function's name
};

// The state of one checking run.
struct CheckCtx {
    // Innermost last; a name defined without a type (nullopt) hides outer ones.
    std::vector<std::unordered_map<SharedStr, std::optional<TypeAnnotation>>> scopes;
    std::vector<std::optional<TypeAnnotation>> return_types;           // one per function being walked
    std::vector<TypeDiagnostic> diagnostics;
    std::unordered_map<SharedStr, FnSig> sigs;
    AliasMap aliases;
    // For each use of a name in `sigs` (by corner_key of the use's start): the
    // declaration it resolves to. A call is checked against a signature only
    // when its callee resolves to that very function, not to a parameter or
    // local that shadows it.
    std::unordered_map<std::uint64_t, Span> callee_decls;

    void collect_aliases(const std::vector<ast::Statement>& statements);
    void collect_sigs(const std::vector<ast::Statement>& statements);
    void check_block(const std::vector<ast::Statement>& statements);
    void check_stmt(const ast::Statement& statement);
    std::optional<TypeAnnotation> synth(const ast::Expr& expr);
    // Into the innermost scope, replacing an earlier entry of that name there.
    void define(const SharedStr& name, TypeAnnotation type);
    // Into the innermost scope as untyped.
    void define_untyped(const SharedStr& name);
    // A copy of the type from the innermost scope that has the name.
    std::optional<TypeAnnotation> lookup(const SharedStr& name) const;
};

// The findings of the whole program, in the order met during the walk.
// `index` is the program's semantic index; it tells which declaration a
// callee's name resolves to.
std::vector<TypeDiagnostic> check_program(const ast::Program& program, const resolve::Index& index);
// The same, indexing the program itself; `text` is what it was parsed from.
std::vector<TypeDiagnostic> check_program(const ast::Program& program, std::string_view text);

std::uint64_t corner_key(const Corner& corner);

// Whether a value of type `source` may be stored where `target` is expected.
bool assignable(const TypeAnnotation& source, const TypeAnnotation& target, const AliasMap& aliases);

// Follows alias names (at most 9 steps, so alias cycles end).
TypeAnnotation resolve(const TypeAnnotation& type, const AliasMap& aliases);

// The type as a user reads it in a message.
std::string show(const TypeAnnotation& type);

TypeAnnotation simple(std::string_view name);

}  // namespace kelo::compile::check
