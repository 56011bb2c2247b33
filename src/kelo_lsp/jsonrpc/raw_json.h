#pragma once

#include <string>

namespace kelo::lsp::jsonrpc {

// A request's result already written as JSON text. Answers with tens of
// thousands of entries (completion items, symbols) are written straight into
// text: building them as JSON values first costs more than the work itself.
struct RawJson {
    std::string text;
};

}  // namespace kelo::lsp::jsonrpc
