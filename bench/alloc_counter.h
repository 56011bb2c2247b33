#pragma once

#include <cstddef>

namespace kelo::bench {

// Heap bytes currently held through operator new, and the most held since the
// last reset_peak(). Linking alloc_counter.cpp replaces the global operators.
std::size_t heap_current();
std::size_t heap_peak();
void reset_peak();

}  // namespace kelo::bench
