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

Printer::Printer(std::string_view text, const ScanResult& scan, const LineTable& lines, LexerOptions options)
    : indent_mode(!options.ignore_indent), text_(text), scan_(scan), lines_(lines), options_(options) {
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
    top_ = &program.statements;
    print_seq(program.statements, 0);
    constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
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
        bool top = &statements == top_;
        if (top) top_starts_.emplace_back(begin, i);
        auto copy = [&] {
            const ast::Statement* next = nullptr;
            for (std::size_t j = i + 1; j < statements.size() && !next; ++j)
                if (!ast::is_synthetic(statements[j].span())) next = &statements[j];
            verbatim(s, next, level);
        };
        if (skip_next || (top && i < force_verbatim_.size() && force_verbatim_[i])) {
            copy();
        } else {
            Snapshot snap = snapshot();
            if (top) {
                newline_tails_.clear();
                moved_verbatim_ = false;
            }
            stmt(s, level);
            // Only the text as written is sure to read back the same way.
            if (top && (!newline_tails_fit(begin) || moved_verbatim_)) {
                restore(snap);
                copy();
            }
        }
        if (prev_end != NONE && out[prev_end - 1] != ';' && starts_joining(out, begin)) {
            out.insert(prev_end, 1, ';');
            if (top) ++top_starts_.back().first;
        }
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

// Every line break inside a template or JSX text is followed by blanks the
// lexer takes for indentation: they must give the level the line is at, or
// the line must end there.
bool Printer::newline_tails_fit(std::size_t from) const {
    for (auto [at, level] : newline_tails_) {
        if (at < from || at > out.size()) continue;
        std::size_t k = at;
        while (k < out.size() && (out[k] == ' ' || out[k] == '\t')) ++k;
        if (k == out.size() || out[k] == '\n') continue;
        if ((k - at + 1) / 2 != level) return false;
    }
    return true;
}

std::optional<std::size_t> Printer::top_statement_at(std::size_t offset) const {
    auto it = std::upper_bound(top_starts_.begin(), top_starts_.end(), offset,
                               [](std::size_t o, const std::pair<std::size_t, std::size_t>& e) { return o < e.first; });
    if (it == top_starts_.begin()) return std::nullopt;
    return std::prev(it)->second;
}

const std::vector<Token>& Printer::tokens() {
    if (!tokens_) {
        auto toks = tokenize(text_, options_);
        tokens_ = toks ? std::move(*toks) : std::vector<Token>{};
    }
    return *tokens_;
}

// The end of the statement's last token: the tokens from its start up to the
// next statement of the sequence, the bracket or dedent that closes the
// enclosing block, or the next `case`. Spans alone do not say it: a
// parenthesized expression's span stops before its `)`, a block's span can
// reach into the next token, and a statement that ends the input may have a
// zero-width span.
Printer::StatementText Printer::statement_text_end(Corner start, Corner limit) {
    const auto& toks = tokens();
    auto it = std::lower_bound(toks.begin(), toks.end(), start,
                               [](const Token& t, const Corner& c) { return t.span.start < c; });
    // The dedents that close the blocks before the statement sit at its start.
    while (it != toks.end() && it->kind == TokenKind::Dedent && !(start < it->span.start)) ++it;
    Corner end = start;
    std::size_t depth = 0;     // open brackets and indented blocks
    std::size_t brackets = 0;  // of which brackets
    Corner end_before_bracket = start;
    for (auto k = it; k != toks.end(); ++k) {
        const Token& t = *k;
        if (!(t.span.start < limit)) {
            // Brackets still open belong to the next statement: a
            // parenthesized expression statement's span starts inside them.
            if (brackets > 0) return {end_before_bracket};
            return {end};
        }
        bool indents = t.kind == TokenKind::Indent;
        bool opener = indents || t.kind == TokenKind::LParen || t.kind == TokenKind::LBracket ||
                      t.kind == TokenKind::LBrace;
        bool closer = t.kind == TokenKind::RParen || t.kind == TokenKind::RBracket || t.kind == TokenKind::RBrace ||
                      t.kind == TokenKind::Dedent;
        if (depth == 0) {
            if (closer) return {end};
            if (t.kind == TokenKind::Case) return {end};
            if (t.kind == TokenKind::Default && k + 1 != toks.end() && (k + 1)->kind == TokenKind::Colon)
                return {end};
            // `async` outside `export`/`declare` starts the next function,
            // whose span begins only at `fn`.
            if (t.kind == TokenKind::Async && k != it && (k - 1)->kind != TokenKind::Export &&
                (k - 1)->kind != TokenKind::Declare)
                return {end};
        }
        if (opener && !indents && brackets++ == 0) end_before_bracket = end;
        if (closer && t.kind != TokenKind::Dedent && brackets > 0) --brackets;
        if (opener) ++depth;
        if (closer) --depth;
        if (!indents && t.kind != TokenKind::Dedent) end = t.span.end;
    }
    // The input ended inside brackets: only blocks may end that way (the
    // parser closes them), and the statement's own text does not close them.
    return {end, brackets};
}

Corner Printer::token_after_statement(const ast::Statement& s) {
    constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
    const Corner end = statement_text_end(s.span().start, Corner{MAX, MAX}).end;
    const auto& toks = tokens();
    auto it = std::lower_bound(toks.begin(), toks.end(), end,
                               [](const Token& t, const Corner& c) { return t.span.start < c; });
    while (it != toks.end() && it->kind == TokenKind::Dedent) ++it;
    return it == toks.end() ? Corner{MAX, MAX} : it->span.start;
}

void Printer::verbatim(const ast::Statement& s, const ast::Statement* next, std::size_t level) {
    constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
    Corner start = s.span().start;
    put_indent(level);
    // `async` is not part of a function declaration's span. A comment between
    // it and `fn` was printed already, before the statement.
    if (const auto* f = std::get_if<ast::stmt::FunDecl>(&s.v); f && f->is_async) {
        const auto& toks = tokens();
        auto it = std::lower_bound(toks.begin(), toks.end(), start,
                                   [](const Token& t, const Corner& c) { return t.span.start < c; });
        if (it != toks.begin() && (it - 1)->kind == TokenKind::Async) {
            std::size_t gap_begin = lines_.offset_of(text_, (it - 1)->span.end);
            std::size_t gap_end = lines_.offset_of(text_, start);
            if (gap_begin <= gap_end && trim_ws(text_.substr(gap_begin, gap_end - gap_begin)).empty())
                start = (it - 1)->span.start;
            else
                out += "async ";
        }
    }
    Corner limit = next ? next->span().start : Corner{MAX, MAX};
    const auto [end, unclosed_blocks] = statement_text_end(start, limit);
    std::size_t b = lines_.offset_of(text_, start);
    std::size_t e = std::max(b, lines_.offset_of(text_, end));
    const std::string_view copied = trim_end_ws(text_.substr(b, e - b));
    if (indent_mode && start.col != level * 2 + 1 && copied.find('\n') != std::string_view::npos)
        moved_verbatim_ = true;
    out += copied;
    // Inside a block, blocks the end of the input closed get their `}` here:
    // the brackets the output goes on with would close them otherwise. At the
    // top level nothing follows them, and the text stays as written.
    if (level > 0) {
        for (std::size_t i = 0; i < unclosed_blocks; ++i) {
            out += '\n';
            put_indent(level);
            out += '}';
        }
    }
    while (next_comment < scan_.comments.size() && scan_.comments[next_comment].pos() < end) ++next_comment;
}

}  // namespace kelo::fmt
