/*
 * Decides whether an error message is one the lexer or parser is documented to produce by matching
 * it against a fixed table of message templates. Template text outside a hole must match character
 * for character. A hole (brace, uppercase letter, brace) matches a family of texts. After each
 * hole, matching recurses on the rest of the template, so a hole that could match several lengths
 * can back off. match and match_kind call each other, and documented_parse_error accepts a message
 * when any template matches all of it.
 */
#include "checks.h"

#include <array>
#include <cctype>

#include "kelo_lexer/token.h"

namespace kelo::fuzz {

namespace {

// Placeholders: {K} a token kind's name, {O} an optional kind (None or
// Some(Kind)), {S} a span's debug text, {D} decimal digits, {X} at least four
// uppercase hexadecimal digits, {C} any non-empty text (a character's debug
// form, a name, a number as written).
constexpr std::string_view TEMPLATES[] = {
    // Lexer.
    "Unexpected character: '{C}'",
    "Unexpected .. (use ... for rest params)",
    "Unterminated block comment",
    "Unterminated string",
    "Unterminated template literal",
    "Unterminated escape",
    "Unterminated hex escape",
    "Invalid hex digit in escape: '{C}'",
    "Invalid \\u{...} escape: code point out of range",
    "Unterminated \\u{...} escape (expected '}')",
    "Empty \\u{} escape (expected hex digits)",
    "Invalid \\u escape: code point U+{X}",
    "Unknown escape: \\{C}",
    // Expressions.
    "Unexpected EOF",
    "Unexpected token: {K} at {S}",
    "Invalid number: {C}",
    "Expected number",
    "Expected string",
    "Expected ident",
    "Expected object key",
    "Expected key",
    "Expected string key",
    "Expected object key (ident or string), got {K}",
    "String key in object literal requires explicit value (key: value)",
    "Expected template continuation, got {K}",
    "Unexpected EOF in template literal",
    "Invalid JSX: expected tag name or <> after <, got {O}",
    "Prefix ++ requires an identifier",
    "Prefix -- requires an identifier",
    "Expected property name after `.` or `?.`, got {O}",
    "Expected property name",
    // Statements and entry points.
    "Expected {K}, got EOF",
    "Expected {K}, got {K} at {S}",
    "Expected identifier, got EOF",
    "Expected Ident, got {K} at {S}",
    "Expected identifier",
    "Expected param name",
    "Expected function name",
    "Expected rest param name",
    "Rest parameter must be last",
    "Unexpected EOF in for init",
    "try statement requires catch or finally",
    "Expected case or default in switch",
    "Expected destructuring pattern",
    "Expected identifier or pattern in destructuring",
    "Expected identifier or pattern after ':'",
    "Expected { }, * as name, or default import",
    "Expected identifier in import",
    "Expected alias after 'as'",
    "Expected identifier after 'as'",
    "Expected 'from' in import statement",
    "Expected string path in import",
    "Expected 'default', 'type', 'declare', 'const', 'let', or 'fn' after export",
    "Expected `let`, `const`, `async fn`, or `fn` after `declare`",
    "`declare` cannot have an initializer",
    "`declare function` must not have a body",
    "Expected interface name",
    // Types.
    "Expected type annotation",
    "Expected number literal",
    "Expected string literal",
    "Expected type name",
    "Expected Ident or `for` as object type property name, got {O}",
    "expected `>` to close type arguments",
    "Expected type alias name",
    // JSX.
    "Expected tag name",
    "Expected attr name",
    "Unexpected token in JSX props: {O}",
    "Unexpected EOF in JSX",
    "Unexpected <> in JSX children",
    "Mismatched JSX tag: expected </{C}> got </{C}>",
    "Unexpected token in JSX children: {K}",
    "Unexpected EOF in JSX fragment",
    "Expected </> to close fragment",
    "Unexpected token in JSX fragment: {K}",
    // Limits of this implementation: nesting and generic instantiation.
    "Nesting too deep at {S}",
    "Generic instantiation too large at {S}",
};

// Declared ahead because match_kind hands the rest of the template back to match.
bool match(std::string_view tpl, std::string_view msg);

// A token kind's name at the start of `msg`, followed by what matches `rest`.
bool match_kind(std::string_view msg, std::string_view rest) {
    // Every kind whose name is a prefix of the message is tried, not only the first. When one
    // kind's name begins another's, both readings get a chance at the rest of the template.
    for (std::size_t i = 0; i < TOKEN_KIND_COUNT; ++i) {
        const std::string_view name = debug(static_cast<TokenKind>(i));
        if (msg.starts_with(name) && match(rest, msg.substr(name.size()))) return true;
    }
    return false;
}

bool match(std::string_view tpl, std::string_view msg) {
    while (!tpl.empty()) {
        if (tpl.size() >= 3 && tpl[0] == '{' && tpl[2] == '}' && std::isupper(static_cast<unsigned char>(tpl[1]))) {
            const char hole = tpl[1];
            const std::string_view rest = tpl.substr(3);
            switch (hole) {
                case 'K': return match_kind(msg, rest);
                case 'O':
                    if (msg.starts_with("None") && match(rest, msg.substr(4))) return true;
                    if (!msg.starts_with("Some(")) return false;
                    // The kind is matched with a closing parenthesis put in front of the rest of
                    // the template. So Some( plus a kind name plus ) must be followed by what the
                    // template asks for next.
                    return match_kind(msg.substr(5), std::string(")").append(rest));
                // The hole is rewritten into a span's debug form with four decimal holes, such as
                // Span { start: (3, 7), end: (3, 12) }, and matching starts over on that longer
                // template.
                case 'S': return match(std::string("Span { start: ({D}, {D}), end: ({D}, {D}) }").append(rest), msg);
                case 'D':
                case 'X': {
                    std::size_t n = 0;
                    const auto digit = [hole](char c) {
                        return hole == 'D' ? (c >= '0' && c <= '9') : ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
                    };
                    while (n < msg.size() && digit(msg[n])) ++n;
                    // Digits are taken greedily with no retry of shorter runs. That loses nothing,
                    // because every decimal or hex hole in the templates is followed by a
                    // non-digit or the end. U+12AB fits {X}; U+1F and U+12ab do not.
                    if (n < (hole == 'D' ? 1u : 4u)) return false;
                    return match(rest, msg.substr(n));
                }
                case 'C':
                    // Tries the longest remainder first and shrinks to one character, so {C} is
                    // never empty. In "expected </a> got </b>" the first hole backs off until ">
                    // got </" follows it. An empty message fails because the loop never runs.
                    for (std::size_t n = msg.size(); n >= 1; --n) {
                        if (match(rest, msg.substr(n))) return true;
                    }
                    return false;
                default: break;
            }
        }
        if (msg.empty() || msg[0] != tpl[0]) return false;
        tpl.remove_prefix(1);
        msg.remove_prefix(1);
    }
    // The template is used up, so any message text left over is a mismatch.
    return msg.empty();
}

}  // namespace

// Templates are tried in table order, and the first whole match wins. An empty message matches
// none, since every template opens with literal text.
bool documented_parse_error(std::string_view message) {
    for (const std::string_view tpl : TEMPLATES) {
        if (match(tpl, message)) return true;
    }
    return false;
}

}  // namespace kelo::fuzz
