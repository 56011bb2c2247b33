/*
 * Checks that shortest_positional writes a double as plain decimal digits without an exponent,
 * using the fewest significant digits that read back exactly and padding with zeros as needed.
 * Each result is parsed back with strtod and must give the same value and sign.
 */
#include "kelo_text/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelo::text {
namespace {

TEST(ShortestPositional, DigitsThatReadBackWithoutExponent) {
    struct Case {
        double value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, "0"},
        {-0.0, "-0"},
        {7, "7"},
        {-42, "-42"},
        {100, "100"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {123.456, "123.456"},
        {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 reads as 2^53
        {18446744073709551616.0, "18446744073709552000"},  // 2^64
        {123456789012345678901.0, "123456789012345680000"},
        {1e21, "1" + std::string(21, '0')},
        {1e300, "1" + std::string(300, '0')},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string text = shortest_positional(c.value);
        EXPECT_EQ(text, c.expected);
        const double back = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(back, c.value);
        // The sign is checked separately because -0.0 == 0.0 holds, so the value comparison alone
        // would let "0" pass for -0.0.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
}

}  // namespace
}  // namespace kelo::text
