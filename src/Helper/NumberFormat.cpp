#include "Helper/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace norvale {

namespace {

// Beyond this magnitude a double's plain digits end in runs of zeros that only pad its width.
constexpr double kPlainUpperLimit = 18014398509481984.0;  // 2^54

}  // namespace

std::string formatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  char buffer[64];
  // Shortest round-trip digits in exponential form first: its exponent picks the layout.
  char* end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string scientific(buffer, end);
  const int exponent = std::atoi(std::strchr(scientific.c_str(), 'e') + 1);
  if ((value != 0 && exponent < -4) || std::fabs(value) > kPlainUpperLimit) return scientific;

  end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  std::string plain(buffer, end);
  if (plain.find('.') == std::string::npos) plain += ".0";
  return plain;
}

}  // namespace norvale
