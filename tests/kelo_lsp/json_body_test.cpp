#include "kelo_lsp/jsonrpc/json_body.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kelo::lsp::jsonrpc::BodyError;
using kelo::lsp::jsonrpc::LARGE_STRING_BYTES;
using kelo::lsp::jsonrpc::parse_body;
using nlohmann::json;

// Long enough for the fast path.
std::string padding(char c = 'x') { return std::string(LARGE_STRING_BYTES, c); }

// The fast path must agree with the library on every body: same value, same refusals.
TEST(ParseBody, AgreesWithTheLibrary) {
    const std::string pad = padding();
    const std::string cases[] = {
        R"({"a":1})",
        "{\"text\":\"" + pad + "\"}",
        "{\"text\":\"" + pad + R"(\n\t\"\\\/\b\f\r\u00e9\u20AC\ud83d\ude00\u0000")" + "\"}",
        "{\"first\":\"" + pad + "\",\"small\":\"s\",\"second\":\"" + padding('y') + "\",\"n\":[\"" + pad + "\"]}",
        "[\"a\", {\"k\": \"" + pad + "\"}, \"b\", \"" + padding('z') + "\"]",
        "{\"" + pad + "\": \"key is long\", \"v\": \"" + padding('w') + "\"}",
        "{\"text\":\"" + pad + "\xC3\xA9\xF0\x9F\x98\x80\"}",
        // Refused by both:
        "{\"text\":\"" + pad + "\\x\"}",            // unknown escape
        "{\"text\":\"" + pad + "\\u12\"}",          // short \u escape
        "{\"text\":\"" + pad + "\x01\"}",           // raw control character
        "{\"text\":\"" + pad + "\"",                // unterminated object
        "{\"text\":\"" + pad,                       // unterminated string
        "{\"text\" \"" + pad + "\"}",               // missing colon
    };
    for (const std::string& body : cases) {
        SCOPED_TRACE(body.substr(0, 20) + "..." + body.substr(body.size() > 40 ? body.size() - 40 : 0));
        const json expected = json::parse(body, nullptr, false);
        const auto got = parse_body(body);
        if (expected.is_discarded()) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), BodyError::NotJson);
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, expected);
        }
    }
}

// Text that was not valid Unicode reaches us as lone surrogate escapes or
// ill-formed bytes; each bad sequence becomes U+FFFD rather than the whole
// message being refused, in short and long strings alike.
TEST(ParseBody, BadCharactersInStringsBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string inside;
        std::string expected;
    };
    const Case cases[] = {
        {"a\\udcffb", "a" + fffd + "b"},
        {"\\ud83d", fffd},
        {"\\ud83d\\ud83d\\ude00", fffd + "\xF0\x9F\x98\x80"},
        {"\\\\ud83d", "\\ud83d"},  // an escaped backslash, then plain letters
        {"\xC3", fffd},
        {"x\xFFy", "x" + fffd + "y"},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xC0\xAF", fffd + fffd},
        {"\xE2\x82", fffd},
    };
    for (const Case& c : cases) {
        for (const std::string& pad : {std::string(), padding()}) {
            SCOPED_TRACE(c.inside + (pad.empty() ? " (short)" : " (long)"));
            const auto got = parse_body("{\"uri\":\"f\",\"text\":\"" + pad + c.inside + "\"}");
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ((*got)["text"], pad + c.expected);
            EXPECT_EQ((*got)["uri"], "f");
        }
    }
    // A body that is not JSON stays refused.
    EXPECT_FALSE(parse_body("{\"text\": \xFF}").has_value());
    EXPECT_FALSE(parse_body("\xFF").has_value());
}

TEST(ParseBody, RefusesDeepNestingOutsideStrings) {
    EXPECT_EQ(parse_body(std::string(10000, '[')).error(), BodyError::TooDeep);
    const std::string brackets_in_a_string = "[\"" + std::string(10000, '[') + "\"]";
    EXPECT_EQ(parse_body(brackets_in_a_string)->at(0).get<std::string>(), std::string(10000, '['));
}

}  // namespace
