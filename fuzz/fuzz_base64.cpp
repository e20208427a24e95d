// Fuzzes strict Base64. Any text: decoding survives, accepts only whole quads of the alphabet
// with "=" padding at the end, and re-encodes to the same text (only the unused low bits of the
// last character before the padding may differ). Any bytes: encoding then decoding gives them
// back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_common.h"
#include "platform/crypto/crypto.h"

namespace {

bool inAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using norvale::platform::base64DecodeStrict;
  using norvale::platform::base64Encode;
  using norvale::platform::Bytes;

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = base64DecodeStrict(text)) {
    FUZZ_CHECK(text.size() % 4 == 0, "accepted a partial quad");
    size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    FUZZ_CHECK(padding <= 2, "accepted %zu padding characters", padding);
    for (size_t i = 0; i + padding < text.size(); ++i) {
      FUZZ_CHECK(inAlphabet(text[i]), "accepted character 0x%02x at %zu",
                 static_cast<unsigned char>(text[i]), i);
    }
    FUZZ_CHECK(decoded->size() == text.size() / 4 * 3 - padding, "decoded %zu bytes from %zu",
               decoded->size(), text.size());
    const std::string again = base64Encode(*decoded);
    FUZZ_CHECK(again.size() == text.size(), "re-encoded to %zu characters", again.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const bool lastDataChar = padding > 0 && i == text.size() - padding - 1;
      FUZZ_CHECK(again[i] == text[i] || lastDataChar, "re-encoding differs at %zu", i);
    }
  }

  const Bytes bytes(data, data + size);
  const std::string encoded = base64Encode(bytes);
  const auto back = base64DecodeStrict(encoded);
  FUZZ_CHECK(back && *back == bytes, "round trip of %zu bytes failed", size);
  return 0;
}
