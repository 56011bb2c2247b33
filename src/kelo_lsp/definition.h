#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lsp/document.h"
#include "kelo_lsp/import_goto.h"
#include "kelo_lsp/protocol.h"
#include "kelo_text/line_index.h"

namespace kelo::lsp {

// The textDocument/definition answer for an open document: one Location or null.
Json definition_response(const DocumentAnalysis& doc, Position position, const WorkspaceContext& workspace);

// The word at or just before an LSP position. Word characters are Unicode
// letters and digits and "_". Empty when the position touches no word.
std::string word_at_position(std::string_view text, std::uint32_t line, std::uint32_t character);
// The same through the document's line index, without scanning to the line.
std::string word_at_position(const text::LineIndex& lines, std::uint32_t line, std::uint32_t character);

// A variable or function declaration named `name` in one statement, searching
// blocks but not bodies, branches or declaration lists.
std::optional<Location> find_decl_in_stmt(const ast::Statement& stmt, std::string_view name, const std::string& uri,
                                          std::string_view text);

// The first top-level variable or function declaration named `name`, exported
// or not, or the one inside a named export.
std::optional<Location> find_export(const std::vector<ast::Statement>& statements, std::string_view name,
                                    const std::string& uri, std::string_view text);

// The first top-level type alias named `word`.
const ast::stmt::TypeAlias* find_type_alias(const ast::Program& program, std::string_view word);

// A global the interpreter defines, located in its sources.
struct BuiltinTarget {
    Location location;
    std::string relative_path;  // of the definition, under the source root
};

// Finds nothing until the table of built-in definitions exists; hover and
// definition already ask it at the right point of their chains.
std::optional<BuiltinTarget> builtin_target(const std::optional<std::filesystem::path>& source_root,
                                            std::string_view text, Position position, std::string_view word);

}  // namespace kelo::lsp
