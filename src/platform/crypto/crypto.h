// AES-256-CBC with PKCS#7 padding (OpenSSL EVP) and strict Base64.
// Context: any thread; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::platform {

using Bytes = std::vector<uint8_t>;

// Status values of the cipher calls; 0 is success, the others are negative.
enum CryptorStatus : int32_t {
  kCCSuccess = 0,
  kCCParamError = -4300,
  kCCBufferTooSmall = -4301,
  kCCAlignmentError = -4303,
  kCCDecodeError = -4304,
};

// Decrypts `input` into `output` (whose whole size is the output area) with AES in CBC mode and
// PKCS#7 padding. The key's size picks AES-128/192/256. Bytes of the area past the plaintext are
// left as they were.
CryptorStatus aesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes& output);
// Encrypts with PKCS#7 padding; for the configuration service and tests.
std::optional<Bytes> aesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plaintext);

// Strict Base64: only the alphabet and "=" padding; white space or line breaks fail.
std::optional<Bytes> base64DecodeStrict(std::string_view text);
std::string base64Encode(const Bytes& bytes);

Bytes randomBytes(size_t count);

}  // namespace norvale::platform
