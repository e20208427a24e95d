#include "platform/foundation/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace norvale::platform {
namespace {

// Reads until `size` bytes came or the source fails; answers the bytes still missing.
template <class Read>
size_t fillFrom(Read read, uint8_t*& out, size_t size) {
  while (size > 0) {
    const ssize_t n = read(out, size);
    if (n > 0) {
      out += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return size;
}

size_t fillFromDevice(uint8_t*& out, size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return size;
  size = fillFrom([fd](uint8_t* p, size_t n) { return ::read(fd, p, n); }, out, size);
  ::close(fd);
  return size;
}

// Neither source answered (a sandbox without the call and without /dev): the names still
// differ from each other, but are no longer hard to guess, so say so.
void fillWeakly(uint8_t* out, size_t size) {
  static std::atomic<uint64_t> counter{0};
  const int saved = errno;
  std::fprintf(stderr, "No system random source (%s): names are guessable\n", std::strerror(saved));
  std::mt19937_64 generator(
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1));
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(generator());
}

}  // namespace

void systemRandomBytes(uint8_t* out, size_t size) {
  size = fillFrom([](uint8_t* p, size_t n) { return ::getrandom(p, n, 0); }, out, size);
  if (size > 0) size = fillFromDevice(out, size);
  if (size > 0) fillWeakly(out, size);
}

std::string randomText(std::string_view alphabet, size_t length) {
  std::string text;
  if (alphabet.empty() || alphabet.size() > 256) return text;
  text.reserve(length);
  // The largest multiple of the alphabet's size that a byte can hold: a byte at or above it
  // would make the first characters likelier, so it is dropped.
  const unsigned limit = 256 - 256 % alphabet.size();
  std::array<uint8_t, 64> bytes;
  while (text.size() < length) {
    const size_t want = std::min(bytes.size(), 2 * (length - text.size()));
    systemRandomBytes(bytes.data(), want);
    for (size_t i = 0; i < want && text.size() < length; ++i) {
      if (bytes[i] < limit) text += alphabet[bytes[i] % alphabet.size()];
    }
  }
  return text;
}

}  // namespace norvale::platform
