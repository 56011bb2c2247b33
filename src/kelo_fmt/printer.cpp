#include "kelo_fmt/printer.h"

#include <algorithm>
#include <limits>

namespace kelo::fmt {

namespace {

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

bool is_ignore_directive(std::string_view text) {
    std::string_view t = trim_ws(text);
    std::string_view body;
    if (t.starts_with("//"))
        body = t.substr(2);
    else if (t.starts_with("/*") && t.size() >= 4 && t.ends_with("*/"))
        body = t.substr(2, t.size() - 4);
    else
        return false;
    return trim_ws(body) == "kelo-fmt-ignore";
}

// A line starting with one of these would continue the expression that ends
// the line before it (a call, an index, a binary operator, `x++`, or a
// comparison instead of a JSX tag), since statements need no terminator.
bool starts_joining(const std::string& out, std::size_t from) {
    while (from < out.size() && out[from] == ' ') ++from;
    if (from >= out.size()) return false;
    char c = out[from];
    return c == '(' || c == '[' || c == '+' || c == '-' || c == '<';
}

}  // namespace

Printer::Printer(std::string_view text, const ScanResult& scan, const LineTable& lines)
    : text_(text), scan_(scan), lines_(lines) {
    out.reserve(std::max<std::size_t>(4096, text.size() + text.size() / 4));
}

void Printer::restore(const Snapshot& s) {
    out.resize(s.out_len);
    next_comment = s.next_comment;
    last_line = s.last_line;
    indent = s.indent;
    skip_next = s.skip_next;
}

std::size_t Printer::column() const {
    std::size_t nl = out.rfind('\n');
    std::size_t begin = nl == std::string::npos ? 0 : nl + 1;
    std::size_t n = 0;
    for (std::size_t i = begin; i < out.size(); ++i)
        if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) ++n;
    return n;
}

std::string Printer::print_program(const ast::Program& program) {
    print_seq(program.statements, 0);
    constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
    emit_leading_comments(Corner{MAX, MAX}, 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    out += '\n';
    return std::move(out);
}

void Printer::emit_leading_comments(Corner pos, std::size_t level) {
    const auto& comments = scan_.comments;
    while (next_comment < comments.size() && comments[next_comment].pos() < pos) {
        const CommentTok& c = comments[next_comment++];
        if (last_line != 0 && c.line >= 2 && c.line - 1 < lines_.blank.size() && lines_.blank[c.line - 1] &&
            !out.ends_with("\n\n"))
            out += '\n';
        put_indent(level);
        out += c.text;
        out += '\n';
        last_line = c.line;
        if (is_ignore_directive(c.text)) skip_next = true;
    }
}

bool Printer::trailing_pending(std::size_t line) const {
    return next_comment < scan_.comments.size() && !scan_.comments[next_comment].own_line &&
           scan_.comments[next_comment].line == line;
}

void Printer::emit_trailing_comments(std::size_t line) {
    const auto& comments = scan_.comments;
    while (next_comment < comments.size() && !comments[next_comment].own_line &&
           comments[next_comment].line == line) {
        out += ' ';
        out += comments[next_comment++].text;
    }
}

void Printer::print_seq(const std::vector<ast::Statement>& statements, std::size_t level) {
    std::size_t prev_end = NONE;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const ast::Statement& s = statements[i];
        // Instances of generic aliases have no source text; the generic
        // syntax is printed where it was written.
        if (ast::is_synthetic(s.span())) continue;
        Corner start = s.span().start;
        skip_next = false;
        emit_leading_comments(start, level);
        if (last_line != 0 && start.line >= 2 && start.line - 1 < lines_.blank.size() &&
            lines_.blank[start.line - 1] && !out.ends_with("\n\n"))
            out += '\n';
        std::size_t begin = out.size();
        if (skip_next) {
            const ast::Statement* next = nullptr;
            for (std::size_t j = i + 1; j < statements.size() && !next; ++j)
                if (!ast::is_synthetic(statements[j].span())) next = &statements[j];
            verbatim(s, next, level);
        } else {
            stmt(s, level);
        }
        if (prev_end != NONE && starts_joining(out, begin)) out.insert(prev_end, 1, ';');
        prev_end = out.size();
        last_line = start.line;
        // Appended to a statement printed over several lines, a comment from
        // its first line would land on its last one, and the next run would
        // move it again; it stays pending and goes on its own line instead.
        if (trailing_pending(start.line) && out.find('\n', begin) == std::string::npos)
            emit_trailing_comments(start.line);
        out += '\n';
    }
}

const std::vector<Token>& Printer::tokens() {
    if (!tokens_) {
        auto toks = tokenize(text_, LexerOptions{true});
        tokens_ = toks ? std::move(*toks) : std::vector<Token>{};
    }
    return *tokens_;
}

// The end of the statement's last token. Spans alone do not say it: a
// parenthesized expression's span stops before its `)`, and a block's span can
// reach into the next token.
Corner Printer::statement_text_end(const ast::Statement& s, Corner start, Corner limit) {
    const auto& toks = tokens();
    // A statement that ends the input has a zero-width span.
    Corner span_end = s.span().end;
    bool bounded = start < span_end;
    auto it = std::lower_bound(toks.begin(), toks.end(), start,
                               [](const Token& t, const Corner& c) { return t.span.start < c; });
    if (it == toks.end()) return std::max(span_end, start);
    Corner end = start;
    std::size_t depth = 0;
    for (auto k = it; k != toks.end(); ++k) {
        const Token& t = *k;
        if (t.kind == TokenKind::Indent || t.kind == TokenKind::Dedent) continue;
        if (!(t.span.start < limit)) break;
        bool opener = t.kind == TokenKind::LParen || t.kind == TokenKind::LBracket || t.kind == TokenKind::LBrace;
        bool closer = t.kind == TokenKind::RParen || t.kind == TokenKind::RBracket || t.kind == TokenKind::RBrace;
        if (depth == 0) {
            if (closer) break;
            if (bounded && k != it && !(t.span.start < span_end)) break;
            if (t.kind == TokenKind::Case) break;
            if (t.kind == TokenKind::Default && k + 1 != toks.end() && (k + 1)->kind == TokenKind::Colon) break;
        }
        if (opener) ++depth;
        if (closer) --depth;
        end = t.span.end;
    }
    return end;
}

void Printer::verbatim(const ast::Statement& s, const ast::Statement* next, std::size_t level) {
    constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
    Corner start = s.span().start;
    // `async` is not part of a function declaration's span.
    if (const auto* f = std::get_if<ast::stmt::FunDecl>(&s.v); f && f->is_async) {
        const auto& toks = tokens();
        auto it = std::lower_bound(toks.begin(), toks.end(), start,
                                   [](const Token& t, const Corner& c) { return t.span.start < c; });
        if (it != toks.begin() && (it - 1)->kind == TokenKind::Async) start = (it - 1)->span.start;
    }
    Corner limit = next ? next->span().start : Corner{MAX, MAX};
    Corner end = statement_text_end(s, start, limit);
    std::size_t b = lines_.offset_of(text_, start);
    std::size_t e = std::max(b, lines_.offset_of(text_, end));
    put_indent(level);
    out += trim_end_ws(text_.substr(b, e - b));
    while (next_comment < scan_.comments.size() && scan_.comments[next_comment].pos() < end) ++next_comment;
}

}  // namespace kelo::fmt
