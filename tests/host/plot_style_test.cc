#include "plot_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace bcpolar::host::plot {
namespace {

// Coordinates are written as printf's "%.2f" writes them, near zero as
// "0.00": halves of the last place (exact in binary or not), every
// magnitude, and the values that are not numbers.
TEST(PlotStyleTest, NumWritesTwoDecimalsAsPrintf) {
  auto printed = [](double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.2f", std::fabs(value) < 0.005 ? 0.0 : value);
    return std::string(buffer);
  };
  uint64_t seed = 88172645463325252u;
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  for (int k = -20000; k <= 20000; ++k)
    for (double value : {k / 8.0, k / 200.0, k * 0.005, k / 1000.0 + 0.005, k * 0.1 + 1e-9}) {
      ASSERT_EQ(Num(value), printed(value)) << value;
      ASSERT_EQ(Num(-value), printed(-value)) << value;
    }
  for (int k = 0; k < 200000; ++k) {
    uint64_t bits = next();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    ASSERT_EQ(Num(value), printed(value)) << value;
  }
  for (double value : {0.0, -0.0, 0.004999, -0.004999, 0.005, -0.005, 1e308, -1.7976931348623157e308, 5e-324,
                       HUGE_VAL, -HUGE_VAL, std::nan("")})
    EXPECT_EQ(Num(value), printed(value)) << value;
  EXPECT_EQ(Num(-0.001), "0.00");
  EXPECT_EQ(Num(12.345), "12.35");  // 12.3450000000000006394884621841 in binary
  EXPECT_EQ(Num(0.125), "0.12");    // an exact half: to even
}

}  // namespace
}  // namespace bcpolar::host::plot
