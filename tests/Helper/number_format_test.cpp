// formatDouble: the default decimal form of a double in diagnostic lines.
#include "Helper/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvale {
namespace {

TEST(FormatDouble, ShortestRoundTripForms) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12, "12.0"},
      {0.1, "0.1"},
      {-7.5, "-7.5"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {10.0001, "10.0001"},
      {1.0 / 3, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      // Plain down to 1e-4 and up to 2^54; exponential beyond.
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {-1.5e-07, "-1.5e-07"},
      {5e-324, "5e-324"},
      {1000000, "1000000.0"},
      {1e16, "10000000000000000.0"},
      {1e20, "1e+20"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDouble(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace norvale
