#pragma once

#include <optional>
#include <string>

#include "kelo_ast/ast.h"
#include "kelo_lexer/token.h"
#include "kelo_lsp/document.h"
#include "kelo_lsp/protocol.h"

namespace kelo::lsp {

// The textDocument/hover answer for an open document (null when nothing is known).
Json hover_response(const DocumentAnalysis& doc, Position position, const WorkspaceContext& workspace);

// A type annotation as hover shows it.
std::string render_type(const ast::TypeAnnotation& type);

// The declaration text, as a kelo code block, of the variable, function or
// parameter whose name starts at `start` inside `stmt`.
std::optional<std::string> hint_in_stmt(const ast::Statement& stmt, Corner start);

}  // namespace kelo::lsp
