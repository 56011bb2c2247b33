#include "kelo_ast/ast.h"

#include <array>

namespace kelo::ast {

bool operator==(const TypeLiteral& a, const TypeLiteral& b) {
    // double == double is numeric comparison (0.0 == -0.0), as intended.
    return a.value == b.value;
}

namespace {

template <class T>
bool same_lists(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

bool operator==(const TypeAnnotation& a, const TypeAnnotation& b) {
    if (a.v.index() != b.v.index()) return false;
    return std::visit(
        overloaded{
            [&](const type::Simple& x) { return x.name == std::get<type::Simple>(b.v).name; },
            [&](const type::Array& x) { return *x.element == *std::get<type::Array>(b.v).element; },
            [&](const type::Object& x) {
                const auto& y = std::get<type::Object>(b.v).members;
                if (x.members.size() != y.size()) return false;
                for (std::size_t i = 0; i < y.size(); ++i)
                    if (x.members[i].name != y[i].name || !(x.members[i].type == y[i].type)) return false;
                return true;
            },
            [&](const type::Function& x) {
                const auto& y = std::get<type::Function>(b.v);
                return same_lists(x.params, y.params) && *x.returns == *y.returns;
            },
            [&](const type::Union& x) { return same_lists(x.members, std::get<type::Union>(b.v).members); },
            [&](const type::Tuple& x) { return same_lists(x.members, std::get<type::Tuple>(b.v).members); },
            [&](const type::Literal& x) { return x.value == std::get<type::Literal>(b.v).value; },
            [&](const type::Intersection& x) {
                return same_lists(x.members, std::get<type::Intersection>(b.v).members);
            },
        },
        a.v);
}

std::string_view op_text(BinaryOp op) {
    static constexpr std::array<std::string_view, 23> TEXT = {
        "+", "-", "*", "/", "%", "**", "==", "!=", "===", "!==", "<", "<=", ">", ">=",
        "&&", "||", "&", "|", "^", "<<", ">>", ">>>", "in"};
    return TEXT[static_cast<std::size_t>(op)];
}

std::string_view op_text(UnaryOp op) {
    static constexpr std::array<std::string_view, 5> TEXT = {"!", "-", "+", "~", "void"};
    return TEXT[static_cast<std::size_t>(op)];
}

std::string_view op_text(CompoundOp op) {
    static constexpr std::array<std::string_view, 5> TEXT = {"+=", "-=", "*=", "/=", "%="};
    return TEXT[static_cast<std::size_t>(op)];
}

std::string_view op_text(LogicalAssignOp op) {
    static constexpr std::array<std::string_view, 3> TEXT = {"&&=", "||=", "?\?="};
    return TEXT[static_cast<std::size_t>(op)];
}

Span Expr::span() const {
    return std::visit([](const auto& node) { return node.span; }, v);
}

Span Statement::span() const {
    return std::visit([](const auto& node) { return node.span; }, v);
}

}  // namespace kelo::ast
