/*
 * Tells whether a name is one of a fixed set of runtime globals that need no declaration. The list
 * is sorted once, at compile time, inside a constexpr lambda, so lookups can use binary search.
 */
#include "kelo_resolve/unresolved.h"

#include <algorithm>
#include <array>


namespace kelo::resolve {

namespace {

// Sorted, for a binary search.
constexpr std::array<std::string_view, 33> RUNTIME_GLOBALS = [] {
    // To add a name, raise both 33s together; the literal order does not matter.
    std::array<std::string_view, 33> names{
        "NaN",          "Set",          "Map",          "Math",        "JSON",        "Date",
        "isNaN",        "Array",        "Object",       "String",      "RegExp",      "console",
        "Boolean",      "parseInt",     "isFinite",     "Infinity",    "decodeURI",   "encodeURI",
        "Int8Array",    "parseFloat",   "Uint8Array",   "Int16Array",  "Int32Array",  "setTimeout",
        "Uint16Array",  "Uint32Array",  "setInterval",  "Float64Array", "Float32Array", "AudioContext",
        "clearTimeout", "clearInterval", "Uint8ClampedArray",
    };
    std::sort(names.begin(), names.end());
    return names;
}();

}  // namespace

bool is_runtime_global_ident(std::string_view name) {
    // Matching is exact and case-sensitive.
    return std::binary_search(RUNTIME_GLOBALS.begin(), RUNTIME_GLOBALS.end(), name);
}

}  // namespace kelo::resolve
