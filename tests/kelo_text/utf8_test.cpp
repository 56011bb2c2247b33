/*
 * Tests the UTF-8 helpers. There are two decoders that agree except on truncated sequences, the
 * encoder with its byte and UTF-16 unit counts, validation and scalar counting, and skipping over
 * ASCII. Each case gives the input, an offset and the expected result of every reading.
 */
#include "kelo_text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kelo::text;

// Every malformed case decodes to the replacement character, the same value a literal U+FFFD
// gives. Only length and well_formed tell the two apart.
constexpr char32_t BAD = REPLACEMENT_CHARACTER;

TEST(Decode, BothReadingsOfEverySequenceShape) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t at;
        Decoded position;   // decode_utf8
        Sequence lexer;     // decode_utf8_sequence
    };
    const Case cases[] = {
        {"ascii", "a", 0, {'a', 1}, {'a', 1, true}},
        {"nul", std::string(1, '\0'), 0, {0, 1}, {0, 1, true}},
        {"two bytes", "\xC3\xA9", 0, {0xE9, 2}, {0xE9, 2, true}},
        {"two bytes, not at the start", "x\xC3\xA9", 1, {0xE9, 2}, {0xE9, 2, true}},
        {"three bytes", "\xE2\x82\xAC", 0, {0x20AC, 3}, {0x20AC, 3, true}},
        {"last before surrogates", "\xED\x9F\xBF", 0, {0xD7FF, 3}, {0xD7FF, 3, true}},
        {"a literal U+FFFD is well formed", "\xEF\xBF\xBD", 0, {BAD, 3}, {BAD, 3, true}},
        {"four bytes", "\xF0\x9F\x98\x80", 0, {0x1F600, 4}, {0x1F600, 4, true}},
        {"largest scalar", "\xF4\x8F\xBF\xBF", 0, {0x10FFFF, 4}, {0x10FFFF, 4, true}},
        {"overlong two", "\xC0\x80", 0, {BAD, 1}, {BAD, 1, false}},
        {"overlong two, C1", "\xC1\xBF", 0, {BAD, 1}, {BAD, 1, false}},
        {"overlong three", "\xE0\x9F\xBF", 0, {BAD, 1}, {BAD, 1, false}},
        {"overlong four", "\xF0\x8F\xBF\xBF", 0, {BAD, 1}, {BAD, 1, false}},
        {"surrogate", "\xED\xA0\x80", 0, {BAD, 1}, {BAD, 1, false}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, {BAD, 1}, {BAD, 1, false}},
        {"lead F5", "\xF5\x80\x80\x80", 0, {BAD, 1}, {BAD, 1, false}},
        {"lead FF", "\xFF", 0, {BAD, 1}, {BAD, 1, false}},
        {"stray continuation", "\x80", 0, {BAD, 1}, {BAD, 1, false}},
        {"lone lead", "\xC3", 0, {BAD, 1}, {BAD, 1, false}},
        {"lead then lead", "\xC3\xC3\xA9", 0, {BAD, 1}, {BAD, 1, false}},
        // Truncated sequences are where the readings part: the lexer keeps the
        // valid prefix together, positions step byte by byte.
        {"truncated three at the end", "\xE2\x82", 0, {BAD, 1}, {BAD, 2, false}},
        {"truncated three before ascii", "\xE2\x82x", 0, {BAD, 1}, {BAD, 2, false}},
        {"truncated four", "\xF0\x9F\x98", 0, {BAD, 1}, {BAD, 3, false}},
        {"truncated four before a newline", "\xF0\x9F\x98\n", 0, {BAD, 1}, {BAD, 3, false}},
        {"truncated by the view, not the buffer", std::string("\xC3\xA9").substr(0, 1), 0, {BAD, 1}, {BAD, 1, false}},
    };
    // Both decoders run at the same offset, so every case checks the two readings side by side.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode_utf8(c.text, c.at);
        EXPECT_EQ(d.code_point, c.position.code_point);
        EXPECT_EQ(d.length, c.position.length);
        const Sequence s = decode_utf8_sequence(c.text, c.at);
        EXPECT_EQ(s.code_point, c.lexer.code_point);
        EXPECT_EQ(s.length, c.lexer.length);
        EXPECT_EQ(s.well_formed, c.lexer.well_formed);
    }
}

TEST(Encode, RoundTripsAtEveryLengthBoundary) {
    struct Case {
        char32_t code_point;
        std::size_t bytes;
        std::uint32_t units;
    };
    const Case cases[] = {
        {0x0, 1, 1},     {0x7F, 1, 1},     {0x80, 2, 1},      {0x7FF, 2, 1},      {0x800, 3, 1},
        {0xFFFF, 3, 1},  {0x10000, 4, 2},  {0x1F600, 4, 2},   {0x10FFFF, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.code_point));
        // The leading "x" makes the decode below start at offset 1 rather than at the buffer's
        // start.
        std::string out = "x";
        append_utf8(out, c.code_point);
        ASSERT_EQ(out.size(), 1 + c.bytes);
        const Decoded d = decode_utf8(out, 1);
        EXPECT_EQ(d.code_point, c.code_point);
        EXPECT_EQ(d.length, c.bytes);
        // utf16_length depends only on the code point: 1 below 0x10000 and 2 from there up,
        // matching the table.
        EXPECT_EQ(utf16_length(c.code_point), c.units);
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

TEST(Validate, AcceptsExactlyWellFormedText) {
    // Invalid bytes are also placed past the first eight, where whole words are skipped.
    const std::string ascii(19, 'a');
    struct Case {
        std::string text;
        bool valid;
        std::size_t scalars;
    };
    // The scalar counts follow decode_utf8's byte-by-byte stepping. Each byte of a malformed or
    // truncated sequence counts as one. For example, 19 ASCII bytes followed by a two-byte
    // overlong form give 21, and a truncated three-byte lead before "x" gives 3.
    const Case cases[] = {
        {"", true, 0},
        {ascii, true, 19},
        {ascii + "\xC3\xA9" + ascii, true, 39},
        {"\xF0\x9F\x98\x80\xE2\x82\xAC", true, 2},
        {ascii + "\xF0\x9F\x98\x80", true, 20},
        {ascii + "\xC0\x80", false, 21},
        {ascii + "\xED\xA0\x80" + ascii, false, 41},
        {"\xF4\x90\x80\x80", false, 4},
        {ascii + "\xE2\x82", false, 21},
        {"\xE2\x82x", false, 3},
        {"\x80" + ascii, false, 20},
        {ascii + "\xFF", false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(count_scalars(c.text), c.scalars);
    }
}

// skip_ascii returns its start unchanged when it starts on a high byte, and returns the view's end
// when only ASCII is left.
TEST(SkipAscii, StopsAtTheFirstHighByteOrTheEnd) {
    const std::string text = std::string(21, 'a') + "\xC3\xA9" + "bb";
    EXPECT_EQ(skip_ascii(text, 0), 21u);
    EXPECT_EQ(skip_ascii(text, 21), 21u);
    EXPECT_EQ(skip_ascii(text, 23), text.size());
    // The view is cut mid-run, so the scan must stop at the view's end and not read on into the
    // buffer behind it.
    EXPECT_EQ(skip_ascii(std::string_view(text).substr(0, 13), 2), 13u);
}

}  // namespace
