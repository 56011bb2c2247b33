/*
 * Builds the markdown answer to a hover request, along with the type text it shows. hover_response
 * first finds the name under the cursor: a recorded occurrence, or else a rest parameter's
 * declaration. It then asks the index for that name's definition. With a definition, it walks the
 * program tree from the top-level statement covering it down to the declaring variable, function
 * or parameter, to get a code block. Without one, it explains an interpreter global with a link
 * into the runtime sources, a native host module member with a link to its Rust function, or the
 * lack of any binding. When no name is found at the cursor, it falls back to a type alias named by
 * the word there.
 */
#include "kelo_lsp/hover.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include "kelo_lsp/backend.h"
#include "kelo_lsp/definition.h"
#include "kelo_lsp/diagnostics.h"
#include "kelo_lsp/import_goto.h"
#include "kelo_resolve/unresolved.h"
#include "kelo_text/number.h"

namespace kelo::lsp {

namespace {

using ast::overloaded;

// Starts with a blank line so the block forms its own paragraph after the bold name that
// hover_response puts first; every hint and the alias text are appended this way.
std::string code_block(std::string_view declaration) { return "\n\n```kelo\n" + std::string(declaration) + "\n```"; }

// Renders every item with render_type and puts the separator only between items, so an empty list
// gives an empty string: a function type with no parameters shows as "() => number".
template <class List>
std::string joined(const List& items, std::string_view separator) {
    std::string out;
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += separator;
        first = false;
        out += render_type(item);
    }
    return out;
}

// Whole values print as integers because std::to_string on a double would add six decimals
// ("3.000000"). Values at or past the 64-bit range are clamped before the cast, since converting
// an out-of-range double to int64 is undefined, so 1e20 shows as 9223372036854775807.
std::string render_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == std::trunc(value)) {
        // 2^63 is the first double past the signed range; -2^63 is its low end exactly.
        if (value >= 9223372036854775808.0) return std::to_string(std::numeric_limits<std::int64_t>::max());
        if (value <= -9223372036854775808.0) return std::to_string(std::numeric_limits<std::int64_t>::min());
        return std::to_string(static_cast<std::int64_t>(value));
    }
    // The shortest digits that read back as the same value, never with an
    // exponent: a tiny fraction spells out all its leading zeros.
    return text::shortest_positional(value);
}

// Names the type of a literal initializer for an unannotated variable: `let n = 5` is shown as
// "let n: number", `const s = null` as "const s: null".
std::string literal_type_name(const ast::LiteralValue& value) {
    return std::visit(overloaded{
                          [](double) { return "number"; },
                          [](const SharedStr&) { return "string"; },
                          [](bool) { return "boolean"; },
                          [](const ast::LiteralNull&) { return "null"; },
                      },
                      value);
}

// A destructuring parameter shows as an ellipsis in braces, plus its annotation if any, because
// the names it binds are not listed; a simple parameter without an annotation shows its name
// alone.
std::string param_piece(const ast::FunParam& param) {
    return std::visit(overloaded{
                          [](const ast::param::Simple& p) {
                              if (!p.param.type_ann) return p.param.name.str();
                              return p.param.name.str() + ": " + render_type(*p.param.type_ann);
                          },
                          [](const ast::param::Destructure& p) {
                              if (!p.type_ann) return std::string("{\u2026}");
                              return "{\u2026}: " + render_type(*p.type_ann);
                          },
                      },
                      param);
}

// Joins the parameters, then the rest parameter, into one header: a function f with `a: number`, a
// destructured parameter, `...rest: string[]` and no return annotation reads "fn f(a: number, {…},
// ...rest: string[]): void".
std::string signature(const ast::stmt::FunDecl& fun) {
    std::string params;
    const auto add = [&](const std::string& piece) {
        if (!params.empty()) params += ", ";
        params += piece;
    };
    for (const ast::FunParam& param : fun.params) add(param_piece(param));
    if (fun.rest_param) {
        std::string piece = "..." + fun.rest_param->name;
        if (fun.rest_param->type_ann) piece += ": " + render_type(*fun.rest_param->type_ann);
        add(piece);
    }
    const std::string returns = fun.return_type ? render_type(*fun.return_type) : "void";
    return "fn " + fun.name + "(" + params + "): " + returns;
}

// Returns the first hint found in list order and stops there; an empty list gives none.
std::optional<std::string> hint_in_list(const std::vector<ast::Statement>& statements, Corner start) {
    for (const ast::Statement& stmt : statements) {
        if (auto hint = hint_in_stmt(stmt, start)) return hint;
    }
    return std::nullopt;
}

// Tries the function's own name, then each simple parameter, then the rest parameter, and only
// then descends into the body, so declarations nested in the body are still found. Destructured
// parameters are skipped, unannotated parameters show as any, and an unannotated rest parameter as
// any[].
std::optional<std::string> hint_in_fun(const ast::stmt::FunDecl& fun, Corner start) {
    if (fun.name_span.start == start) return code_block(signature(fun));
    for (const ast::FunParam& param : fun.params) {
        const auto* simple = std::get_if<ast::param::Simple>(&param);
        if (!simple || simple->param.name_span.start != start) continue;
        const std::string type = simple->param.type_ann ? render_type(*simple->param.type_ann) : "any";
        return code_block("(parameter) " + simple->param.name + ": " + type);
    }
    if (fun.rest_param && fun.rest_param->name_span.start == start) {
        const std::string type = fun.rest_param->type_ann ? render_type(*fun.rest_param->type_ann) : "any[]";
        return code_block("(parameter) ..." + fun.rest_param->name + ": " + type);
    }
    return hint_in_stmt(*fun.body, start);
}

// Gives a hint only when the type is written or the initializer is a literal; `let x = f()` yields
// none, and hover then shows just the name and its location line.
std::optional<std::string> hint_in_var(const ast::stmt::VarDecl& var, Corner start) {
    if (var.name_span.start != start) return std::nullopt;
    std::string type;
    if (var.type_ann) {
        type = render_type(*var.type_ann);
    } else if (const auto* literal = var.init ? std::get_if<ast::expr::Literal>(&(*var.init)->v) : nullptr) {
        type = literal_type_name(literal->value);
    } else {
        return std::nullopt;
    }
    return code_block(std::string(var.is_mutable ? "let" : "const") + " " + var.name + ": " + type);
}

// Top-level statements never overlap and come in source order (the generic
// instances, with all-zero spans, first), so only the last one starting at or
// before the corner can hold the declaration; the others need no walk.
std::optional<std::string> hint_in_program(const ast::Program& program, Corner start) {
    const auto& statements = program.statements;
    const auto after = std::upper_bound(statements.begin(), statements.end(), start,
                                        [](const Corner& c, const ast::Statement& s) { return c < s.span().start; });
    if (after == statements.begin()) return std::nullopt;
    return hint_in_stmt(*std::prev(after), start);
}

// The name under the cursor: its text, its span, and whether it declares a
// binding (rather than using one or naming a property).
struct HoveredName {
    SharedStr name;
    Span span;
    bool declaring = false;
};

// A recorded occurrence at the cursor wins. Only when there is none does it scan every binding for
// a rest parameter, comparing byte offsets because the cursor is in LSP units and the spans are in
// corners. The range is half-open, so a cursor just past the name is not on it.
std::optional<HoveredName> hovered_name(const DocumentAnalysis& doc, Position position) {
    const resolve::Index& index = *doc.index();
    if (const auto found = index.occurrence_at(position.line, position.character)) {
        const resolve::Occurrence& occurrence = index.occurrences()[*found];
        return HoveredName{occurrence.name, occurrence.span,
                           occurrence.kind == resolve::OccurrenceKind::Declaration};
    }
    // A rest parameter's name is a binding but no recorded occurrence; hovering
    // it should still show the parameter like any other.
    const auto cursor = doc.lines().lsp_to_offset(position.line, position.character);
    if (!cursor) return std::nullopt;
    for (const resolve::Binding& binding : index.bindings()) {
        if (binding.decl_kind != resolve::DeclKind::RestParameter) continue;
        const Span& d = binding.decl;
        // A declaration span that does not map to bytes is skipped, not treated as a match.
        const auto bytes = doc.lines().corners_to_bytes(d.start.line, d.start.col, d.end.line, d.end.col);
        if (bytes && bytes->first <= *cursor && *cursor < bytes->second)
            return HoveredName{binding.name, binding.decl, true};
    }
    return std::nullopt;
}

// Line numbers in links count from 1.
std::uint32_t link_line(std::uint32_t line) {
    return line == std::numeric_limits<std::uint32_t>::max() ? line : line + 1;
}

Json markdown(std::string value) { return Json{{"kind", "markdown"}, {"value", std::move(value)}}; }

// Nothing resolves under the cursor: a word that names a type alias of the
// document still gets the alias's text.
Json alias_hover(const DocumentAnalysis& doc, Position position) {
    // Looks only at the word's text, not its scope, and shows the alias that find_type_alias
    // returns for it. An empty word or no alias gives a null result, meaning no hover.
    const std::string word = word_at_position(doc.lines(), position.line, position.character);
    if (word.empty()) return nullptr;
    const ast::stmt::TypeAlias* alias = find_type_alias(*doc.program(), word);
    if (!alias) return nullptr;
    return Json{{"contents", markdown("**`" + word + "`**" + code_block("type " + word + " = " + render_type(alias->ty)))}};
}

}  // namespace

// Recurses through the annotation and prints it in source-like form: an object as "{ a: number, b:
// string }", a function type as "(number, string) => boolean", a tuple as "[number, string]", a
// string literal type in double quotes, and number literals through render_number.
std::string render_type(const ast::TypeAnnotation& type) {
    return std::visit(
        overloaded{
            [](const ast::type::Simple& t) { return t.name.str(); },
            [](const ast::type::Array& t) {
                // An array of a function, union or intersection is parenthesized: an array of
                // number | string prints as "(number | string)[]", where "number | string[]" would
                // read as a union whose second member is the array.
                const bool wrap = std::holds_alternative<ast::type::Function>(t.element->v) ||
                                  std::holds_alternative<ast::type::Union>(t.element->v) ||
                                  std::holds_alternative<ast::type::Intersection>(t.element->v);
                const std::string element = render_type(*t.element);
                return wrap ? "(" + element + ")[]" : element + "[]";
            },
            [](const ast::type::Object& t) {
                std::string members;
                for (const ast::TypeMember& member : t.members) {
                    if (!members.empty()) members += ", ";
                    members += member.name.str() + ": " + render_type(member.type);
                }
                return "{ " + members + " }";
            },
            [](const ast::type::Function& t) {
                return "(" + joined(t.params, ", ") + ") => " + render_type(*t.returns);
            },
            [](const ast::type::Union& t) { return joined(t.members, " | "); },
            [](const ast::type::Tuple& t) { return "[" + joined(t.members, ", ") + "]"; },
            [](const ast::type::Literal& t) {
                return std::visit(overloaded{
                                      [](const SharedStr& s) { return "\"" + s + "\""; },
                                      [](double n) { return render_number(n); },
                                      [](bool b) { return std::string(b ? "true" : "false"); },
                                  },
                                  t.value.value);
            },
            [](const ast::type::Intersection& t) { return joined(t.members, " & "); },
        },
        type.v);
}

// Searches only statement kinds that can hold a hinted declaration. Expressions, switch cases,
// destructuring declarations and the other kinds end the search with none, so names declared there
// get no code block. Loops search only their bodies, so a for-of loop variable is not matched
// here.
std::optional<std::string> hint_in_stmt(const ast::Statement& stmt, Corner start) {
    using R = std::optional<std::string>;
    return std::visit(overloaded{
                          [&](const ast::stmt::Block& s) { return hint_in_list(s.statements, start); },
                          [&](const ast::stmt::VarDeclList& s) { return hint_in_list(s.declarations, start); },
                          [&](const ast::stmt::VarDecl& s) { return hint_in_var(s, start); },
                          [&](const ast::stmt::If& s) {
                              if (auto hint = hint_in_stmt(*s.then_branch, start)) return hint;
                              return s.else_branch ? hint_in_stmt(**s.else_branch, start) : R();
                          },
                          [&](const ast::stmt::While& s) { return hint_in_stmt(*s.body, start); },
                          [&](const ast::stmt::DoWhile& s) { return hint_in_stmt(*s.body, start); },
                          [&](const ast::stmt::ForOf& s) { return hint_in_stmt(*s.body, start); },
                          [&](const ast::stmt::For& s) {
                              // A for loop's initializer can declare the counter, so it is
                              // searched before the body.
                              if (s.init) {
                                  if (auto hint = hint_in_stmt(**s.init, start)) return hint;
                              }
                              return hint_in_stmt(*s.body, start);
                          },
                          // The catch and finally blocks are not searched.
                          [&](const ast::stmt::Try& s) { return hint_in_stmt(*s.body, start); },
                          [&](const ast::stmt::FunDecl& s) { return hint_in_fun(s, start); },
                          [](const ast::stmt::VarDeclDestructure&) { return R(); },
                          [](const ast::stmt::ExprStmt&) { return R(); },
                          [](const ast::stmt::Return&) { return R(); },
                          [](const ast::stmt::Break&) { return R(); },
                          [](const ast::stmt::Continue&) { return R(); },
                          [](const ast::stmt::Switch&) { return R(); },
                          [](const ast::stmt::Throw&) { return R(); },
                          [](const ast::stmt::Import&) { return R(); },
                          [](const ast::stmt::Export&) { return R(); },
                          [](const ast::stmt::TypeAlias&) { return R(); },
                          [](const ast::stmt::DeclareVar&) { return R(); },
                          [](const ast::stmt::DeclareFun&) { return R(); },
                      },
                      stmt.v);
}

// Returns null, meaning no hover, when the document lacks a parsed program or a resolve index.
// Each case found afterwards appends a paragraph after the bold name.
Json hover_response(const DocumentAnalysis& doc, Position position, const WorkspaceContext& workspace) {
    const ast::Program* program = doc.program();
    if (!program || !doc.index()) return nullptr;
    const auto hovered = hovered_name(doc, position);
    if (!hovered) return alias_hover(doc, position);

    std::string value = "**`" + hovered->name + "`**";
    auto decl = doc.index()->definition_span(position.line, position.character);
    // Parameters and destructured names have no definition of their own; at
    // the name itself, the declaration is the name.
    if (!decl && hovered->declaring) decl = hovered->span;

    if (decl) {
        if (auto hint = hint_in_program(*program, decl->start)) value += *hint;
        // Equal spans mean the cursor is on the declaring name itself; otherwise the definition's
        // line and column are printed as the span stores them.
        if (*decl == hovered->span) {
            value += "\n\n_(binding site)_";
        } else {
            value += "\n\nDefined at line " + std::to_string(decl->start.line) + " col " +
                     std::to_string(decl->start.col);
        }
    } else if (resolve::is_runtime_global_ident(hovered->name)) {
        value += "\n\n_Interpreter root global (no lexical declaration in this file)._";
        const std::string word = word_at_position(doc.lines(), position.line, position.character);
        if (!word.empty()) {
            // The link needs a word under the cursor and a runtime source for it under
            // workspace.source_root; without either, the global note stands alone.
            if (const auto target = builtin_target(workspace.source_root, doc.text(), position, word)) {
                value += "\n\n[Open in Kelo sources](" + target->location.uri + "#L" +
                         std::to_string(link_line(target->location.range.start.line)) + ") (`" +
                         target->relative_path + "`)";
            }
        }
    } else {
        const std::string word = word_at_position(doc.lines(), position.line, position.character);
        // An empty word, or a document URI that is not a file path, skips the native lookup, which
        // then reports no binding.
        const auto file = word.empty() ? std::nullopt : file_uri_to_path(doc.uri());
        CrateRootCache scratch;
        // Without a shared cache in the workspace, a local one serves this request only, so crate
        // roots found here are searched for again next time.
        CrateRootCache& cache = workspace.crate_roots ? *workspace.crate_roots : scratch;
        const auto member =
            file ? native_member_definition(*program, *file, doc.lines(), workspace.roots, cache, position, word)
                 : std::nullopt;
        if (member) {
            value += "\n\n_Native host module member (e.g. `kelo:macos`); implementation in Rust._";
            if (member->note) value += "\n\n" + *member->note;
            value += "\n\n[Open Rust implementation](" + member->location.uri + "#L" +
                     std::to_string(link_line(member->location.range.start.line)) + ")";
        } else {
            value += "\n\n_No binding in scope for this name._";
        }
    }
    // The range marks the hovered name so the client can highlight it, with span_range_or_fallback
    // converting the span to LSP units.
    return Json{{"contents", markdown(std::move(value))},
                {"range", to_json(span_range_or_fallback(doc.lines(), hovered->span))}};
}

}  // namespace kelo::lsp
