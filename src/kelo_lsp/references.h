/*
 * Declares three functions that each build a JSON answer from an analysed document and a cursor
 * position; one also takes a new name.
 */
#pragma once

#include <string>

#include "kelo_lsp/document.h"
#include "kelo_lsp/protocol.h"

namespace kelo::lsp {

Json references_response(const DocumentAnalysis& doc, Position position);
Json prepare_rename_response(const DocumentAnalysis& doc, Position position);
Json rename_response(const DocumentAnalysis& doc, Position position, const std::string& new_name);

}  // namespace kelo::lsp
