// A colour from hexadecimal text ("#RRGGBB" or "RRGGBB"); any other form gives grey 0x999999.
// Context: any thread.
#pragma once

#include <string_view>

#include "platform/ui/color.h"

namespace norvale {

platform::Color UIColor(std::string_view hex, double alpha = 1.0);

}  // namespace norvale
