#pragma once

#include <string>

#include "kelo_ast/ast.h"

namespace kelo::test {

// Compact S-expression text of a tree, one line per top-level statement.
// Every field that carries meaning is printed (type annotations and the
// written form of generic uses included), so two trees that differ only in
// their spans print the same unless `with_spans` is set; then every node and
// every recorded name span is suffixed with @line:col-line:col.
//
// Shapes: statements `(let a (: number) 1)`, `(fn f (<> T) (a (b (: T))) (: T) (block ...))`;
// expressions `(+ a b)`, `(call f 1 (... xs))`, `(. o name)`, `(?. o name)`;
// an expression statement prints as its bare expression; a name that is not
// identifier-shaped and every string prints quoted; `()` marks an absent slot.
std::string dump(const ast::Program& program, bool with_spans = false);
std::string dump(const ast::Statement& stmt, bool with_spans = false);
std::string dump(const ast::Expr& expr, bool with_spans = false);
std::string dump(const ast::TypeAnnotation& ty);

}  // namespace kelo::test
