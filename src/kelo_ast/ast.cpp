/*
 * Holds the out-of-line parts of the syntax tree: arena chunk growth, structural equality of type
 * annotations, operator spellings, and the copy and destruction of left-associative chains.
 * Arena::allocate falls back to allocate_slow when the current chunk is full. ChainBox's copy
 * constructor and destructor use chain_link to find the one child that continues a chain. The copy
 * constructor also uses copy_with_link to rebuild each node around a new link, so long chains are
 * handled by loops rather than recursion.
 */
#include "kelo_ast/ast.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace kelo::ast {

// Null at the start of each thread, so nodes go on the heap until an ArenaScope installs an arena
// there.
thread_local Arena* Arena::current_ = nullptr;

Arena::~Arena() {
    // Frees only the raw chunks, since node destructors run through their Boxes. That is why
    // Program clears its statements before its arena goes.
    for (std::byte* chunk : chunks_) ::operator delete(chunk);
}

// Chunks grow with the tree, so a small document takes little and a large
// one takes few chunks.
void* Arena::allocate_slow(std::size_t size, std::size_t align) {
    constexpr std::size_t FIRST_CHUNK = 16 * 1024;
    constexpr std::size_t LARGEST_CHUNK = 4 * 1024 * 1024;
    // After a first 16 KiB chunk, each chunk is as large as everything reserved so far, capped at
    // 4 MiB. The total therefore doubles: 16K, 16K, 32K, 64K and so on.
    std::size_t chunk = chunks_.empty() ? FIRST_CHUNK : std::min(LARGEST_CHUNK, reserved_);
    // size + align covers any alignment padding, so the retry below always fits in the new chunk.
    chunk = std::max(chunk, size + align);
    auto* base = static_cast<std::byte*>(::operator new(chunk));
    chunks_.push_back(base);
    reserved_ += chunk;
    cur_ = base;
    end_ = base + chunk;
    return allocate(size, align);
}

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
    // Alternatives are compared first, so each std::get on b below names the alternative b holds.
    // Object members compare in order by name and type. A Simple type compares by name alone.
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
    // Indexed by the enum's value, so the entries follow BinaryOp's declaration order, one for
    // each of its 23 operators.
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

namespace {

// The chain link of a node, or null when the node is no link of a chain.
const ChainBox* chain_link(const Expr& node) {
    if (const auto* binary = std::get_if<expr::Binary>(&node.v)) return &binary->left;
    if (const auto* call = std::get_if<expr::Call>(&node.v)) return &call->callee;
    if (const auto* member = std::get_if<expr::Member>(&node.v)) return &member->object;
    if (const auto* index = std::get_if<expr::Index>(&node.v)) return &index->object;
    if (const auto* nullish = std::get_if<expr::NullishCoalesce>(&node.v)) return &nullish->left;
    return nullptr;
}

ChainBox* chain_link(Expr& node) { return const_cast<ChainBox*>(chain_link(std::as_const(node))); }

// A copy of `node` whose link is `link` instead of a copy of its own.
Expr copy_with_link(const Expr& node, Box<Expr> link) {
    // Copies every field but the link as ordinary Boxes. The node must be one of the five link
    // kinds, or the std::get below throws.
    if (const auto* b = std::get_if<expr::Binary>(&node.v))
        return Expr{expr::Binary{b->op, std::move(link), b->right, b->span}};
    if (const auto* c = std::get_if<expr::Call>(&node.v)) return Expr{expr::Call{std::move(link), c->args, c->span}};
    if (const auto* m = std::get_if<expr::Member>(&node.v))
        return Expr{expr::Member{std::move(link), m->prop, m->prop_span, m->optional, m->span}};
    if (const auto* i = std::get_if<expr::Index>(&node.v))
        return Expr{expr::Index{std::move(link), i->index, i->optional, i->span}};
    const auto& n = std::get<expr::NullishCoalesce>(node.v);
    return Expr{expr::NullishCoalesce{std::move(link), n.right, n.span}};
}

}  // namespace

ChainBox::ChainBox(const ChainBox& other) : Box<Expr>() {
    if (!other) return;
    // The links from the top down to the first node that is no link (or has
    // none); that one is copied whole, then each link above it around it.
    std::vector<const Expr*> links{other.get()};
    // For a + b + c, the walk starts at the outer Binary, goes to its left Binary(a, b), then to
    // Ident a. So links ends as outer, inner, a.
    for (const ChainBox* link = chain_link(*other); link && *link; link = chain_link(**link)) links.push_back(link->get());
    Box<Expr> copy(*links.back());
    // i-- > 0 visits indices from size − 2 down to 0. For a + b + c, a is copied whole, then the
    // inner Binary is rebuilt around it, then the outer one around that.
    for (std::size_t i = links.size() - 1; i-- > 0;) copy = Box<Expr>(copy_with_link(*links[i], std::move(copy)));
    Box<Expr>::operator=(std::move(copy));
}

ChainBox& ChainBox::operator=(const ChainBox& other) {
    // Builds the copy first, then moves it in, so a throwing copy leaves this unchanged.
    if (this != &other) *this = ChainBox(other);
    return *this;
}

// Each node is unhooked from the next link before it goes, so destroying it
// does not recurse along the chain.
ChainBox::~ChainBox() {
    while (*this) {
        // For a + b + c, the inner Binary is moved out of the outer's left. Assigning it here then
        // destroys the outer node, whose left is now empty, so that destructor stops at once. The
        // loop then continues with the inner node.
        ChainBox* link = chain_link(**this);
        if (!link || !*link) break;
        Box<Expr> next(std::move(*link));
        Box<Expr>::operator=(std::move(next));
    }
}

Span Expr::span() const {
    // Every alternative has a span field, and the visitor reads the one v holds.
    return std::visit([](const auto& node) { return node.span; }, v);
}

Span Statement::span() const {
    return std::visit([](const auto& node) { return node.span; }, v);
}

}  // namespace kelo::ast
