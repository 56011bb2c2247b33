/*
 * Decides whether two syntax trees match node for node, ignoring spans, and finds the first
 * top-level statement where two programs part. `Flat` turns a statement list or a loop or branch
 * body into a stream of single statements. In that stream a body without braces counts as a
 * one-statement block, and a declaration list yields its declarations one at a time. `Eq` holds
 * stateless overloads, one per node type. `variant` sends each node to the overload for its active
 * alternative, and `seq` walks two `Flat` streams in step. The free functions at the end are the
 * only entry points, and nothing is shared between calls.
 */
#include "kelo_fmt/tree_eq.h"

namespace kelo::fmt {

namespace {

using namespace ast;

// Walks a statement list with declaration lists spliced in.
struct Flat {
    // Set only for a body that is neither a block nor a declaration list; `next` yields it once
    // and then the stream is empty.
    const Statement* single = nullptr;
    // Borrowed vector; it must outlive the `Flat`, since only its address is kept.
    const std::vector<Statement>* list = nullptr;
    // `i` is the position in `list`; `j` is the position inside the declaration list at `i` while
    // it is being spliced.
    std::size_t i = 0;
    std::size_t j = 0;

    static Flat of_list(const std::vector<Statement>& l) { return Flat{nullptr, &l}; }
    // Unwraps one layer, so `if (c) s;` and `if (c) { s; }` both stream as `s`, and an empty block
    // streams nothing at all.
    static Flat of_body(const Statement& s) {
        if (const auto* b = std::get_if<stmt::Block>(&s.v)) return of_list(b->statements);
        if (const auto* d = std::get_if<stmt::VarDeclList>(&s.v)) return of_list(d->declarations);
        return Flat{&s, nullptr};
    }
    // Returns the next statement, or null once the stream is spent; later calls keep returning
    // null, so `seq` can stop on either side.
    const Statement* next() {
        if (single) {
            const Statement* s = single;
            single = nullptr;
            // Clearing `list` as well as `single` makes the stream end after this one statement.
            list = nullptr;
            return s;
        }
        while (list && i < list->size()) {
            const Statement& s = (*list)[i];
            // A declaration list is spliced only one level deep. Its own elements are returned as
            // they are, even when one is itself a list.
            if (const auto* d = std::get_if<stmt::VarDeclList>(&s.v)) {
                if (j < d->declarations.size()) return &d->declarations[j++];
                // An empty declaration list adds nothing. For example, `[A, L{x, y}, L{}, B]`
                // yields A, x, y, B.
                ++i;
                j = 0;
                continue;
            }
            ++i;
            return &s;
        }
        return nullptr;
    }
};

// Every `eq` overload is static and has no side effects. `variant` needs an overload for each
// alternative type of each variant it meets, or the call does not compile.
struct Eq {
    // ------------------------------------------------------------ helpers
    template <class T, class F>
    static bool all(const std::vector<T>& a, const std::vector<T>& b, F&& f) {
        // Lists of different length are unequal at once; otherwise pairs are checked in order and
        // the first mismatch stops the scan.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!f(a[i], b[i])) return false;
        return true;
    }
    template <class T, class F>
    static bool opt(const T& a, const T& b, F&& f) {
        // Both empty gives true and exactly one empty gives false; only when both hold a value is
        // `f` called.
        if (a.has_value() != b.has_value()) return false;
        return !a || f(*a, *b);
    }
    template <class V>
    static bool variant(const V& a, const V& b) {
        // Checking the indexes first makes the `std::get<T>(b)` below always hit the alternative
        // that `b` actually holds.
        if (a.index() != b.index()) return false;
        return std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                return eq(x, std::get<T>(b));
            },
            a);
    }

    // Draws one statement from each side per round. It is equal only if both streams end in the
    // same round: `[A]` against `[A, B]` ends with `x` null and `y` as B, so the result is false.
    static bool seq(Flat a, Flat b) {
        for (;;) {
            const Statement* x = a.next();
            const Statement* y = b.next();
            if (!x || !y) return x == y;
            if (!eq(*x, *y)) return false;
        }
    }
    static bool seq(const std::vector<Statement>& a, const std::vector<Statement>& b) {
        return seq(Flat::of_list(a), Flat::of_list(b));
    }
    // Each side is flattened on its own, so a braced body on one side matches an unbraced
    // statement on the other.
    static bool body(const Statement& a, const Statement& b) { return seq(Flat::of_body(a), Flat::of_body(b)); }
    static bool body_box(const Box<Statement>& a, const Box<Statement>& b) { return body(*a, *b); }
    static bool expr_box(const Box<Expr>& a, const Box<Expr>& b) { return eq(*a, *b); }
    static bool opt_expr(const std::optional<Box<Expr>>& a, const std::optional<Box<Expr>>& b) {
        return opt(a, b, expr_box);
    }
    static bool opt_type(const ast::Opt<TypeAnnotation>& a, const ast::Opt<TypeAnnotation>& b) {
        return opt(a, b, [](const TypeAnnotation& x, const TypeAnnotation& y) { return eq(x, y); });
    }
    // Order and length matter, since this is plain vector equality of the names.
    static bool names(const std::vector<SharedStr>& a, const std::vector<SharedStr>& b) { return a == b; }

    // ------------------------------------------------------------ types
    static bool eq(const TypeAnnotation& a, const TypeAnnotation& b) { return variant(a.v, b.v); }
    static bool types(const std::vector<TypeAnnotation>& a, const std::vector<TypeAnnotation>& b) {
        return all(a, b, [](const TypeAnnotation& x, const TypeAnnotation& y) { return eq(x, y); });
    }
    static bool eq(const type::Simple& a, const type::Simple& b) {
        return a.name == b.name && a.generic_name == b.generic_name && types(a.type_args, b.type_args);
    }
    // Only the element type takes part.
    static bool eq(const type::Array& a, const type::Array& b) { return eq(*a.element, *b.element); }
    // Members are matched by position, so the same members in another order are unequal.
    static bool eq(const type::Object& a, const type::Object& b) {
        return all(a.members, b.members,
                   [](const TypeMember& x, const TypeMember& y) { return x.name == y.name && eq(x.type, y.type); });
    }
    // Parameter types are matched by position, and the return type must match too.
    static bool eq(const type::Function& a, const type::Function& b) {
        return types(a.params, b.params) && eq(*a.returns, *b.returns);
    }
    static bool eq(const type::Union& a, const type::Union& b) { return types(a.members, b.members); }
    static bool eq(const type::Tuple& a, const type::Tuple& b) { return types(a.members, b.members); }
    static bool eq(const type::Literal& a, const type::Literal& b) { return a.value == b.value; }
    static bool eq(const type::Intersection& a, const type::Intersection& b) { return types(a.members, b.members); }

    // ------------------------------------------------------------ companions
    static bool eq(const TypedParam& a, const TypedParam& b) {
        // The name, the optional annotation and the optional default must all agree, and presence
        // counts as well as value.
        return a.name == b.name && opt_type(a.type_ann, b.type_ann) && opt_expr(a.default_value, b.default_value);
    }
    static bool eq(const param::Simple& a, const param::Simple& b) { return eq(a.param, b.param); }
    static bool eq(const param::Destructure& a, const param::Destructure& b) {
        return eq(a.pattern, b.pattern) && opt_type(a.type_ann, b.type_ann) &&
               opt_expr(a.default_value, b.default_value);
    }
    // Each parameter is a variant, so a simple parameter never equals a destructuring one in the
    // same place.
    static bool params(const std::vector<FunParam>& a, const std::vector<FunParam>& b) {
        return all(a, b, [](const FunParam& x, const FunParam& y) { return variant(x, y); });
    }
    static bool opt_rest(const ast::Opt<TypedParam>& a, const ast::Opt<TypedParam>& b) {
        return opt(a, b, [](const TypedParam& x, const TypedParam& y) { return eq(x, y); });
    }
    static bool eq(const DestructPattern& a, const DestructPattern& b) { return variant(a.v, b.v); }
    // Elements are optional, so a hole matches only a hole in the same position.
    static bool eq(const DestructPattern::Array& a, const DestructPattern::Array& b) {
        return all(a.elements, b.elements, [](const auto& x, const auto& y) {
            return opt(x, y, [](const DestructElement& p, const DestructElement& q) { return variant(p, q); });
        });
    }
    // Properties are matched in order by key and value; reordering them makes the patterns
    // unequal.
    static bool eq(const DestructPattern::Object& a, const DestructPattern::Object& b) {
        return all(a.props, b.props, [](const DestructProp& x, const DestructProp& y) {
            return x.key == y.key && variant(x.value, y.value);
        });
    }
    static bool eq(const destruct::Ident& a, const destruct::Ident& b) { return a.name == b.name; }
    static bool eq(const destruct::Pattern& a, const destruct::Pattern& b) { return eq(*a.pattern, *b.pattern); }
    static bool eq(const destruct::Rest& a, const destruct::Rest& b) { return a.name == b.name; }
    // Box overloads let `variant` dispatch when an alternative is boxed; a boxed statement goes
    // through `body`, so it is flattened too.
    static bool eq(const Box<Expr>& a, const Box<Expr>& b) { return eq(*a, *b); }
    static bool eq(const Box<Statement>& a, const Box<Statement>& b) { return body(*a, *b); }
    static bool eq(const SpreadOf& a, const SpreadOf& b) { return eq(*a.expr, *b.expr); }
    static bool eq(const KeyValue& a, const KeyValue& b) { return a.key == b.key && eq(*a.value, *b.value); }
    static bool eq(const SharedStr& a, const SharedStr& b) { return a == b; }
    // Plain `==` on doubles means a NaN literal never equals another NaN, and 0.0 equals -0.0.
    static bool eq(double a, double b) { return a == b; }
    static bool eq(bool a, bool b) { return a == b; }
    static bool eq(const LiteralNull&, const LiteralNull&) { return true; }
    static bool eq(const import_spec::Named& a, const import_spec::Named& b) {
        return a.name == b.name && a.alias == b.alias;
    }
    static bool eq(const import_spec::Namespace& a, const import_spec::Namespace& b) { return a.name == b.name; }
    static bool eq(const import_spec::Default& a, const import_spec::Default& b) { return a.name == b.name; }
    static bool eq(const export_decl::Named& a, const export_decl::Named& b) {
        return eq(*a.declaration, *b.declaration);
    }
    static bool eq(const export_decl::Default& a, const export_decl::Default& b) { return eq(*a.expr, *b.expr); }
    static bool eq(const jsx::AttrString& a, const jsx::AttrString& b) { return a.value == b.value; }
    static bool eq(const jsx::AttrExpr& a, const jsx::AttrExpr& b) { return eq(*a.expr, *b.expr); }
    static bool eq(const jsx::AttrImplicit&, const jsx::AttrImplicit&) { return true; }
    // The attribute value is a variant of string, expression or implicit, so `a="x"` differs from
    // `a={"x"}`.
    static bool eq(const jsx::Attr& a, const jsx::Attr& b) { return a.name == b.name && variant(a.value, b.value); }
    static bool eq(const jsx::SpreadProp& a, const jsx::SpreadProp& b) { return eq(*a.expr, *b.expr); }
    static bool eq(const jsx::ChildExpr& a, const jsx::ChildExpr& b) { return eq(*a.expr, *b.expr); }
    static bool eq(const jsx::ChildText& a, const jsx::ChildText& b) { return a.text == b.text; }
    // For lists whose items are themselves variants, such as call arguments, array elements and
    // JSX children; length, order and alternative must all match.
    template <class V>
    static bool variants(const std::vector<V>& a, const std::vector<V>& b) {
        return all(a, b, [](const V& x, const V& y) { return variant(x, y); });
    }
    static bool exprs(const std::vector<Expr>& a, const std::vector<Expr>& b) {
        return all(a, b, [](const Expr& x, const Expr& y) { return eq(x, y); });
    }

    // ------------------------------------------------------------ expressions
    static bool eq(const Expr& a, const Expr& b) { return variant(a.v, b.v); }
    // The literal's value variant picks among the string, number, boolean and null leaf overloads
    // above.
    static bool eq(const expr::Literal& a, const expr::Literal& b) { return variant(a.value, b.value); }
    static bool eq(const expr::Ident& a, const expr::Ident& b) { return a.name == b.name; }
    static bool eq(const expr::Binary& a, const expr::Binary& b) {
        return a.op == b.op && eq(*a.left, *b.left) && eq(*a.right, *b.right);
    }
    static bool eq(const expr::Unary& a, const expr::Unary& b) { return a.op == b.op && eq(*a.operand, *b.operand); }
    static bool eq(const expr::Call& a, const expr::Call& b) {
        return eq(*a.callee, *b.callee) && variants(a.args, b.args);
    }
    static bool eq(const expr::New& a, const expr::New& b) {
        return eq(*a.callee, *b.callee) && variants(a.args, b.args);
    }
    // `a.b` and `a?.b` differ through the `optional` flag; the property is compared as a variant.
    static bool eq(const expr::Member& a, const expr::Member& b) {
        return a.optional == b.optional && eq(*a.object, *b.object) && variant(a.prop, b.prop);
    }
    static bool eq(const expr::Index& a, const expr::Index& b) {
        return a.optional == b.optional && eq(*a.object, *b.object) && eq(*a.index, *b.index);
    }
    static bool eq(const expr::Conditional& a, const expr::Conditional& b) {
        return eq(*a.test, *b.test) && eq(*a.consequent, *b.consequent) && eq(*a.alternate, *b.alternate);
    }
    static bool eq(const expr::NullishCoalesce& a, const expr::NullishCoalesce& b) {
        return eq(*a.left, *b.left) && eq(*a.right, *b.right);
    }
    static bool eq(const expr::Array& a, const expr::Array& b) { return variants(a.elements, b.elements); }
    static bool eq(const expr::Object& a, const expr::Object& b) { return variants(a.props, b.props); }
    // Assignments are compared by target name and value.
    static bool eq(const expr::Assign& a, const expr::Assign& b) { return a.name == b.name && eq(*a.value, *b.value); }
    static bool eq(const expr::TypeOf& a, const expr::TypeOf& b) { return eq(*a.operand, *b.operand); }
    static bool eq(const expr::Delete& a, const expr::Delete& b) { return eq(*a.operand, *b.operand); }
    static bool eq(const expr::PostfixIncrement& a, const expr::PostfixIncrement& b) { return a.name == b.name; }
    static bool eq(const expr::PostfixDecrement& a, const expr::PostfixDecrement& b) { return a.name == b.name; }
    static bool eq(const expr::PrefixIncrement& a, const expr::PrefixIncrement& b) { return a.name == b.name; }
    static bool eq(const expr::PrefixDecrement& a, const expr::PrefixDecrement& b) { return a.name == b.name; }
    static bool eq(const expr::CompoundAssign& a, const expr::CompoundAssign& b) {
        return a.name == b.name && a.op == b.op && eq(*a.value, *b.value);
    }
    static bool eq(const expr::LogicalAssign& a, const expr::LogicalAssign& b) {
        return a.name == b.name && a.op == b.op && eq(*a.value, *b.value);
    }
    static bool eq(const expr::MemberAssign& a, const expr::MemberAssign& b) {
        return a.prop == b.prop && eq(*a.object, *b.object) && eq(*a.value, *b.value);
    }
    static bool eq(const expr::IndexAssign& a, const expr::IndexAssign& b) {
        return eq(*a.object, *b.object) && eq(*a.index, *b.index) && eq(*a.value, *b.value);
    }
    // The body is a variant, so each alternative is compared by its own overload; a statement body
    // reached through a box is flattened like any other body.
    static bool eq(const expr::Arrow& a, const expr::Arrow& b) { return params(a.params, b.params) && variant(a.body, b.body); }
    // The string parts and the embedded expressions are each matched by position.
    static bool eq(const expr::Template& a, const expr::Template& b) {
        return names(a.quasis, b.quasis) && exprs(a.exprs, b.exprs);
    }
    static bool eq(const expr::Await& a, const expr::Await& b) { return eq(*a.operand, *b.operand); }
    static bool eq(const expr::JsxElement& a, const expr::JsxElement& b) {
        return a.tag == b.tag && variants(a.props, b.props) && variants(a.children, b.children);
    }
    static bool eq(const expr::JsxFragment& a, const expr::JsxFragment& b) { return variants(a.children, b.children); }
    // Both the module spec and the export name must match.
    static bool eq(const expr::NativeModuleLoad& a, const expr::NativeModuleLoad& b) {
        return a.spec == b.spec && a.export_name == b.export_name;
    }

    // ------------------------------------------------------------ statements
    static bool eq(const Statement& a, const Statement& b) { return variant(a.v, b.v); }
    // A block goes through `seq`, so declaration lists inside it are spliced and its length may
    // differ from the other block's.
    static bool eq(const stmt::Block& a, const stmt::Block& b) { return seq(a.statements, b.statements); }
    static bool eq(const stmt::VarDecl& a, const stmt::VarDecl& b) {
        return a.name == b.name && a.is_mutable == b.is_mutable && opt_type(a.type_ann, b.type_ann) &&
               opt_expr(a.init, b.init);
    }
    static bool eq(const stmt::VarDeclDestructure& a, const stmt::VarDeclDestructure& b) {
        return a.is_mutable == b.is_mutable && eq(a.pattern, b.pattern) && eq(*a.init, *b.init);
    }
    // Reached only where a whole list is compared directly, not through a stream. Here it must
    // match another list of equal length, declaration by declaration.
    static bool eq(const stmt::VarDeclList& a, const stmt::VarDeclList& b) {
        return all(a.declarations, b.declarations, [](const Statement& x, const Statement& y) { return eq(x, y); });
    }
    static bool eq(const stmt::ExprStmt& a, const stmt::ExprStmt& b) { return eq(*a.expr, *b.expr); }
    // The else branch is optional, and when both have one it is compared as a body with
    // flattening.
    static bool eq(const stmt::If& a, const stmt::If& b) {
        return eq(*a.cond, *b.cond) && body(*a.then_branch, *b.then_branch) &&
               opt(a.else_branch, b.else_branch, body_box);
    }
    static bool eq(const stmt::While& a, const stmt::While& b) { return eq(*a.cond, *b.cond) && body(*a.body, *b.body); }
    // The init is compared with `eq`, not `body`, so a declaration-list init is not spliced. It
    // must match a declaration-list init, and none of the three header parts is flattened.
    static bool eq(const stmt::For& a, const stmt::For& b) {
        return opt(a.init, b.init, [](const Box<Statement>& x, const Box<Statement>& y) { return eq(*x, *y); }) &&
               opt_expr(a.cond, b.cond) && opt_expr(a.update, b.update) && body(*a.body, *b.body);
    }
    // `is_const` takes part, so `for (const x of ...)` differs from the same loop without it.
    static bool eq(const stmt::ForOf& a, const stmt::ForOf& b) {
        return a.name == b.name && a.is_const == b.is_const && eq(*a.iterable, *b.iterable) && body(*a.body, *b.body);
    }
    static bool eq(const stmt::Return& a, const stmt::Return& b) { return opt_expr(a.value, b.value); }
    static bool eq(const stmt::Break&, const stmt::Break&) { return true; }
    static bool eq(const stmt::Continue&, const stmt::Continue&) { return true; }
    // Every part of the signature is compared, including async, type parameter names and the rest
    // parameter, and then the body with flattening.
    static bool eq(const stmt::FunDecl& a, const stmt::FunDecl& b) {
        return a.is_async == b.is_async && a.name == b.name && names(a.type_params, b.type_params) &&
               params(a.params, b.params) && opt_rest(a.rest_param, b.rest_param) &&
               opt_type(a.return_type, b.return_type) && body(*a.body, *b.body);
    }
    // Cases are matched in order, each by its optional test and its statement sequence. The
    // default body is separate and must be present on both sides or on neither.
    static bool eq(const stmt::Switch& a, const stmt::Switch& b) {
        return eq(*a.discriminant, *b.discriminant) &&
               all(a.cases, b.cases,
                   [](const SwitchCase& x, const SwitchCase& y) { return opt_expr(x.test, y.test) && seq(x.body, y.body); }) &&
               opt(a.default_body, b.default_body,
                   [](const std::vector<Statement>& x, const std::vector<Statement>& y) { return seq(x, y); });
    }
    static bool eq(const stmt::DoWhile& a, const stmt::DoWhile& b) { return body(*a.body, *b.body) && eq(*a.cond, *b.cond); }
    static bool eq(const stmt::Throw& a, const stmt::Throw& b) { return eq(*a.value, *b.value); }
    // The catch parameter is compared directly. The catch and finally bodies are optional, and
    // each must be present on both sides or absent on both.
    static bool eq(const stmt::Try& a, const stmt::Try& b) {
        return body(*a.body, *b.body) && a.catch_param == b.catch_param &&
               opt(a.catch_body, b.catch_body, body_box) && opt(a.finally_body, b.finally_body, body_box);
    }
    // The source and the specifiers, in order, must both match.
    static bool eq(const stmt::Import& a, const stmt::Import& b) {
        return a.from == b.from && variants(a.specifiers, b.specifiers);
    }
    static bool eq(const stmt::Export& a, const stmt::Export& b) { return variant(a.declaration, b.declaration); }
    static bool eq(const stmt::TypeAlias& a, const stmt::TypeAlias& b) {
        return a.name == b.name && names(a.type_params, b.type_params) && eq(a.ty, b.ty);
    }
    static bool eq(const stmt::DeclareVar& a, const stmt::DeclareVar& b) {
        return a.name == b.name && a.is_const == b.is_const && opt_type(a.type_ann, b.type_ann);
    }
    static bool eq(const stmt::DeclareFun& a, const stmt::DeclareFun& b) {
        return a.is_async == b.is_async && a.name == b.name && names(a.type_params, b.type_params) &&
               params(a.params, b.params) && opt_rest(a.rest_param, b.rest_param) &&
               opt_type(a.return_type, b.return_type);
    }
};

}  // namespace

// Both statement lists are streamed, so top-level declaration lists are spliced just as inside
// blocks.
bool same_program(const Program& a, const Program& b) { return Eq::seq(a.statements, b.statements); }

// Keeps one stream over `b` for the whole loop. For each top-level statement of `a`, it draws as
// many items from `b` as that statement adds to the stream, and reports the index in `a` where
// drawing fails.
std::optional<std::size_t> first_difference(const Program& a, const Program& b) {
    Flat other = Flat::of_list(b.statements);
    for (std::size_t i = 0; i < a.statements.size(); ++i) {
        // A fresh stream placed at `i` yields just the parts of statement `i`, because `parts`
        // limits how many are drawn.
        Flat mine = Flat::of_list(a.statements);
        mine.i = i;
        const Statement& s = a.statements[i];
        std::size_t parts = 1;
        // A declaration list adds one item per declaration, and an empty list adds none, so
        // nothing is drawn from `b` for it.
        if (const auto* d = std::get_if<stmt::VarDeclList>(&s.v)) parts = d->declarations.size();
        for (std::size_t k = 0; k < parts; ++k) {
            const Statement* x = mine.next();
            const Statement* y = other.next();
            // For example, with a = `[A, L{x, y}]` and b = `[A, x, z]`: index 0 matches, index 1
            // matches x and then fails on y against z, so the result is 1. When `b` runs out
            // early, the current `i` is also the result.
            if (!x || !y || !Eq::eq(*x, *y)) return i;
        }
    }
    // When `b` still has statements after `a` is used up, the last index of `a` is reported. With
    // `a` empty there is no index, so the result is nothing.
    if (other.next()) return a.statements.empty() ? std::nullopt : std::optional<std::size_t>(a.statements.size() - 1);
    return std::nullopt;
}
// No stream is built here; only the statements nested inside the expression are flattened, through
// `body` and `seq`.
bool same_expr(const Expr& a, const Expr& b) { return Eq::eq(a, b); }
// Matches structurally, with members, parameters and union, tuple and intersection parts compared
// in order.
bool same_type(const TypeAnnotation& a, const TypeAnnotation& b) { return Eq::eq(a, b); }

}  // namespace kelo::fmt
