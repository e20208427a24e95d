// The key text shared by the framework and the configuration service: 64 lowercase hexadecimal
// characters, of which the first 32, taken as their ASCII bytes, are the AES-256 key.
// Context: any (constants).
#pragma once

#include <cstddef>
#include <string_view>

namespace norvale {

inline constexpr std::string_view kConfigKeyText =
    "544d84c64d3b08b52741d682084dd1ad6c04e30ffe66601a2ad1d756cefe9cec";

// The cipher key's length in bytes (AES-256).
inline constexpr size_t kConfigKeyBytes = 32;

}  // namespace norvale
