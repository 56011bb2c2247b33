/*
 * Builds the completion reply as raw JSON text. The keyword list always comes first, followed by
 * the value names that the resolver reports as visible at the cursor. Each name's item kind comes
 * from value_completion_kinds, which walks the top-level statements once through
 * each_kind_declaration. That walker is a recursive visitor that reports declarations in lookup
 * order and stops as soon as its callback returns true. value_completion_kind_stmt uses the same
 * walker for a single name within one statement.
 */
#include "kelo_lsp/completion.h"

#include "kelo_lsp/json_text.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "kelo_resolve/cursor.h"
#include "kelo_resolve/scope.h"

namespace kelo::lsp {

namespace {

constexpr std::array<std::string_view, 31> KEYWORDS = {
    "fn",     "async",  "let",    "const",  "if",     "else",    "while", "for",    "return", "break", "continue",
    "switch", "case",   "default", "try",   "catch",  "finally", "throw", "import", "export", "from",  "typeof",
    "void",   "await",  "of",     "in",     "true",   "false",   "null",  "function", "do",
};

// Calls `declared(name, kind)` for every declaration the kind lookup can see
// in `stmt`, in the order it looks, until `declared` returns true.
template <class F>
bool each_kind_declaration(const ast::Statement& stmt, F& declared) {
    // `all` stops at the first statement whose walk reported a stop, so `true` propagates up
    // through every level of nesting.
    const auto all = [&](const std::vector<ast::Statement>& list) {
        for (const auto& inner : list)
            if (each_kind_declaration(inner, declared)) return true;
        return false;
    };
    const auto one = [&](const ast::Statement& inner) { return each_kind_declaration(inner, declared); };
    // The walk descends into blocks, branches, loop bodies, switch cases and try parts. Any
    // statement kind not listed here contributes no names.
    return std::visit(
        ast::overloaded{
            [&](const ast::stmt::Block& b) { return all(b.statements); },
            [&](const ast::stmt::VarDecl& d) { return declared(d.name.view(), COMPLETION_KIND_VARIABLE); },
            [&](const ast::stmt::FunDecl& f) { return declared(f.name.view(), COMPLETION_KIND_FUNCTION); },
            [&](const ast::stmt::If& i) { return one(*i.then_branch) || (i.else_branch && one(**i.else_branch)); },
            [&](const ast::stmt::While& w) { return one(*w.body); },
            [&](const ast::stmt::DoWhile& d) { return one(*d.body); },
            [&](const ast::stmt::For& f) { return (f.init && one(**f.init)) || one(*f.body); },
            [&](const ast::stmt::ForOf& f) { return one(*f.body); },
            [&](const ast::stmt::Switch& sw) {
                for (const auto& c : sw.cases)
                    if (all(c.body)) return true;
                return sw.default_body && all(*sw.default_body);
            },
            [&](const ast::stmt::Try& t) {
                return one(*t.body) || (t.catch_body && one(**t.catch_body)) ||
                       (t.finally_body && one(**t.finally_body));
            },
            [&](const ast::stmt::Import& i) {
                // Each import specifier yields its local name: the alias when one is given,
                // otherwise the imported name. Every import counts as a variable.
                for (const auto& spec : i.specifiers) {
                    const std::string_view local = std::visit(
                        ast::overloaded{
                            [](const ast::import_spec::Named& n) {
                                return n.alias ? n.alias->view() : n.name.view();
                            },
                            [](const ast::import_spec::Namespace& n) { return n.name.view(); },
                            [](const ast::import_spec::Default& n) { return n.name.view(); },
                        },
                        spec);
                    if (declared(local, COMPLETION_KIND_VARIABLE)) return true;
                }
                return false;
            },
            [&](const ast::stmt::Export& x) {
                // Only named exports are searched, through the declaration they wrap; other export
                // forms add nothing.
                const auto* named = std::get_if<ast::export_decl::Named>(&x.declaration);
                return named && one(*named->declaration);
            },
            [](const auto&) { return false; },
        },
        stmt.v);
}

// One item, filled in place: a large module offers thousands of names, and
// an initializer list would copy each member once more.
void append_item(std::string& out, std::string_view label, int kind) {
    // "[" has size 1, so the first item gets no comma and every later one is preceded by one. For
    // example, `[` becomes `[{"kind":k,"label":"fn"}`.
    if (out.size() > 1) out += ',';
    out += R"({"kind":)";
    out += std::to_string(kind);
    out += R"(,"label":)";
    append_json_string(out, label);
    out += '}';
}

}  // namespace

std::optional<int> value_completion_kind_stmt(const ast::Statement& stmt, std::string_view name) {
    std::optional<int> kind;
    // Stops the walk at the first matching declaration, so an earlier declaration of the name
    // decides its kind over a later one.
    auto declared = [&](std::string_view declared_name, int declared_kind) {
        if (declared_name != name) return false;
        kind = declared_kind;
        return true;
    };
    each_kind_declaration(stmt, declared);
    return kind;
}

std::vector<int> value_completion_kinds(const ast::Program& program, const std::vector<SharedStr>& names) {
    // Name -> index into `kinds`; the first declaration met of each name
    // decides, which is what asking the statements in order per name gives.
    std::unordered_map<std::string_view, std::size_t> wanted;
    // emplace keeps an existing key, so a repeated name maps to the index of its first occurrence.
    for (std::size_t i = 0; i < names.size(); ++i) wanted.emplace(names[i].view(), i);
    // A zero entry marks a name whose kind has not been found yet; `open` counts distinct names
    // still unresolved.
    std::vector<int> kinds(names.size(), 0);
    std::size_t open = wanted.size();
    auto declared = [&](std::string_view name, int kind) {
        const auto it = wanted.find(name);
        // Only the first declaration of a name fills its slot; later ones are ignored and do not
        // stop the walk.
        if (it == wanted.end() || kinds[it->second] != 0) return false;
        kinds[it->second] = kind;
        return --open == 0;
    };
    // With no names, `open` is already 0 and the statements are not walked at all.
    for (const auto& stmt : program.statements)
        if (open == 0 || each_kind_declaration(stmt, declared)) break;
    // A repeated name takes its first occurrence's kind; one nobody declares
    // singly is a variable.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Traced for names [a, b, a] with a declared as a function and b undeclared. The walk
        // leaves kinds [F,0,0]; this loop then gives [F,VARIABLE,F], since index 2 reads slot 0.
        const int kind = kinds[wanted.at(names[i].view())];
        kinds[i] = kind != 0 ? kind : COMPLETION_KIND_VARIABLE;
    }
    return kinds;
}

jsonrpc::RawJson completion_response(const DocumentAnalysis& doc, Position position) {
    std::string out = "[";
    // Keywords are offered even when the document has no program.
    for (const std::string_view keyword : KEYWORDS) append_item(out, keyword, COMPLETION_KIND_KEYWORD);
    if (const ast::Program* program = doc.program()) {
        const auto names =
            resolve::completion_value_names_at_cursor(*program, doc.lines(), position.line, position.character);
        const auto kinds = value_completion_kinds(*program, names);
        // Reserves about 32 bytes per name, so thousands of appends rarely reallocate.
        out.reserve(out.size() + names.size() * 32);
        for (std::size_t i = 0; i < names.size(); ++i) append_item(out, names[i].view(), kinds[i]);
    }
    out += ']';
    return {std::move(out)};
}

}  // namespace kelo::lsp
