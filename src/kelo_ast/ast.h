#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kelo_lexer/shared_str.h"
#include "kelo_lexer/token.h"

namespace kelo::ast {

// Storage for the nodes of one parse. Nodes are carved out of large chunks
// and never freed one by one: dropping a tree frees a handful of chunks
// instead of one block per node. Only the parser installs an arena (see
// ArenaScope); a tree built or copied anywhere else uses the heap.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    void* allocate(std::size_t size, std::size_t align) {
        auto at = (reinterpret_cast<std::uintptr_t>(cur_) + (align - 1)) & ~(std::uintptr_t(align) - 1);
        if (at + size > reinterpret_cast<std::uintptr_t>(end_)) [[unlikely]]
            return allocate_slow(size, align);
        cur_ = reinterpret_cast<std::byte*>(at + size);
        return reinterpret_cast<void*>(at);
    }
    // Bytes taken from the system for this arena.
    std::size_t reserved() const { return reserved_; }

    // The arena new nodes on this thread go to, or null for the heap.
    static Arena* current() { return current_; }

private:
    friend class ArenaScope;
    void* allocate_slow(std::size_t size, std::size_t align);

    std::byte* cur_ = nullptr;
    std::byte* end_ = nullptr;
    std::vector<std::byte*> chunks_;
    std::size_t reserved_ = 0;
    static thread_local Arena* current_;
};

// Installs an arena for the nodes made on this thread while it lives.
class ArenaScope {
public:
    explicit ArenaScope(Arena* arena) : saved_(Arena::current_) { Arena::current_ = arena; }
    ~ArenaScope() { Arena::current_ = saved_; }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

private:
    Arena* saved_;
};

// An owned child. Copying deep-copies, so every node type copies with `= default`.
// A Box is never empty unless it was default-constructed or moved from; fields
// documented as optional use std::optional<Box<T>>.
// A node made while an arena is installed lives in that arena (the low bit of
// the pointer says so): destroying the Box runs the node's destructor but
// leaves the memory to the arena, which the tree's Program keeps alive.
template <class T>
class Box {
public:
    Box() = default;
    // Two overloads rather than one by-value parameter: a node moved into a
    // box is moved once, straight to its storage.
    Box(const T& value) : bits_(make(value)) {}
    Box(T&& value) : bits_(make(std::move(value))) {}
    Box(const Box& other) : bits_(other.bits_ ? make(*other.get()) : 0) {}
    Box(Box&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
    Box& operator=(const Box& other) {
        if (this != &other) {
            Box copy(other);
            std::swap(bits_, copy.bits_);
        }
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        if (this != &other) {
            reset();
            bits_ = std::exchange(other.bits_, 0);
        }
        return *this;
    }
    ~Box() { reset(); }

    T& operator*() { return *get(); }
    const T& operator*() const { return *get(); }
    T* operator->() { return get(); }
    const T* operator->() const { return get(); }
    T* get() { return reinterpret_cast<T*>(bits_ & ~std::uintptr_t(1)); }
    const T* get() const { return reinterpret_cast<const T*>(bits_ & ~std::uintptr_t(1)); }
    explicit operator bool() const { return bits_ != 0; }

private:
    template <class U>
    static std::uintptr_t make(U&& value) {
        static_assert(alignof(std::remove_cvref_t<U>) >= 2, "the low pointer bit marks arena nodes");
        if (Arena* arena = Arena::current()) {
            void* at = arena->allocate(sizeof(T), alignof(T));
            return reinterpret_cast<std::uintptr_t>(new (at) T(std::forward<U>(value))) | 1;
        }
        return reinterpret_cast<std::uintptr_t>(new T(std::forward<U>(value)));
    }
    void reset() noexcept {
        if (!bits_) return;
        T* node = get();
        if (bits_ & 1)
            node->~T();
        else
            delete node;
        bits_ = 0;
    }

    std::uintptr_t bits_ = 0;
};

// An optional child that is usually absent or rarely read, kept out of line
// so that the node holding it stays small: the same interface as
// std::optional, the value in a Box (and so in the parse's arena).
template <class T>
class Opt {
public:
    Opt() = default;
    Opt(std::nullopt_t) {}
    Opt(const T& value) : box_(value) {}
    Opt(T&& value) : box_(std::move(value)) {}
    Opt& operator=(std::nullopt_t) {
        box_ = Box<T>();
        return *this;
    }
    Opt& operator=(const T& value) {
        box_ = Box<T>(value);
        return *this;
    }
    Opt& operator=(T&& value) {
        box_ = Box<T>(std::move(value));
        return *this;
    }
    template <class... Args>
    T& emplace(Args&&... args) {
        box_ = Box<T>(T(std::forward<Args>(args)...));
        return *box_;
    }
    void reset() { box_ = Box<T>(); }

    bool has_value() const { return static_cast<bool>(box_); }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *box_; }
    const T& operator*() const { return *box_; }
    T* operator->() { return box_.get(); }
    const T* operator->() const { return box_.get(); }
    T& value() { return *box_; }
    const T& value() const { return *box_; }

private:
    Box<T> box_;
};

struct Statement;
struct Expr;
struct TypeAnnotation;

// The link of a left-associative chain: the left operand of a binary operator
// or `??`, the callee of a call, the object of a member or index access. A
// chain (`a + b + c`, `a.b().c[0]`) may be as long as its input, so destroying
// or copying one follows the links with a loop instead of recursion.
class ChainBox : public Box<Expr> {
public:
    using Box<Expr>::Box;
    ChainBox() = default;
    ChainBox(Box<Expr>&& box) noexcept : Box<Expr>(std::move(box)) {}
    ChainBox(const Box<Expr>& box) : Box<Expr>(box) {}
    ChainBox(const ChainBox& other);
    ChainBox(ChainBox&&) noexcept = default;
    ChainBox& operator=(const ChainBox& other);
    ChainBox& operator=(ChainBox&&) noexcept = default;
    ~ChainBox();
};

// ---------------------------------------------------------------- types

struct TypeMember;  // name: type inside an object type

struct TypeLiteral {
    std::variant<SharedStr, double, bool> value;  // String, Number, Bool
};

namespace type {
struct Simple {
    SharedStr name;
    // Written form of a generic use (`Box<number>`): the generic's name and
    // the type arguments as written. Empty when the type was written without
    // arguments. Only the formatter reads these; the name above is what every
    // analysis sees (the instance name, or the bare name when the arguments
    // were dropped).
    SharedStr generic_name;
    std::vector<TypeAnnotation> type_args;
};
struct Array { Box<TypeAnnotation> element; };
struct Object { std::vector<TypeMember> members; };
struct Function {
    std::vector<TypeAnnotation> params;
    Box<TypeAnnotation> returns;
};
struct Union { std::vector<TypeAnnotation> members; };
struct Tuple { std::vector<TypeAnnotation> members; };
struct Literal { TypeLiteral value; };
struct Intersection { std::vector<TypeAnnotation> members; };
}  // namespace type

struct TypeAnnotation {
    using Variant = std::variant<type::Simple, type::Array, type::Object, type::Function,
                                 type::Union, type::Tuple, type::Literal, type::Intersection>;
    Variant v;
};

struct TypeMember {
    SharedStr name;
    TypeAnnotation type;
};

// Structural equality; numbers compare numerically. The written generic form
// of a Simple type does not take part.
bool operator==(const TypeAnnotation& a, const TypeAnnotation& b);
bool operator==(const TypeLiteral& a, const TypeLiteral& b);

// ---------------------------------------------------------------- operators

enum class BinaryOp : std::uint8_t {
    Add, Sub, Mul, Div, Mod, Pow, Eq, Ne, StrictEq, StrictNe, Lt, Le, Gt, Ge,
    And, Or, BitAnd, BitOr, BitXor, Shl, Shr, UShr, In,
};
enum class UnaryOp : std::uint8_t { Not, Neg, Pos, BitNot, Void };
enum class CompoundOp : std::uint8_t { AddAssign, SubAssign, MulAssign, DivAssign, ModAssign };
enum class LogicalAssignOp : std::uint8_t { AndAssign, OrAssign, NullishAssign };

// Operator texts ("+", "void", "+=", "??=").
std::string_view op_text(BinaryOp op);
std::string_view op_text(UnaryOp op);
std::string_view op_text(CompoundOp op);
std::string_view op_text(LogicalAssignOp op);

// ---------------------------------------------------------------- companions

struct LiteralNull {
    friend bool operator==(const LiteralNull&, const LiteralNull&) = default;
};
// Number, String, Bool, Null
using LiteralValue = std::variant<double, SharedStr, bool, LiteralNull>;

struct DestructPattern;

namespace destruct {
struct Ident { SharedStr name; Span span; };
struct Pattern { Box<DestructPattern> pattern; };
struct Rest { SharedStr name; Span span; };  // ...name
}  // namespace destruct
using DestructElement = std::variant<destruct::Ident, destruct::Pattern, destruct::Rest>;

struct DestructProp {
    SharedStr key;
    DestructElement value;
};

struct DestructPattern {
    struct Array { std::vector<std::optional<DestructElement>> elements; };  // nullopt = hole
    struct Object { std::vector<DestructProp> props; };
    std::variant<Array, Object> v;
};

struct TypedParam {
    SharedStr name;
    Span name_span;
    Opt<TypeAnnotation> type_ann;
    std::optional<Box<Expr>> default_value;
};

namespace param {
struct Simple { TypedParam param; };
struct Destructure {
    DestructPattern pattern;
    Opt<TypeAnnotation> type_ann;
    std::optional<Box<Expr>> default_value;
};
}  // namespace param
using FunParam = std::variant<param::Simple, param::Destructure>;

// `...expr` in calls and arrays.
struct SpreadOf { Box<Expr> expr; };
using CallArg = std::variant<Box<Expr>, SpreadOf>;
using ArrayElement = std::variant<Box<Expr>, SpreadOf>;

struct KeyValue {
    SharedStr key;
    Box<Expr> value;
};
using ObjectProp = std::variant<KeyValue, SpreadOf>;

// Name (`o.name`) or Computed (`o[expr]`).
using MemberProp = std::variant<SharedStr, Box<Expr>>;

// Expr, or Block (a Statement holding a stmt::Block).
using ArrowBody = std::variant<Box<Expr>, Box<Statement>>;

namespace import_spec {
struct Named {
    SharedStr name;
    Span name_span;
    std::optional<SharedStr> alias;
    std::optional<Span> alias_span;
};
struct Namespace { SharedStr name; Span span; };  // * as name
struct Default { SharedStr name; Span span; };    // import name from ...
}  // namespace import_spec
using ImportSpecifier = std::variant<import_spec::Named, import_spec::Namespace, import_spec::Default>;

// Named (the exported declaration) or Default (`export default expr`).
namespace export_decl {
struct Named { Box<Statement> declaration; };
struct Default { Box<Expr> expr; };
}  // namespace export_decl
using ExportDeclaration = std::variant<export_decl::Named, export_decl::Default>;

namespace jsx {
struct AttrString { SharedStr value; };   // name="text"
struct AttrExpr { Box<Expr> expr; };      // name={expr}
struct AttrImplicit {};                   // bare attribute
using AttrValue = std::variant<AttrString, AttrExpr, AttrImplicit>;
struct Attr { SharedStr name; AttrValue value; };
struct SpreadProp { Box<Expr> expr; };    // {...expr}
using Prop = std::variant<Attr, SpreadProp>;
struct ChildExpr { Box<Expr> expr; };     // {expr}
struct ChildText { SharedStr text; };
using Child = std::variant<ChildExpr, ChildText>;
}  // namespace jsx
using JsxProp = jsx::Prop;
using JsxAttrValue = jsx::AttrValue;
using JsxChild = jsx::Child;

struct SwitchCase {
    std::optional<Box<Expr>> test;  // absent = default clause
    std::vector<Statement> body;
};

// ---------------------------------------------------------------- expressions

namespace expr {
struct Literal { LiteralValue value; Span span; };
struct Ident { SharedStr name; Span span; };
struct Binary { BinaryOp op; ChainBox left; Box<Expr> right; Span span; };
struct Unary { UnaryOp op; Box<Expr> operand; Span span; };
struct Call { ChainBox callee; std::vector<CallArg> args; Span span; };
struct New { Box<Expr> callee; std::vector<CallArg> args; Span span; };
struct Member { ChainBox object; MemberProp prop; Span prop_span; bool optional = false; Span span; };
struct Index { ChainBox object; Box<Expr> index; bool optional = false; Span span; };
struct Conditional { Box<Expr> test; Box<Expr> consequent; Box<Expr> alternate; Span span; };
struct NullishCoalesce { ChainBox left; Box<Expr> right; Span span; };
struct Array { std::vector<ArrayElement> elements; Span span; };
struct Object { std::vector<ObjectProp> props; Span span; };
struct Assign { SharedStr name; Box<Expr> value; Span span; };
struct TypeOf { Box<Expr> operand; Span span; };
struct Delete { Box<Expr> operand; Span span; };
struct PostfixIncrement { SharedStr name; Span span; };
struct PostfixDecrement { SharedStr name; Span span; };
struct PrefixIncrement { SharedStr name; Span span; };
struct PrefixDecrement { SharedStr name; Span span; };
struct CompoundAssign { SharedStr name; CompoundOp op; Box<Expr> value; Span span; };
struct LogicalAssign { SharedStr name; LogicalAssignOp op; Box<Expr> value; Span span; };
struct MemberAssign { Box<Expr> object; SharedStr prop; Box<Expr> value; Span span; };
struct IndexAssign { Box<Expr> object; Box<Expr> index; Box<Expr> value; Span span; };
struct Arrow { std::vector<FunParam> params; ArrowBody body; Span span; };
struct Template { std::vector<SharedStr> quasis; std::vector<Expr> exprs; Span span; };
struct Await { Box<Expr> operand; Span span; };
struct JsxElement { SharedStr tag; std::vector<JsxProp> props; std::vector<JsxChild> children; Span span; };
struct JsxFragment { std::vector<JsxChild> children; Span span; };
struct NativeModuleLoad { SharedStr spec; SharedStr export_name; Span span; };
}  // namespace expr

struct Expr {
    using Variant = std::variant<
        expr::Literal, expr::Ident, expr::Binary, expr::Unary, expr::Call, expr::New, expr::Member,
        expr::Index, expr::Conditional, expr::NullishCoalesce, expr::Array, expr::Object,
        expr::Assign, expr::TypeOf, expr::Delete, expr::PostfixIncrement, expr::PostfixDecrement,
        expr::PrefixIncrement, expr::PrefixDecrement, expr::CompoundAssign, expr::LogicalAssign,
        expr::MemberAssign, expr::IndexAssign, expr::Arrow, expr::Template, expr::Await,
        expr::JsxElement, expr::JsxFragment, expr::NativeModuleLoad>;
    Variant v;

    Span span() const;
};

// ---------------------------------------------------------------- statements

namespace stmt {
struct Block { std::vector<Statement> statements; Span span; };
struct VarDecl {
    SharedStr name;
    Span name_span;
    bool is_mutable = false;  // let (true) or const (false)
    Opt<TypeAnnotation> type_ann;
    std::optional<Box<Expr>> init;
    Span span;
};
struct VarDeclDestructure { DestructPattern pattern; bool is_mutable = false; Box<Expr> init; Span span; };
struct VarDeclList { std::vector<Statement> declarations; Span span; };
struct ExprStmt { Box<Expr> expr; Span span; };
struct If { Box<Expr> cond; Box<Statement> then_branch; std::optional<Box<Statement>> else_branch; Span span; };
struct While { Box<Expr> cond; Box<Statement> body; Span span; };
struct For {
    std::optional<Box<Statement>> init;
    std::optional<Box<Expr>> cond;
    std::optional<Box<Expr>> update;
    Box<Statement> body;
    Span span;
};
struct ForOf {
    SharedStr name;
    Span name_span;
    Box<Expr> iterable;
    Box<Statement> body;
    Span span;
    bool is_const = false;  // written `for (const x of ...)`; only the formatter reads it
};
struct Return { std::optional<Box<Expr>> value; Span span; };
struct Break { Span span; };
struct Continue { Span span; };
struct FunDecl {
    bool is_async = false;
    SharedStr name;
    Span name_span;
    std::vector<FunParam> params;
    Opt<TypedParam> rest_param;
    Opt<TypeAnnotation> return_type;
    Box<Statement> body;  // always a Block
    Span span;
    std::vector<SharedStr> type_params;  // as written; only the formatter reads them
};
struct Switch {
    Box<Expr> discriminant;
    std::vector<SwitchCase> cases;
    std::optional<std::vector<Statement>> default_body;
    Span span;
};
struct DoWhile { Box<Statement> body; Box<Expr> cond; Span span; };
struct Throw { Box<Expr> value; Span span; };
struct Try {
    Box<Statement> body;
    std::optional<SharedStr> catch_param;
    std::optional<Span> catch_param_span;
    std::optional<Box<Statement>> catch_body;
    std::optional<Box<Statement>> finally_body;
    Span span;
};
struct Import { std::vector<ImportSpecifier> specifiers; SharedStr from; Span span; };
struct Export { ExportDeclaration declaration; Span span; };
struct TypeAlias {
    SharedStr name;
    Span name_span;
    TypeAnnotation ty;
    Span span;
    std::vector<SharedStr> type_params;  // as written; only the formatter reads them
};
struct DeclareVar {
    SharedStr name;
    Span name_span;
    bool is_const = false;
    Opt<TypeAnnotation> type_ann;
    Span span;
};
struct DeclareFun {
    bool is_async = false;
    SharedStr name;
    Span name_span;
    std::vector<FunParam> params;
    Opt<TypedParam> rest_param;
    Opt<TypeAnnotation> return_type;
    Span span;
    std::vector<SharedStr> type_params;  // as written; only the formatter reads them
};
}  // namespace stmt

struct Statement {
    using Variant = std::variant<
        stmt::Block, stmt::VarDecl, stmt::VarDeclDestructure, stmt::VarDeclList, stmt::ExprStmt,
        stmt::If, stmt::While, stmt::For, stmt::ForOf, stmt::Return, stmt::Break, stmt::Continue,
        stmt::FunDecl, stmt::Switch, stmt::DoWhile, stmt::Throw, stmt::Try, stmt::Import,
        stmt::Export, stmt::TypeAlias, stmt::DeclareVar, stmt::DeclareFun>;
    Variant v;

    Span span() const;
};

struct Program {
    // Instance aliases of generic types (all-zero spans) come first, then the
    // statements in source order.
    std::vector<Statement> statements;
    // Where the parser put the nodes; a copy of the tree lives on the heap.
    std::shared_ptr<Arena> arena;

    Program() = default;
    Program(const Program& other) : statements(other.statements) {}
    Program(Program&&) noexcept = default;
    Program& operator=(const Program& other) {
        if (this != &other) *this = Program(other);
        return *this;
    }
    Program& operator=(Program&& other) noexcept {
        if (this != &other) {
            statements = std::move(other.statements);
            arena = std::move(other.arena);
        }
        return *this;
    }
    // The nodes go before the arena that holds them.
    ~Program() { statements.clear(); }
};

// The all-zero span of an instantiated generic alias.
inline bool is_synthetic(const Span& span) { return span == Span{}; }

template <class... Fs>
struct overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace kelo::ast
