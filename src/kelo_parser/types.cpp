/*
 * Parses type annotations by recursive descent and expands uses of generic type aliases into
 * concrete ones. Precedence runs from union (`|`) over intersection (`&`) over postfix `[]` and
 * `?` down to primaries: names, literals, and function, object and tuple types. A `type` statement
 * with parameters is stored in generic_aliases_. A later use with the same number of arguments
 * gets a mangled instance name, and the alias body with the arguments substituted is queued in
 * pending_ as a new alias statement. instantiated_ holds each instance name to one statement, and
 * the single instance_budget_ caps the total size of all instances.
 */
#include <algorithm>

#include "kelo_parser/parser_impl.h"

namespace kelo::parser {

namespace {

using K = TokenKind;
using ast::Box;
using ast::TypeAnnotation;
namespace type = ast::type;

// Builds a Simple type carrying only a name, with no written generic name and no arguments.
TypeAnnotation simple(std::string_view name) { return TypeAnnotation{type::Simple{SharedStr(name), {}, {}}}; }

// Size of a type tree: depth counts levels including the root, and nodes counts every node. For
// `number[]`, the Simple is {1, 1} and the Array around it is {2, 2}.
struct TypeSize {
    std::size_t depth = 0;
    std::size_t nodes = 0;
};

// Declared ahead because measure and measure_list call each other.
TypeSize measure(const TypeAnnotation& ty);

// Siblings sit side by side, so depth is that of the deepest member while nodes add up. An empty
// list gives {0, 0}, which measure turns into {1, 1} for the parent.
TypeSize measure_list(const std::vector<TypeAnnotation>& list) {
    TypeSize total;
    for (const auto& member : list) {
        TypeSize s = measure(member);
        total.depth = std::max(total.depth, s.depth);
        total.nodes += s.nodes;
    }
    return total;
}

TypeSize measure(const TypeAnnotation& ty) {
    TypeSize inner = std::visit(
        ast::overloaded{
            [](const type::Simple& s) { return measure_list(s.type_args); },
            [](const type::Array& a) { return measure(*a.element); },
            [](const type::Object& o) {
                TypeSize total;
                for (const auto& member : o.members) {
                    TypeSize s = measure(member.type);
                    total.depth = std::max(total.depth, s.depth);
                    total.nodes += s.nodes;
                }
                return total;
            },
            [](const type::Function& f) {
                TypeSize total = measure_list(f.params);
                TypeSize r = measure(*f.returns);
                return TypeSize{std::max(total.depth, r.depth), total.nodes + r.nodes};
            },
            [](const type::Union& u) { return measure_list(u.members); },
            [](const type::Tuple& t) { return measure_list(t.members); },
            [](const type::Literal&) { return TypeSize{}; },
            [](const type::Intersection& i) { return measure_list(i.members); },
        },
        ty.v);
    // Adds this node's own level and count on top of its children, so a Literal or an
    // argument-free Simple ends as {1, 1}.
    return TypeSize{inner.depth + 1, inner.nodes + 1};
}

struct Binding {
    // Points at the caller's argument, which must outlive the substitution. size is measured once,
    // so each use of the parameter is charged without measuring again.
    const TypeAnnotation* arg;
    TypeSize size;
};
using Substitution = std::unordered_map<SharedStr, Binding>;

// Bounds for one instantiation: the result may be no deeper than the nesting
// limit, and all instances together no larger than the parser's budget.
struct SubstLimits {
    // A reference to the parser's instance_budget_, so whatever one instantiation spends is gone
    // for all later ones.
    std::size_t& budget;
    // Once either flag is set, substitution stops building and the caller turns the flag into an
    // error.
    bool exceeded_depth = false;
    bool exceeded_size = false;
};

TypeAnnotation subst_type(const TypeAnnotation& ty, const Substitution& map, std::size_t depth, SubstLimits& limits);

std::vector<TypeAnnotation> subst_list(const std::vector<TypeAnnotation>& list, const Substitution& map,
                                       std::size_t depth, SubstLimits& limits) {
    std::vector<TypeAnnotation> out;
    out.reserve(list.size());
    for (const auto& member : list) out.push_back(subst_type(member, map, depth, limits));
    return out;
}

// Copies ty with each parameter name replaced by its argument. depth is the nesting level ty
// itself will sit at, and each node charges the shared budget before it is built.
TypeAnnotation subst_type(const TypeAnnotation& ty, const Substitution& map, std::size_t depth, SubstLimits& limits) {
    // After a limit is hit, the rest of the tree becomes a placeholder with no charge and no
    // recursion, because the caller discards the result.
    if (limits.exceeded_depth || limits.exceeded_size) return simple("");
    if (depth > MAX_NESTING) {
        limits.exceeded_depth = true;
        return simple("");
    }
    if (const auto* s = std::get_if<type::Simple>(&ty.v)) {
        auto found = map.find(s->name);
        if (found != map.end()) {
            const TypeSize& size = found->second.size;
            // The argument's root takes ty's place at depth, so its deepest node lands at depth -
            // 1 + size.depth. At depth 3, an argument of depth 2 reaches level 4.
            if (depth - 1 + size.depth > MAX_NESTING) {
                limits.exceeded_depth = true;
                return simple("");
            }
            // The whole argument is copied, so it is charged all of its nodes at once.
            if (size.nodes > limits.budget) {
                limits.exceeded_size = true;
                return simple("");
            }
            limits.budget -= size.nodes;
            return *found->second.arg;
        }
    }
    // A Simple type also carries its written arguments, copied as they are.
    const auto* written = std::get_if<type::Simple>(&ty.v);
    // Written type arguments are copied, not walked, so their whole subtree is charged here. Any
    // other node charges 1 for itself, and its children pay in their own calls. `List<number>`
    // costs 2.
    const std::size_t cost = written && !written->type_args.empty() ? measure(ty).nodes : 1;
    if (cost > limits.budget) {
        limits.exceeded_size = true;
        return simple("");
    }
    limits.budget -= cost;
    return std::visit(
        ast::overloaded{
            [&](const type::Simple& s) { return TypeAnnotation{s}; },
            [&](const type::Array& a) {
                return TypeAnnotation{type::Array{Box<TypeAnnotation>(subst_type(*a.element, map, depth + 1, limits))}};
            },
            [&](const type::Object& o) {
                std::vector<ast::TypeMember> members;
                members.reserve(o.members.size());
                for (const auto& member : o.members)
                    members.push_back(ast::TypeMember{member.name, subst_type(member.type, map, depth + 1, limits)});
                return TypeAnnotation{type::Object{std::move(members)}};
            },
            [&](const type::Function& f) {
                auto params = subst_list(f.params, map, depth + 1, limits);
                auto returns = subst_type(*f.returns, map, depth + 1, limits);
                return TypeAnnotation{type::Function{std::move(params), Box<TypeAnnotation>(std::move(returns))}};
            },
            [&](const type::Union& u) {
                return TypeAnnotation{type::Union{subst_list(u.members, map, depth + 1, limits)}};
            },
            [&](const type::Tuple& t) {
                return TypeAnnotation{type::Tuple{subst_list(t.members, map, depth + 1, limits)}};
            },
            [&](const type::Literal& l) { return TypeAnnotation{l}; },
            [&](const type::Intersection& i) {
                return TypeAnnotation{type::Intersection{subst_list(i.members, map, depth + 1, limits)}};
            },
        },
        ty.v);
}

// Compares character ranges directly, so the result does not depend on the C locale, as
// std::isalnum's would.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Builds a type argument's piece of an instance name. Array appends Arr and Tuple puts Tup before
// its members' pieces, so `number[]` gives numberArr and `[a, b]` gives Tupab. Other kinds give
// only a fixed tag, whatever they contain.
std::string mangle_type(const TypeAnnotation& ty) {
    return std::visit(
        ast::overloaded{
            [](const type::Simple& s) {
                std::string out(s.name.view());
                // Names come from identifiers, which the lexer keeps to ASCII;
                // bytes of other characters are left as they are.
                for (char& c : out)
                    if (static_cast<unsigned char>(c) < 0x80 && !is_ascii_alnum(c)) c = '_';
                return out;
            },
            [](const type::Array& a) { return mangle_type(*a.element) + "Arr"; },
            [](const type::Object&) { return std::string("Obj"); },
            [](const type::Function&) { return std::string("Fn"); },
            [](const type::Union&) { return std::string("Un"); },
            [](const type::Tuple& t) {
                std::string out = "Tup";
                for (const auto& member : t.members) out += mangle_type(member);
                return out;
            },
            [](const type::Literal&) { return std::string("Lit"); },
            [](const type::Intersection&) { return std::string("Is"); },
        },
        ty.v);
}

// `|` binds loosest, so `A & B | C` parses as Union[Intersection[A, B], C]. A single member comes
// back as it is, with no Union around it.
Result<TypeAnnotation> Parser::parse_type_annotation() {
    auto m = mark();
    KELO_CHECK(deeper());
    KELO_TRY(first, parse_type_intersection());
    if (!check(K::BitOr)) return std::move(first);
    std::vector<TypeAnnotation> members;
    members.push_back(std::move(first));
    while (eat(K::BitOr)) {
        KELO_TRY(next, parse_type_intersection());
        members.push_back(std::move(next));
    }
    return TypeAnnotation{type::Union{std::move(members)}};
}

Result<TypeAnnotation> Parser::parse_type_intersection() {
    KELO_TRY(first, parse_type_postfix());
    if (!check(K::BitAnd)) return std::move(first);
    std::vector<TypeAnnotation> members;
    members.push_back(std::move(first));
    while (eat(K::BitAnd)) {
        KELO_TRY(next, parse_type_postfix());
        members.push_back(std::move(next));
    }
    return TypeAnnotation{type::Intersection{std::move(members)}};
}

// Suffixes apply left to right, each wrapping everything before it: `T[]?` is Union[Array[T],
// null], while `T?[]` is Array[Union[T, null]]. Each suffix passes deeper() again, so chains of
// suffixes count toward nesting just as written brackets do.
Result<TypeAnnotation> Parser::parse_type_postfix() {
    auto m = mark();
    KELO_CHECK(deeper());
    KELO_TRY(ty, parse_type_primary());
    for (;;) {
        if (eat(K::LBracket)) {
            KELO_CHECK(expect(K::RBracket));
            KELO_CHECK(deeper());
            TypeAnnotation wrapped{type::Array{Box<TypeAnnotation>(std::move(ty))}};
            ty = std::move(wrapped);
        } else if (eat(K::Question)) {
            KELO_CHECK(deeper());
            std::vector<TypeAnnotation> members;
            members.push_back(std::move(ty));
            members.push_back(simple("null"));
            ty = TypeAnnotation{type::Union{std::move(members)}};
        } else {
            break;
        }
    }
    return std::move(ty);
}

Result<TypeAnnotation> Parser::parse_type_primary() {
    // The token is consumed before the switch, so on the default failure it has already been
    // passed.
    if (at_end()) return Fail("Expected type annotation");
    const Token& tok = advance();
    switch (tok.kind) {
        case K::Number: {
            if (!tok.value) return Fail("Expected number literal");
            auto value = parse_number_text(*tok.value);
            if (!value) return Fail("Invalid number: " + tok.value->str());
            return TypeAnnotation{type::Literal{ast::TypeLiteral{*value}}};
        }
        case K::String:
            if (!tok.value) return Fail("Expected string literal");
            return TypeAnnotation{type::Literal{ast::TypeLiteral{*tok.value}}};
        case K::True: return TypeAnnotation{type::Literal{ast::TypeLiteral{true}}};
        case K::False: return TypeAnnotation{type::Literal{ast::TypeLiteral{false}}};
        case K::Null: return simple("null");
        case K::Void: return simple("void");
        case K::Ident: return parse_type_name(tok);
        // The keywords type and declare also serve as type names, taking the token's value or an
        // empty name.
        case K::Type:
        case K::Declare: return TypeAnnotation{type::Simple{tok.value.value_or(SharedStr()), {}, {}}};
        // The opening bracket is already consumed, so each of these helpers starts at its first
        // member.
        case K::LParen: return parse_function_type();
        case K::LBrace: return parse_object_type();
        case K::LBracket: return parse_tuple_type();
        default: return Fail("Expected type annotation");
    }
}

Result<TypeAnnotation> Parser::parse_type_name(const Token& tok) {
    if (!tok.value) return Fail("Expected type name");
    if (!check(K::Lt)) return TypeAnnotation{type::Simple{take_value(tok), {}, {}}};
    const SharedStr& name = *tok.value;
    KELO_TRY(args, parse_type_args());
    // `Array<T>` with exactly one argument becomes the same node as `T[]`. With any other count,
    // Array is treated like any other generic name.
    if (name.view() == "Array" && args.size() == 1)
        return TypeAnnotation{type::Array{Box<TypeAnnotation>(std::move(args.front()))}};
    KELO_TRY(instance, monomorphize_generic(name, args, tok.span));
    // The Simple holds the instance name when one was made, otherwise the written name, and it
    // also keeps the written name and arguments. With `type Box<T> = ...` declared, `Box<number>`
    // yields Simple{Box__number, Box, [number]}.
    return TypeAnnotation{type::Simple{instance.value_or(name), name, std::move(args)}};
}

// Parameters are type annotations separated by commas. An empty list is allowed, and so is a
// trailing comma, because the loop test sees `)` right after it. The arrow token and a return type
// are required.
Result<TypeAnnotation> Parser::parse_function_type() {
    std::vector<TypeAnnotation> params;
    while (!check(K::RParen)) {
        KELO_TRY(param, parse_type_annotation());
        params.push_back(std::move(param));
        if (check(K::RParen)) break;
        if (!eat(K::Comma)) {
            KELO_CHECK(expect(K::Comma));
        }
    }
    KELO_CHECK(expect(K::RParen));
    KELO_CHECK(expect(K::Arrow));
    KELO_TRY(returns, parse_type_annotation());
    return TypeAnnotation{type::Function{std::move(params), Box<TypeAnnotation>(std::move(returns))}};
}

Result<TypeAnnotation> Parser::parse_object_type() {
    std::vector<ast::TypeMember> members;
    // Each member is `name: type`, where the name may be an identifier or the keyword for. A comma
    // or semicolon may follow each member, but neither is required, so `{a: T b: U}` is accepted
    // too.
    while (!check(K::RBrace)) {
        const Token* key = peek();
        if (!key || (key->kind != K::Ident && key->kind != K::For))
            return Fail("Expected Ident or `for` as object type property name, got " + debug(peek_kind()));
        ++pos_;
        SharedStr name;
        if (key->kind == K::For) {
            name = SharedStr("for");
        } else {
            if (!key->value) return Fail("Expected property name");
            name = *key->value;
        }
        KELO_CHECK(expect(K::Colon));
        KELO_TRY(ty, parse_type_annotation());
        members.push_back(ast::TypeMember{std::move(name), std::move(ty)});
        if (!eat(K::Comma)) eat(K::Semicolon);
    }
    KELO_CHECK(expect(K::RBrace));
    return TypeAnnotation{type::Object{std::move(members)}};
}

Result<TypeAnnotation> Parser::parse_tuple_type() {
    std::vector<TypeAnnotation> members;
    // `[]` is the empty tuple, and a trailing comma before `]` is accepted.
    while (!check(K::RBracket)) {
        KELO_TRY(member, parse_type_annotation());
        members.push_back(std::move(member));
        if (check(K::RBracket)) break;
        if (!eat(K::Comma)) {
            KELO_CHECK(expect(K::Comma));
        }
    }
    KELO_CHECK(expect(K::RBracket));
    return TypeAnnotation{type::Tuple{std::move(members)}};
}

// `<>` gives no arguments. After a comma another argument must follow, so `<T,>` fails here.
Result<std::vector<TypeAnnotation>> Parser::parse_type_args() {
    KELO_CHECK(expect(K::Lt));
    std::vector<TypeAnnotation> args;
    if (eat(K::Gt)) return args;
    for (;;) {
        KELO_TRY(arg, parse_type_annotation());
        args.push_back(std::move(arg));
        if (eat(K::Comma)) continue;
        if (eat(K::Gt)) break;
        return Fail("expected `>` to close type arguments");
    }
    return args;
}

// A missing `<` means no parameters. The step past `<` or `,` happens at the top of the loop, so
// `<>` and the trailing comma in `<T,>` both end at the `>` check.
Result<std::vector<SharedStr>> Parser::parse_type_params() {
    std::vector<SharedStr> params;
    if (!check(K::Lt)) return params;
    for (;;) {
        ++pos_;  // the `<` or `,`
        if (check(K::Gt)) break;
        KELO_TRY(name, expect(K::Ident));
        params.push_back(name->value.value_or(SharedStr()));
        if (!check(K::Comma)) break;
    }
    KELO_CHECK(expect(K::Gt));
    return params;
}

// Parses `type Name<Params> = annotation`. The generic is recorded only after its body is parsed,
// so uses of Name inside that body are not instantiated from this alias. A later alias with the
// same name replaces the record.
Result<ast::Statement> Parser::parse_type_alias() {
    KELO_TRY(keyword, expect(K::Type));
    const Corner start = keyword->span.start;
    KELO_TRY(name, expect(K::Ident));
    if (!name->value) return Fail("Expected type alias name");
    KELO_TRY(type_params, parse_type_params());
    KELO_CHECK(expect(K::Assign));
    KELO_TRY(ty, parse_type_annotation());
    if (!type_params.empty()) generic_aliases_[*name->value] = GenericAlias{type_params, ty};
    return ast::Statement{
        ast::stmt::TypeAlias{*name->value, name->span, std::move(ty), Span{start, construct_end()},
                             std::move(type_params)}};
}

// Returns nullopt when name is not a generic alias or the argument count differs, which leaves the
// caller with the written name. Otherwise the instance name is Name__ followed by the mangled
// arguments joined by '_', so Pair<number, string[]> gives Pair__number_stringArr.
Result<std::optional<SharedStr>> Parser::monomorphize_generic(const SharedStr& name,
                                                              const std::vector<TypeAnnotation>& args,
                                                              const Span& at) {
    if (generic_aliases_.empty()) return std::nullopt;
    auto found = generic_aliases_.find(name);
    if (found == generic_aliases_.end() || found->second.params.size() != args.size()) return std::nullopt;

    std::string instance = name.str() + "__";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) instance += '_';
        instance += mangle_type(args[i]);
    }
    SharedStr instance_name(instance);
    // A name that was already made returns at once, with no new statement, so each instance is
    // queued only once. The name is recorded before substitution and stays recorded even if
    // substitution fails.
    if (instantiated_.contains(instance)) return std::optional(instance_name);
    instantiated_.insert(instance);

    const GenericAlias& generic = found->second;
    Substitution map;
    // Bindings point into args, which lives until this call returns, and subst_type copies
    // whatever it needs.
    for (std::size_t i = 0; i < args.size(); ++i) map[generic.params[i]] = Binding{&args[i], measure(args[i])};
    SubstLimits limits{instance_budget_};
    // The instance is a top-level statement: its type starts one level down.
    TypeAnnotation ty = subst_type(generic.body, map, 2, limits);
    if (limits.exceeded_depth) return Fail("Nesting too deep at " + debug(at));
    if (limits.exceeded_size) return Fail("Generic instantiation too large at " + debug(at));
    // The instance joins pending_ as a plain alias with no parameters and empty spans, because it
    // comes from no source text.
    pending_.push_back(ast::Statement{ast::stmt::TypeAlias{instance_name, Span{}, std::move(ty), Span{}, {}}});
    return std::optional(instance_name);
}

}  // namespace kelo::parser
