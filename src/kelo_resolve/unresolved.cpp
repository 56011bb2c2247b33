#include "kelo_resolve/unresolved.h"

#include <algorithm>
#include <array>

#include "kelo_resolve/scope.h"

namespace kelo::resolve {

namespace {

// Sorted, for a binary search.
constexpr std::array<std::string_view, 33> RUNTIME_GLOBALS = [] {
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

class UnresolvedHooks final : public ScopeWalkHooks {
public:
    explicit UnresolvedHooks(std::vector<UnresolvedIdentifier>& out) : out_(out) {}

    bool at_use(const ScopeStack& stack, const SharedStr& name, const Span& span) override {
        record_unresolved(stack, name, span, out_);
        return false;
    }

    static void record_unresolved(const ScopeStack& stack, const SharedStr& name, const Span& span,
                                  std::vector<UnresolvedIdentifier>& out) {
        if (is_runtime_global_ident(name)) return;
        if (stack.resolve(name)) return;
        out.push_back(UnresolvedIdentifier{name, span});
    }

private:
    std::vector<UnresolvedIdentifier>& out_;
};

}  // namespace

bool is_runtime_global_ident(std::string_view name) {
    return std::binary_search(RUNTIME_GLOBALS.begin(), RUNTIME_GLOBALS.end(), name);
}

std::vector<UnresolvedIdentifier> collect_unresolved_identifiers(const ast::Program& program) {
    std::vector<UnresolvedIdentifier> out;
    UnresolvedHooks hooks(out);
    scope_walk_program(program, hooks);
    return out;
}

}  // namespace kelo::resolve
