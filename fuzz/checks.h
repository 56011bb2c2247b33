#pragma once

// What every fuzz target asserts, written without a test framework so that
// the same checks run under libFuzzer and in the regression replay of the
// ordinary build.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kelo::fuzz {

// Reports a broken property with the input's text and stops, so that
// libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail, std::string_view input) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n%.*s\n--- input (%zu bytes) ---\n%.*s\n--- end ---\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()), detail.data(),
                 input.size(), static_cast<int>(input.size() < 4096 ? input.size() : 4096), input.data());
    std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Whether a front-end error reads like one of the documented messages: the
// lexer's and the parser's fixed texts, with token kinds, optional kinds and
// spans each in their debug form where a message embeds one.
bool documented_parse_error(std::string_view message);

}  // namespace kelo::fuzz
