/*
 * Parses a message body with nlohmann::json, behind a depth limit and a repair pass. A first scan
 * tracks nesting depth and finds long string values. A body that nests too deep fails at once.
 * Long strings are decoded here and cut out of the text the library parses, then put back by a
 * parse callback. When the body is not JSON, parse_body tries once more after turning ill-formed
 * UTF-8 and unpaired surrogate escapes inside strings into U+FFFD.
 */
#include "kelo_lsp/jsonrpc/json_body.h"

#include <optional>
#include <string>
#include <vector>

#include "kelo_text/utf8.h"

namespace kelo::lsp::jsonrpc {

namespace {

using Json = nlohmann::json;

struct Literal {
    std::size_t begin;    // first byte after the opening quote
    std::size_t end;      // the closing quote
    std::size_t ordinal;  // among the string values (not keys) of the body, in order
};

// The result of one pass: whether nesting went past MAX_JSON_DEPTH, and where each string value of
// at least LARGE_STRING_BYTES bytes lies.
struct Scan {
    bool too_deep = false;
    std::vector<Literal> long_strings;
};

// A string is a key when the first non-whitespace byte after its closing quote is ':'. In {"a" :
// "b"} only "a" is a key.
bool is_key(std::string_view body, std::size_t closing_quote) {
    std::size_t k = closing_quote + 1;
    while (k < body.size() && (body[k] == ' ' || body[k] == '\t' || body[k] == '\n' || body[k] == '\r')) ++k;
    return k < body.size() && body[k] == ':';
}

// Brackets inside strings are skipped along with the string, and a backslash skips two bytes so \"
// does not end it. Closing brackets at depth zero are ignored, which leaves malformed nesting to
// the library.
Scan scan(std::string_view body) {
    Scan out;
    std::size_t depth = 0;
    std::size_t string_values = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '"') {
            const std::size_t begin = i + 1;
            std::size_t j = begin;
            while (j < body.size() && body[j] != '"') j += body[j] == '\\' ? 2 : 1;
            if (j >= body.size()) return out;  // unterminated: the library reports it
            if (!is_key(body, j)) {
                // The ordinal counts every string value, long or short: in ["x", "<long>"] the
                // long one has ordinal 1, which is what the restore callback counts.
                if (j - begin >= LARGE_STRING_BYTES) out.long_strings.push_back({begin, j, string_values});
                ++string_values;
            }
            i = j;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH) {
                out.too_deep = true;
                return out;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads four hex digits starting at `at`, so "00e9" gives 0xE9. Gives nothing when fewer than four
// remain or one is not hex.
std::optional<std::uint32_t> hex4(std::string_view raw, std::size_t at) {
    if (at + 4 > raw.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int digit = hex_value(raw[at + k]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The contents of a JSON string literal (between its quotes), decoded.
std::optional<std::string> decode_string(std::string_view raw) {
    // Failing here makes parse_strict return NotJson, which lets parse_body try its repair pass.
    if (!text::is_valid_utf8(raw)) return std::nullopt;
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t j = i;
        while (j < raw.size() && raw[j] != '\\' && static_cast<unsigned char>(raw[j]) >= 0x20) ++j;
        out.append(raw, i, j - i);
        i = j;
        if (i == raw.size()) break;
        if (raw[i] != '\\' || i + 1 >= raw.size()) return std::nullopt;  // a raw control character
        const char escape = raw[i + 1];
        i += 2;
        switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = hex4(raw, i);
                if (!unit) return std::nullopt;
                i += 4;
                std::uint32_t cp = *unit;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (i + 6 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u') return std::nullopt;
                    auto low = hex4(raw, i + 2);
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                    i += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                text::append_utf8(out, cp);
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

bool is_surrogate_escape_at(std::string_view body, std::size_t at, std::uint32_t low, std::uint32_t high) {
    if (at + 6 > body.size() || body[at] != '\\' || body[at + 1] != 'u') return false;
    const auto unit = hex4(body, at + 2);
    return unit && *unit >= low && *unit <= high;
}

// The body with every character that JSON cannot carry made U+FFFD: inside
// strings, each ill-formed UTF-8 sequence (read as the lexer reads source
// text) and each `\u` escape of a surrogate without its partner. JSON writers
// produce both for text that was not valid Unicode; one such character must
// not cost the whole message. Nothing else changes, so a body that was not
// JSON stays so.
std::string with_bad_characters_replaced(std::string_view body) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(body.size());
    bool in_string = false;
    std::size_t i = 0;
    while (i < body.size()) {
        const auto byte = static_cast<unsigned char>(body[i]);
        // Non-ASCII bytes are read as whole sequences wherever they occur. Ill-formed ones are
        // replaced only inside strings; outside they are copied, so a body that was not JSON keeps
        // its errors.
        if (byte >= 0x80) {
            const text::Sequence seq = text::decode_utf8_sequence(body, i);
            if (seq.well_formed) {
                out.append(body, i, seq.length);
            } else {
                out += in_string ? REPLACEMENT : body.substr(i, seq.length);
            }
            i += seq.length;
            continue;
        }
        if (!in_string) {
            in_string = byte == '"';
            out += body[i++];
            continue;
        }
        if (byte == '"') {
            in_string = false;
            out += body[i++];
            continue;
        }
        // Any byte other than a backslash is copied, and so is a backslash that is the last byte.
        // Other escapes are copied two bytes at a time, so \" does not end the string.
        if (byte != '\\' || i + 1 >= body.size()) {
            out += body[i++];
            continue;
        }
        if (is_surrogate_escape_at(body, i, 0xD800, 0xDBFF)) {
            if (is_surrogate_escape_at(body, i + 6, 0xDC00, 0xDFFF)) {
                out.append(body, i, 12);
                i += 12;
            } else {
                out += "\\ufffd";
                i += 6;
            }
            continue;
        }
        if (is_surrogate_escape_at(body, i, 0xDC00, 0xDFFF)) {
            out += "\\ufffd";
            i += 6;
            continue;
        }
        out.append(body, i, 2);
        i += 2;
    }
    return out;
}

std::expected<Json, BodyError> parse_strict(std::string_view body);

}  // namespace

std::expected<Json, BodyError> parse_body(std::string_view body) {
    auto parsed = parse_strict(body);
    // Only a NotJson failure is worth repairing. Success and TooDeep return as they are, and if
    // the repair changes nothing the first error stands.
    if (parsed || parsed.error() != BodyError::NotJson) return parsed;
    const std::string repaired = with_bad_characters_replaced(body);
    if (repaired == body) return parsed;
    return parse_strict(repaired);
}

namespace {

std::expected<Json, BodyError> parse_strict(std::string_view body) {
    const Scan found = scan(body);
    if (found.too_deep) return std::unexpected(BodyError::TooDeep);
    // With no long strings the library parses the body directly. The null callback and false make
    // it return a discarded value instead of throwing.
    if (found.long_strings.empty()) {
        Json value = Json::parse(body, nullptr, false);
        if (value.is_discarded()) return std::unexpected(BodyError::NotJson);
        return value;
    }
    // The library parses the body with each long string emptied; the decoded
    // strings go back in as it meets them, by their order among string values.
    std::vector<std::string> strings;
    std::string reduced;
    std::size_t copied = 0;
    // long_strings is in body order, so `copied` only moves forward. Each literal's contents are
    // left out but its quotes stay, giving "" in its place.
    for (const Literal& literal : found.long_strings) {
        auto decoded = decode_string(body.substr(literal.begin, literal.end - literal.begin));
        if (!decoded) return std::unexpected(BodyError::NotJson);
        reduced.append(body, copied, literal.begin - copied);
        copied = literal.end;
        strings.push_back(std::move(*decoded));
    }
    reduced.append(body, copied);
    std::size_t seen = 0;
    std::size_t next = 0;
    // Counts string values as the library finishes them, in the same order as scan's ordinals.
    // Keys raise a key event rather than a value event, so they are not counted. Returning true
    // keeps every value.
    const Json::parser_callback_t restore = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::value && parsed.is_string()) {
            if (next < found.long_strings.size() && found.long_strings[next].ordinal == seen) {
                parsed = std::move(strings[next++]);
            }
            ++seen;
        }
        return true;
    };
    Json value = Json::parse(reduced, restore, false);
    if (value.is_discarded()) return std::unexpected(BodyError::NotJson);
    return value;
}

}  // namespace

}  // namespace kelo::lsp::jsonrpc
