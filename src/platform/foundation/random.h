// Random draws from the kernel's random source, for names that others must not guess: nothing
// is seeded or kept in the process, so a forked child or another thread never repeats a draw.
// Context: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvale::platform {

// Fills `size` bytes from getrandom(2), or /dev/urandom where that call is unavailable.
void systemRandomBytes(uint8_t* out, size_t size);

// `length` characters, each drawn uniformly and independently from `alphabet` (1 to 256
// characters): bytes that would favour the alphabet's first characters are drawn again.
std::string randomText(std::string_view alphabet, size_t length);

}  // namespace norvale::platform
