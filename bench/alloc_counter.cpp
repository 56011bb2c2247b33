/*
 * Replaces the global new and delete operators so every heap block is counted: an allocation adds
 * its requested size to a running total and raises a high-water mark, and a release subtracts the
 * size kept in the block's header. reset_peak lowers the mark to the current total, so heap_peak
 * minus a heap_current read right after the reset gives the most extra heap one region used.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace kelo::bench {

namespace {

std::atomic<std::size_t> current{0};
std::atomic<std::size_t> peak{0};

// Each block carries its size in front so that unsized deletes can subtract it.
constexpr std::size_t HEADER = alignof(std::max_align_t);

void* counted_alloc(std::size_t size) noexcept {
    // The header is a full max_align_t alignment wide, so the returned pointer keeps malloc's
    // alignment; with 16-byte alignment a 24-byte request mallocs 40.
    void* raw = std::malloc(size + HEADER);
    if (raw == nullptr) return nullptr;
    *static_cast<std::size_t*>(raw) = size;
    std::size_t now = current.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t seen = peak.load(std::memory_order_relaxed);
    // A failed compare_exchange_weak reloads seen, so the loop ends once peak is at least now,
    // even if another thread raised it first.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(raw) + HEADER;
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    void* raw = static_cast<char*>(p) - HEADER;
    current.fetch_sub(*static_cast<std::size_t*>(raw), std::memory_order_relaxed);
    std::free(raw);
}

void* must_alloc(std::size_t size) {
    void* p = counted_alloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

std::size_t heap_current() { return current.load(std::memory_order_relaxed); }
std::size_t heap_peak() { return peak.load(std::memory_order_relaxed); }
void reset_peak() { peak.store(current.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace kelo::bench

void* operator new(std::size_t size) { return kelo::bench::must_alloc(size); }
void* operator new[](std::size_t size) { return kelo::bench::must_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return kelo::bench::counted_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return kelo::bench::counted_alloc(size); }
void operator delete(void* p) noexcept { kelo::bench::counted_free(p); }
void operator delete[](void* p) noexcept { kelo::bench::counted_free(p); }
// The size argument is ignored and the header is read instead, as for every other delete.
void operator delete(void* p, std::size_t) noexcept { kelo::bench::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { kelo::bench::counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { kelo::bench::counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { kelo::bench::counted_free(p); }
