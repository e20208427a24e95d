// AES-CBC through OpenSSL's EVP interface, strict Base64 and random bytes.
#include "platform/crypto/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>

namespace norvale::platform {
namespace {

constexpr size_t kBlockSize = 16;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const EVP_CIPHER* cbcCipherForKeySize(size_t keySize) {
  switch (keySize) {
    case 16:
      return EVP_aes_128_cbc();
    case 24:
      return EVP_aes_192_cbc();
    case 32:
      return EVP_aes_256_cbc();
    default:
      return nullptr;
  }
}

// EVP takes int lengths; anything larger is refused before it reaches the cipher.
bool fitsInt(size_t n) {
  return n <= static_cast<size_t>(std::numeric_limits<int>::max()) - 2 * kBlockSize;
}

}  // namespace

CryptorStatus aesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes& output) {
  const EVP_CIPHER* cipher = cbcCipherForKeySize(key.size());
  if (!cipher || iv.size() != kBlockSize || !fitsInt(input.size())) return kCCParamError;
  // Padding removal needs at least one whole block; partial blocks never decrypt.
  if (input.empty()) return kCCDecodeError;
  if (input.size() % kBlockSize != 0) return kCCAlignmentError;

  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data()) != 1) {
    return kCCParamError;
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 1);

  // EVP may hold back a block and wants room for one more than it is given, so the plaintext
  // goes to a scratch area first and only what the caller's area holds is copied out.
  Bytes scratch(input.size() + kBlockSize);
  int moved = 0;
  if (EVP_DecryptUpdate(ctx.get(), scratch.data(), &moved, input.data(),
                        static_cast<int>(input.size())) != 1) {
    OPENSSL_cleanse(scratch.data(), scratch.size());
    return kCCDecodeError;
  }
  int finalMoved = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), scratch.data() + moved, &finalMoved) != 1) {
    OPENSSL_cleanse(scratch.data(), scratch.size());
    return kCCDecodeError;
  }
  const size_t plaintextSize = static_cast<size_t>(moved) + static_cast<size_t>(finalMoved);
  if (plaintextSize > output.size()) {
    OPENSSL_cleanse(scratch.data(), scratch.size());
    return kCCBufferTooSmall;
  }
  std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(plaintextSize),
            output.begin());
  OPENSSL_cleanse(scratch.data(), scratch.size());
  return kCCSuccess;
}

std::optional<Bytes> aesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plaintext) {
  const EVP_CIPHER* cipher = cbcCipherForKeySize(key.size());
  if (!cipher || iv.size() != kBlockSize || !fitsInt(plaintext.size())) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data()) != 1) {
    return std::nullopt;
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
  Bytes out(plaintext.size() + kBlockSize);
  int moved = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &moved, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1) {
    return std::nullopt;
  }
  int finalMoved = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + moved, &finalMoved) != 1) return std::nullopt;
  out.resize(static_cast<size_t>(moved) + static_cast<size_t>(finalMoved));
  return out;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecodeTable = makeDecodeTable();

}  // namespace

std::optional<Bytes> base64DecodeStrict(std::string_view text) {
  // Whole quads only, "=" only as the last one or two characters of the text.
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

  Bytes out;
  out.reserve(text.size() / 4 * 3);
  const size_t dataChars = text.size() - padding;
  uint32_t accumulator = 0;
  int bits = 0;
  for (size_t i = 0; i < dataChars; ++i) {
    const int8_t v = kDecodeTable[static_cast<uint8_t>(text[i])];
    if (v < 0) return std::nullopt;
    accumulator = (accumulator << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((accumulator >> bits) & 0xFF));
    }
  }
  return out;
}

std::string base64Encode(const Bytes& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t n = uint32_t{bytes[i]} << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

Bytes randomBytes(size_t count) {
  Bytes out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    // The system's generator failing is not something a caller can recover from; an IV of
    // zeros would silently weaken every payload, so stop here.
    std::abort();
  }
  return out;
}

}  // namespace norvale::platform
