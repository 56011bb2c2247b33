#pragma once

#include <string>

// Numbers as text, for every place that prints a double.
namespace kelo::text {

// The fewest significant digits that read back as the same double, in
// positional notation without an exponent: 1e21 is a 1 and 21 zeros, 2^64 is
// 18446744073709552000 (not its exact binary value 18446744073709551616),
// 0.1 is "0.1", 5e-324 is "0.", 323 zeros and a 5. A negative value, negative
// zero included, starts with '-'. `value` must be finite.
std::string shortest_positional(double value);

}  // namespace kelo::text
