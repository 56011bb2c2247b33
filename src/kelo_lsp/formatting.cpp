/*
 * Answers textDocument/formatting with one edit that replaces the whole document by the
 * formatter's output, its range running from the start to the end computed from the text.
 */
#include "kelo_lsp/formatting.h"

#include <algorithm>
#include <limits>

#include "kelo_fmt/fmt.h"
#include "kelo_lsp/backend.h"

namespace kelo::lsp {

namespace {

std::uint32_t clamp32(std::size_t value) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

resolve::LspPosition document_end(std::string_view text) {
    // The end is (newline count, bytes after the last newline); e.g. "ab\ncd" gives (1, 2) and
    // "ab\n" gives (1, 0).
    const std::size_t newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t last = text.rfind('\n');
    const std::size_t tail = last == std::string_view::npos ? text.size() : text.size() - last - 1;
    return {clamp32(newlines), clamp32(tail)};
}

Json Backend::formatting(const DocumentParams& params) {
    const std::optional<std::string> text = document_text(params.uri);
    // Cancellation is checked before and after formatting, so a cancelled request returns null and
    // sends no edit.
    if (!text || jsonrpc::current_request_cancelled()) return nullptr;
    auto formatted = fmt::format_source(*text);
    if (jsonrpc::current_request_cancelled()) return nullptr;
    if (!formatted) {
        // A formatter error is shown to the user and no edit is returned.
        client_.show_message(MessageType::Error, "kelo-fmt (formatter): " + formatted.error());
        return nullptr;
    }
    const resolve::LspPosition end = document_end(*text);
    return Json::array({{
        {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", end.line}, {"character", end.character}}}}},
        {"newText", std::move(*formatted)},
    }});
}

}  // namespace kelo::lsp
