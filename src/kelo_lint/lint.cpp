#include "kelo_lint/lint.h"

#include <string_view>
#include <unordered_set>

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

// Which parts of a statement the walk enters is part of the rules: conditions,
// case tests, parameter defaults, default exports and the declarators of a
// multi-declaration are deliberately left out.
struct StmtWalk {
    std::vector<LintDiagnostic>& out;

    void operator()(const ast::stmt::Block& s) const { lint_list(s.statements, out); }
    void operator()(const ast::stmt::VarDecl& s) const {
        if (s.init) lint_expr(**s.init, out);
    }
    void operator()(const ast::stmt::VarDeclDestructure& s) const { lint_expr(*s.init, out); }
    void operator()(const ast::stmt::ExprStmt& s) const { lint_expr(*s.expr, out); }
    void operator()(const ast::stmt::Throw& s) const { lint_expr(*s.value, out); }
    void operator()(const ast::stmt::Return& s) const {
        if (s.value) lint_expr(**s.value, out);
    }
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
    void operator()(const ast::stmt::Break&) const {}
    void operator()(const ast::stmt::Continue&) const {}
    void operator()(const ast::stmt::Import&) const {}
    void operator()(const ast::stmt::TypeAlias&) const {}
    void operator()(const ast::stmt::DeclareVar&) const {}
    void operator()(const ast::stmt::DeclareFun&) const {}
};

// `CallArg` and `ArrayElement` are the same variant type.
void lint_item(const ast::CallArg& item, std::vector<LintDiagnostic>& out) {
    if (const auto* plain = std::get_if<ast::Box<Expr>>(&item))
        lint_expr(**plain, out);
    else
        lint_expr(*std::get<ast::SpreadOf>(item).expr, out);
}

void lint_children(const std::vector<ast::JsxChild>& children, std::vector<LintDiagnostic>& out) {
    for (const auto& child : children)
        if (const auto* embedded = std::get_if<ast::jsx::ChildExpr>(&child)) lint_expr(*embedded->expr, out);
}

struct ExprWalk {
    std::vector<LintDiagnostic>& out;

    void operator()(const ast::expr::Binary& e) const {
        lint_expr(*e.left, out);
        lint_expr(*e.right, out);
    }
    void operator()(const ast::expr::Index& e) const {
        lint_expr(*e.object, out);
        lint_expr(*e.index, out);
    }
    void operator()(const ast::expr::NullishCoalesce& e) const {
        lint_expr(*e.left, out);
        lint_expr(*e.right, out);
    }
    void operator()(const ast::expr::Unary& e) const { lint_expr(*e.operand, out); }
    void operator()(const ast::expr::TypeOf& e) const { lint_expr(*e.operand, out); }
    void operator()(const ast::expr::Await& e) const { lint_expr(*e.operand, out); }
    void operator()(const ast::expr::Delete&) const {}
    void operator()(const ast::expr::Call& e) const {
        lint_expr(*e.callee, out);
        for (const auto& arg : e.args) lint_item(arg, out);
    }
    void operator()(const ast::expr::New& e) const {
        lint_expr(*e.callee, out);
        for (const auto& arg : e.args) lint_item(arg, out);
    }
    void operator()(const ast::expr::Member& e) const { lint_expr(*e.object, out); }
    void operator()(const ast::expr::Conditional& e) const {
        lint_expr(*e.test, out);
        lint_expr(*e.consequent, out);
        lint_expr(*e.alternate, out);
    }
    void operator()(const ast::expr::Array& e) const {
        for (const auto& element : e.elements) lint_item(element, out);
    }
    void operator()(const ast::expr::Object& e) const {
        // Every repetition after the first is reported; spreads do not reset
        // the keys seen, and nested literals keep keys of their own.
        std::unordered_set<std::string_view> seen;
        for (const auto& prop : e.props) {
            if (const auto* spread = std::get_if<ast::SpreadOf>(&prop)) {
                lint_expr(*spread->expr, out);
                continue;
            }
            const auto& pair = std::get<ast::KeyValue>(prop);
            if (!seen.insert(pair.key.view()).second)
                report_duplicate(out, pair.key, e.span.start);
            lint_expr(*pair.value, out);
        }
    }
    void operator()(const ast::expr::Assign& e) const { lint_expr(*e.value, out); }
    void operator()(const ast::expr::CompoundAssign& e) const { lint_expr(*e.value, out); }
    void operator()(const ast::expr::LogicalAssign& e) const { lint_expr(*e.value, out); }
    void operator()(const ast::expr::MemberAssign& e) const {
        lint_expr(*e.object, out);
        lint_expr(*e.value, out);
    }
    void operator()(const ast::expr::IndexAssign& e) const {
        lint_expr(*e.object, out);
        lint_expr(*e.index, out);
        lint_expr(*e.value, out);
    }
    void operator()(const ast::expr::Arrow& e) const {
        if (const auto* body = std::get_if<ast::Box<Expr>>(&e.body))
            lint_expr(**body, out);
        else
            lint_stmt(*std::get<ast::Box<Statement>>(e.body), out);
    }
    void operator()(const ast::expr::Template& e) const {
        for (const auto& part : e.exprs) lint_expr(part, out);
    }
    void operator()(const ast::expr::JsxElement& e) const {
        for (const auto& prop : e.props) {
            if (const auto* attr = std::get_if<ast::jsx::Attr>(&prop)) {
                if (const auto* value = std::get_if<ast::jsx::AttrExpr>(&attr->value)) lint_expr(*value->expr, out);
            } else {
                lint_expr(*std::get<ast::jsx::SpreadProp>(prop).expr, out);
            }
        }
        lint_children(e.children, out);
    }
    void operator()(const ast::expr::JsxFragment& e) const { lint_children(e.children, out); }
    void operator()(const ast::expr::Literal&) const {}
    void operator()(const ast::expr::Ident&) const {}
    void operator()(const ast::expr::PostfixIncrement&) const {}
    void operator()(const ast::expr::PostfixDecrement&) const {}
    void operator()(const ast::expr::PrefixIncrement&) const {}
    void operator()(const ast::expr::PrefixDecrement&) const {}
    void operator()(const ast::expr::NativeModuleLoad&) const {}
};

}  // namespace

void lint_stmt(const Statement& statement, std::vector<LintDiagnostic>& out) { std::visit(StmtWalk{out}, statement.v); }

void lint_expr(const Expr& expr, std::vector<LintDiagnostic>& out) { std::visit(ExprWalk{out}, expr.v); }

std::vector<LintDiagnostic> lint_program(const ast::Program& program) {
    std::vector<LintDiagnostic> out;
    lint_list(program.statements, out);
    return out;
}

}  // namespace kelo::lint
