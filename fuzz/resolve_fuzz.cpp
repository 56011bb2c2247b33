// The semantic index against the literal oracle on one text, in each
// indentation mode it parses in: every question the differential test asks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "checks.h"
#include "differ.h"
#include "kelo_parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelo;
    const std::string_view text = fuzz::as_text(data, size);
    for (const bool ignore_indent : {false, true}) {
        const auto program = parser::parse_with_options(text, LexerOptions{.ignore_indent = ignore_indent});
        if (!program) continue;
        const std::uint64_t seed = std::hash<std::string_view>{}(text);
        // Every other input converts positions by rescanning, as the oracle
        // does without a shared line index.
        resolve::differential::Differ differ(text, *program, seed, seed % 2 == 0);
        if (const auto difference = differ.first_difference()) {
            fuzz::fail(ignore_indent ? "index and oracle differ, indentation tokens off"
                                     : "index and oracle differ, indentation tokens on",
                       resolve::differential::numbered(text) + *difference, text);
        }
    }
    return 0;
}
