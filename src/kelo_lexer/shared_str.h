#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelo {

// Immutable, reference-counted text shared by tokens, tree nodes and analysis
// tables. The count and the characters live in one allocation; copying bumps
// the count. A default-constructed value is the empty string.
class SharedStr {
public:
    SharedStr() noexcept = default;
    explicit SharedStr(std::string_view text);
    explicit SharedStr(const char* text) : SharedStr(std::string_view(text)) {}

    SharedStr(const SharedStr& other) noexcept : rep_(other.rep_) { retain(); }
    SharedStr(SharedStr&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    SharedStr& operator=(const SharedStr& other) noexcept;
    SharedStr& operator=(SharedStr&& other) noexcept {
        if (this != &other) {
            release();
            rep_ = other.rep_;
            other.rep_ = nullptr;
        }
        return *this;
    }
    ~SharedStr() { release(); }

    std::string_view view() const noexcept {
        return rep_ ? std::string_view(chars(), rep_->size) : std::string_view();
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const noexcept { return rep_ ? chars() : ""; }
    std::size_t size() const noexcept { return rep_ ? rep_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    // Whether the value holds storage: false only for a default-constructed
    // (or moved-from) value. allocated_empty() is an empty text that does.
    bool allocated() const noexcept { return rep_ != nullptr; }
    static SharedStr allocated_empty();

    friend bool operator==(const SharedStr& a, const SharedStr& b) noexcept {
        return a.rep_ == b.rep_ || a.view() == b.view();
    }
    friend bool operator==(const SharedStr& a, std::string_view b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const SharedStr& a, const SharedStr& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const SharedStr& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }

private:
    struct Rep {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
    };
    const char* chars() const noexcept { return reinterpret_cast<const char*>(rep_ + 1); }
    void retain() const noexcept {
        if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    // Inline so that destroying moved-from and empty values (most of them) costs
    // no call; only the last owner reaches the out-of-line free.
    void release() noexcept {
        if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(rep_);
        rep_ = nullptr;
    }
    static void destroy(Rep* rep) noexcept;

    Rep* rep_ = nullptr;
};

inline std::string operator+(std::string a, const SharedStr& b) { return a.append(b.view()); }

}  // namespace kelo

template <>
struct std::hash<kelo::SharedStr> {
    std::size_t operator()(const kelo::SharedStr& s) const noexcept {
        return std::hash<std::string_view>{}(s.view());
    }
};
