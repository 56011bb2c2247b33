/*
 * Resolves go-to-definition for the interpreter's globals from the anchor lines of
 * BUILTIN_DECLARATIONS. parse_builtin_anchors scans that text with one multi-line pattern and
 * builds a symbol map; SOURCE_MAP builds it once and lookup_global reads it.
 * definition_for_builtin decodes the cursor's line and tries three keys in turn: a JSX tag name, a
 * dotted receiver.member key, and finally the plain word. to_file_location then turns a found
 * anchor into a Location under the source root, and only does so when that file exists.
 */
#include "kelo_lsp/builtin_goto.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "kelo_lsp/definition.h"

namespace kelo::lsp {

namespace fs = std::filesystem;

const std::string_view BUILTIN_DECLARATIONS = R"kelo(// Built-in globals of the Kelo interpreter.
//
// Go to definition for built-ins is driven by anchor lines: a line comment
// that starts with @kelo-source and names a symbol, a path and a line number
// (counted from 1). Symbols may be dotted (console.log, Math.abs): a member
// anchor is preferred to the anchor of its receiver. Paths are relative to
// the root of the interpreter's source tree, which editors set as
// virovaveSourceRoot or VIROVAVE_SOURCE_ROOT. Other lines are not anchors.

// @kelo-source console crates/kelo_eval/src/eval.rs 100
// @kelo-source console.debug crates/kelo_eval/src/natives.rs 12
// @kelo-source console.info crates/kelo_eval/src/natives.rs 20
// @kelo-source console.log crates/kelo_eval/src/natives.rs 28
// @kelo-source console.warn crates/kelo_eval/src/natives.rs 36
// @kelo-source console.error crates/kelo_eval/src/natives.rs 44
// @kelo-source parseInt crates/kelo_eval/src/eval.rs 104
// @kelo-source parseFloat crates/kelo_eval/src/eval.rs 106
// @kelo-source decodeURI crates/kelo_eval/src/eval.rs 110
// @kelo-source encodeURI crates/kelo_eval/src/eval.rs 111
// @kelo-source Boolean crates/kelo_eval/src/eval.rs 113
// @kelo-source isFinite crates/kelo_eval/src/eval.rs 117
// @kelo-source isNaN crates/kelo_eval/src/eval.rs 118
// @kelo-source Infinity crates/kelo_eval/src/eval.rs 119
// @kelo-source NaN crates/kelo_eval/src/eval.rs 120
// @kelo-source Math crates/kelo_eval/src/eval.rs 141
// @kelo-source Math.abs crates/kelo_eval/src/natives.rs 118
// @kelo-source Math.sqrt crates/kelo_eval/src/natives.rs 124
// @kelo-source Math.min crates/kelo_eval/src/natives.rs 130
// @kelo-source Math.max crates/kelo_eval/src/natives.rs 142
// @kelo-source Math.floor crates/kelo_eval/src/natives.rs 158
// @kelo-source Math.ceil crates/kelo_eval/src/natives.rs 164
// @kelo-source Math.round crates/kelo_eval/src/natives.rs 170
// @kelo-source Math.random crates/kelo_eval/src/natives.rs 176
// @kelo-source Math.pow crates/kelo_eval/src/natives.rs 183
// @kelo-source Math.sin crates/kelo_eval/src/natives.rs 189
// @kelo-source Math.cos crates/kelo_eval/src/natives.rs 195
// @kelo-source Math.tan crates/kelo_eval/src/natives.rs 201
// @kelo-source Math.log crates/kelo_eval/src/natives.rs 207
// @kelo-source Math.exp crates/kelo_eval/src/natives.rs 213
// @kelo-source Math.sign crates/kelo_eval/src/natives.rs 219
// @kelo-source Math.trunc crates/kelo_eval/src/natives.rs 233
// @kelo-source Math.PI crates/kelo_eval/src/eval.rs 138
// @kelo-source Math.E crates/kelo_eval/src/eval.rs 139
// @kelo-source JSON crates/kelo_eval/src/eval.rs 153
// @kelo-source JSON.parse crates/kelo_eval/src/eval.rs 3257
// @kelo-source JSON.stringify crates/kelo_eval/src/eval.rs 3262
// @kelo-source Object crates/kelo_eval/src/eval.rs 168
// @kelo-source Object.keys crates/kelo_eval/src/eval.rs 3267
// @kelo-source Object.values crates/kelo_eval/src/eval.rs 3280
// @kelo-source Object.entries crates/kelo_eval/src/eval.rs 3289
// @kelo-source Object.assign crates/kelo_eval/src/eval.rs 3307
// @kelo-source Object.fromEntries crates/kelo_eval/src/eval.rs 3324
// @kelo-source Array crates/kelo_eval/src/eval.rs 176
// @kelo-source Array.isArray crates/kelo_eval/src/natives.rs 248
// @kelo-source String crates/kelo_eval/src/eval.rs 187
// @kelo-source String.fromCharCode crates/kelo_eval/src/natives.rs 252
// @kelo-source Date crates/kelo_eval/src/eval.rs 195
// @kelo-source Date.now crates/kelo_eval/src/natives.rs 239
// @kelo-source Symbol crates/kelo_builtins/src/symbol.rs 54
// @kelo-source Symbol.for crates/kelo_builtins/src/symbol.rs 56
// @kelo-source Symbol.keyFor crates/kelo_builtins/src/symbol.rs 42
// @kelo-source Uint8Array crates/kelo_eval/src/eval.rs 200
// @kelo-source AudioContext crates/kelo_eval/src/eval.rs 207
// @kelo-source RegExp crates/kelo_eval/src/eval.rs 218
// @kelo-source setTimeout crates/kelo_eval/src/timers.rs 31
// @kelo-source setInterval crates/kelo_eval/src/timers.rs 50
// @kelo-source clearTimeout crates/kelo_eval/src/timers.rs 69
// @kelo-source clearInterval crates/kelo_eval/src/timers.rs 69
// @kelo-source Fragment crates/kelo_ui/src/jsx.rs 56
// @kelo-source div crates/kelo_ui/src/runtime/mod.rs 41

// Types for the checker and editor; no runtime effect. The server reads
// only the anchors above and ignores these types.
type AnyFn = (any) => any

declare const console: { debug: AnyFn, info: AnyFn, log: AnyFn, warn: AnyFn, error: AnyFn }
declare const Math: { abs: AnyFn, sqrt: AnyFn, min: AnyFn, max: AnyFn, floor: AnyFn, ceil: AnyFn, round: AnyFn, random: AnyFn, pow: AnyFn, sin: AnyFn, cos: AnyFn, tan: AnyFn, log: AnyFn, exp: AnyFn, sign: AnyFn, trunc: AnyFn, PI: number, E: number }
declare const JSON: { parse: AnyFn, stringify: AnyFn }
declare const Object: { keys: AnyFn, values: AnyFn, entries: AnyFn, assign: AnyFn, fromEntries: AnyFn }
declare const Array: { isArray: AnyFn }
declare const String: { fromCharCode: AnyFn }
declare const Date: { now: AnyFn }
declare const Symbol: { __call: AnyFn, for: (string) => symbol, keyFor: (symbol) => string }

declare const parseInt: AnyFn
declare const parseFloat: AnyFn
declare const decodeURI: AnyFn
declare const encodeURI: AnyFn
declare const Boolean: AnyFn
declare const isFinite: AnyFn
declare const isNaN: AnyFn
declare const Infinity: number
declare const NaN: number
declare const Uint8Array: any
declare const AudioContext: any
declare const RegExp: any

declare fn setTimeout(callback: any, delay: number): number
declare fn setInterval(callback: any, delay: number): number
declare fn clearTimeout(id: number): void
declare fn clearInterval(id: number): void
)kelo";

namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 111> INTRINSIC_ELEMENTS = {
    "a",        "abbr",     "address",    "area",   "article",  "aside",    "audio",  "b",        "base",
    "bdi",      "bdo",      "blockquote", "body",   "br",       "button",   "canvas", "caption",  "cite",
    "code",     "col",      "colgroup",   "data",   "datalist", "dd",       "del",    "details",  "dfn",
    "dialog",   "div",      "dl",         "dt",     "em",       "embed",    "fieldset", "figcaption", "figure",
    "footer",   "form",     "h1",         "h2",     "h3",       "h4",       "h5",     "h6",       "head",
    "header",   "hr",       "html",       "i",      "iframe",   "img",      "input",  "ins",      "kbd",
    "label",    "legend",   "li",         "link",   "main",     "map",      "mark",   "meta",     "meter",
    "nav",      "noscript", "object",     "ol",     "optgroup", "option",   "output", "p",        "param",
    "picture",  "pre",      "progress",   "q",      "rp",       "rt",       "ruby",   "s",        "samp",
    "script",   "section",  "select",     "slot",   "small",    "source",   "span",   "strong",   "style",
    "sub",      "summary",  "sup",        "svg",    "table",    "tbody",    "td",     "template", "textarea",
    "tfoot",    "th",       "thead",      "time",   "title",    "tr",       "track",  "u",        "ul",
    "var",      "video",    "wbr",
};
// Inserting an element out of order stops the build here, because is_intrinsic_element relies on
// binary search.
static_assert(std::ranges::is_sorted(INTRINSIC_ELEMENTS));

// Spaces are matched within the line only, so an anchor never takes its
// fields from the next line.
const RE2& anchor_pattern() {
    // Groups 1 to 3 capture the symbol, the path and the digits. `(?m)` makes `^` and `$` match at
    // each line's start and end, so a line with anything after the number is not an anchor.
    static const RE2 pattern(
        R"((?m)^[\t\f\r ]*//[\t\f\r ]*@kelo-source[\t\f\r ]+(\S+)[\t\f\r ]+(\S+)[\t\f\r ]+(\d+)[\t\f\r ]*$)");
    // Every lookup depends on this pattern, so a literal that RE2 rejects ends the process at
    // first use instead of producing an empty map.
    if (!pattern.ok()) {
        std::fprintf(stderr, "builtin pragma regex: %s\n", pattern.error().c_str());
        std::abort();
    }
    return pattern;
}

// Accepting '-' lets a hyphenated custom element name read as a single tag name.
bool is_tag_char(char32_t c) { return c == '_' || c == '-' || is_word_char(c); }

bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// JSX tag: the name after the nearest `<` before the cursor that no `>`
// closes, when the cursor lies on that name and the name is the word.
// Nothing when the cursor is not on such a tag name.
std::optional<std::string> tag_name_at(const DecodedLine& line, std::size_t cursor, std::string_view word) {
    // Requires cursor < c.size(), because the backward scan reads c[cursor] first.
    // definition_for_builtin guarantees this by clamping the index.
    const auto& c = line.chars;
    std::optional<std::size_t> open;
    // The scan starts at the cursor itself. If it meets `>` before `<`, the cursor lies after a
    // closed tag, so there is no tag name.
    for (std::size_t i = cursor + 1; i-- > 0;) {
        if (c[i] == '>') return std::nullopt;
        if (c[i] == '<') {
            open = i;
            break;
        }
    }
    if (!open) return std::nullopt;
    // Spaces and one `/` may follow `<`, so both `</div>` and `< / div` yield div.
    std::size_t first = *open + 1;
    while (first < c.size() && is_space(c[first])) ++first;
    if (first < c.size() && c[first] == '/') ++first;
    while (first < c.size() && is_space(c[first])) ++first;
    std::size_t last = first;
    while (last < c.size() && is_tag_char(c[last])) ++last;
    // The name must end at the line end, a space, `/`, `>` or `{`. In `<div.x` the name stops at
    // '.', so it is rejected.
    const bool ended = last == c.size() || is_space(c[last]) || c[last] == '/' || c[last] == '>' || c[last] == '{';
    // Traced on `<div class="a">`: open=0, first=1, last=4, c[4] is a space. A cursor at 2 lies in
    // [1,4) and gives div; a cursor at 6, inside `class`, gives nothing.
    if (first == last || !ended || cursor < first || cursor >= last) return std::nullopt;
    std::string name = line.slice(first, last);
    // The tag counts only if it equals the word found at the cursor, so a mismatch falls back to
    // the dotted and plain lookups.
    if (name != word) return std::nullopt;
    return name;
}

// `receiver.member` with the cursor on the member: the dotted key.
std::optional<std::string> dotted_key_at(const DecodedLine& line, std::size_t cursor) {
    const auto& c = line.chars;
    // A cursor on a non-word character, or past the line end, names no member.
    if (cursor >= c.size() || !is_word_char(c[cursor])) return std::nullopt;
    std::size_t first = cursor;
    while (first > 0 && is_word_char(c[first - 1])) --first;
    std::size_t last = cursor + 1;
    while (last < c.size() && is_word_char(c[last])) ++last;
    // Only one level is taken. In `a.b.c` with the cursor on c, the key is `b.c`; with the cursor
    // on a, there is no key.
    if (first == 0 || c[first - 1] != '.') return std::nullopt;
    const std::size_t dot = first - 1;
    std::size_t receiver = dot;
    while (receiver > 0 && is_word_char(c[receiver - 1])) --receiver;
    // A member after a bare dot, as in `.log`, has no receiver and yields nothing.
    if (receiver == dot) return std::nullopt;
    return line.slice(receiver, dot) + "." + line.slice(first, last);
}

}  // namespace

BuiltinSourceMap parse_builtin_anchors(std::string_view text) {
    BuiltinSourceMap map;
    const RE2& pattern = anchor_pattern();
    // The pieces point into `text`, so the offsets taken from them below are positions in the
    // original string.
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece groups[4];
    std::size_t at = 0;
    // Match from an offset into the whole text, so `^` still means a line start.
    while (at <= text.size() && pattern.Match(input, at, text.size(), RE2::UNANCHORED, groups, 4)) {
        const std::string_view symbol(groups[1].data(), groups[1].size());
        const std::string_view path(groups[2].data(), groups[2].size());
        // insert_or_assign lets a later anchor of the same symbol replace an earlier one.
        map.insert_or_assign(std::string(symbol),
                             BuiltinDef{std::string(path), anchor_line({groups[3].data(), groups[3].size()})});
        // The offset just past the whole match, derived from the pointer distance between group 0
        // and the text start.
        const std::size_t end = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
        // Guarantees forward progress: if a match ends at or before `at`, the scan still moves on
        // by one character.
        at = end > at ? end : at + 1;
    }
    return map;
}

std::uint32_t anchor_line(std::string_view digits) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Input that is not fully digits, or that overflows 32 bits (e.g. 99999999999), is treated as
    // 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) value = 0;
    // "28" becomes 27, while "0" and overflowing input both become 0. This keeps the subtraction
    // from wrapping below zero.
    return value == 0 ? 0 : value - 1;
}

const BuiltinSourceMap& SOURCE_MAP() {
    // A function-local static, so C++ initialises it exactly once even under concurrent first
    // calls.
    static const BuiltinSourceMap map = parse_builtin_anchors(BUILTIN_DECLARATIONS);
    return map;
}

std::optional<BuiltinDef> lookup_global(std::string_view name) {
    const BuiltinSourceMap& map = SOURCE_MAP();
    // The std::less<> comparator lets find take the string_view directly, without building a
    // std::string key.
    const auto found = map.find(name);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

bool is_intrinsic_element(std::string_view name) {
    return std::ranges::binary_search(INTRINSIC_ELEMENTS, name);
}

std::optional<BuiltinDef> definition_for_builtin(std::string_view text, std::uint32_t line, std::uint32_t character,
                                                 std::string_view word) {
    // A line beyond the text yields no definition.
    const auto content = line_content(text, line);
    if (!content) return std::nullopt;
    const DecodedLine decoded = decode_line(*content);
    // An empty line skips the tag and dotted checks and goes straight to the plain word.
    if (!decoded.chars.empty()) {
        // The cursor stands where word_at_position found the word, so a
        // cursor just after a name counts as on it.
        const std::size_t index = std::min(char_index(decoded, character), decoded.chars.size() - 1);
        // Clamping maps a cursor at or past the line end to the last character. For example, in
        // `Math` with character 4, the index becomes 3, on 'h'.
        const std::size_t cursor = word_char_at(decoded, index).value_or(index);
        if (const auto tag = tag_name_at(decoded, cursor, word)) {
            // Fragment has its own anchor, while every intrinsic element shares the div anchor,
            // i.e. the runtime's element constructor.
            if (*tag == "Fragment") return lookup_global("Fragment");
            if (is_intrinsic_element(*tag)) return lookup_global("div");
        }
        // A dotted key without an anchor of its own, such as `foo.log`, falls through to the plain
        // word.
        if (const auto key = dotted_key_at(decoded, cursor)) {
            if (auto found = lookup_global(*key)) return found;
        }
    }
    // This is also the answer for a non-matching tag, for a cursor on a receiver such as `Math`,
    // and for an empty line.
    return lookup_global(word);
}

std::optional<Location> to_file_location(const fs::path& root, const BuiltinDef& def) {
    const fs::path file = root / fs::path(def.path);
    std::error_code ec;
    // The error_code overload does not throw, so a missing path and a filesystem error both give
    // no Location.
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    auto uri = path_to_file_uri(file);
    if (!uri) return std::nullopt;
    // The range is empty, at column 0 of the anchored line, which is already counted from 0.
    const resolve::LspPosition at{def.line, 0};
    return Location{std::move(*uri), resolve::LspRange{at, at}};
}

}  // namespace kelo::lsp
