#pragma once

#include <string_view>

#include "kelo_resolve/pos.h"

namespace kelo::lsp {

// The end of the whole text as the formatting edit states it: the number of
// newlines, and the bytes after the last one.
resolve::LspPosition document_end(std::string_view text);

}  // namespace kelo::lsp
