/*
 * Builds the analysis of one version: stores the text, indexes its lines, parses it, and builds
 * the semantic index only after a successful parse.
 */
#include "kelo_lsp/document.h"

#include "kelo_parser/parser.h"

namespace kelo::lsp {

DocumentAnalysis::DocumentAnalysis(std::string uri, std::string text)
    : uri_(std::move(uri)), text_(std::move(text)), lines_(text_), parsed_(parser::parse(text_)) {
    if (parsed_) index_.emplace(resolve::build_index(*parsed_, lines_));
}

AnalysisPtr analyze_document(std::string uri, std::string text) {
    return std::make_shared<const DocumentAnalysis>(std::move(uri), std::move(text));
}

}  // namespace kelo::lsp
