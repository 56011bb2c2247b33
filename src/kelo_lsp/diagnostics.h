#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_lexer/token.h"
#include "kelo_lsp/document.h"
#include "kelo_lsp/protocol.h"
#include "kelo_resolve/pos.h"

namespace kelo::lsp {

enum class Severity : int { Error = 1, Warning = 2, Information = 3, Hint = 4 };
inline constexpr int TAG_UNNECESSARY = 1;

struct Diagnostic {
    resolve::LspRange range;
    Severity severity = Severity::Error;
    std::optional<std::string> code;
    std::optional<std::string> source;
    std::vector<int> tags;
    std::string message;
};

Json to_json(const Diagnostic& diagnostic);

// The params of a publishDiagnostics notification as JSON text: the same
// text `to_json` would give, written without building a JSON value (a
// document can have a hundred thousand findings).
std::string publish_params_json(std::string_view uri, const std::vector<Diagnostic>& diagnostics);

// The diagnostics of one analysed text: the parse error alone, or every
// analysis's findings in their fixed order. Pure; runs on any thread. Between
// analyses it asks `wanted` and stops early, with a partial list, once the
// answer is no (a newer text has made this run's result useless).
std::vector<Diagnostic> collect_diagnostics(const DocumentAnalysis& doc,
                                            const std::function<bool()>& wanted = [] { return true; });

// The range of a finding reported as a (line, character) pair from 0: to the end
// of that line, at least one character and at most 80.
resolve::LspRange line_rest_range(const text::LineIndex& lines, std::uint32_t line, std::uint32_t character);
resolve::LspRange line_rest_range(std::string_view text, std::uint32_t line, std::uint32_t character);

// Where a parse error goes: the first start corner written in the message, or
// the start of the document when there is none.
resolve::LspRange parse_error_range(std::string_view message, const text::LineIndex& lines);
resolve::LspRange parse_error_range(std::string_view message, std::string_view text);

// A span as an LSP range; a span outside the text keeps its own numbers, each
// lowered by one.
resolve::LspRange span_range_or_fallback(const text::LineIndex& lines, const Span& span);
resolve::LspRange span_range_or_fallback(std::string_view text, const Span& span);

}  // namespace kelo::lsp
