/*
 * Supplies unexpected, bad_expected_access, unexpect and expected, with a void specialisation, all
 * in namespace std. In the primary template the value and the error share one anonymous union, and
 * has_ records which member is alive. Each constructor builds exactly one member with
 * construct_at, and each assignment that switches sides destroys the live member before building
 * the other. The monadic members forward to static helpers taking Self&&, so one body serves
 * lvalue, const and rvalue calls.
 */
#pragma once

// std::expected for a standard library that has the header but not the type:
// libstdc++ 12 offers <expected> only to compilers with full C++20 concepts,
// which clang 14 does not announce. The build force-includes this header for
// such a compiler; with a library that has the type it adds nothing.
//
// It covers what this code base uses of the C++23 interface: construction from
// a value, from std::unexpected and in place, access (*, ->, value, error,
// value_or), has_value, comparison, and the monadic and_then / or_else /
// transform / transform_error; expected<void, E> likewise.

#include <version>

#if !defined(__cpp_lib_expected)

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

namespace std {

// Wrapping an error in this type is what makes expected's constructors and assignments choose the
// error side.
template <class E>
class unexpected {
public:
    constexpr unexpected(const unexpected&) = default;
    constexpr unexpected(unexpected&&) = default;

    // The constraints keep this constructor from catching copies of unexpected and the in_place
    // tag. Being explicit, it never silently turns a bare value into an error.
    template <class Err = E>
        requires(!is_same_v<remove_cvref_t<Err>, unexpected> && !is_same_v<remove_cvref_t<Err>, in_place_t> &&
                 is_constructible_v<E, Err>)
    constexpr explicit unexpected(Err&& e) : error_(std::forward<Err>(e)) {}

    template <class... Args>
        requires is_constructible_v<E, Args...>
    constexpr explicit unexpected(in_place_t, Args&&... args) : error_(std::forward<Args>(args)...) {}

    constexpr unexpected& operator=(const unexpected&) = default;
    constexpr unexpected& operator=(unexpected&&) = default;

    // The rvalue overloads move the error out, so an unexpected temporary passed to expected hands
    // its error over without copying it.
    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr const E&& error() const&& noexcept { return std::move(error_); }
    constexpr E&& error() && noexcept { return std::move(error_); }

    // Compares the wrapped errors, even when the two error types differ.
    template <class E2>
    friend constexpr bool operator==(const unexpected& x, const unexpected<E2>& y) {
        return x.error() == y.error();
    }

private:
    E error_;
};

// Lets the type be deduced from the argument, so unexpected(42) is an unexpected<int>.
template <class E>
unexpected(E) -> unexpected<E>;

template <class E>
class bad_expected_access;

// A common base, so a handler can catch any failed access whatever the error type.
template <>
class bad_expected_access<void> : public exception {
public:
    const char* what() const noexcept override { return "bad access to std::expected without expected value"; }
};

// Holds the error that value() found, moved or copied in by the caller.
template <class E>
class bad_expected_access : public bad_expected_access<void> {
public:
    explicit bad_expected_access(E e) : error_(std::move(e)) {}
    const E& error() const& noexcept { return error_; }
    E& error() & noexcept { return error_; }
    E&& error() && noexcept { return std::move(error_); }

private:
    E error_;
};

// The explicit default constructor keeps a bare `{}` from converting to the tag.
struct unexpect_t {
    explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

template <class T, class E>
class expected;

namespace expected_detail {
// These traits let constraints reject expected and unexpected arguments in the value constructor,
// the value assignment and the value comparison.
template <class T>
inline constexpr bool is_expected = false;
template <class T, class E>
inline constexpr bool is_expected<expected<T, E>> = true;
template <class T>
inline constexpr bool is_unexpected = false;
template <class E>
inline constexpr bool is_unexpected<unexpected<E>> = true;
}  // namespace expected_detail

template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;
    using unexpected_type = unexpected<E>;
    template <class U>
    using rebind = expected<U, error_type>;

    // Builds a value-initialised T, and is offered only when T can be default-constructed.
    constexpr expected()
        requires is_default_constructible_v<T>
        : has_(true) {
        std::construct_at(std::addressof(val_));
    }

    // Copies whichever member the other object holds and takes its side.
    constexpr expected(const expected& other)
        requires(is_copy_constructible_v<T> && is_copy_constructible_v<E>)
        : has_(other.has_) {
        if (has_)
            std::construct_at(std::addressof(val_), other.val_);
        else
            std::construct_at(std::addressof(err_), other.err_);
    }

    // The constructor is noexcept only when moving both T and E cannot throw.
    constexpr expected(expected&& other) noexcept(is_nothrow_move_constructible_v<T> &&
                                                  is_nothrow_move_constructible_v<E>)
        requires(is_move_constructible_v<T> && is_move_constructible_v<E>)
        : has_(other.has_) {
        if (has_)
            std::construct_at(std::addressof(val_), std::move(other.val_));
        else
            std::construct_at(std::addressof(err_), std::move(other.err_));
    }

    // Converts from expected<U, G>. It is explicit when either conversion is not implicit, and the
    // is_same clause stops it competing with the copy constructor.
    template <class U, class G>
        requires(is_constructible_v<T, const U&> && is_constructible_v<E, const G&> &&
                 !is_same_v<expected<U, G>, expected>)
    constexpr explicit(!is_convertible_v<const U&, T> || !is_convertible_v<const G&, E>)
        expected(const expected<U, G>& other)
        : has_(other.has_value()) {
        if (has_)
            std::construct_at(std::addressof(val_), *other);
        else
            std::construct_at(std::addressof(err_), other.error());
    }

    // The same conversion as above, moving the other object's member out.
    template <class U, class G>
        requires(is_constructible_v<T, U> && is_constructible_v<E, G> && !is_same_v<expected<U, G>, expected>)
    constexpr explicit(!is_convertible_v<U, T> || !is_convertible_v<G, E>) expected(expected<U, G>&& other)
        : has_(other.has_value()) {
        if (has_)
            std::construct_at(std::addressof(val_), std::move(*other));
        else
            std::construct_at(std::addressof(err_), std::move(other).error());
    }

    // The value constructor. The constraints send tags, expected itself and unexpected to their
    // own constructors, so `expected<long, E> x = 5` lands here with has_ true.
    template <class U = T>
        requires(!is_same_v<remove_cvref_t<U>, in_place_t> && !is_same_v<remove_cvref_t<U>, expected> &&
                 !is_same_v<remove_cvref_t<U>, unexpect_t> && !expected_detail::is_unexpected<remove_cvref_t<U>> &&
                 is_constructible_v<T, U>)
    constexpr explicit(!is_convertible_v<U, T>) expected(U&& v) : has_(true) {
        std::construct_at(std::addressof(val_), std::forward<U>(v));
    }

    // Takes the error side, copying the wrapped error.
    template <class G>
        requires is_constructible_v<E, const G&>
    constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& e) : has_(false) {
        std::construct_at(std::addressof(err_), e.error());
    }

    template <class G>
        requires is_constructible_v<E, G>
    constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& e) : has_(false) {
        std::construct_at(std::addressof(err_), std::move(e).error());
    }

    // The tagged constructors build one side directly from the arguments, without a temporary.
    template <class... Args>
        requires is_constructible_v<T, Args...>
    constexpr explicit expected(in_place_t, Args&&... args) : has_(true) {
        std::construct_at(std::addressof(val_), std::forward<Args>(args)...);
    }

    template <class... Args>
        requires is_constructible_v<E, Args...>
    constexpr explicit expected(unexpect_t, Args&&... args) : has_(false) {
        std::construct_at(std::addressof(err_), std::forward<Args>(args)...);
    }

    // Ends the lifetime of whichever member is live.
    constexpr ~expected() { destroy(); }

    constexpr expected& operator=(const expected& other)
        requires(is_copy_constructible_v<T> && is_copy_assignable_v<T> && is_copy_constructible_v<E> &&
                 is_copy_assignable_v<E>)
    {
        if (this == &other) return *this;
        // When both objects are on the same side, plain member assignment is enough.
        if (has_ && other.has_)
            val_ = other.val_;
        else if (!has_ && !other.has_)
            err_ = other.err_;
        else {
            // The copy is made before anything is destroyed, so if copying throws, *this is left
            // as it was.
            expected copy(other);
            destroy();
            construct_from(std::move(copy));
        }
        return *this;
    }

    constexpr expected& operator=(expected&& other) noexcept(is_nothrow_move_constructible_v<T> &&
                                                             is_nothrow_move_assignable_v<T> &&
                                                             is_nothrow_move_constructible_v<E> &&
                                                             is_nothrow_move_assignable_v<E>)
        requires(is_move_constructible_v<T> && is_move_assignable_v<T> && is_move_constructible_v<E> &&
                 is_move_assignable_v<E>)
    {
        if (this == &other) return *this;
        if (has_ && other.has_)
            val_ = std::move(other.val_);
        else if (!has_ && !other.has_)
            err_ = std::move(other.err_);
        else {
            // When the sides differ, the live member is destroyed and rebuilt from other, which
            // keeps its moved-from member.
            destroy();
            construct_from(std::move(other));
        }
        return *this;
    }

    template <class U = T>
        requires(!is_same_v<remove_cvref_t<U>, expected> && !expected_detail::is_unexpected<remove_cvref_t<U>> &&
                 is_constructible_v<T, U> && is_assignable_v<T&, U>)
    constexpr expected& operator=(U&& v) {
        // If an error is held, it is destroyed and a value is built in its place.
        if (has_)
            val_ = std::forward<U>(v);
        else {
            destroy();
            std::construct_at(std::addressof(val_), std::forward<U>(v));
            has_ = true;
        }
        return *this;
    }

    // Assigning an unexpected always ends on the error side, through assign_error.
    template <class G>
    constexpr expected& operator=(const unexpected<G>& e) {
        return assign_error(e.error());
    }
    template <class G>
    constexpr expected& operator=(unexpected<G>&& e) {
        return assign_error(std::move(e).error());
    }

    // Destroys whichever member is live, builds a value from the arguments and returns a reference
    // to it.
    template <class... Args>
    constexpr T& emplace(Args&&... args) noexcept {
        destroy();
        std::construct_at(std::addressof(val_), std::forward<Args>(args)...);
        has_ = true;
        return val_;
    }

    // Swaps through a temporary and two move assignments, so holding different sides needs no
    // separate case.
    constexpr void swap(expected& other) {
        expected tmp(std::move(other));
        other = std::move(*this);
        *this = std::move(tmp);
    }
    friend constexpr void swap(expected& x, expected& y) { x.swap(y); }

    // These read val_ without checking has_, so callers must know a value is held; value() is the
    // checked form.
    constexpr const T* operator->() const noexcept { return std::addressof(val_); }
    constexpr T* operator->() noexcept { return std::addressof(val_); }
    constexpr const T& operator*() const& noexcept { return val_; }
    constexpr T& operator*() & noexcept { return val_; }
    constexpr const T&& operator*() const&& noexcept { return std::move(val_); }
    constexpr T&& operator*() && noexcept { return std::move(val_); }

    constexpr explicit operator bool() const noexcept { return has_; }
    constexpr bool has_value() const noexcept { return has_; }

    // Throws a bad_expected_access carrying the error; the rvalue overloads move the error into
    // it.
    constexpr const T& value() const& {
        if (!has_) throw bad_expected_access<E>(err_);
        return val_;
    }
    constexpr T& value() & {
        if (!has_) throw bad_expected_access<E>(as_const(err_));
        return val_;
    }
    constexpr const T&& value() const&& {
        if (!has_) throw bad_expected_access<E>(std::move(err_));
        return std::move(val_);
    }
    constexpr T&& value() && {
        if (!has_) throw bad_expected_access<E>(std::move(err_));
        return std::move(val_);
    }

    // Unchecked: these are valid only while an error is held.
    constexpr const E& error() const& noexcept { return err_; }
    constexpr E& error() & noexcept { return err_; }
    constexpr const E&& error() const&& noexcept { return std::move(err_); }
    constexpr E&& error() && noexcept { return std::move(err_); }

    // Returns a T by value: the held value, or the fallback converted to T. The && overload moves
    // the held value out.
    template <class U>
    constexpr T value_or(U&& v) const& {
        return has_ ? val_ : static_cast<T>(std::forward<U>(v));
    }
    template <class U>
    constexpr T value_or(U&& v) && {
        return has_ ? std::move(val_) : static_cast<T>(std::forward<U>(v));
    }
    // The reverse of value_or: the fallback is used when a value is held.
    template <class G = E>
    constexpr E error_or(G&& e) const& {
        return has_ ? static_cast<E>(std::forward<G>(e)) : err_;
    }

    // Each overload forwards *this with its own value category, so f receives T&, const T& or T&&.
    template <class F>
    constexpr auto and_then(F&& f) & {
        return and_then_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto and_then(F&& f) const& {
        return and_then_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto and_then(F&& f) && {
        return and_then_impl(std::move(*this), std::forward<F>(f));
    }
    template <class F>
    constexpr auto or_else(F&& f) & {
        return or_else_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto or_else(F&& f) const& {
        return or_else_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto or_else(F&& f) && {
        return or_else_impl(std::move(*this), std::forward<F>(f));
    }
    template <class F>
    constexpr auto transform(F&& f) & {
        return transform_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto transform(F&& f) const& {
        return transform_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto transform(F&& f) && {
        return transform_impl(std::move(*this), std::forward<F>(f));
    }
    template <class F>
    constexpr auto transform_error(F&& f) & {
        return transform_error_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto transform_error(F&& f) const& {
        return transform_error_impl(*this, std::forward<F>(f));
    }
    template <class F>
    constexpr auto transform_error(F&& f) && {
        return transform_error_impl(std::move(*this), std::forward<F>(f));
    }

    // Two expecteds are equal when they hold the same side and that side's contents compare equal.
    template <class T2, class E2>
        requires(!is_void_v<T2>)
    friend constexpr bool operator==(const expected& x, const expected<T2, E2>& y) {
        if (x.has_value() != y.has_value()) return false;
        return x.has_value() ? *x == *y : x.error() == y.error();
    }
    // A plain value compares equal only to a held value; an error never equals one.
    template <class T2>
        requires(!expected_detail::is_expected<T2> && !expected_detail::is_unexpected<T2>)
    friend constexpr bool operator==(const expected& x, const T2& v) {
        return x.has_value() && static_cast<bool>(*x == v);
    }
    // An unexpected compares equal only to an object holding an equal error.
    template <class E2>
    friend constexpr bool operator==(const expected& x, const unexpected<E2>& e) {
        return !x.has_value() && static_cast<bool>(x.error() == e.error());
    }

private:
    // Destroys the live member but leaves has_ unchanged, so each caller must then construct a
    // member and set has_ to match it.
    constexpr void destroy() {
        if (has_)
            std::destroy_at(std::addressof(val_));
        else
            std::destroy_at(std::addressof(err_));
    }
    // Only after destroy(): the storage is raw.
    constexpr void construct_from(expected&& other) {
        if (other.has_)
            std::construct_at(std::addressof(val_), std::move(other.val_));
        else
            std::construct_at(std::addressof(err_), std::move(other.err_));
        has_ = other.has_;
    }
    // An error already held is assigned in place; a held value is destroyed and the error is built
    // over it.
    template <class G>
    constexpr expected& assign_error(G&& e) {
        if (!has_)
            err_ = std::forward<G>(e);
        else {
            destroy();
            std::construct_at(std::addressof(err_), std::forward<G>(e));
            has_ = false;
        }
        return *this;
    }

    // R is f's own return type, itself an expected. On error, f is never called and the error
    // moves into R, so R's error type must be constructible from E. For example, expected<int,
    // string> holding "bad" becomes expected<double, string> holding "bad".
    template <class Self, class F>
    static constexpr auto and_then_impl(Self&& self, F&& f) {
        using R = remove_cvref_t<invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
        if (self.has_value()) return std::invoke(std::forward<F>(f), *std::forward<Self>(self));
        return R(unexpect, std::forward<Self>(self).error());
    }
    // A held value passes into R unchanged, and f sees only the error.
    template <class Self, class F>
    static constexpr auto or_else_impl(Self&& self, F&& f) {
        using R = remove_cvref_t<invoke_result_t<F, decltype(std::forward<Self>(self).error())>>;
        if (self.has_value()) return R(in_place, *std::forward<Self>(self));
        return std::invoke(std::forward<F>(f), std::forward<Self>(self).error());
    }
    // Wraps f's result in expected<U, E>. When f returns void, it is called for its effect and an
    // empty success is returned.
    template <class Self, class F>
    static constexpr auto transform_impl(Self&& self, F&& f) {
        using U = remove_cv_t<invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
        using R = expected<U, E>;
        if (!self.has_value()) return R(unexpect, std::forward<Self>(self).error());
        if constexpr (is_void_v<U>) {
            std::invoke(std::forward<F>(f), *std::forward<Self>(self));
            return R();
        } else {
            return R(in_place, std::invoke(std::forward<F>(f), *std::forward<Self>(self)));
        }
    }
    // Keeps a held value and maps only the error, changing the error type to f's result.
    template <class Self, class F>
    static constexpr auto transform_error_impl(Self&& self, F&& f) {
        using G = remove_cv_t<invoke_result_t<F, decltype(std::forward<Self>(self).error())>>;
        using R = expected<T, G>;
        if (self.has_value()) return R(in_place, *std::forward<Self>(self));
        return R(unexpect, std::invoke(std::forward<F>(f), std::forward<Self>(self).error()));
    }

    // An anonymous union, so neither member is constructed or destroyed automatically; has_ is the
    // only record of which one is alive.
    union {
        T val_;
        E err_;
    };
    bool has_;
};

// Chosen whenever T is void. Success holds nothing, so while has_ is true no member of the union
// is alive.
template <class T, class E>
    requires is_void_v<T>
class expected<T, E> {
public:
    using value_type = T;
    using error_type = E;
    using unexpected_type = unexpected<E>;
    template <class U>
    using rebind = expected<U, error_type>;

    // A default-constructed object is a success.
    constexpr expected() noexcept : has_(true) {}

    constexpr expected(const expected& other)
        requires is_copy_constructible_v<E>
        : has_(other.has_) {
        // Only a failed object has an error to copy.
        if (!has_) std::construct_at(std::addressof(err_), other.err_);
    }

    constexpr expected(expected&& other) noexcept(is_nothrow_move_constructible_v<E>)
        requires is_move_constructible_v<E>
        : has_(other.has_) {
        if (!has_) std::construct_at(std::addressof(err_), std::move(other.err_));
    }

    template <class G>
        requires is_constructible_v<E, const G&>
    constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& e) : has_(false) {
        std::construct_at(std::addressof(err_), e.error());
    }

    template <class G>
        requires is_constructible_v<E, G>
    constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& e) : has_(false) {
        std::construct_at(std::addressof(err_), std::move(e).error());
    }

    // The in_place tag only marks success, since there is no value to build.
    constexpr explicit expected(in_place_t) noexcept : has_(true) {}

    template <class... Args>
        requires is_constructible_v<E, Args...>
    constexpr explicit expected(unexpect_t, Args&&... args) : has_(false) {
        std::construct_at(std::addressof(err_), std::forward<Args>(args)...);
    }

    // Only the error member ever needs destroying.
    constexpr ~expected() {
        if (!has_) std::destroy_at(std::addressof(err_));
    }

    constexpr expected& operator=(const expected& other)
        requires(is_copy_constructible_v<E> && is_copy_assignable_v<E>)
    {
        if (this == &other) return *this;
        // Success goes through emplace, which destroys any held error; failure goes through
        // assign_error.
        if (other.has_)
            emplace();
        else
            assign_error(other.err_);
        return *this;
    }

    constexpr expected& operator=(expected&& other) noexcept(is_nothrow_move_constructible_v<E> &&
                                                             is_nothrow_move_assignable_v<E>)
        requires(is_move_constructible_v<E> && is_move_assignable_v<E>)
    {
        if (this == &other) return *this;
        if (other.has_)
            emplace();
        else
            assign_error(std::move(other.err_));
        return *this;
    }

    template <class G>
    constexpr expected& operator=(const unexpected<G>& e) {
        return assign_error(e.error());
    }
    template <class G>
    constexpr expected& operator=(unexpected<G>&& e) {
        return assign_error(std::move(e).error());
    }

    // Returns to success, ending the lifetime of any held error.
    constexpr void emplace() noexcept {
        if (!has_) {
            std::destroy_at(std::addressof(err_));
            has_ = true;
        }
    }

    constexpr explicit operator bool() const noexcept { return has_; }
    constexpr bool has_value() const noexcept { return has_; }
    // Does nothing; it exists so generic code can still write *x.
    constexpr void operator*() const noexcept {}

    // Throws when an error is held, with the error copied or moved into the exception.
    constexpr void value() const& {
        if (!has_) throw bad_expected_access<E>(err_);
    }
    constexpr void value() && {
        if (!has_) throw bad_expected_access<E>(std::move(err_));
    }

    constexpr const E& error() const& noexcept { return err_; }
    constexpr E& error() & noexcept { return err_; }
    constexpr const E&& error() const&& noexcept { return std::move(err_); }
    constexpr E&& error() && noexcept { return std::move(err_); }

    template <class G = E>
    constexpr E error_or(G&& e) const& {
        return has_ ? static_cast<E>(std::forward<G>(e)) : err_;
    }

    // f takes no arguments, because a success carries no value.
    template <class F>
    constexpr auto and_then(F&& f) const& {
        using R = remove_cvref_t<invoke_result_t<F>>;
        if (has_) return std::invoke(std::forward<F>(f));
        return R(unexpect, err_);
    }
    template <class F>
    constexpr auto and_then(F&& f) && {
        using R = remove_cvref_t<invoke_result_t<F>>;
        if (has_) return std::invoke(std::forward<F>(f));
        return R(unexpect, std::move(err_));
    }
    // On success the result is a default-constructed R. When R has a non-void value type, that
    // type must be default-constructible.
    template <class F>
    constexpr auto or_else(F&& f) const& {
        using R = remove_cvref_t<invoke_result_t<F, const E&>>;
        if (has_) return R();
        return std::invoke(std::forward<F>(f), err_);
    }
    // Calls f with no arguments; an error is copied into the result type unchanged.
    template <class F>
    constexpr auto transform(F&& f) const& {
        using U = remove_cv_t<invoke_result_t<F>>;
        using R = expected<U, E>;
        if (!has_) return R(unexpect, err_);
        if constexpr (is_void_v<U>) {
            std::invoke(std::forward<F>(f));
            return R();
        } else {
            return R(in_place, std::invoke(std::forward<F>(f)));
        }
    }
    // Maps only the error; a success stays an empty success of the new type.
    template <class F>
    constexpr auto transform_error(F&& f) const& {
        using G = remove_cv_t<invoke_result_t<F, const E&>>;
        using R = expected<void, G>;
        if (has_) return R();
        return R(unexpect, std::invoke(std::forward<F>(f), err_));
    }

    // Two successes are always equal; two failures compare their errors.
    template <class T2, class E2>
        requires is_void_v<T2>
    friend constexpr bool operator==(const expected& x, const expected<T2, E2>& y) {
        if (x.has_value() != y.has_value()) return false;
        return x.has_value() || static_cast<bool>(x.error() == y.error());
    }
    template <class E2>
    friend constexpr bool operator==(const expected& x, const unexpected<E2>& e) {
        return !x.has_value() && static_cast<bool>(x.error() == e.error());
    }

private:
    // From success there is no member to destroy, so the error is built directly in the union.
    template <class G>
    constexpr expected& assign_error(G&& e) {
        if (!has_)
            err_ = std::forward<G>(e);
        else {
            std::construct_at(std::addressof(err_), std::forward<G>(e));
            has_ = false;
        }
        return *this;
    }

    // The union holds only the error, so success leaves the storage unused.
    union {
        E err_;
    };
    bool has_;
};

}  // namespace std

#endif
