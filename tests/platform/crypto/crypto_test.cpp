// AES-CBC with PKCS#7 into a caller's output area, strict Base64 and random bytes.
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace norvale::platform {
namespace {

// Reads two hex digits per byte; an odd trailing digit is ignored, so "abc" gives the single byte
// 0xab.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// One byte per character, with no terminator added.
Bytes fromText(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// 32 characters give a 32-byte key for AES-256; the round-trip test also uses its first 16 and
// first 24 bytes.
const Bytes kKey256 = fromText("0123456789abcdef0123456789abcdef");
// 16 characters, one AES block, as the IV must be.
const Bytes kIv = fromText("fedcba9876543210");

TEST(AesCbc, MatchesTheKnownAnswerForAes256) {
  // Block 1 of the CBC-AES256 example of NIST SP 800-38A (F.2.5); PKCS#7 adds a second block.
  const Bytes key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes plaintext = fromHex("6bc1bee22e409f96e93d7e117393172a");
  const auto ciphertext = aesCbcEncrypt(key, iv, plaintext);
  ASSERT_TRUE(ciphertext);
  ASSERT_EQ(ciphertext->size(), 32u);
  EXPECT_EQ(Bytes(ciphertext->begin(), ciphertext->begin() + 16),
            fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd6"));

  // The output area is as long as the ciphertext; only its first 16 bytes are the plaintext.
  Bytes output(ciphertext->size(), 0);
  ASSERT_EQ(aesCbcDecrypt(key, iv, *ciphertext, output), kCCSuccess);
  EXPECT_EQ(Bytes(output.begin(), output.begin() + 16), plaintext);
}

TEST(AesCbc, RoundTripsEveryKeySizeAndLengthAroundABlock) {
  for (size_t keySize : {16u, 24u, 32u}) {
    const Bytes key(kKey256.begin(), kKey256.begin() + static_cast<std::ptrdiff_t>(keySize));
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
      SCOPED_TRACE("key " + std::to_string(keySize) + ", length " + std::to_string(length));
      Bytes plaintext(length);
      for (size_t i = 0; i < length; ++i) plaintext[i] = static_cast<uint8_t>(i * 7 + 1);
      const auto ciphertext = aesCbcEncrypt(key, kIv, plaintext);
      ASSERT_TRUE(ciphertext);
      // PKCS#7 always adds 1 to 16 bytes: length 15 becomes 16, 16 becomes 32, and 0 becomes 16.
      EXPECT_EQ(ciphertext->size(), (length / 16 + 1) * 16);
      // The area is exactly as long as the ciphertext; bytes past the plaintext stay as they were.
      Bytes output(ciphertext->size(), 0xEE);
      ASSERT_EQ(aesCbcDecrypt(key, kIv, *ciphertext, output), kCCSuccess);
      EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(length)),
                plaintext);
      // ASSERT stops at the first overwritten byte and prints its position.
      for (size_t i = length; i < output.size(); ++i) ASSERT_EQ(output[i], 0xEE) << i;
    }
  }
}

TEST(AesCbc, FailuresGiveAStatusAndLeaveTheAreaAlone) {
  const Bytes plaintext = fromText("{\"list_config\":{}}");
  const Bytes ciphertext = *aesCbcEncrypt(kKey256, kIv, plaintext);
  Bytes badPadding = ciphertext;
  badPadding.back() ^= 0x01;  // the last block decrypts to other bytes: padding is no longer valid
  const Bytes otherKey = fromText("abcdef0123456789abcdef0123456789");

  struct Case {
    const char* name;
    Bytes key, iv, input;
    size_t area;
    CryptorStatus status;
  };
  // Each failure must return its own status and leave the 0x5A-filled area untouched. The
  // area-too-small case gives 17 bytes for the 18-byte plaintext.
  const Case cases[] = {
      {"empty ciphertext", kKey256, kIv, {}, 0, kCCDecodeError},
      {"partial block", kKey256, kIv, Bytes(15, 1), 15, kCCAlignmentError},
      {"block and a half", kKey256, kIv, Bytes(ciphertext.begin(), ciphertext.begin() + 24), 24,
       kCCAlignmentError},
      {"broken padding", kKey256, kIv, badPadding, badPadding.size(), kCCDecodeError},
      {"other key", otherKey, kIv, ciphertext, ciphertext.size(), kCCDecodeError},
      {"key of 31 bytes", Bytes(31, 1), kIv, ciphertext, ciphertext.size(), kCCParamError},
      {"IV of 15 bytes", kKey256, Bytes(15, 1), ciphertext, ciphertext.size(), kCCParamError},
      {"area too small", kKey256, kIv, ciphertext, plaintext.size() - 1, kCCBufferTooSmall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes output(c.area, 0x5A);
    EXPECT_EQ(aesCbcDecrypt(c.key, c.iv, c.input, output), c.status);
    EXPECT_EQ(output, Bytes(c.area, 0x5A));
  }
  // Encryption returns no value for a 20-byte key or an 8-byte IV.
  EXPECT_FALSE(aesCbcEncrypt(Bytes(20, 1), kIv, plaintext));
  EXPECT_FALSE(aesCbcEncrypt(kKey256, Bytes(8, 1), plaintext));
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // Inputs of 1, 2 and 3 bytes cover the two-pad, one-pad and no-pad endings.
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(fromText(plain)), encoded);
    EXPECT_EQ(base64DecodeStrict(encoded), fromText(plain)) << encoded;
  }
  // All 256 byte values make a round trip through encode and decode.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(base64DecodeStrict(base64Encode(all)), all);
}

TEST(Base64, RefusesAnythingButTheAlphabetAndTrailingPadding) {
  // Rejected: missing padding, whitespace anywhere, padding not at the end or too long, and
  // characters outside the standard alphabet.
  for (const char* text :
       {"Zg", "Zm8", "Zm9v\n", "Zm9v\r\n", " Zm9v", "Zm9 v", "Zm9\tv", "Zm\n9v", "Zg=a",
        "Z===", "====", "Zg==Zg==", "Zm=v", "Zm9-", "Zm9_", "Zm9v=", "Zm9v===="}) {
    EXPECT_FALSE(base64DecodeStrict(text)) << '"' << text << '"';
  }
  // Built from an explicit length, so the embedded NULs reach the decoder instead of ending the
  // string.
  EXPECT_FALSE(base64DecodeStrict(std::string_view("Zm9v\0\0\0\0", 8)));
}

TEST(RandomBytes, GivesTheCountAskedForAndDiffersBetweenCalls) {
  EXPECT_TRUE(randomBytes(0).empty());
  const Bytes a = randomBytes(16), b = randomBytes(16);
  EXPECT_EQ(a.size(), 16u);
  // Two 16-byte draws are expected to differ.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace norvale::platform
