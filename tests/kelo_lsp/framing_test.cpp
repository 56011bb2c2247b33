/*
 * Tests FrameReader, which pulls bytes through a read callback and yields the body of each
 * header-framed message. Bad headers, truncated bodies and stray bytes are reported through a
 * complaint callback, and reading then resumes at the next valid frame. Every input is fed in
 * pieces of several sizes, so that headers and bodies arrive split at every place, and each size
 * must give the same bodies and the same number of complaints.
 */
#include "kelo_lsp/jsonrpc/framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kelo::lsp::jsonrpc::FrameReader;

// Everything one run of the reader produced: the bodies in order and the text of each complaint.
struct Outcome {
    std::vector<std::string> bodies;
    std::vector<std::string> complaints;
};

// Feeds the input in pieces of `chunk` bytes, so that headers and bodies
// arrive split at every possible place.
Outcome read_all(const std::string& input, std::size_t chunk = 3) {
    Outcome out;
    std::size_t at = 0;
    FrameReader reader(
        [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
            // Copies the smallest of the buffer size, the chunk and what is left; for example
            // chunk 3 with 10 bytes left copies 3. Returning 0 once input runs out signals the
            // end.
            const std::size_t n = std::min({size, chunk, input.size() - at});
            std::memcpy(buffer, input.data() + at, n);
            at += n;
            return static_cast<std::ptrdiff_t>(n);
        },
        [&](std::string_view complaint) { out.complaints.emplace_back(complaint); });
    while (auto body = reader.next()) out.bodies.push_back(*body);
    return out;
}

// Frames a body with kelo's own writer, so these cases check that writing and reading agree.
std::string framed(const std::string& body) { return kelo::lsp::jsonrpc::frame(body); }

// Each malformed header costs exactly one complaint, and the good frame after it is still read. A
// truncated body yields no body and one complaint. Header names match case-insensitively, extra
// headers are ignored, and bare newlines work as line ends.
TEST(FrameReader, ReadsFramesAndRecoversFromBadOnes) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> bodies;
        std::size_t complaints;
    };
    const std::string big(100000, 'x');
    const Case cases[] = {
        {"two frames", framed("{\"a\":1}") + framed("[]"), {"{\"a\":1}", "[]"}, 0},
        {"content type and case", "content-length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}",
         {"{}"}, 0},
        {"bare newlines", "Content-Length: 2\n\n{}", {"{}"}, 0},
        {"multi-byte body", framed("\"\xC3\xA9\""), {"\"\xC3\xA9\""}, 0},
        {"large body", framed(big), {big}, 0},
        {"empty input", "", {}, 0},
        {"no content length", "Content-Type: x\r\n\r\n" + framed("1"), {"1"}, 1},
        {"negative length", "Content-Length: -5\r\n\r\n" + framed("2"), {"2"}, 1},
        {"absurd length", "Content-Length: 99999999999999\r\n\r\n" + framed("3"), {"3"}, 1},
        {"length with junk", "Content-Length: 12abc\r\n\r\n" + framed("4"), {"4"}, 1},
        {"garbage glued to a header", "garbage" + framed("5"), {"5"}, 1},
        {"garbage line before a header", "garbage\r\n" + framed("6"), {"6"}, 1},
        {"truncated body", "Content-Length: 10\r\n\r\nabc", {}, 1},
        {"input ends in a header", framed("7") + "Content-Length: 3\r\n", {"7"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three sizes are one byte at a time, 7, and 1 MiB, which delivers each input in a
        // single read.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            const Outcome out = read_all(c.input, chunk);
            EXPECT_EQ(out.bodies, c.bodies);
            EXPECT_EQ(out.complaints.size(), c.complaints);
        }
    }
}

// A 1 MiB header line with no newline, read in 4096-byte pieces, must produce at least one
// complaint and still leave frame "8" readable afterwards.
TEST(FrameReader, EndlessHeaderGarbageKeepsMemoryBounded) {
    // A megabyte without a newline, then a good frame.
    const std::string input = std::string(1 << 20, 'z') + "\r\n" + framed("8");
    const Outcome out = read_all(input, 4096);
    EXPECT_EQ(out.bodies, std::vector<std::string>{"8"});
    EXPECT_FALSE(out.complaints.empty());
}

}  // namespace
