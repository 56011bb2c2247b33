#include "kelo_resolve/unused.h"

#include <functional>
#include <unordered_set>

#include "kelo_resolve/definitions.h"

namespace kelo::resolve {

namespace {

// Names used as JSX tags or inside type annotations anywhere in the document.
// These uses have no span, so no reference search can find them; a binding
// with such a name is treated as used rather than risk calling a live
// component or type unused.
std::unordered_set<SharedStr> names_used_without_span(const ast::Program& program) {
    std::unordered_set<SharedStr> names;
    for (const auto& s : program.statements) {
        visit_name_occurrences(s, [&](const NameOccurrence& o) {
            if (o.kind == OccurrenceKind::JsxTag || o.kind == OccurrenceKind::TypeName) names.insert(o.name);
        });
    }
    return names;
}

}  // namespace

std::vector<UnusedBinding> collect_unused_bindings(const ast::Program& program, std::string_view text) {
    const std::vector<BindingSite> sites = enumerate_program_bindings(program);
    const std::unordered_set<SharedStr> untracked = names_used_without_span(program);
    std::vector<UnusedBinding> out;
    for (const auto& site : sites) {
        if (site.exported) continue;
        if (!site.name.empty() && site.name.view().front() == '_') continue;
        // Aliases made by instantiating generic types exist only in the tree.
        if (ast::is_synthetic(site.span)) continue;
        if (untracked.contains(site.name)) continue;
        if (reference_spans_for_def(program, text, site.name, site.span).size() == 1) {
            out.push_back(UnusedBinding{site.name, site.span, site.kind});
        }
    }
    return out;
}

}  // namespace kelo::resolve
