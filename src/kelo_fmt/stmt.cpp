/*
 * Prints statements in three layouts. In the normal layout bodies go in braces over several lines.
 * In the `flat` layout a statement and its blocks stay on the current line. In `indent_mode`
 * bodies become indented lines with no braces. Printer::stmt writes the indentation and hands the
 * statement to StmtPrinter, a visitor with one operator() per statement kind, which calls back
 * into Printer for expressions, types, blocks and nested sequences. Shared Printer state (out,
 * indent, last_line, flat and the comment cursor) is changed around nested prints and put back.
 * Trial layouts take a Snapshot and restore it when the result breaks a line or passes 100
 * columns.
 */
#include <limits>
#include <string_view>

#include "kelo_fmt/printer.h"

namespace kelo::fmt {

namespace {

using namespace ast;

// A statement that begins with `{` would read as a block, one that begins
// with the word `fn` or `type` as a declaration.
bool needs_statement_parens(const std::string& out, std::size_t at) {
    if (at >= out.size()) return false;
    if (out[at] == '{') return true;
    // Reads the first word of the printed text from `at` and lets the lexer's keyword table
    // classify it. Text such as `{ a: 1 }.a` is caught earlier by its first character.
    std::size_t end = at;
    auto word_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    while (end < out.size() && word_char(out[end])) ++end;
    if (end == at) return false;
    TokenKind kind = keyword_or_ident(std::string_view(out).substr(at, end - at));
    return kind == TokenKind::Fn || kind == TokenKind::Type;
}

}  // namespace

// Each operator() writes one statement starting at the current cursor. It adds no leading
// indentation (Printer::stmt did that for it) and no newline after itself.
struct StmtPrinter {
    Printer& p;
    std::size_t level;

    std::string& out() { return p.out; }

    void keyword(bool is_mutable) { out() += is_mutable ? "let " : "const "; }

    // One declarator without indentation; the keyword only when asked for, so
    // that a declaration list can stay on one line.
    void declarator(const stmt::VarDecl& d, bool with_keyword) {
        if (with_keyword) keyword(d.is_mutable);
        out() += d.name.view();
        if (d.type_ann) {
            out() += ": ";
            p.type_ann(*d.type_ann);
        }
        if (d.init) {
            out() += " = ";
            p.expr(**d.init);
        }
    }
    void declarator(const stmt::VarDeclDestructure& d, bool with_keyword) {
        if (with_keyword) keyword(d.is_mutable);
        p.destruct_pat(d.pattern);
        out() += " = ";
        p.expr(*d.init);
    }
    // Only the first declarator gets the keyword, giving one line such as `let a = 1, b = 2`.
    void declarator(const stmt::VarDeclList& l) {
        for (std::size_t i = 0; i < l.declarations.size(); ++i) {
            if (i > 0) out() += ", ";
            declarator(l.declarations[i], i == 0);
        }
    }
    // A list member, a `for` initializer or an exported declaration list.
    void declarator(const Statement& s, bool with_keyword) {
        if (const auto* d = std::get_if<stmt::VarDecl>(&s.v))
            declarator(*d, with_keyword);
        else if (const auto* dd = std::get_if<stmt::VarDeclDestructure>(&s.v))
            declarator(*dd, with_keyword);
        else if (const auto* list = std::get_if<stmt::VarDeclList>(&s.v))
            declarator(*list);
        else if (const auto* e = std::get_if<stmt::ExprStmt>(&s.v))
            p.expr(*e->expr);
    }

    // Whether the last body ended on lines of its own, with no bracket.
    bool indented = false;

    void body(const Statement& s) {
        // Reset each time, so then_word only ever sees the body printed last.
        indented = false;
        if (p.flat) {
            out() += ' ';
            p.flat_block(s);
        } else if (p.indent_mode) {
            // Only indented_body can set `indented`. It does so when the body became lines of
            // their own, and then then_word moves the next keyword onto a new line.
            indented = p.indented_body(s, level);
        } else {
            out() += ' ';
            p.stmt_inline_or_block(s, level);
        }
    }
    // The keyword that goes on after a body: beside its closing bracket, or
    // on a line of its own at the statement's level after indented lines.
    void then_word(std::string_view word) {
        // Nested printing leaves p.indent at the body's depth, so it is brought back to this
        // statement's level before the keyword.
        p.indent = level;
        if (indented) {
            out() += '\n';
            p.put_indent(level);
        } else {
            out() += ' ';
        }
        out() += word;
    }

    void fun_head(bool is_async, const SharedStr& name, const std::vector<SharedStr>& tparams,
                  const std::vector<FunParam>& params, const ast::Opt<TypedParam>& rest,
                  const ast::Opt<TypeAnnotation>& ret) {
        if (is_async) out() += "async ";
        out() += "fn ";
        out() += name.view();
        p.type_params(tparams);
        out() += '(';
        p.param_list(params, rest);
        out() += ')';
        if (ret) {
            out() += ": ";
            p.type_ann(*ret);
        }
    }
    void fun_head(const stmt::FunDecl& f) {
        fun_head(f.is_async, f.name, f.type_params, f.params, f.rest_param, f.return_type);
    }

    void operator()(const stmt::Block& b) {
        if (p.flat) {
            p.flat_block_of(b);
        } else if (p.indent_mode) {
            // A block of its own has no header to hang indented lines from.
            p.put_indent(level);
            p.flat_block_of(b);
        } else {
            // block() writes its own indentation, which Printer::stmt skips for blocks.
            p.block(b.statements, b.span.start, level, true);
        }
    }
    void operator()(const stmt::VarDecl& d) { declarator(d, true); }
    void operator()(const stmt::VarDeclDestructure& d) { declarator(d, true); }
    void operator()(const stmt::VarDeclList& l) {
        if (p.flat) {
            declarator(l);
            return;
        }
        // Outside flat output, each declarator becomes its own statement with its own keyword, on
        // its own line, and p.stmt indents each one.
        for (std::size_t i = 0; i < l.declarations.size(); ++i) {
            if (i > 0) out() += '\n';
            p.stmt(l.declarations[i], level);
        }
    }
    void operator()(const stmt::ExprStmt& e) {
        // The expression is printed first and its text inspected afterwards. Only the printed text
        // shows how the statement begins, so the `(` is inserted back at the start offset.
        std::size_t at = out().size();
        p.expr(*e.expr);
        if (needs_statement_parens(out(), at)) {
            out().insert(at, 1, '(');
            out() += ')';
        }
    }
    void operator()(const stmt::If& s) {
        out() += "if (";
        p.expr(*s.cond);
        out() += ')';
        body(*s.then_branch);
        if (!s.else_branch) return;
        then_word("else");
        const auto* chained = std::get_if<stmt::If>(&(*s.else_branch)->v);
        // In indent_mode and flat output an `else if` chain stays on the `else` line. In the
        // normal layout body() wraps the nested `if` in braces through stmt_inline_or_block.
        if (chained && (p.indent_mode || p.flat)) {
            out() += ' ';
            (*this)(*chained);
        } else {
            body(**s.else_branch);
        }
    }
    void operator()(const stmt::While& s) {
        out() += "while (";
        p.expr(*s.cond);
        out() += ')';
        body(*s.body);
    }
    void operator()(const stmt::For& s) {
        out() += "for (";
        // An empty part still gets its separator, so a bare loop prints as `for (; ; )`.
        if (s.init) declarator(**s.init, true);
        out() += "; ";
        if (s.cond) p.expr(**s.cond);
        out() += "; ";
        if (s.update) p.expr(**s.update);
        out() += ')';
        body(*s.body);
    }
    void operator()(const stmt::ForOf& s) {
        out() += s.is_const ? "for (const " : "for (let ";
        out() += s.name.view();
        out() += " of ";
        p.expr(*s.iterable);
        out() += ')';
        body(*s.body);
    }
    void operator()(const stmt::Return& s) {
        out() += "return";
        if (s.value) {
            out() += ' ';
            p.expr(**s.value);
        }
    }
    void operator()(const stmt::Break&) { out() += "break"; }
    void operator()(const stmt::Continue&) { out() += "continue"; }
    void operator()(const stmt::FunDecl& f) {
        fun_head(f);
        body(*f.body);
    }
    // Statements of a case on the case's line, or, with indentation tokens,
    // on the lines below it: indented when they are one block (which is how
    // indented case bodies read back), else at the level of the labels, the
    // only place where loose statements read back as they are.
    void case_body(const std::vector<Statement>& body_stmts, bool& after_stmt) {
        if (p.flat) {
            for (const Statement& st : body_stmts) {
                if (after_stmt) out() += ';';
                out() += ' ';
                p.stmt(st, level);
                after_stmt = true;
            }
            return;
        }
        if (body_stmts.empty()) return;
        const auto* b = std::get_if<stmt::Block>(&body_stmts.front().v);
        // A lone non-empty block becomes indented lines. An empty block goes on to the trial below
        // instead.
        if (body_stmts.size() == 1 && b && !b->statements.empty()) {
            p.indented_body(body_stmts.front(), level);
            return;
        }
        // Short and without comments, the statements go on the label's line.
        if (!p.comment_before(body_stmts.back().span().end)) {
            Printer::Snapshot snap = p.snapshot();
            p.flat = true;
            for (std::size_t i = 0; i < body_stmts.size(); ++i) {
                out() += i > 0 ? "; " : " ";
                p.stmt(body_stmts[i], level);
            }
            p.flat = false;
            // The trial is kept only if it wrote no line break and ends within 100 columns.
            // restore() discards its text and its comment progress.
            if (out().find('\n', snap.out_len) == std::string::npos && p.column() <= 100) return;
            p.restore(snap);
        }
        out() += '\n';
        p.last_line = 0;
        // print_seq leaves a newline after its last line, as block() also relies on. It is removed
        // so the next label's own leading newline is the only one.
        p.print_seq(body_stmts, level);
        out().pop_back();
    }
    void case_label(const std::optional<Box<Expr>>& test, bool& after_stmt) {
        // In flat output labels follow on the same line, with a `;` after any statement before
        // them. Otherwise each label starts a new line at the switch's own level.
        if (p.flat) {
            if (after_stmt) out() += ';';
            out() += ' ';
        } else {
            out() += '\n';
            p.put_indent(level);
        }
        p.indent = level;
        after_stmt = false;
        if (test) {
            out() += "case ";
            p.expr(**test);
            out() += ':';
        } else {
            out() += "default:";
        }
    }
    // In flat output, `switch (x)` with `case 1: a` and `default: b` prints as `switch (x) { case
    // 1: a; default: b }`. A switch with no cases prints as `switch (x) {}` in both layouts.
    void switch_one_line_or_flat_labels(const stmt::Switch& s) {
        out() += "switch (";
        p.expr(*s.discriminant);
        out() += ") {";
        bool after_stmt = false;
        bool any = !s.cases.empty() || s.default_body.has_value();
        for (const SwitchCase& c : s.cases) {
            case_label(c.test, after_stmt);
            case_body(c.body, after_stmt);
        }
        if (s.default_body) {
            case_label(std::nullopt, after_stmt);
            case_body(*s.default_body, after_stmt);
        }
        if (p.flat) {
            out() += any ? " }" : "}";
        } else {
            // With labels present, the closing brace goes on its own line at the switch's level.
            if (any) {
                out() += '\n';
                p.put_indent(level);
            }
            out() += '}';
        }
    }
    void operator()(const stmt::Switch& s) {
        if (p.flat || p.indent_mode) {
            switch_one_line_or_flat_labels(s);
            return;
        }
        // Normal layout: labels one level in, their statements two levels in. Each print_seq ends
        // with a newline, so the next label starts on a fresh line.
        out() += "switch (";
        p.expr(*s.discriminant);
        out() += ") {\n";
        for (const SwitchCase& c : s.cases) {
            p.put_indent(level + 1);
            if (c.test) {
                out() += "case ";
                p.expr(**c.test);
                out() += ":\n";
            } else {
                out() += "default:\n";
            }
            // Cleared before each case's sequence, as block() does before a block's statements.
            p.last_line = 0;
            p.print_seq(c.body, level + 2);
        }
        if (s.default_body) {
            p.put_indent(level + 1);
            out() += "default:\n";
            p.last_line = 0;
            p.print_seq(*s.default_body, level + 2);
        }
        p.put_indent(level);
        out() += '}';
    }
    void operator()(const stmt::DoWhile& s) {
        out() += "do";
        body(*s.body);
        // then_word puts `while (` after the closing brace, or on a line of its own after indented
        // lines.
        then_word("while (");
        p.expr(*s.cond);
        out() += ')';
    }
    void operator()(const stmt::Throw& s) {
        out() += "throw ";
        p.expr(*s.value);
    }
    void operator()(const stmt::Try& s) {
        out() += "try";
        body(*s.body);
        if (s.catch_body) {
            then_word("catch (");
            if (s.catch_param) out() += s.catch_param->view();
            out() += ')';
            body(**s.catch_body);
        }
        if (s.finally_body) {
            then_word("finally");
            body(**s.finally_body);
        }
    }
    void import_named(const import_spec::Named& n) {
        out() += n.name.view();
        if (n.alias) {
            out() += " as ";
            out() += n.alias->view();
        }
    }
    void import_inline(const std::vector<ImportSpecifier>& specs) {
        // Empty braces hold two spaces, the same as an empty object pattern.
        if (specs.empty()) {
            out() += "{  }";
            return;
        }
        out() += "{ ";
        bool first = true;
        for (const auto& spec : specs) {
            const auto* n = std::get_if<import_spec::Named>(&spec);
            if (!n) continue;
            if (!first) out() += ", ";
            first = false;
            import_named(*n);
        }
        out() += " }";
    }
    void import_specs(const std::vector<ImportSpecifier>& specs) {
        // A single specifier is written according to its kind and is never split.
        if (specs.size() == 1) {
            std::visit(overloaded{
                           [&](const import_spec::Named& n) {
                               out() += "{ ";
                               import_named(n);
                               out() += " }";
                           },
                           [&](const import_spec::Namespace& n) {
                               out() += "* as ";
                               out() += n.name.view();
                           },
                           [&](const import_spec::Default& d) { out() += d.name.view(); },
                       },
                       specs.front());
            return;
        }
        // No trial when lists must stay on one line anyway.
        if (p.one_line_lists()) {
            import_inline(specs);
            return;
        }
        Printer::Snapshot snap = p.snapshot();
        // The trial keeps the one-line form when the starting column plus the added length stays
        // within 100. For example, column 7 plus 40 characters gives 47, which fits.
        std::size_t col = p.column();
        // `measuring` makes nested one_line_lists() calls answer true while the trial runs.
        p.measuring = true;
        import_inline(specs);
        p.measuring = false;
        if (col + (out().size() - snap.out_len) <= 100) return;
        p.restore(snap);
        // Otherwise each name goes on its own line one level deeper, and the closing brace returns
        // to the current level.
        out() += "{\n";
        ++p.indent;
        bool first = true;
        for (const auto& spec : specs) {
            const auto* n = std::get_if<import_spec::Named>(&spec);
            if (!n) continue;
            if (!first) out() += ",\n";
            first = false;
            p.put_indent(p.indent);
            import_named(*n);
        }
        --p.indent;
        out() += '\n';
        p.put_indent(p.indent);
        out() += '}';
    }
    void operator()(const stmt::Import& s) {
        out() += "import ";
        import_specs(s.specifiers);
        out() += " from ";
        p.string_lit(s.from.view());
    }
    void operator()(const stmt::Export& s) {
        out() += "export ";
        std::visit(overloaded{
                       [&](const export_decl::Default& d) {
                           out() += "default ";
                           p.expr(*d.expr);
                       },
                       [&](const export_decl::Named& n) {
                           const Statement& decl = *n.declaration;
                           // An exported function is written here, so its body goes through body()
                           // at this printer's level.
                           if (const auto* f = std::get_if<stmt::FunDecl>(&decl.v)) {
                               fun_head(*f);
                               body(*f->body);
                           } else if (const auto* list = std::get_if<stmt::VarDeclList>(&decl.v)) {
                               // One statement: split over lines, it would export
                               // only the first declaration.
                               declarator(*list);
                           } else {
                               p.stmt(decl, level);
                           }
                       },
                   },
                   s.declaration);
    }
    void operator()(const stmt::TypeAlias& s) {
        out() += "type ";
        out() += s.name.view();
        p.type_params(s.type_params);
        out() += " = ";
        p.type_ann(s.ty);
    }
    void operator()(const stmt::DeclareVar& s) {
        out() += "declare ";
        out() += s.is_const ? "const " : "let ";
        out() += s.name.view();
        if (s.type_ann) {
            out() += ": ";
            p.type_ann(*s.type_ann);
        }
    }
    void operator()(const stmt::DeclareFun& s) {
        out() += "declare ";
        fun_head(s.is_async, s.name, s.type_params, s.params, s.rest_param, s.return_type);
    }
};

void Printer::stmt(const Statement& s, std::size_t level) {
    // Sets the level that nested prints and then_word fall back to.
    indent = level;
    // A block and each line of a declaration list write their own indentation.
    if (!flat && !std::holds_alternative<stmt::Block>(s.v) && !std::holds_alternative<stmt::VarDeclList>(s.v))
        put_indent(level);
    std::visit(StmtPrinter{*this, level}, s.v);
}

void Printer::block(const std::vector<Statement>& statements, Corner open, std::size_t level, bool with_indent) {
    if (with_indent) put_indent(level);
    out += "{\n";
    last_line = 0;
    print_seq(statements, level + 1);
    // Comments before the matching `}` are printed inside the block. With no recorded closer the
    // opening corner is used instead, so only comments before the block's start can still come out
    // there.
    const Corner* close = scan_.closer_of(open);
    emit_leading_comments(close ? *close : open, level + 1);
    put_indent(level);
    out += '}';
    // After the block, last_line points at the line of its `{`.
    last_line = open.line;
}

void Printer::stmt_inline_or_block(const Statement& s, std::size_t level) {
    if (const auto* b = std::get_if<stmt::Block>(&s.v)) {
        block(b->statements, b->span.start, level, false);
        return;
    }
    // A body that is not a block gets braces around it on lines of their own, with the statement
    // one level deeper.
    Corner start = s.span().start;
    out += "{\n";
    last_line = 0;
    emit_leading_comments(start, level + 1);
    std::size_t begin = out.size();
    stmt(s, level + 1);
    last_line = start.line;
    // A trailing comment on the statement's first line is printed only if the statement stayed on
    // one line. For example, `if (a) b // note` becomes `if (a) {`, then `b // note`, then `}`.
    if (trailing_pending(start.line) && out.find('\n', begin) == std::string::npos)
        emit_trailing_comments(start.line);
    out += '\n';
    put_indent(level);
    out += '}';
    last_line = start.line;
}

bool Printer::indented_body(const Statement& s, std::size_t level) {
    const auto* b = std::get_if<stmt::Block>(&s.v);
    // An empty block body stays on the header's line as `{}`, and the result reports that no lines
    // were written.
    if (b && b->statements.empty()) {
        out += " {}";
        return false;
    }
    out += '\n';
    last_line = 0;
    if (b) {
        print_seq(b->statements, level + 1);
        emit_block_end_comments(*b, level + 1);
        // Drops the final newline so that the caller decides what follows: then_word's keyword or
        // the next statement.
        out.pop_back();
        last_line = b->span.start.line;
        return true;
    }
    Corner start = s.span().start;
    emit_leading_comments(start, level + 1);
    std::size_t begin = out.size();
    stmt(s, level + 1);
    last_line = start.line;
    if (trailing_pending(start.line) && out.find('\n', begin) == std::string::npos)
        emit_trailing_comments(start.line);
    return true;
}

void Printer::emit_block_end_comments(const stmt::Block& b, std::size_t level) {
    Corner open = b.span.start;
    // When the scan recorded a closing `}`, the comments before it are the block's closing
    // comments.
    if (const Corner* close = scan_.closer_of(open)) {
        emit_leading_comments(*close, level);
        return;
    }
    // An indented block has no closer to look up: the comments after its
    // last statement that are indented as its body belong to it. When the
    // block's span stops at its last statement (as it does for a block the
    // end of the text closes), they run up to the next token, if any.
    Corner end = b.span.end;
    if (!b.statements.empty() && !(b.statements.back().span().end < end))
        end = token_after_statement(b.statements.back());
    const auto& comments = scan_.comments;
    while (next_comment < comments.size() && comments[next_comment].own_line && comments[next_comment].pos() < end &&
           comments[next_comment].col >= open.col) {
        const CommentTok& c = comments[next_comment];
        // Asking for comments before the column just past this comment's start covers this comment
        // and nothing after it on its line.
        emit_leading_comments(Corner{static_cast<std::uint32_t>(c.line), static_cast<std::uint32_t>(c.col + 1)}, level);
    }
}

void Printer::flat_block(const Statement& s) {
    if (const auto* b = std::get_if<stmt::Block>(&s.v)) {
        flat_block_of(*b);
        return;
    }
    // The previous value is restored afterwards, so a flat block inside a flat print leaves the
    // outer print flat.
    bool was_flat = flat;
    flat = true;
    out += "{ ";
    stmt(s, indent);
    out += " }";
    flat = was_flat;
}

// Comments inside stay pending: the next statement printed on lines of its
// own takes them.
void Printer::flat_block_of(const stmt::Block& b) {
    if (b.statements.empty()) {
        // An empty block prints as `{}` with no inner spaces.
        out += "{}";
        return;
    }
    bool was_flat = flat;
    flat = true;
    out += "{ ";
    for (std::size_t i = 0; i < b.statements.size(); ++i) {
        if (i > 0) out += "; ";
        stmt(b.statements[i], indent);
    }
    out += " }";
    flat = was_flat;
}

void Printer::param_list(const std::vector<FunParam>& params, const ast::Opt<TypedParam>& rest) {
    bool first = true;
    for (const FunParam& param : params) {
        if (!first) out += ", ";
        first = false;
        std::visit(overloaded{
                       [&](const param::Simple& s) {
                           out += s.param.name.view();
                           if (s.param.type_ann) {
                               out += ": ";
                               type_ann(*s.param.type_ann);
                           }
                           if (s.param.default_value) {
                               out += " = ";
                               expr(**s.param.default_value);
                           }
                       },
                       [&](const param::Destructure& d) {
                           destruct_pat(d.pattern);
                           if (d.type_ann) {
                               out += ": ";
                               type_ann(*d.type_ann);
                           }
                           if (d.default_value) {
                               out += " = ";
                               expr(**d.default_value);
                           }
                       },
                   },
                   param);
    }
    // The rest parameter always comes last, with a comma only when parameters precede it. With
    // none it prints as `...xs`.
    if (rest) {
        if (!first) out += ", ";
        out += "...";
        out += rest->name.view();
        if (rest->type_ann) {
            out += ": ";
            type_ann(*rest->type_ann);
        }
    }
}

void Printer::destruct_pat(const DestructPattern& pat) {
    auto element = [&](const DestructElement& e) {
        std::visit(overloaded{
                       [&](const destruct::Ident& i) { out += i.name.view(); },
                       [&](const destruct::Pattern& n) { destruct_pat(*n.pattern); },
                       [&](const destruct::Rest& r) {
                           out += "...";
                           out += r.name.view();
                       },
                   },
                   e);
    };
    std::visit(overloaded{
                   [&](const DestructPattern::Array& a) {
                       out += '[';
                       for (std::size_t i = 0; i < a.elements.size(); ++i) {
                           if (i > 0) out += ", ";
                           // A hole prints as nothing between commas, as in `[a, , b]`.
                           if (a.elements[i]) element(*a.elements[i]);
                       }
                       // A hole in last place needs its own comma, or it is
                       // read as a trailing comma and disappears.
                       if (!a.elements.empty() && !a.elements.back()) out += ',';
                       out += ']';
                   },
                   [&](const DestructPattern::Object& o) {
                       if (o.props.empty()) {
                           out += "{  }";
                           return;
                       }
                       out += "{ ";
                       for (std::size_t i = 0; i < o.props.size(); ++i) {
                           if (i > 0) out += ", ";
                           const DestructProp& prop = o.props[i];
                           out += prop.key.view();
                           const auto* id = std::get_if<destruct::Ident>(&prop.value);
                           // When the value is a plain name equal to the key, the shorthand `{ a
                           // }` is written instead of `{ a: a }`.
                           if (id && id->name == prop.key) continue;
                           out += ": ";
                           element(prop.value);
                       }
                       out += " }";
                   },
               },
               pat.v);
}

void Printer::type_params(const std::vector<SharedStr>& names) {
    // No type parameters print nothing. Otherwise they print as `<T, U>`.
    if (names.empty()) return;
    out += '<';
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += names[i].view();
    }
    out += '>';
}

}  // namespace kelo::fmt
