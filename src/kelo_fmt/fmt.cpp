#include "kelo_fmt/fmt.h"

#include "kelo_fmt/casts.h"
#include "kelo_fmt/printer.h"
#include "kelo_fmt/scanner.h"
#include "kelo_fmt/tree_eq.h"
#include "kelo_parser/parser.h"

namespace kelo::fmt {

namespace {

// Comments exactly as the lexer skips them. The character scan is exact
// unless JSX text holds a quote, a `}` or a comment opener, which it would
// take for code; the token scan is exact everywhere but costs a lexer pass.
ScanResult scan(std::string_view text, bool exact) {
    if (!exact) return scan_chars(text);
    auto tokens = tokenize(text, LexerOptions{true});
    return tokens ? scan_tokens(text, *tokens) : scan_chars(text);
}

std::vector<Cast> casts_of(std::string_view text) {
    if (!may_have_casts(text)) return {};
    auto tokens = tokenize(text, LexerOptions{true});
    return tokens ? find_casts(text, *tokens) : std::vector<Cast>{};
}

bool same_casts(const std::vector<Cast>& a, const std::vector<Cast>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].text != b[i].text) return false;
    return true;
}

bool same_comments(const std::vector<CommentTok>& a, const std::vector<CommentTok>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].text != b[i].text) return false;
    return true;
}

}  // namespace

std::expected<std::string, std::string> format_source(std::string_view text) {
    return format_source_with_options(text, LexerOptions::from_env());
}

std::expected<std::string, std::string> format_source_with_options(std::string_view text, LexerOptions options) {
    auto program = parser::parse_with_options(text, options);
    if (!program) return std::unexpected(program.error());

    LineTable lines = build_lines(text);
    bool exact = false;
    ScanResult scanned = scan(text, exact);
    std::vector<Cast> casts = casts_of(text);
    std::string out;
    for (;;) {
        Printer printer(text, scanned, lines, options);
        printer.set_casts(casts);
        out = printer.print_program(*program);
        if (exact || !printer.saw_tricky_jsx_text()) break;
        exact = true;
        scanned = scan(text, exact);
    }

    auto again = parser::parse_with_options(out, options);
    if (!again) return std::unexpected("formatted output does not parse: " + again.error());
    if (!same_program(*program, *again)) return std::unexpected(std::string("formatting would change the program"));
    if (!same_comments(scanned.comments, scan(out, exact).comments))
        return std::unexpected(std::string("formatting would drop a comment"));
    // The tree does not hold type assertions; they are compared on their own.
    if (!same_casts(casts, casts_of(out))) return std::unexpected(std::string("formatting would drop a type assertion"));
    return out;
}

}  // namespace kelo::fmt
