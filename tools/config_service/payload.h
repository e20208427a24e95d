// The configuration service's answers: the Base64 payload (a fresh IV followed by the AES-256-CBC
// encryption of a record's text) and the envelope that carries it.
// Context: any thread (pure functions, apart from the IV's random bytes).
#pragma once

#include <optional>
#include <string>

#include "platform/crypto/crypto.h"

namespace norvale::config_service {

// The cipher key: the ASCII bytes of the shared key text's first half.
platform::Bytes serviceKey();
// Another key of the same length: the shared key text hex-decoded (a mistake a client must not
// be able to read).
platform::Bytes hexDecodedKey();

// Base64 of IV + ciphertext; absent when the cipher fails.
std::optional<std::string> makePayload(const std::string& recordText, const platform::Bytes& key);
std::optional<std::string> makePayload(const std::string& recordText, const platform::Bytes& key,
                                       const platform::Bytes& iv);

// {"code", "description", "data"} as JSON text.
std::string makeEnvelope(const std::string& code, const std::string& description,
                         const std::string& data);

}  // namespace norvale::config_service
