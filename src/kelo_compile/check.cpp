/*
 * Checks declared types against the types it can infer in one parsed program, and reports
 * initializers, assignments, returns and call arguments whose inferred type does not fit.
 * check_program first collects type aliases and function signatures from all statements outside
 * exports and expressions. It then uses the resolution index to tie each call-site name to its
 * declaration, and finally walks statements with StmtChecker and expressions with Synth over the
 * stack of scopes in CheckCtx. Synthesis gives no type whenever it cannot tell, and each check is
 * skipped then, just as Assignability answers yes when unsure.
 */
#include "kelo_compile/check.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "kelo_ast/walk.h"
#include "kelo_resolve/scope.h"
#include "kelo_text/line_index.h"
#include "kelo_text/number.h"

namespace kelo::compile::check {

namespace {

namespace ty = ast::type;
using ast::Expr;
using ast::Statement;
using ast::overloaded;
using OptType = std::optional<TypeAnnotation>;

// Alias bodies may refer to themselves (`type A = A[]`), so comparing two
// recursive aliases never bottoms out, and shared aliases can make a
// comparison exponential. Past either limit the answer is "assignable": the
// checker stays silent wherever it cannot tell.
constexpr std::size_t MAX_ASSIGNABLE_DEPTH = 2048;
// Steps are counted per Assignability object, and assignable creates a new one for each
// comparison, so the budget applies to one comparison, not to a whole program.
constexpr std::size_t MAX_ASSIGNABLE_STEPS = 200000;

// Objects with more members than this get their names indexed instead of
// searched, so that comparing two large object types stays linear.
constexpr std::size_t MEMBER_INDEX_THRESHOLD = 16;

// resolve_ref follows at most nine alias hops. With the cycle type A = B and type B = A, resolving
// A alternates B, A, B and stops on the simple name B after the ninth hop; B is then compared as
// an ordinary name.
constexpr int MAX_ALIAS_STEPS = 9;

// A function-local static is built once, on first use, with thread-safe initialisation, and is
// then shared by every caller.
const SharedStr& name_any() {
    static const SharedStr NAME("any");
    return NAME;
}

TypeAnnotation make_simple(const SharedStr& name) { return TypeAnnotation{ty::Simple{name, {}, {}}}; }

// The result refers either to the argument or to a body stored in the map, so it stays valid only
// while both do. Only simple names that have an alias entry are followed; an array, object or
// other composite type stops the walk.
const TypeAnnotation& resolve_ref(const TypeAnnotation& type, const AliasMap& aliases) {
    const TypeAnnotation* current = &type;
    for (int step = 0; step < MAX_ALIAS_STEPS; ++step) {
        const auto* named = std::get_if<ty::Simple>(&current->v);
        if (!named) break;
        auto found = aliases.find(named->name);
        if (found == aliases.end()) break;
        current = &found->second;
    }
    return *current;
}

// Matches the written name only, without resolving aliases, so with type N = number, a value of
// type N is not taken as number here.
bool is_simple_named(const OptType& type, std::string_view name) {
    if (!type) return false;
    const auto* named = std::get_if<ty::Simple>(&type->v);
    return named && named->name == name;
}

bool is_primitive(std::string_view name) { return name == "number" || name == "string" || name == "boolean"; }

// A literal type collapses to its primitive: "a" to string, 1 to number, true to boolean.
TypeAnnotation widen(const ty::Literal& literal) {
    return std::visit(overloaded{
                          [](const SharedStr&) { return simple("string"); },
                          [](double) { return simple("number"); },
                          [](bool) { return simple("boolean"); },
                      },
                      literal.value.value);
}

// Decides whether a value of the source type may be stored where the target type is declared. Both
// sides are resolved through aliases, then the rules are tried in a fixed order, and each rule
// either decides or recurses on parts; any combination no rule covers is assignable.
class Assignability {
public:
    explicit Assignability(const AliasMap& aliases) : aliases_(aliases) {}

    bool check(const TypeAnnotation& source, const TypeAnnotation& target, std::size_t depth) {
        // Past either limit the answer is yes, in keeping with the checker's silence when unsure.
        if (depth > MAX_ASSIGNABLE_DEPTH || steps_ >= MAX_ASSIGNABLE_STEPS) return true;
        ++steps_;
        const TypeAnnotation& s = resolve_ref(source, aliases_);
        const TypeAnnotation& t = resolve_ref(target, aliases_);
        // Raised once per level, so depth counts nested comparisons rather than steps.
        ++depth;

        const auto* s_simple = std::get_if<ty::Simple>(&s.v);
        const auto* t_simple = std::get_if<ty::Simple>(&t.v);
        // any on either side, after alias resolution, ends the comparison.
        if (s_simple && s_simple->name == "any") return true;
        if (t_simple && t_simple->name == "any") return true;

        if (const auto* s_array = std::get_if<ty::Array>(&s.v)) {
            // Arrays compare their elements: number[] fits string[] only if number fits string,
            // which it does not.
            if (const auto* t_array = std::get_if<ty::Array>(&t.v)) return check(*s_array->element, *t_array->element, depth);
            // A simple target left after resolution is a primitive or an unknown name, and no
            // array fits it.
            if (t_simple) return false;
            return against_composite_target(s, t, depth);
        }
        if (s_simple) {
            const std::string_view name = s_simple->name;
            // These three names fit every target, primitives and arrays included.
            if (name == "undefined" || name == "null" || name == "void") return true;
            if (t_simple) {
                // Two primitives must match exactly; any other pair of simple names passes, so
                // number fits a name the checker knows nothing about.
                if (is_primitive(name) && is_primitive(t_simple->name)) return name == t_simple->name.view();
                return true;
            }
            // A non-array simple source never fits an array; string into number[] fails.
            if (std::holds_alternative<ty::Array>(t.v)) return false;
            return against_composite_target(s, t, depth);
        }
        if (const auto* s_object = std::get_if<ty::Object>(&s.v)) {
            if (const auto* t_object = std::get_if<ty::Object>(&t.v)) return object_members(*s_object, *t_object, depth);
            return against_composite_target(s, t, depth);
        }
        // A union source is split before a union target is, so A | B into B | A checks A into B |
        // A and then B into B | A, and each finds a member.
        if (const auto* s_union = std::get_if<ty::Union>(&s.v)) {
            for (const auto& member : s_union->members)
                if (!check(member, t, depth)) return false;
            return true;
        }
        if (const auto* t_union = std::get_if<ty::Union>(&t.v)) return some_target_member(s, t_union->members, depth);
        if (const auto* t_tuple = std::get_if<ty::Tuple>(&t.v)) {
            if (const auto* s_inter = std::get_if<ty::Intersection>(&s.v)) return some_source_member(s_inter->members, t, depth);
            // A literal source is widened before the tuple rule, so "a" is checked as string
            // against the tuple.
            if (const auto* s_literal = std::get_if<ty::Literal>(&s.v)) return check(widen(*s_literal), t, depth);
            if (const auto* s_tuple = std::get_if<ty::Tuple>(&s.v)) {
                // Tuples need equal length and a fit at each position: [number, string] does not
                // fit [number].
                if (s_tuple->members.size() != t_tuple->members.size()) return false;
                for (std::size_t i = 0; i < s_tuple->members.size(); ++i)
                    if (!check(s_tuple->members[i], t_tuple->members[i], depth)) return false;
                return true;
            }
            return true;  // a function type
        }
        // Both literal rules widen, so literal values are never told apart: "a" into "b" becomes
        // string into "b", then string into string, which passes.
        if (const auto* s_literal = std::get_if<ty::Literal>(&s.v)) return check(widen(*s_literal), t, depth);
        if (const auto* t_literal = std::get_if<ty::Literal>(&t.v)) return check(s, widen(*t_literal), depth);
        if (const auto* t_inter = std::get_if<ty::Intersection>(&t.v)) return every_target_member(s, t_inter->members, depth);
        if (const auto* s_inter = std::get_if<ty::Intersection>(&s.v)) return some_source_member(s_inter->members, t, depth);
        // What remains, such as a function type on either side, is assignable.
        return true;
    }

private:
    // The shared tail of the array, simple and object source rules: a union,
    // literal or intersection target is looked into; any other target passes.
    bool against_composite_target(const TypeAnnotation& s, const TypeAnnotation& t, std::size_t depth) {
        if (const auto* t_union = std::get_if<ty::Union>(&t.v)) return some_target_member(s, t_union->members, depth);
        if (const auto* t_literal = std::get_if<ty::Literal>(&t.v)) return check(s, widen(*t_literal), depth);
        if (const auto* t_inter = std::get_if<ty::Intersection>(&t.v)) return every_target_member(s, t_inter->members, depth);
        return true;
    }

    bool some_target_member(const TypeAnnotation& s, const std::vector<TypeAnnotation>& members, std::size_t depth) {
        for (const auto& member : members)
            if (check(s, member, depth)) return true;
        return false;
    }

    bool every_target_member(const TypeAnnotation& s, const std::vector<TypeAnnotation>& members, std::size_t depth) {
        for (const auto& member : members)
            if (!check(s, member, depth)) return false;
        return true;
    }

    bool some_source_member(const std::vector<TypeAnnotation>& members, const TypeAnnotation& t, std::size_t depth) {
        for (const auto& member : members)
            if (check(member, t, depth)) return true;
        return false;
    }

    // Every member of the target needs the first same-named member of the
    // source to fit; extra source members do not matter.
    bool object_members(const ty::Object& s, const ty::Object& t, std::size_t depth) {
        // The index is built only when both sides are large. try_emplace keeps the first member of
        // a repeated name, the same member the linear search below stops at.
        if (t.members.size() > MEMBER_INDEX_THRESHOLD && s.members.size() > MEMBER_INDEX_THRESHOLD) {
            std::unordered_map<std::string_view, const TypeAnnotation*> first;
            first.reserve(s.members.size());
            for (const auto& member : s.members) first.try_emplace(member.name.view(), &member.type);
            for (const auto& wanted : t.members) {
                auto found = first.find(wanted.name.view());
                if (found == first.end() || !check(*found->second, wanted.type, depth)) return false;
            }
            return true;
        }
        for (const auto& wanted : t.members) {
            const TypeAnnotation* have = nullptr;
            for (const auto& member : s.members) {
                if (member.name == wanted.name) {
                    have = &member.type;
                    break;
                }
            }
            // A target member missing from the source fails the whole comparison, while a target
            // object with no members accepts every object source.
            if (!have || !check(*have, wanted.type, depth)) return false;
        }
        return true;
    }

    // Held by reference, so the alias map must outlive this object.
    const AliasMap& aliases_;
    std::size_t steps_ = 0;
};

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        unsigned code = 0;
        if (byte < 0x20 || byte == 0x7f) {
            code = byte;
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // C1 control characters, U+0080 to U+009F.
            code = static_cast<unsigned char>(text[++i]);
        } else {
            out += text[i];
            continue;
        }
        // At most two hex digits are written, since code never exceeds 0x9f.
        char hex[8];
        auto [end, ec] = std::to_chars(hex, hex + sizeof hex, code, 16);
        out += "\\u{";
        out.append(hex, end);
        out += '}';
    }
    out += '"';
}

// NaN and the infinities have no positional digits, so they get fixed spellings: NaN, inf and
// -inf.
void append_number(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // The fewest significant digits that read back to the same value, without
    // an exponent: 1 rather than 1.0, 1000000000000000000000 rather than 1e+21.
    out += text::shortest_positional(value);
}

// Declared ahead, because it and append_type call each other.
template <class List>
void append_joined(std::string& out, const List& members, std::string_view separator);

// Writes a type the way messages show it: names as written, objects as { a: number, b: string },
// and functions as (number, string) => boolean, with parameter types only. An object with no
// members prints as {  }, with two spaces.
void append_type(std::string& out, const TypeAnnotation& type) {
    std::visit(overloaded{
                   [&](const ty::Simple& t) { out += t.name.view(); },
                   [&](const ty::Array& t) {
                       append_type(out, *t.element);
                       out += "[]";
                   },
                   [&](const ty::Object& t) {
                       out += "{ ";
                       for (std::size_t i = 0; i < t.members.size(); ++i) {
                           if (i > 0) out += ", ";
                           out += t.members[i].name.view();
                           out += ": ";
                           append_type(out, t.members[i].type);
                       }
                       out += " }";
                   },
                   [&](const ty::Function& t) {
                       out += '(';
                       append_joined(out, t.params, ", ");
                       out += ") => ";
                       append_type(out, *t.returns);
                   },
                   [&](const ty::Union& t) { append_joined(out, t.members, " | "); },
                   [&](const ty::Tuple& t) {
                       out += '[';
                       append_joined(out, t.members, ", ");
                       out += ']';
                   },
                   [&](const ty::Literal& t) {
                       std::visit(overloaded{
                                      [&](const SharedStr& s) { append_quoted(out, s.view()); },
                                      [&](double n) { append_number(out, n); },
                                      [&](bool b) { out += b ? "true" : "false"; },
                                  },
                                  t.value.value);
                   },
                   [&](const ty::Intersection& t) { append_joined(out, t.members, " & "); },
               },
               type.v);
}

template <class List>
void append_joined(std::string& out, const List& members, std::string_view separator) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += separator;
        append_type(out, members[i]);
    }
}

enum class Mismatch { Variable, Return, Argument };

// Out of line so that building the message does not widen the frames of the
// recursive walk.
[[gnu::noinline]] void report(CheckCtx& ctx, Mismatch kind, const TypeAnnotation& value,
                              const TypeAnnotation& expected, const Span& span) {
    // Each template shows both types through show, so an argument 1 for a string parameter gives:
    // Argument of type 'number' is not assignable to parameter of type 'string'.
    std::string message;
    switch (kind) {
        case Mismatch::Variable:
            message = "Type '" + show(value) + "' is not assignable to type '" + show(expected) + "'.";
            break;
        case Mismatch::Return:
            message = "Type '" + show(value) + "' is not assignable to the declared return type '" + show(expected) +
                      "'.";
            break;
        case Mismatch::Argument:
            message = "Argument of type '" + show(value) + "' is not assignable to parameter of type '" +
                      show(expected) + "'.";
            break;
    }
    ctx.diagnostics.push_back({std::move(message), span});
}

// Visits the statements that may hold type aliases and function declarations:
// nested blocks and bodies, but neither exports nor expressions (so no arrow
// body either). `on_stmt` sees a statement before anything inside it.
template <class F>
void for_each_collected(const Statement& statement, F& on_stmt) {
    // The statement itself is passed on before its kind is tested, so an Export reaches on_stmt
    // but nothing inside it does.
    on_stmt(statement);
    if (std::holds_alternative<ast::stmt::Export>(statement.v)) return;
    ast::for_each_child(statement, overloaded{
                                       [&](const Statement& inner) { for_each_collected(inner, on_stmt); },
                                       [](const Expr&) {},
                                   });
}

// An unannotated name gets any, which fits in both directions, unlike define_untyped, which stores
// no type at all.
TypeAnnotation annotation_or_any(const ast::Opt<TypeAnnotation>& annotation) {
    return annotation ? *annotation : make_simple(name_any());
}

OptType copy_of(const ast::Opt<TypeAnnotation>& annotation) {
    return annotation ? OptType(*annotation) : std::nullopt;
}

// A destructured parameter keeps its position with no type, so later annotated parameters still
// line up with the arguments. A rest parameter is left out, so arguments past the listed
// parameters are not checked. decl is the span of the name, which Call compares with the
// declaration bound at each call site.
FnSig signature_of(const ast::stmt::FunDecl& fun) {
    FnSig sig;
    sig.params.reserve(fun.params.size());
    for (const auto& param : fun.params) {
        const auto* named = std::get_if<ast::param::Simple>(&param);
        sig.params.push_back(named ? copy_of(named->param.type_ann) : std::nullopt);
    }
    sig.ret = copy_of(fun.return_type);
    sig.decl = fun.name_span;
    return sig;
}

// Pushes a scope when built and pops it when destroyed, so the scope ends on every path out of the
// block; copying is deleted so that no scope is popped twice.
class ScopeGuard {
public:
    explicit ScopeGuard(CheckCtx& ctx) : ctx_(ctx) { ctx_.scopes.emplace_back(); }
    ~ScopeGuard() { ctx_.scopes.pop_back(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    CheckCtx& ctx_;
};

// What the checker does with a child it enters: check a statement, look at
// an expression for its findings and drop its type.
struct Children {
    CheckCtx& ctx;

    // Used where a rule has nothing of its own to add, so the synthesized type is discarded.
    void operator()(const Statement& s) const { ctx.check_stmt(s); }
    void operator()(const Expr& e) const { ctx.synth(e); }
};

// The statement rules. Kept out of CheckCtx so that every statement kind is
// its own small function (one stack frame per nesting level stays small).
// Statements without a rule of their own have all their children checked in
// source order.
struct StmtChecker {
    CheckCtx& ctx;
    const Statement& statement;

    void operator()(const ast::stmt::Block& s) const { ctx.check_block(s.statements); }
    // The initializer is checked before the name is defined, so in let x: number = x the
    // right-hand x is the outer one. An unannotated variable is defined as any, not as its
    // initializer's type, so after let n = 1, the assignment n = "a" is not reported.
    void operator()(const ast::stmt::VarDecl& s) const {
        if (s.init) {
            OptType value = ctx.synth(**s.init);
            if (s.type_ann && value && !assignable(*value, *s.type_ann, ctx.aliases))
                report(ctx, Mismatch::Variable, *value, *s.type_ann, (*s.init)->span());
        }
        ctx.define(s.name, annotation_or_any(s.type_ann));
    }
    // The condition is looked at before the body.
    void operator()(const ast::stmt::DoWhile& s) const {
        ctx.synth(*s.cond);
        ctx.check_stmt(*s.body);
    }
    // The loop's own declarations end with the loop.
    void operator()(const ast::stmt::For&) const {
        ScopeGuard scope(ctx);
        ast::for_each_child(statement, Children{ctx});
    }
    // A loop variable of unknown type is untyped: it hides outer names.
    void operator()(const ast::stmt::ForOf& s) const {
        ScopeGuard scope(ctx);
        OptType iterable = ctx.synth(*s.iterable);
        // Only an array, after aliases, gives the loop variable a type: iterating over [1, 2]
        // defines the name as number. The scope is already open, but nothing is defined in it yet,
        // so the iterable still sees the outer names.
        const auto* array = iterable ? std::get_if<ty::Array>(&resolve_ref(*iterable, ctx.aliases).v) : nullptr;
        if (array)
            ctx.define(s.name, *array->element);
        else
            ctx.define_untyped(s.name);
        ctx.check_stmt(*s.body);
    }
    // Destructured names are untyped.
    void operator()(const ast::stmt::VarDeclDestructure& s) const {
        ctx.synth(*s.init);
        for (const SharedStr& name : resolve::collect_pattern_binding_names(s.pattern)) ctx.define_untyped(name);
    }
    // The catch parameter is untyped, in a scope around the catch body.
    void operator()(const ast::stmt::Try& s) const {
        ctx.check_stmt(*s.body);
        if (s.catch_body) {
            ScopeGuard scope(ctx);
            if (s.catch_param) ctx.define_untyped(*s.catch_param);
            ctx.check_stmt(**s.catch_body);
        }
        if (s.finally_body) ctx.check_stmt(**s.finally_body);
    }
    void operator()(const ast::stmt::Return& s) const {
        const TypeAnnotation* expected = nullptr;
        // The declared return type of the innermost enclosing function, if it has one; at top
        // level the stack is empty and returns are not checked.
        if (!ctx.return_types.empty() && ctx.return_types.back()) expected = &*ctx.return_types.back();
        // A bare return is never compared with the declared type, even when that type is number.
        if (!s.value) return;
        OptType value = ctx.synth(**s.value);
        if (expected && value && !assignable(*value, *expected, ctx.aliases))
            report(ctx, Mismatch::Return, *value, *expected, (*s.value)->span());
    }
    // Parameter defaults are deliberately not checked, here or in declarations.
    void operator()(const ast::stmt::FunDecl& s) const {
        // Parameters live in a scope of their own around the body, and a block body opens another.
        // The function's own name is not defined here, so using it as a value gives no type; calls
        // to it are checked through sigs instead.
        ScopeGuard scope(ctx);
        for (const auto& param : s.params) {
            if (const auto* named = std::get_if<ast::param::Simple>(&param)) {
                ctx.define(named->param.name, annotation_or_any(named->param.type_ann));
            } else {
                const auto& pattern = std::get<ast::param::Destructure>(param).pattern;
                for (const SharedStr& name : resolve::collect_pattern_binding_names(pattern)) ctx.define_untyped(name);
            }
        }
        if (s.rest_param) ctx.define(s.rest_param->name, annotation_or_any(s.rest_param->type_ann));
        // Pushed even when no type was declared, so a nested function without a declared return
        // type turns return checking off inside itself instead of inheriting the outer type.
        ctx.return_types.push_back(copy_of(s.return_type));
        ctx.check_stmt(*s.body);
        ctx.return_types.pop_back();
    }
    void operator()(const ast::stmt::DeclareFun&) const {}
    // Every case body is a scope of its own.
    void operator()(const ast::stmt::Switch& s) const {
        ctx.synth(*s.discriminant);
        // Each case test is looked at just before its body.
        for (const auto& c : s.cases) {
            if (c.test) ctx.synth(**c.test);
            ctx.check_block(c.body);
        }
        if (s.default_body) ctx.check_block(*s.default_body);
    }
    // Exported declarations are deliberately not checked.
    void operator()(const ast::stmt::Export&) const {}
    template <class Node>
    void operator()(const Node&) const {
        ast::for_each_child(statement, Children{ctx});
    }
};

// Gives a result type only when both operands are written as the same primitive: 1 + 2 is number,
// "a" + "b" is string and 1 < 2 is boolean, but "a" + 1 has no type. Operands typed through an
// alias do not count, because is_simple_named does not resolve aliases.
OptType binary_result(ast::BinaryOp op, const OptType& left, const OptType& right) {
    using ast::BinaryOp;
    auto both = [&](std::string_view name) { return is_simple_named(left, name) && is_simple_named(right, name); };
    switch (op) {
        case BinaryOp::Add:
            if (both("number")) return simple("number");
            if (both("string")) return simple("string");
            return std::nullopt;
        case BinaryOp::Sub:
        case BinaryOp::Mul:
        case BinaryOp::Div:
        case BinaryOp::Mod:
        case BinaryOp::Pow:
            if (both("number")) return simple("number");
            return std::nullopt;
        case BinaryOp::StrictEq:
        case BinaryOp::StrictNe:
        case BinaryOp::Lt:
        case BinaryOp::Le:
        case BinaryOp::Gt:
        case BinaryOp::Ge:
            if (both("number") || both("string") || both("boolean")) return simple("boolean");
            return std::nullopt;
        case BinaryOp::And:
        case BinaryOp::Or:
            if (both("boolean")) return simple("boolean");
            return std::nullopt;
        case BinaryOp::Eq:
        case BinaryOp::Ne:
        case BinaryOp::BitAnd:
        case BinaryOp::BitOr:
        case BinaryOp::BitXor:
        case BinaryOp::Shl:
        case BinaryOp::Shr:
        case BinaryOp::UShr:
        case BinaryOp::In:
            return std::nullopt;
    }
    return std::nullopt;
}

// A spread argument yields the expression being spread.
const Expr& arg_expr(const ast::CallArg& arg) {
    return std::visit(overloaded{
                          [](const ast::Box<Expr>& e) -> const Expr& { return *e; },
                          [](const ast::SpreadOf& s) -> const Expr& { return *s.expr; },
                      },
                      arg);
}

// The expression rules; like StmtChecker, one small function per kind. Most
// rules enter their children in an order and to a depth of their own (a call's
// arguments before its callee, a literal only up to its first untyped
// element), so only the assignments without a type of their own leave theirs
// to the generic visitor; the kinds at the end are deliberately not entered.
struct Synth {
    CheckCtx& ctx;
    const Expr& expr;

    OptType operator()(const ast::expr::Literal& e) const {
        return std::visit(overloaded{
                              [](double) { return simple("number"); },
                              [](const SharedStr&) { return simple("string"); },
                              [](bool) { return simple("boolean"); },
                              [](const ast::LiteralNull&) { return simple("null"); },
                          },
                          e.value);
    }
    // Unknown names and names defined as untyped both give no type.
    OptType operator()(const ast::expr::Ident& e) const { return ctx.lookup(e.name); }
    OptType operator()(const ast::expr::Binary& e) const {
        OptType left = ctx.synth(*e.left);
        OptType right = ctx.synth(*e.right);
        return binary_result(e.op, left, right);
    }
    // The operand is always looked at; ! gives boolean whatever it is applied to.
    OptType operator()(const ast::expr::Unary& e) const {
        OptType operand = ctx.synth(*e.operand);
        switch (e.op) {
            case ast::UnaryOp::Not: return simple("boolean");
            case ast::UnaryOp::Neg:
            case ast::UnaryOp::Pos:
                if (is_simple_named(operand, "number")) return simple("number");
                return std::nullopt;
            case ast::UnaryOp::BitNot:
            case ast::UnaryOp::Void: return std::nullopt;
        }
        return std::nullopt;
    }
    OptType operator()(const ast::expr::Call& e) const {
        // Every argument is looked at first, whatever the callee, so findings inside the arguments
        // are reported.
        std::vector<OptType> args;
        args.reserve(e.args.size());
        for (const auto& arg : e.args) {
            OptType type = ctx.synth(arg_expr(arg));
            // The type of a spread is dropped, so that argument is never compared.
            args.push_back(std::holds_alternative<ast::SpreadOf>(arg) ? std::nullopt : std::move(type));
        }
        const auto* callee = std::get_if<ast::expr::Ident>(&e.callee->v);
        if (callee) {
            auto found = ctx.sigs.find(callee->name);
            auto decl = ctx.callee_decls.find(corner_key(callee->span.start));
            // Checked only when the binding of this use is the very declaration the signature came
            // from, so a local variable or parameter that shadows the function is skipped.
            // Arguments beyond either list are not compared: f(1, 2) against one parameter checks
            // only the 1.
            if (found != ctx.sigs.end() && decl != ctx.callee_decls.end() && decl->second == found->second.decl) {
                const FnSig& sig = found->second;
                const std::size_t count = std::min(sig.params.size(), args.size());
                for (std::size_t k = 0; k < count; ++k) {
                    const auto& param = sig.params[k];
                    if (param && args[k] && !assignable(*args[k], *param, ctx.aliases))
                        report(ctx, Mismatch::Argument, *args[k], *param, arg_expr(e.args[k]).span());
                }
                // The declared return type, or no type when none was written.
                return sig.ret;
            }
            return std::nullopt;
        }
        // Any other callee, a member for one, is looked at after the arguments.
        ctx.synth(*e.callee);
        return std::nullopt;
    }
    // Knows only the length of strings and arrays and the members of object types; computed
    // properties and everything else give no type. Where member names repeat, the first one wins.
    OptType operator()(const ast::expr::Member& e) const {
        OptType object = ctx.synth(*e.object);
        const auto* prop = std::get_if<SharedStr>(&e.prop);
        if (!object || !prop) return std::nullopt;
        const TypeAnnotation& resolved = resolve_ref(*object, ctx.aliases);
        if (const auto* named = std::get_if<ty::Simple>(&resolved.v)) {
            if (named->name == "string" && *prop == "length") return simple("number");
            return std::nullopt;
        }
        if (std::holds_alternative<ty::Array>(resolved.v)) {
            if (*prop == "length") return simple("number");
            return std::nullopt;
        }
        if (const auto* shape = std::get_if<ty::Object>(&resolved.v)) {
            for (const auto& member : shape->members)
                if (member.name == *prop) return member.type;
        }
        return std::nullopt;
    }
    OptType operator()(const ast::expr::Index& e) const {
        OptType object = ctx.synth(*e.object);
        ctx.synth(*e.index);
        if (!object) return std::nullopt;
        // Indexing an array gives its element type; the index is looked at either way.
        if (const auto* array = std::get_if<ty::Array>(&resolve_ref(*object, ctx.aliases).v)) return *array->element;
        return std::nullopt;
    }
    // Both branches must have the same type: c ? 1 : 2 is number, while c ? 1 : "a" has no type.
    OptType operator()(const ast::expr::Conditional& e) const {
        ctx.synth(*e.test);
        OptType consequent = ctx.synth(*e.consequent);
        OptType alternate = ctx.synth(*e.alternate);
        if (consequent && alternate && *consequent == *alternate) return consequent;
        return std::nullopt;
    }
    OptType operator()(const ast::expr::Array& e) const {
        // [] has no element to take a type from, so it gives no type.
        if (e.elements.empty()) return std::nullopt;
        OptType first;
        // [1, 2] gives number[]. [1, "a"], or a list holding an element that is not a plain
        // expression, gives no type, and the elements after the first untyped one are not looked
        // at.
        for (const auto& element : e.elements) {
            const auto* item = std::get_if<ast::Box<Expr>>(&element);
            if (!item) return std::nullopt;
            OptType type = ctx.synth(**item);
            if (!type) return std::nullopt;
            if (!first) {
                first = std::move(type);
            } else if (!(*type == *first)) {
                return std::nullopt;
            }
        }
        return TypeAnnotation{ty::Array{std::move(*first)}};
    }
    // Only key-value properties build a shape, kept in source order. Any other property kind, or a
    // value with no type, leaves the whole literal without a type, and {} becomes an object type
    // with no members.
    OptType operator()(const ast::expr::Object& e) const {
        ty::Object shape;
        shape.members.reserve(e.props.size());
        for (const auto& prop : e.props) {
            const auto* pair = std::get_if<ast::KeyValue>(&prop);
            if (!pair) return std::nullopt;
            OptType type = ctx.synth(*pair->value);
            if (!type) return std::nullopt;
            shape.members.push_back({pair->key, std::move(*type)});
        }
        return TypeAnnotation{std::move(shape)};
    }
    OptType operator()(const ast::expr::Assign& e) const {
        OptType value = ctx.synth(*e.value);
        OptType target = ctx.lookup(e.name);
        if (!value) return std::nullopt;
        // An unknown or untyped target passes the value's type through. A known target is
        // compared, and the assignment takes the target's type: s = 1 with s: string reports Type
        // 'number' is not assignable to type 'string'. and gives string.
        if (!target) return value;
        if (!assignable(*value, *target, ctx.aliases))
            report(ctx, Mismatch::Variable, *value, *target, e.value->span());
        return target;
    }
    // The children are still looked at, but the expression itself has no type.
    OptType operator()(const ast::expr::CompoundAssign&) const { return untyped_children(); }
    OptType operator()(const ast::expr::LogicalAssign&) const { return untyped_children(); }
    // Nothing inside these is looked at, so a mismatch inside an arrow
    // function's body, for one, is never reported.
    OptType operator()(const ast::expr::New&) const { return std::nullopt; }
    OptType operator()(const ast::expr::NullishCoalesce&) const { return std::nullopt; }
    OptType operator()(const ast::expr::TypeOf&) const { return std::nullopt; }
    OptType operator()(const ast::expr::Delete&) const { return std::nullopt; }
    OptType operator()(const ast::expr::PostfixIncrement&) const { return std::nullopt; }
    OptType operator()(const ast::expr::PostfixDecrement&) const { return std::nullopt; }
    OptType operator()(const ast::expr::PrefixIncrement&) const { return std::nullopt; }
    OptType operator()(const ast::expr::PrefixDecrement&) const { return std::nullopt; }
    OptType operator()(const ast::expr::MemberAssign&) const { return std::nullopt; }
    OptType operator()(const ast::expr::IndexAssign&) const { return std::nullopt; }
    OptType operator()(const ast::expr::Arrow&) const { return std::nullopt; }
    OptType operator()(const ast::expr::Template&) const { return std::nullopt; }
    OptType operator()(const ast::expr::Await&) const { return std::nullopt; }
    OptType operator()(const ast::expr::JsxElement&) const { return std::nullopt; }
    OptType operator()(const ast::expr::JsxFragment&) const { return std::nullopt; }
    OptType operator()(const ast::expr::NativeModuleLoad&) const { return std::nullopt; }

private:
    OptType untyped_children() const {
        ast::for_each_child(expr, Children{ctx});
        return std::nullopt;
    }
};

// The map is flat, so a later alias with the same name replaces an earlier one wherever each was
// declared, in nested blocks too.
void collect_alias(CheckCtx& ctx, const Statement& statement) {
    if (const auto* alias = std::get_if<ast::stmt::TypeAlias>(&statement.v))
        ctx.aliases.insert_or_assign(alias->name, alias->ty);
}

// Likewise for functions: calls are checked against the last declaration of a name, and Call's
// declaration match then skips uses bound to any earlier one.
void collect_sig(CheckCtx& ctx, const Statement& statement) {
    if (const auto* fun = std::get_if<ast::stmt::FunDecl>(&statement.v))
        ctx.sigs.insert_or_assign(fun->name, signature_of(*fun));
}

// Aliases and signatures fill maps of their own from the same statements, so
// one walk collects both.
void collect_declarations(CheckCtx& ctx, const std::vector<Statement>& statements) {
    auto on_stmt = [&ctx](const Statement& statement) {
        collect_alias(ctx, statement);
        collect_sig(ctx, statement);
    };
    for (const auto& statement : statements) for_each_collected(statement, on_stmt);
}

}  // namespace

// Makes the same walk as collect_declarations but fills only aliases; collect_sigs below fills
// only signatures.
void CheckCtx::collect_aliases(const std::vector<Statement>& statements) {
    auto on_stmt = [this](const Statement& statement) { collect_alias(*this, statement); };
    for (const auto& statement : statements) for_each_collected(statement, on_stmt);
}

void CheckCtx::collect_sigs(const std::vector<Statement>& statements) {
    auto on_stmt = [this](const Statement& statement) { collect_sig(*this, statement); };
    for (const auto& statement : statements) for_each_collected(statement, on_stmt);
}

// Every block opens its own scope, the program's top level included, since check_program passes
// its statements here.
void CheckCtx::check_block(const std::vector<Statement>& statements) {
    ScopeGuard scope(*this);
    for (const auto& statement : statements) check_stmt(statement);
}

void CheckCtx::check_stmt(const Statement& statement) { std::visit(StmtChecker{*this, statement}, statement.v); }

std::optional<TypeAnnotation> CheckCtx::synth(const Expr& expr) { return std::visit(Synth{*this, expr}, expr.v); }

void CheckCtx::define(const SharedStr& name, TypeAnnotation type) {
    // With no scope open the name is dropped, which is why check_program opens one first.
    // insert_or_assign lets a redeclaration in the same scope replace the earlier type.
    if (scopes.empty()) return;
    scopes.back().insert_or_assign(name, std::move(type));
}

void CheckCtx::define_untyped(const SharedStr& name) {
    if (scopes.empty()) return;
    // An entry with no type still ends lookup's search, so the name hides any outer name of the
    // same spelling.
    scopes.back().insert_or_assign(name, std::nullopt);
}

std::optional<TypeAnnotation> CheckCtx::lookup(const SharedStr& name) const {
    // Searches from the innermost scope outward and stops at the first scope that holds the name.
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        auto found = scope->find(name);
        if (found != scope->end()) return found->second;
    }
    return std::nullopt;
}

std::uint64_t corner_key(const Corner& corner) {
    return (static_cast<std::uint64_t>(corner.line) << 32) ^ static_cast<std::uint64_t>(corner.col);
}

std::vector<TypeDiagnostic> check_program(const ast::Program& program, const resolve::Index& index) {
    CheckCtx ctx;
    // An outer scope beneath the one that check_block opens for the top level.
    ctx.scopes.emplace_back();
    collect_declarations(ctx, program.statements);
    // Call-site matching is needed only when some function signature was collected.
    if (!ctx.sigs.empty()) {
        const auto& bindings = index.bindings();
        for (const resolve::Occurrence& o : index.occurrences()) {
            // Only uses that resolve to a binding are mapped, keyed by the start of the name; Call
            // looks up its callee by the same key.
            if (o.kind != resolve::OccurrenceKind::Use || o.binding == resolve::NO_BINDING) continue;
            if (ctx.sigs.contains(o.name))
                ctx.callee_decls.insert_or_assign(corner_key(o.span.start), bindings[o.binding].decl);
        }
    }
    ctx.check_block(program.statements);
    return std::move(ctx.diagnostics);
}

std::vector<TypeDiagnostic> check_program(const ast::Program& program, std::string_view text) {
    const text::LineIndex lines(text);
    // Builds the line index and the resolution index from the text, then checks as above.
    return check_program(program, resolve::build_index(program, lines));
}

bool assignable(const TypeAnnotation& source, const TypeAnnotation& target, const AliasMap& aliases) {
    // A new object for each call, so step counting starts over with every comparison.
    return Assignability(aliases).check(source, target, 0);
}

// Returns a copy, because resolve_ref hands back a reference into the argument or the map.
TypeAnnotation resolve(const TypeAnnotation& type, const AliasMap& aliases) { return resolve_ref(type, aliases); }

std::string show(const TypeAnnotation& type) {
    std::string out;
    append_type(out, type);
    return out;
}

TypeAnnotation simple(std::string_view name) { return make_simple(SharedStr(name)); }

}  // namespace kelo::compile::check
