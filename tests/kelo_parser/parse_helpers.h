#pragma once

#include <string>
#include <string_view>

#include "kelo_parser/parser.h"
#include "support/tree_dump.h"

namespace kelo::test {

// The tree dump of `source`, or "error: " and the parse error.
inline std::string parse_dump(std::string_view source, bool ignore_indent = true, bool with_spans = false) {
    auto program = parser::parse_with_options(source, LexerOptions{ignore_indent});
    if (!program) return "error: " + program.error();
    return dump(*program, with_spans);
}

struct Case {
    const char* source;
    const char* expected;  // a dump, or "error: " and the message
};

}  // namespace kelo::test
