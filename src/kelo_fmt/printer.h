#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_ast/ast.h"
#include "kelo_fmt/casts.h"
#include "kelo_fmt/scanner.h"
#include "kelo_lexer/lexer.h"

namespace kelo::fmt {

// Where a type is printed. The type grammar has no parentheses, so a member
// that would regroup when written flat needs another spelling.
enum class TypeSpot : std::uint8_t { Full, UnionMember, IntersectionMember, ArrayElement };

class Printer {
public:
    // `options` are the ones the text was parsed with.
    Printer(std::string_view text, const ScanResult& scan, const LineTable& lines, LexerOptions options);

    // Type assertions to put back around the expressions they apply to.
    void set_casts(const std::vector<Cast>& casts);

    // The whole program, comments included, ending in exactly one newline.
    std::string print_program(const ast::Program& program);

    // sequence, comments, verbatim copies (printer.cpp)
    void print_seq(const std::vector<ast::Statement>& statements, std::size_t level);
    void emit_leading_comments(Corner pos, std::size_t level);
    void emit_trailing_comments(std::size_t line);
    bool trailing_pending(std::size_t line) const;
    // Whether a comment not yet printed lies before `pos`.
    bool comment_before(Corner pos) const {
        return next_comment < scan_.comments.size() && scan_.comments[next_comment].pos() < pos;
    }

    // statements (stmt.cpp)
    void stmt(const ast::Statement& s, std::size_t level);
    void block(const std::vector<ast::Statement>& statements, Corner open, std::size_t level, bool with_indent);
    void stmt_inline_or_block(const ast::Statement& s, std::size_t level);
    // With indentation tokens: a body as the indented lines under its header
    // (no brackets), or, where an indented block cannot stand, on one line.
    // Returns whether it wrote lines (an empty body stays `{}`).
    bool indented_body(const ast::Statement& s, std::size_t level);
    void flat_block(const ast::Statement& s);
    void flat_block_of(const ast::stmt::Block& b);
    void emit_block_end_comments(const ast::stmt::Block& b, std::size_t level);
    void param_list(const std::vector<ast::FunParam>& params, const ast::Opt<ast::TypedParam>& rest);
    void destruct_pat(const ast::DestructPattern& p);
    void type_params(const std::vector<SharedStr>& names);

    // expressions and types (expr.cpp)
    void expr(const ast::Expr& e);
    void string_lit(std::string_view text);
    void type_ann(const ast::TypeAnnotation& t, TypeSpot spot = TypeSpot::Full);

    // Saved around a trial print, so a trial that is thrown away leaves no
    // trace: comments it printed are printed again by the real form.
    struct Snapshot {
        std::size_t out_len, next_comment, last_line, indent;
        bool skip_next;
    };
    Snapshot snapshot() const { return {out.size(), next_comment, last_line, indent, skip_next}; }
    void restore(const Snapshot& s);

    void put_indent(std::size_t level) { out.append(level * 2, ' '); }
    std::size_t column() const;  // characters after the last newline of `out`

    std::string out;
    std::size_t next_comment = 0;
    std::size_t last_line = 0;
    std::size_t indent = 0;
    bool measuring = false;
    bool skip_next = false;
    // The text is read with indentation tokens, which a line break inside
    // brackets or a braced multi-line block would put where none may stand.
    bool indent_mode = false;
    // Statements go on the current line, blocks in braces (arrow bodies).
    bool flat = false;

    // Lists print on one line: in a trial, or where a break would not parse.
    bool one_line_lists() const { return measuring || indent_mode; }

    // A template piece or JSX text that holds a line break makes the lexer
    // measure the blanks after it as indentation; noted to be checked once
    // the statement is complete.
    void note_newline_tail() {
        if (indent_mode) newline_tails_.emplace_back(out.size(), indent);
    }

    // Top-level statements (by index) to copy as written: their layout did
    // not read back.
    void force_verbatim(std::vector<bool> which) { force_verbatim_ = std::move(which); }
    // The top-level statement whose text holds the output offset, if any.
    std::optional<std::size_t> top_statement_at(std::size_t offset) const;

    // Index of the assertion `e` is the operand of, or -1.
    std::size_t cast_for(const ast::Expr& e) const;
    std::size_t cast_at(Span span, bool postfix) const;
    // A name that is part of its node (`x = 1`, `++x`), with the assertion
    // written on it, if any. Names are ASCII: one column per byte.
    void name(std::string_view text, Corner start);

private:
    void verbatim(const ast::Statement& s, const ast::Statement* next, std::size_t level);
    struct StatementText {
        Corner end;
        // Blocks of the statement that the end of the input closed, which
        // its text therefore lacks the `}` of.
        std::size_t unclosed_blocks = 0;
    };
    StatementText statement_text_end(Corner start, Corner limit);
    // Where the first token after the statement's text starts, leaving out
    // the dedents that close blocks there; the greatest corner when the text
    // ends first.
    Corner token_after_statement(const ast::Statement& s);
    const std::vector<Token>& tokens();

    std::string_view text_;
    const ScanResult& scan_;
    const LineTable& lines_;
    LexerOptions options_;
    std::optional<std::vector<Token>> tokens_;
    bool newline_tails_fit(std::size_t from) const;
    // With indentation tokens, a statement copied as written over several
    // lines at another column than it was written: its later lines keep
    // their indentation, which no longer says the same about the blocks.
    bool moved_verbatim_ = false;
    std::vector<std::pair<std::size_t, std::size_t>> newline_tails_;  // output offset, statement level
    const std::vector<ast::Statement>* top_ = nullptr;
    std::vector<bool> force_verbatim_;
    std::vector<std::pair<std::size_t, std::size_t>> top_starts_;  // output offset, statement index
    const std::vector<Cast>* casts_ = nullptr;
    std::vector<std::pair<Corner, std::size_t>> casts_by_start_;  // parenthesized operands
    std::vector<std::pair<Corner, std::size_t>> casts_by_end_;    // postfix operands
    std::vector<bool> cast_open_;                                  // being printed
};

// Shortest decimal text that reads back as `value`, never with an exponent.
std::string number_text(double value);

}  // namespace kelo::fmt
