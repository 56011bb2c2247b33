#include "kelo_lsp/references.h"

#include <algorithm>
#include <variant>

#include "kelo_ast/walk.h"
#include "kelo_lexer/lexer.h"
#include "kelo_lsp/diagnostics.h"
#include "kelo_lsp/import_goto.h"
#include "kelo_lsp/jsonrpc/server.h"

namespace kelo::lsp {

namespace {

using ast::overloaded;

// How many items a long answer builds between two looks at cancellation.
constexpr std::size_t CANCEL_CHECK_EVERY = 1024;

bool span_less(const Span& a, const Span& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
}

// The name under the cursor, the declaration it resolves to, and every place
// that refers to that declaration (the declaration included), in order.
struct NameReferences {
    SharedStr name;
    std::vector<Span> spans;
};

std::optional<NameReferences> references_at(const DocumentAnalysis& doc, Position position) {
    const resolve::Index* index = doc.index();
    if (!index) return std::nullopt;
    const auto decl = index->definition_span(position.line, position.character);
    if (!decl) return std::nullopt;
    const auto found = index->occurrence_at(position.line, position.character);
    if (!found) return std::nullopt;
    const SharedStr& name = index->occurrences()[*found].name;
    return NameReferences{name, index->reference_spans(name, *decl)};
}

// A name written once that stands for both a property key and a binding:
// `{ x }` in an object literal or in a destructuring pattern. Renaming the
// binding there must keep the key, so the edit writes `x: newName`.
//
// The tree records such a name like `{ x: x }`, so the text decides: the
// token before the name is a colon exactly when the key was written apart.
// Each site is a construct to lex from (its first token) and the names in it
// that are being renamed.
struct ShorthandSite {
    Corner from;
    std::vector<Span> names;
};

class ShorthandCandidates {
public:
    explicit ShorthandCandidates(const std::vector<Span>& targets) : targets_(targets) {}

    std::vector<ShorthandSite> take() { return std::move(sites_); }

    void statement(const ast::Statement& stmt) {
        if (const auto* d = std::get_if<ast::stmt::VarDeclDestructure>(&stmt.v)) {
            ShorthandSite site{d->span.start, {}};
            pattern(d->pattern, site.names);
            add(std::move(site));
        } else if (const auto* f = std::get_if<ast::stmt::FunDecl>(&stmt.v)) {
            params(f->params, f->span.start);
        }
        ast::for_each_child(stmt, overloaded{
                                      [&](const ast::Statement& s) { statement(s); },
                                      [&](const ast::Expr& e) { expression(e); },
                                  });
    }

    void expression(const ast::Expr& expr) {
        if (const auto* object = std::get_if<ast::expr::Object>(&expr.v)) {
            ShorthandSite site{object->span.start, {}};
            for (const ast::ObjectProp& prop : object->props) {
                const auto* kv = std::get_if<ast::KeyValue>(&prop);
                const auto* ident = kv ? std::get_if<ast::expr::Ident>(&kv->value->v) : nullptr;
                if (ident && ident->name == kv->key && is_target(ident->span)) site.names.push_back(ident->span);
            }
            add(std::move(site));
        } else if (const auto* arrow = std::get_if<ast::expr::Arrow>(&expr.v)) {
            params(arrow->params, arrow->span.start);
        }
        ast::for_each_child(expr, overloaded{
                                      [&](const ast::Statement& s) { statement(s); },
                                      [&](const ast::Expr& e) { expression(e); },
                                  });
    }

private:
    bool is_target(const Span& span) const { return std::binary_search(targets_.begin(), targets_.end(), span, span_less); }

    void add(ShorthandSite site) {
        if (!site.names.empty()) sites_.push_back(std::move(site));
    }

    void params(const std::vector<ast::FunParam>& list, Corner from) {
        ShorthandSite site{from, {}};
        for (const ast::FunParam& param : list) {
            if (const auto* d = std::get_if<ast::param::Destructure>(&param)) pattern(d->pattern, site.names);
        }
        add(std::move(site));
    }

    void pattern(const ast::DestructPattern& p, std::vector<Span>& out) const {
        const auto nested = [&](const ast::DestructElement& element) {
            if (const auto* inner = std::get_if<ast::destruct::Pattern>(&element)) pattern(*inner->pattern, out);
        };
        std::visit(overloaded{
                       [&](const ast::DestructPattern::Object& o) {
                           for (const ast::DestructProp& prop : o.props) {
                               const auto* ident = std::get_if<ast::destruct::Ident>(&prop.value);
                               if (ident && ident->name == prop.key && is_target(ident->span)) out.push_back(ident->span);
                               nested(prop.value);
                           }
                       },
                       [&](const ast::DestructPattern::Array& a) {
                           for (const auto& element : a.elements) {
                               if (element) nested(*element);
                           }
                       },
                   },
                   p.v);
    }

    const std::vector<Span>& targets_;
    std::vector<ShorthandSite> sites_;
};

// Lexes from the site's first token up to its last name; a name not directly
// after a colon was written once.
void confirm_shorthand(const text::LineIndex& lines, ShorthandSite site, std::vector<Span>& out) {
    std::sort(site.names.begin(), site.names.end(), span_less);
    const auto offset = lines.corner_to_offset(site.from.line, site.from.col);
    if (!offset) return;
    const Corner from = site.from;
    const auto absolute = [&](Corner c) {
        return c.line == 1 ? Corner{from.line, from.col + c.col - 1} : Corner{from.line + c.line - 1, c.col};
    };
    Lexer lexer(lines.text().substr(*offset), LexerOptions{.ignore_indent = true});
    std::optional<TokenKind> previous;
    std::size_t next = 0;
    while (next < site.names.size()) {
        auto token = lexer.next_token();
        if (!token || !*token) return;
        const Corner at = absolute((*token)->span.start);
        while (next < site.names.size() && site.names[next].start < at) ++next;
        if (next < site.names.size() && site.names[next].start == at) {
            if (previous != TokenKind::Colon) out.push_back(site.names[next]);
            ++next;
        }
        previous = (*token)->kind;
    }
}

// Which of the (sorted) spans are shorthand names, sorted.
std::vector<Span> shorthand_names(const DocumentAnalysis& doc, const std::vector<Span>& spans) {
    ShorthandCandidates candidates(spans);
    for (const ast::Statement& stmt : doc.program()->statements) {
        const Span whole = stmt.span();
        // Only statements that hold a renamed name can hold a shorthand one.
        const auto first = std::lower_bound(spans.begin(), spans.end(), whole.start,
                                            [](const Span& s, const Corner& c) { return s.start < c; });
        if (first == spans.end() || whole.end < first->end) continue;
        candidates.statement(stmt);
    }
    std::vector<Span> out;
    for (ShorthandSite& site : candidates.take()) confirm_shorthand(doc.lines(), std::move(site), out);
    std::sort(out.begin(), out.end(), span_less);
    return out;
}

}  // namespace

Json references_response(const DocumentAnalysis& doc, Position position) {
    const auto refs = references_at(doc, position);
    if (!refs) return nullptr;
    Json out = Json::array();
    for (const Span& span : refs->spans) {
        if (out.size() % CANCEL_CHECK_EVERY == 0 && jsonrpc::current_request_cancelled()) return nullptr;
        out.push_back(to_json(Location{doc.uri(), span_range_or_fallback(doc.lines(), span)}));
    }
    return out;
}

Json prepare_rename_response(const DocumentAnalysis& doc, Position position) {
    const resolve::Index* index = doc.index();
    if (!index) return nullptr;
    const auto found = index->occurrence_at(position.line, position.character);
    if (!found) return nullptr;
    const resolve::Occurrence& occurrence = index->occurrences()[*found];
    return Json{{"range", to_json(span_range_or_fallback(doc.lines(), occurrence.span))},
                {"placeholder", occurrence.name.view()}};
}

Json rename_response(const DocumentAnalysis& doc, Position position, const std::string& new_name) {
    const auto refs = references_at(doc, position);
    if (!refs || jsonrpc::current_request_cancelled()) return nullptr;
    const std::vector<Span> shorthand = shorthand_names(doc, refs->spans);
    if (jsonrpc::current_request_cancelled()) return nullptr;
    struct Edit {
        resolve::LspRange range;
        bool keeps_key;
    };
    std::vector<Edit> edits;
    edits.reserve(refs->spans.size());
    for (const Span& span : refs->spans) {
        edits.push_back({span_range_or_fallback(doc.lines(), span),
                         std::binary_search(shorthand.begin(), shorthand.end(), span, span_less)});
    }
    // Last in the document first, so that applying them in order never moves
    // a range still to be applied.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        if (a.range.start.line != b.range.start.line) return a.range.start.line > b.range.start.line;
        return a.range.start.character > b.range.start.character;
    });
    const std::string keyed = refs->name.str() + ": " + new_name;
    Json list = Json::array();
    for (const Edit& edit : edits) {
        list.push_back(Json{{"range", to_json(edit.range)}, {"newText", edit.keeps_key ? keyed : new_name}});
    }
    Json changes = Json::object();
    changes[doc.uri()] = std::move(list);
    return Json{{"changes", std::move(changes)}};
}

}  // namespace kelo::lsp
