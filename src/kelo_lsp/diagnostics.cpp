/*
 * Turns one analysed document into LSP diagnostics and their JSON. A text that fails to parse gets
 * a single error, placed from the position written in the parser's message; otherwise four
 * producers (lint, unresolved names, unused bindings, type checks) append to one vector in a fixed
 * order, and the caller's predicate can stop the run between them. Positions from the analyses
 * become ranges through the document's line index, falling back to the raw numbers lowered by one.
 * Results are written either as a JSON value or, for publishing, as text built directly with its
 * keys in sorted order.
 */
#include "kelo_lsp/diagnostics.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "kelo_compile/check.h"
#include "kelo_lint/lint.h"
#include "kelo_resolve/index.h"
#include "kelo_lsp/json_text.h"


namespace kelo::lsp {

namespace {

using resolve::LspRange;

// Compiled once per process, on the first parse error.
const RE2& span_start_pattern() {
    static const RE2 pattern(R"(start: \((\d+), (\d+)\))");
    return pattern;
}

// A captured number as a zero-based value: one less, never below 0, and 0 when
// it does not fit in 32 bits.
std::uint32_t zero_based(std::string_view digits) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number from_chars cannot read whole, including one above 32 bits, gives 0 instead of a
    // wrapped value.
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value == 0 ? 0 : value - 1;
}

// Lowers by one with 0 kept, then clamps to 32 bits; e.g. 5 becomes 4 and 0 stays 0.
std::uint32_t lowered(std::size_t value) {
    if (value == 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::size_t>(value - 1, std::numeric_limits<std::uint32_t>::max()));
}

// One analysis of a parsed program, appending its findings.
using Producer = void (*)(const DocumentAnalysis& doc, std::vector<Diagnostic>& out);

// Lint positions are (line, column) from 1 and, like parse errors, become LSP
// positions without conversion to UTF-16 units.
void lint_findings(const DocumentAnalysis& doc, std::vector<Diagnostic>& out) {
    std::vector<lint::LintDiagnostic> findings;
    // program() is non-null here because collect_diagnostics runs the producers only after a
    // successful parse.
    for (const ast::Statement& statement : doc.program()->statements) lint::lint_stmt(statement, findings);
    for (lint::LintDiagnostic& finding : findings) {
        // From 1 to 0-based, with a 0 kept as 0 rather than wrapping.
        const std::uint32_t line = finding.line == 0 ? 0 : finding.line - 1;
        const std::uint32_t character = finding.col == 0 ? 0 : finding.col - 1;
        // A lint finding gives only a start, so its range covers the rest of the line.
        out.push_back({.range = line_rest_range(doc.lines(), line, character),
                       .severity = finding.is_error ? Severity::Error : Severity::Warning,
                       .code = std::move(finding.code),
                       .source = std::nullopt,
                       .tags = {},
                       .message = std::move(finding.message)});
    }
}

void unresolved_names(const DocumentAnalysis& doc, std::vector<Diagnostic>& out) {
    // index() is non-null whenever the text parsed, since the constructor builds it then.
    for (const resolve::UnresolvedIdentifier& name : doc.index()->unresolved()) {
        out.push_back({.range = span_range_or_fallback(doc.lines(), name.span),
                       .severity = Severity::Error,
                       .code = "kelo-unresolved-name",
                       .source = std::nullopt,
                       .tags = {},
                       .message = "no binding in scope for `" + name.name.str() + "`"});
    }
}

void unused_bindings(const DocumentAnalysis& doc, std::vector<Diagnostic>& out) {
    for (const resolve::UnusedBinding& binding : doc.index()->unused()) {
        std::string code;
        std::string message = "`" + binding.name.str() + "` ";
        switch (binding.kind) {
            case resolve::BindingKind::Import:
                code = "kelo-unused-import";
                message += "is imported but never used";
                break;
            case resolve::BindingKind::Variable:
                code = "kelo-unused-variable";
                message += "is declared but its value is never read";
                break;
            case resolve::BindingKind::Parameter:
                code = "kelo-unused-parameter";
                message += "is declared but never read";
                break;
        }
        // Unused bindings are hints tagged Unnecessary, which LSP clients may show faded rather
        // than underlined.
        out.push_back({.range = span_range_or_fallback(doc.lines(), binding.span),
                       .severity = Severity::Hint,
                       .code = std::move(code),
                       .source = "kelo",
                       .tags = {TAG_UNNECESSARY},
                       .message = std::move(message)});
    }
}

void type_findings(const DocumentAnalysis& doc, std::vector<Diagnostic>& out) {
    // The returned list lives for the whole loop, so each message can be moved out of it.
    for (compile::check::TypeDiagnostic& finding : compile::check::check_program(*doc.program(), *doc.index())) {
        out.push_back({.range = span_range_or_fallback(doc.lines(), finding.span),
                       .severity = Severity::Warning,
                       .code = "kelo-type",
                       .source = "kelo",
                       .tags = {},
                       .message = std::move(finding.message)});
    }
}

// The analyses in publishing order; each one's findings follow the previous one's.
const std::vector<Producer> PRODUCERS = {lint_findings, unresolved_names, unused_bindings, type_findings};

}  // namespace

// Optional fields are left out rather than written as null.
Json to_json(const Diagnostic& d) {
    const auto position = [](const resolve::LspPosition& p) { return Json{{"line", p.line}, {"character", p.character}}; };
    Json out{{"range", {{"start", position(d.range.start)}, {"end", position(d.range.end)}}},
             {"severity", static_cast<int>(d.severity)},
             {"message", d.message}};
    if (d.code) out["code"] = *d.code;
    if (d.source) out["source"] = *d.source;
    if (!d.tags.empty()) out["tags"] = d.tags;
    return out;
}

std::string publish_params_json(std::string_view uri, const std::vector<Diagnostic>& diagnostics) {
    // Keys in the order a JSON object with sorted keys prints them.
    std::string out = R"({"diagnostics":[)";
    // Reserves a rough size per diagnostic to cut reallocation on large lists.
    out.reserve(64 + diagnostics.size() * 160);
    const auto position = [&](const resolve::LspPosition& p) { append_json_position(out, p); };
    bool first = true;
    for (const Diagnostic& d : diagnostics) {
        if (!first) out += ',';
        first = false;
        out += '{';
        // code sorts first, so it opens the object; the order then runs message, range (end before
        // start), severity, source, tags.
        if (d.code) {
            out += R"("code":)";
            append_json_string(out, *d.code);
            out += ',';
        }
        out += R"("message":)";
        append_json_string(out, d.message);
        out += R"(,"range":{"end":)";
        position(d.range.end);
        out += R"(,"start":)";
        position(d.range.start);
        out += R"(},"severity":)";
        out += std::to_string(static_cast<int>(d.severity));
        if (d.source) {
            out += R"(,"source":)";
            append_json_string(out, *d.source);
        }
        if (!d.tags.empty()) {
            out += R"(,"tags":[)";
            for (std::size_t i = 0; i < d.tags.size(); ++i) {
                if (i > 0) out += ',';
                out += std::to_string(d.tags[i]);
            }
            out += ']';
        }
        out += '}';
    }
    // "uri" sorts after "diagnostics", so it closes the object.
    out += R"(],"uri":)";
    append_json_string(out, uri);
    out += '}';
    return out;
}

LspRange line_rest_range(std::string_view text, std::uint32_t line, std::uint32_t character) {
    return line_rest_range(text::LineIndex(text), line, character);
}

LspRange line_rest_range(const text::LineIndex& lines, std::uint32_t line, std::uint32_t character) {
    // Widened to 64 bits so k + 80 cannot wrap near the 32-bit limit. E.g. character 5 on a line
    // of 30 bytes ends at 30, on a line of 3 bytes at 6 (one character at least), on a line of 200
    // bytes at 85.
    const std::uint64_t k = character;
    const std::uint64_t n = lines.line_byte_length(line);
    const std::uint64_t end = std::min(k + 80, std::max(n, k + 1));
    const auto end32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, std::numeric_limits<std::uint32_t>::max()));
    return {{line, character}, {line, end32}};
}

LspRange parse_error_range(std::string_view message, std::string_view text) {
    return parse_error_range(message, text::LineIndex(text));
}

LspRange parse_error_range(std::string_view message, const text::LineIndex& lines) {
    re2::StringPiece line_digits;
    re2::StringPiece column_digits;
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    // Without a match the range starts at (0, 0), the start of the document.
    if (RE2::PartialMatch(message, span_start_pattern(), &line_digits, &column_digits)) {
        line = zero_based(std::string_view(line_digits.data(), line_digits.size()));
        character = zero_based(std::string_view(column_digits.data(), column_digits.size()));
    }
    return line_rest_range(lines, line, character);
}

LspRange span_range_or_fallback(std::string_view text, const Span& span) {
    return span_range_or_fallback(text::LineIndex(text), span);
}

LspRange span_range_or_fallback(const text::LineIndex& lines, const Span& span) {
    if (auto range = lines.corners_to_lsp_range(span.start.line, span.start.col, span.end.line, span.end.col))
        return *range;
    return {{lowered(span.start.line), lowered(span.start.col)}, {lowered(span.end.line), lowered(span.end.col)}};
}

std::vector<Diagnostic> collect_diagnostics(const DocumentAnalysis& doc, const std::function<bool()>& wanted) {
    // The parse error message serves both as the text shown and as the source of the range.
    if (!doc.program()) {
        return {Diagnostic{.range = parse_error_range(doc.parsed().error(), doc.lines()),
                           .severity = Severity::Error,
                           .code = std::nullopt,
                           .source = std::nullopt,
                           .tags = {},
                           .message = doc.parsed().error()}};
    }
    std::vector<Diagnostic> out;
    for (const Producer produce : PRODUCERS) {
        // wanted is asked before every producer, the first included, so a run that is stale from
        // the start produces nothing.
        if (!wanted()) break;
        produce(doc, out);
    }
    return out;
}

}  // namespace kelo::lsp
