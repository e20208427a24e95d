// Payload and envelope of the configuration service.
#include "payload.h"

#include <nlohmann/json.hpp>

#include "Controller/ConfigKey.h"

namespace norvale::config_service {

// Takes the first kConfigKeyBytes characters of the key text as raw bytes; substr stops at the
// text's end if it is shorter.
platform::Bytes serviceKey() {
  const auto text = kConfigKeyText.substr(0, kConfigKeyBytes);
  return platform::Bytes(text.begin(), text.end());
}

platform::Bytes hexDecodedKey() {
  // Reads digits and lowercase a to f only; each pair of characters becomes one byte, and an odd
  // last character is dropped because the loop needs i + 1.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  platform::Bytes key;
  for (size_t i = 0; i + 1 < kConfigKeyText.size(); i += 2) {
    key.push_back(
        static_cast<uint8_t>(nibble(kConfigKeyText[i]) << 4 | nibble(kConfigKeyText[i + 1])));
  }
  return key;
}

std::optional<std::string> makePayload(const std::string& recordText, const platform::Bytes& key) {
  return makePayload(recordText, key, platform::randomBytes(16));
}

std::optional<std::string> makePayload(const std::string& recordText, const platform::Bytes& key,
                                       const platform::Bytes& iv) {
  const auto ciphertext =
      platform::aesCbcEncrypt(key, iv, platform::Bytes(recordText.begin(), recordText.end()));
  if (!ciphertext) return std::nullopt;
  // The IV leads the ciphertext, so 16 IV bytes plus 32 cipher bytes make 48 bytes, which encode
  // to 64 Base64 characters.
  platform::Bytes payload = iv;
  payload.insert(payload.end(), ciphertext->begin(), ciphertext->end());
  return platform::base64Encode(payload);
}

std::string makeEnvelope(const std::string& code, const std::string& description,
                         const std::string& data) {
  // Compact output without ASCII escaping; invalid UTF-8 in any field becomes U+FFFD instead of
  // throwing.
  return nlohmann::json{{"code", code}, {"description", description}, {"data", data}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace norvale::config_service
