// Text forms of numbers for diagnostic lines: the default decimal form of a double (shortest
// digits that read back as the same value, "12.0" for a whole number).
// Context: any thread (pure functions).
#pragma once

#include <string>

namespace norvale {

// Shortest round-trip digits. Plain decimal with at least one decimal place ("12.0", "-7.5",
// "0.0001", "-0.0"); exponential form ("1e-05", "1e+20", "1.2345678901234568e+17") when the value
// is below 1e-4 in magnitude or above 2^54, where plain digits would run long; "inf", "-inf" and
// "nan" for the special values.
std::string formatDouble(double value);

}  // namespace norvale
