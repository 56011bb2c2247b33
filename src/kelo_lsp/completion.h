#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/shared_str.h"
#include "kelo_lsp/document.h"
#include "kelo_lsp/jsonrpc/raw_json.h"
#include "kelo_lsp/protocol.h"

namespace kelo::lsp {

inline constexpr int COMPLETION_KIND_FUNCTION = 3;
inline constexpr int COMPLETION_KIND_VARIABLE = 6;
inline constexpr int COMPLETION_KIND_KEYWORD = 14;

// The textDocument/completion answer for an open document: a plain array of
// the keywords, then the value names visible at the position, each marked as
// a function or a variable. A text that does not parse gets the keywords alone.
jsonrpc::RawJson completion_response(const DocumentAnalysis& doc, Position position);

// The kind of the first declaration of `name` in the statement, looking
// through blocks, control-flow bodies and exports but never into function
// bodies; nothing when the statement declares no such name by itself.
std::optional<int> value_completion_kind_stmt(const ast::Statement& stmt, std::string_view name);

// value_completion_kind_stmt of the first top-level statement that answers,
// for every name at once (Variable when none answers): one walk however many
// names there are.
std::vector<int> value_completion_kinds(const ast::Program& program, const std::vector<SharedStr>& names);

}  // namespace kelo::lsp
