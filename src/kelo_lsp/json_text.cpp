/*
 * Writes strings, positions and ranges straight into an output string as JSON text. Keys go out in
 * alphabetical order ("character" before "line", "end" before "start"), so the bytes match what a
 * sorted-key JSON value would print.
 */
#include "kelo_lsp/json_text.h"

#include "kelo_text/utf8.h"

namespace kelo::lsp {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Non-ASCII bytes go through the UTF-8 decoder. A one-byte U+FFFD result can only come
        // from an ill-formed byte, because U+FFFD itself takes three bytes, so that byte is
        // replaced; a decoded sequence is copied whole.
        if (byte >= 0x80) {
            const text::Decoded ch = text::decode_utf8(text, at);
            if (ch.code_point == 0xFFFD && ch.length == 1) {
                out += "\xEF\xBF\xBD";
            } else {
                out.append(text.substr(at, ch.length));
            }
            at += ch.length;
            continue;
        }
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += HEX[byte >> 4];
                    out += HEX[byte & 0xF];
                } else {
                    out += static_cast<char>(byte);
                }
        }
        ++at;
    }
    out += '"';
}

void append_json_position(std::string& out, const text::LspPosition& p) {
    out += R"({"character":)";
    out += std::to_string(p.character);
    out += R"(,"line":)";
    out += std::to_string(p.line);
    out += '}';
}

void append_json_range(std::string& out, const text::LspRange& range) {
    out += R"({"end":)";
    append_json_position(out, range.end);
    out += R"(,"start":)";
    append_json_position(out, range.start);
    out += '}';
}

}  // namespace kelo::lsp
