#pragma once

#include <string>
#include <string_view>

#include "kelo_text/line_index.h"

// Writing JSON text directly, for answers too large to build as JSON values
// first. Objects are written with their keys in sorted order, as a JSON value
// with sorted keys prints them, so either way gives the same bytes.
namespace kelo::lsp {

// `text` as a JSON string; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);
// {"character":c,"line":l}
void append_json_position(std::string& out, const text::LspPosition& position);
// {"end":{...},"start":{...}}
void append_json_range(std::string& out, const text::LspRange& range);

}  // namespace kelo::lsp
