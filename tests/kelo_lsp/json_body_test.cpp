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
        "{\"text\":\"" + pad + "\\ud83d\"}",        // lone high surrogate
        "{\"text\":\"" + pad + "\\ude00\"}",        // lone low surrogate
        "{\"text\":\"" + pad + "\\u12\"}",          // short \u escape
        "{\"text\":\"" + pad + "\x01\"}",           // raw control character
        "{\"text\":\"" + pad + "\xC3\"}",           // truncated UTF-8
        "{\"text\":\"" + pad + "\xED\xA0\x80\"}",   // encoded surrogate
        "{\"text\":\"" + pad + "\xC0\xAF\"}",       // overlong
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

TEST(ParseBody, RefusesDeepNestingOutsideStrings) {
    EXPECT_EQ(parse_body(std::string(10000, '[')).error(), BodyError::TooDeep);
    const std::string brackets_in_a_string = "[\"" + std::string(10000, '[') + "\"]";
    EXPECT_EQ(parse_body(brackets_in_a_string)->at(0).get<std::string>(), std::string(10000, '['));
}

}  // namespace
