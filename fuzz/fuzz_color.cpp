// Fuzzes the colour initialiser UIColor(hex, alpha). The first eight bytes are the alpha (any
// double, NaN included), the rest the text. The colour's components are always within 0...1,
// its alpha is the one given, and a plain "RRGGBB" or "#RRGGBB" gives exactly those bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Helper/UIColorExtensions.h"
#include "fuzz_common.h"

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool inUnitRange(double v) {
  return v >= 0.0 && v <= 1.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double alpha = 1.0;
  if (size >= sizeof alpha) {
    std::memcpy(&alpha, data, sizeof alpha);
    data += sizeof alpha;
    size -= sizeof alpha;
  }
  const std::string_view hex(reinterpret_cast<const char*>(data), size);
  const auto color = norvale::UIColor(hex, alpha);

  FUZZ_CHECK(inUnitRange(color.red) && inUnitRange(color.green) && inUnitRange(color.blue),
             "components %g %g %g", color.red, color.green, color.blue);
  FUZZ_CHECK(std::memcmp(&color.alpha, &alpha, sizeof alpha) == 0, "alpha changed");

  std::string_view digits = hex;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  bool plain = digits.size() == 6;
  for (char c : digits) plain = plain && isHexDigit(c);
  if (plain) {
    const unsigned long value = std::strtoul(std::string(digits).c_str(), nullptr, 16);
    FUZZ_CHECK(color.red == double((value >> 16) & 0xFF) / 255.0 &&
                   color.green == double((value >> 8) & 0xFF) / 255.0 &&
                   color.blue == double(value & 0xFF) / 255.0,
               "\"%.*s\" gave %g %g %g", static_cast<int>(hex.size()), hex.data(), color.red,
               color.green, color.blue);
  }
  return 0;
}
