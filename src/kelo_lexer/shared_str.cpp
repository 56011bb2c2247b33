/*
 * Puts each text's reference count and characters in one allocation, leaves empty input
 * unallocated, and frees that block through destroy once the last owner releases it.
 */
#include "kelo_lexer/shared_str.h"

#include <cstring>
#include <new>

namespace kelo {

SharedStr::SharedStr(std::string_view text) {
    if (text.empty()) return;
    void* mem = ::operator new(sizeof(Rep) + text.size());
    rep_ = new (mem) Rep{{1}, static_cast<std::uint32_t>(text.size())};
    std::memcpy(static_cast<char*>(mem) + sizeof(Rep), text.data(), text.size());
}

SharedStr SharedStr::allocated_empty() {
    SharedStr s;
    void* mem = ::operator new(sizeof(Rep));
    s.rep_ = new (mem) Rep{{1}, 0};
    return s;
}

SharedStr& SharedStr::operator=(const SharedStr& other) noexcept {
    // Retaining before releasing means self-assignment never frees the shared block first.
    other.retain();
    release();
    rep_ = other.rep_;
    return *this;
}

void SharedStr::destroy(Rep* rep) noexcept {
    rep->~Rep();
    ::operator delete(rep);
}

}  // namespace kelo
