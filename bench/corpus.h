#pragma once

#include <cstddef>
#include <string>

namespace kelo::bench {

// Deterministic, realistic Kelo source of about approx_bytes bytes (a little
// more: whole top-level items only). It uses braces and never indents, so it
// parses both with and without indentation tokens. Every call with the same
// arguments returns the same text.
std::string generate_corpus(std::size_t approx_bytes, bool with_comments = true);

}  // namespace kelo::bench

namespace kelo {
using bench::generate_corpus;
}  // namespace kelo
