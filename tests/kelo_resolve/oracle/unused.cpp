#include "oracle.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>


namespace kelo::resolve::oracle {

namespace {

struct Occurrences {
    // Uses by name, in walk order.
    std::unordered_map<SharedStr, std::vector<Span>> uses;
    // Names used as JSX tags or inside type annotations. These uses have no
    // span, so no reference search can find them; a binding with such a name
    // is treated as used rather than risk calling a live component or type
    // unused.
    std::unordered_set<SharedStr> without_span;
    // Declared functions: their parameters are part of a signature, not
    // variables anything could read.
    std::vector<Span> signatures;
};

Occurrences gather(const ast::Program& program) {
    Occurrences out;
    for (const auto& s : program.statements) {
        visit_name_occurrences(s, [&](const NameOccurrence& o) {
            switch (o.kind) {
                case OccurrenceKind::Use: out.uses[o.name].push_back(o.span); break;
                case OccurrenceKind::JsxTag:
                case OccurrenceKind::TypeName: out.without_span.insert(o.name); break;
                case OccurrenceKind::Signature: out.signatures.push_back(o.span); break;
                case OccurrenceKind::Declaration:
                case OccurrenceKind::Property: break;
            }
        });
    }
    return out;
}

bool before(const Span& a, const Span& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); }

bool within(const Span& inner, const Span& outer) { return !(inner.start < outer.start) && !(outer.end < inner.end); }

// The same answer as asking whether reference_spans_for_def holds more than
// the declaration, with two savings: the uses are gathered once for all
// bindings, and the search stops at the first use that resolves. Uses after
// the declaration are tried first, since without hoisting only they can see it.
bool is_referenced(const ast::Program& program, std::string_view text, const std::vector<Span>& uses,
                   const Span& decl) {
    const auto first_after = std::find_if(uses.begin(), uses.end(), [&](const Span& u) { return !before(u, decl); });
    auto resolves = [&](const Span& use) { return use != decl && use_resolves_to(program, text, use, decl); };
    return std::any_of(first_after, uses.end(), resolves) || std::any_of(uses.begin(), first_after, resolves);
}

}  // namespace

std::vector<UnusedBinding> collect_unused_bindings(const ast::Program& program, std::string_view text) {
    const std::vector<BindingSite> sites = enumerate_program_bindings(program);
    Occurrences occurrences = gather(program);
    for (auto& [name, spans] : occurrences.uses) std::sort(spans.begin(), spans.end(), before);

    std::vector<UnusedBinding> out;
    for (const auto& site : sites) {
        if (site.exported) continue;
        if (!site.name.empty() && site.name.view().front() == '_') continue;
        // Aliases made by instantiating generic types exist only in the tree.
        if (ast::is_synthetic(site.span)) continue;
        if (occurrences.without_span.contains(site.name)) continue;
        if (site.kind == BindingKind::Parameter &&
            std::any_of(occurrences.signatures.begin(), occurrences.signatures.end(),
                        [&](const Span& signature) { return within(site.span, signature); }))
            continue;
        const auto uses = occurrences.uses.find(site.name);
        if (uses != occurrences.uses.end() && is_referenced(program, text, uses->second, site.span)) continue;
        out.push_back(UnusedBinding{site.name, site.span, site.kind});
    }
    return out;
}

}  // namespace kelo::resolve::oracle
