// Fuzzes the check screen's decryptData(encryptedData, key). The first byte picks what the rest
// is:
//   0  the payload text itself (mostly not Base64, or too short);
//   1  raw IV and ciphertext, sent as Base64 (arbitrary blocks through the cipher);
//   2  an IV and a plaintext, encrypted with the built-in key: the answer must be the plaintext
//      without its NULs at either end, or "" when it is not well-formed UTF-8 or only NULs.
// Every answer is "" or well-formed UTF-8 that neither starts nor ends with NUL. The screen's
// diagnostics go to the standard output, which is discarded here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Controller/ConfigKey.h"
#include "Controller/MainSDKViewController.h"
#include "fuzz_common.h"
#include "platform/crypto/crypto.h"

namespace {

using norvale::platform::Bytes;

// Well-formed UTF-8 by the table of well-formed byte sequences (each lead byte with the exact
// range allowed for its second byte), a different method from the screen's own check.
bool wellFormedUtf8(std::string_view s) {
  size_t i = 0;
  auto in = [&](size_t k, uint8_t lo, uint8_t hi) {
    if (i + k >= s.size()) return false;
    const auto c = static_cast<uint8_t>(s[i + k]);
    return c >= lo && c <= hi;
  };
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t length = 0;
    if (b <= 0x7F) {
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = in(1, 0x80, 0xBF) ? 2 : 0;
    } else if (b == 0xE0) {
      length = in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      length = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xED) {
      length = in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xF0) {
      length = in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    } else if (b >= 0xF1 && b <= 0xF3) {
      length = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    } else if (b == 0xF4) {
      length = in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string withoutOuterNuls(std::string_view s) {
  const size_t first = s.find_first_not_of('\0');
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of('\0') - first + 1));
}

std::shared_ptr<norvale::MainSDKViewController> screen;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  screen = norvale::MainSDKViewController::make(std::nullopt, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string payload;
  std::optional<std::string> expected;
  if (mode == 0) {
    payload = std::string(rest);
  } else if (mode == 1) {
    payload = norvale::platform::base64Encode(Bytes(rest.begin(), rest.end()));
  } else {
    if (rest.size() < 16) return 0;
    const Bytes iv(rest.begin(), rest.begin() + 16);
    const std::string_view plaintext = rest.substr(16);
    const std::string_view keyText = norvale::kConfigKeyText.substr(0, norvale::kConfigKeyBytes);
    const auto ciphertext = norvale::platform::aesCbcEncrypt(
        Bytes(keyText.begin(), keyText.end()), iv, Bytes(plaintext.begin(), plaintext.end()));
    FUZZ_CHECK(ciphertext.has_value(), "encryption failed");
    Bytes sent = iv;
    sent.insert(sent.end(), ciphertext->begin(), ciphertext->end());
    payload = norvale::platform::base64Encode(sent);
    expected = wellFormedUtf8(plaintext) ? withoutOuterNuls(plaintext) : "";
  }

  const std::string result = screen->decryptData(payload, "");
  if (!result.empty()) {
    FUZZ_CHECK(wellFormedUtf8(result), "answer is not well-formed UTF-8");
    FUZZ_CHECK(result.front() != '\0' && result.back() != '\0', "answer keeps a NUL at an end");
  }
  if (expected) {
    FUZZ_CHECK(result == *expected, "answer of %zu bytes, expected %zu", result.size(),
               expected->size());
  }
  return 0;
}
