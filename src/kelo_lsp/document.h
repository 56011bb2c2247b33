#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_resolve/index.h"
#include "kelo_text/line_index.h"

namespace kelo::lsp {

class CrateRootCache;

// Everything the features read about one version of one document, made once
// per version and never changed: the text, its line index, the parse result
// and, when the text parsed, the semantic index. Shared between the
// diagnostics run and every request of that version.
class DocumentAnalysis {
public:
    DocumentAnalysis(std::string uri, std::string text);
    DocumentAnalysis(const DocumentAnalysis&) = delete;
    DocumentAnalysis& operator=(const DocumentAnalysis&) = delete;

    const std::string& uri() const { return uri_; }
    const std::string& text() const { return text_; }
    const text::LineIndex& lines() const { return lines_; }
    const std::expected<ast::Program, std::string>& parsed() const { return parsed_; }
    // The tree and its index, or null when the text does not parse.
    const ast::Program* program() const { return parsed_ ? &*parsed_ : nullptr; }
    const resolve::Index* index() const { return index_ ? &*index_ : nullptr; }

private:
    std::string uri_;
    std::string text_;  // the line index and the index point into it: never moved
    text::LineIndex lines_;
    std::expected<ast::Program, std::string> parsed_;
    std::optional<resolve::Index> index_;
};

using AnalysisPtr = std::shared_ptr<const DocumentAnalysis>;

AnalysisPtr analyze_document(std::string uri, std::string text);

// What navigation may read beyond the document, copied out of the backend's
// locks before a feature runs.
struct WorkspaceContext {
    std::vector<std::filesystem::path> roots;
    std::optional<std::filesystem::path> source_root;
    // The backend's, shared by every request; null: nothing is remembered
    // beyond the request.
    std::shared_ptr<CrateRootCache> crate_roots = nullptr;
};

}  // namespace kelo::lsp
