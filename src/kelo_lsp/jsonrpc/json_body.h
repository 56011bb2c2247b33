#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string_view>

namespace kelo::lsp::jsonrpc {

enum class BodyError { NotJson, TooDeep };

// The JSON library copies and destroys values recursively; bounding the nesting
// of incoming bodies keeps that within the reader's stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// String values at least this long are decoded by a fast path of our own.
inline constexpr std::size_t LARGE_STRING_BYTES = 4096;

// Parses a message body. Accepts exactly what the JSON library accepts, but
// decodes long string values (whole documents) itself: the library reads
// strings one character at a time, which on a large document costs a sizable
// fraction of the front end's own parse.
std::expected<nlohmann::json, BodyError> parse_body(std::string_view body);

}  // namespace kelo::lsp::jsonrpc
