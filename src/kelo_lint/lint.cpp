#include "kelo_lint/lint.h"

#include <string_view>
#include <unordered_set>

#include "kelo_ast/walk.h"

namespace kelo::lint {

namespace {

using ast::Expr;
using ast::Statement;

// Out of line so that building a finding does not widen the recursive frames.
[[gnu::noinline]] void report(std::vector<LintDiagnostic>& out, std::string message, std::string_view code, const Corner& at) {
    out.push_back(LintDiagnostic{std::move(message), std::string(code), static_cast<std::uint32_t>(at.line),
                                 static_cast<std::uint32_t>(at.col), false});
}

[[gnu::noinline]] void report_duplicate(std::vector<LintDiagnostic>& out, const SharedStr& key, const Corner& at) {
    report(out, "Duplicate object key `" + key.str() + "`", DUPLICATE_KEY, at);
}

void lint_list(const std::vector<Statement>& statements, std::vector<LintDiagnostic>& out) {
    for (const auto& statement : statements) lint_stmt(statement, out);
}

// Literals with more properties than this index the keys they have seen, so
// that a large literal stays linear; smaller ones, nearly all of them, compare
// with the keys before them and allocate nothing.
constexpr std::size_t KEY_INDEX_THRESHOLD = 16;

bool repeats_earlier_key(const std::vector<ast::ObjectProp>& props, std::size_t at) {
    const std::string_view key = std::get<ast::KeyValue>(props[at]).key.view();
    for (std::size_t i = 0; i < at; ++i) {
        const auto* pair = std::get_if<ast::KeyValue>(&props[i]);
        if (pair && pair->key.view() == key) return true;
    }
    return false;
}

// What the linter does with a child it enters: lint it like any other node.
struct Children {
    std::vector<LintDiagnostic>& out;

    void operator()(const Statement& s) const { lint_stmt(s, out); }
    void operator()(const Expr& e) const { lint_expr(e, out); }
};

// Which parts of a statement the walk enters is part of the rules: conditions,
// iterables, loop updates, switch discriminants and case tests, parameter
// defaults, default exports, the declarators of a multi-declaration and a
// catch without a parameter are deliberately left out. Every other statement
// is entered through all of its children.
struct StmtWalk {
    const Statement& statement;
    std::vector<LintDiagnostic>& out;

    void operator()(const ast::stmt::If& s) const {
        lint_stmt(*s.then_branch, out);
        if (s.else_branch) lint_stmt(**s.else_branch, out);
    }
    void operator()(const ast::stmt::While& s) const { lint_stmt(*s.body, out); }
    void operator()(const ast::stmt::DoWhile& s) const { lint_stmt(*s.body, out); }
    void operator()(const ast::stmt::ForOf& s) const { lint_stmt(*s.body, out); }
    void operator()(const ast::stmt::For& s) const {
        if (s.init) lint_stmt(**s.init, out);
        lint_stmt(*s.body, out);
    }
    void operator()(const ast::stmt::FunDecl& s) const { lint_stmt(*s.body, out); }
    void operator()(const ast::stmt::DeclareFun&) const {}
    void operator()(const ast::stmt::Switch& s) const {
        for (const auto& c : s.cases) lint_list(c.body, out);
        if (s.default_body) lint_list(*s.default_body, out);
    }
    void operator()(const ast::stmt::Try& s) const {
        lint_stmt(*s.body, out);
        if (s.catch_param && s.catch_body) {
            const Statement& handler = **s.catch_body;
            const auto* block = std::get_if<ast::stmt::Block>(&handler.v);
            if (block && block->statements.empty())
                report(out, "Empty catch block; handle or rethrow the error.", EMPTY_CATCH, block->span.start);
            lint_stmt(handler, out);
        }
        if (s.finally_body) lint_stmt(**s.finally_body, out);
    }
    void operator()(const ast::stmt::Export& s) const {
        if (const auto* named = std::get_if<ast::export_decl::Named>(&s.declaration)) lint_stmt(*named->declaration, out);
    }
    void operator()(const ast::stmt::VarDeclList&) const {}
    template <class Node>
    void operator()(const Node&) const {
        ast::for_each_child(statement, Children{out});
    }
};

// Expressions are entered through all of their children except the operand of
// `delete`, a computed member property and the parameter defaults of an arrow.
struct ExprWalk {
    const Expr& expr;
    std::vector<LintDiagnostic>& out;

    // Childless and the most common nodes: they skip the generic visitor's
    // second dispatch.
    void operator()(const ast::expr::Literal&) const {}
    void operator()(const ast::expr::Ident&) const {}

    void operator()(const ast::expr::Delete&) const {}
    void operator()(const ast::expr::Member& e) const { lint_expr(*e.object, out); }
    void operator()(const ast::expr::Arrow& e) const {
        if (const auto* body = std::get_if<ast::Box<Expr>>(&e.body))
            lint_expr(**body, out);
        else
            lint_stmt(*std::get<ast::Box<Statement>>(e.body), out);
    }
    void operator()(const ast::expr::Object& e) const {
        // Every repetition after the first is reported; spreads do not reset
        // the keys seen, and nested literals keep keys of their own. A key is
        // reported before the values after it are walked.
        std::unordered_set<std::string_view> seen;
        const bool indexed = e.props.size() > KEY_INDEX_THRESHOLD;
        for (std::size_t i = 0; i < e.props.size(); ++i) {
            if (const auto* spread = std::get_if<ast::SpreadOf>(&e.props[i])) {
                lint_expr(*spread->expr, out);
                continue;
            }
            const auto& pair = std::get<ast::KeyValue>(e.props[i]);
            if (indexed ? !seen.insert(pair.key.view()).second : repeats_earlier_key(e.props, i))
                report_duplicate(out, pair.key, e.span.start);
            lint_expr(*pair.value, out);
        }
    }
    template <class Node>
    void operator()(const Node&) const {
        ast::for_each_child(expr, Children{out});
    }
};

}  // namespace

void lint_stmt(const Statement& statement, std::vector<LintDiagnostic>& out) {
    std::visit(StmtWalk{statement, out}, statement.v);
}

void lint_expr(const Expr& expr, std::vector<LintDiagnostic>& out) { std::visit(ExprWalk{expr, out}, expr.v); }

std::vector<LintDiagnostic> lint_program(const ast::Program& program) {
    std::vector<LintDiagnostic> out;
    lint_list(program.statements, out);
    return out;
}

}  // namespace kelo::lint
