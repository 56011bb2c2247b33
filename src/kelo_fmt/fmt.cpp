#include "kelo_fmt/fmt.h"

#include "kelo_fmt/casts.h"
#include "kelo_fmt/printer.h"
#include "kelo_fmt/scanner.h"
#include "kelo_fmt/tree_eq.h"
#include "kelo_parser/parser.h"

namespace kelo::fmt {

namespace {

// The tokens a parse read, as lexing without indentation would give them:
// indentation tokens cover no text, and dropping them is all that differs.
std::vector<Token>& without_layout(std::vector<Token>& tokens) {
    std::erase_if(tokens, [](const Token& t) { return t.kind == TokenKind::Indent || t.kind == TokenKind::Dedent; });
    return tokens;
}

// `tokens` are those of `text`, as without_layout leaves them.
std::vector<Cast> casts_of(std::string_view text, const std::vector<Token>& tokens) {
    if (!may_have_casts(text)) return {};
    return find_casts(text, tokens);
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

// The output offset of the start of the line a parse error names, or the end
// of the text when it names none ("Unexpected EOF").
std::size_t offset_of_error(std::string_view out, std::string_view error) {
    std::size_t at = error.rfind("at Span { start: (");
    if (at == std::string_view::npos) return out.empty() ? 0 : out.size() - 1;
    std::size_t line = 0;
    for (std::size_t k = at + 18; k < error.size() && error[k] >= '0' && error[k] <= '9'; ++k)
        line = line * 10 + static_cast<std::size_t>(error[k] - '0');
    std::size_t offset = 0;
    for (std::size_t l = 1; l < line; ++l) {
        std::size_t nl = out.find('\n', offset);
        if (nl == std::string_view::npos) break;
        offset = nl + 1;
    }
    return offset;
}

}  // namespace

std::expected<std::string, std::string> format_source(std::string_view text) {
    return format_source_with_options(text, LexerOptions::from_env());
}

std::expected<std::string, std::string> format_source_with_options(std::string_view text, LexerOptions options) {
    std::vector<Token> tokens;
    auto program = parser::parse_keeping_tokens(text, options, tokens);
    if (!program) return std::unexpected(program.error());

    LineTable lines = build_lines(text);
    // Comments and type assertions are read off the parse's own tokens: all
    // between two tokens is blanks and comments, so this is exact even where
    // JSX text holds quotes or comment openers.
    without_layout(tokens);
    const ScanResult scanned = scan_tokens(text, tokens);
    const std::vector<Cast> casts = casts_of(text, tokens);
    tokens = {};
    std::vector<Token> out_tokens;
    std::vector<bool> verbatim;
    // With indentation tokens a few layouts can still fail to read back (an
    // ignored statement whose inner lines keep another indentation, say):
    // the top-level statement at fault is then copied as written, which
    // parsed, and the whole is printed again. Each round settles one more
    // statement, so this ends; the bound only keeps a pathological document
    // from costing a print and a parse per statement.
    const int rounds = options.ignore_indent ? 1 : 64;
    for (int round = 1;; ++round) {
        std::string out;
        std::optional<std::size_t> culprit;
        {
            Printer printer(text, scanned, lines, options);
            printer.set_casts(casts);
            printer.force_verbatim(verbatim);
            out = printer.print_program(*program);
            auto again = parser::parse_keeping_tokens(out, options, out_tokens);
            if (!again) {
                if (round < rounds) culprit = printer.top_statement_at(offset_of_error(out, again.error()));
                if (!culprit || (culprit < verbatim.size() && verbatim[*culprit]))
                    return std::unexpected("formatted output does not parse: " + again.error());
            } else if (!same_program(*program, *again)) {
                if (round < rounds) culprit = first_difference(*program, *again);
                if (!culprit || (culprit < verbatim.size() && verbatim[*culprit]))
                    return std::unexpected(std::string("formatting would change the program"));
            }
        }
        if (culprit) {
            verbatim.resize(program->statements.size());
            verbatim[*culprit] = true;
            continue;
        }
        without_layout(out_tokens);
        if (!same_comments(scanned.comments, scan_tokens(out, out_tokens).comments))
            return std::unexpected(std::string("formatting would drop a comment"));
        // The tree does not hold type assertions; they are compared on their own.
        if (!same_casts(casts, casts_of(out, out_tokens)))
            return std::unexpected(std::string("formatting would drop a type assertion"));
        return out;
    }
}

}  // namespace kelo::fmt
