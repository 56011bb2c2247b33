#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"
#include "kelo_text/line_index.h"

// Cursor queries: the value names offered for completion at a position and
// the member chain under the cursor. Both are approximate on purpose: the
// names are not scope-exact (a block's declarations are offered anywhere in
// the block, also before them) and nothing looks at other files.
//
// Positions are LSP positions; `lines` is the line index of the text the
// program was parsed from.
namespace kelo::resolve {

struct DeclaredName {
    SharedStr name;
    Span span;  // the name's own span
    friend bool operator==(const DeclaredName&, const DeclaredName&) = default;
};

// Parameters of the enclosing functions, innermost first, then the completion
// names of collect_block_locals and shallow_module_bindings; each name once,
// where it first appears.
std::vector<SharedStr> completion_value_names_at_cursor(const ast::Program& program, const text::LineIndex& lines,
                                                        std::uint32_t line, std::uint32_t character);

// The names that the functions, arrows, for-of loops and catch clauses around
// the position bring into scope, innermost first. Empty outside all of them.
std::vector<SharedStr> callable_param_names_at_cursor(const ast::Program& program, const text::LineIndex& lines,
                                                      std::uint32_t line, std::uint32_t character);

// Appends the locals of the blocks around the position found in `stmt`: the
// single declarations standing directly in such a block (before or after the
// position), the loop variable of an enclosing for-of and the parameter of an
// enclosing catch clause. Function bodies are looked into; arrow bodies are not.
void collect_block_locals(const ast::Statement& stmt, const text::LineIndex& lines, std::uint32_t line,
                          std::uint32_t character, std::vector<DeclaredName>& out);

// The names the top level declares one at a time: variables, functions,
// import specifiers, exported variables and functions.
std::vector<DeclaredName> shallow_module_bindings(const ast::Program& program);

// `root.a.b` with the cursor on `b`: root "root", segments "a", "b".
struct MemberAccessChain {
    std::vector<SharedStr> segments;  // from the root outwards, ending with the property under the cursor
    SharedStr root;
    friend bool operator==(const MemberAccessChain&, const MemberAccessChain&) = default;
};

// The best chain found so far. Narrower property names win; among equally
// wide ones the first found stays.
struct ChainSlot {
    std::size_t width = 0;  // byte length of the property name under the cursor
    MemberAccessChain chain;
};

// To find the chain at a position, start with an empty slot and run
// member_chain_collect_stmt over each top-level statement in order.
void member_chain_collect_stmt(const ast::Statement& stmt, const text::LineIndex& lines, std::uint32_t line,
                               std::uint32_t character, std::optional<ChainSlot>& slot);
void member_chain_collect_expr(const ast::Expr& expr, const text::LineIndex& lines, std::uint32_t line,
                               std::uint32_t character, std::optional<ChainSlot>& slot);

// The chain under the position in the whole program, if any.
std::optional<MemberAccessChain> member_chain_at_cursor(const ast::Program& program, const text::LineIndex& lines,
                                                        std::uint32_t line, std::uint32_t character);

}  // namespace kelo::resolve
