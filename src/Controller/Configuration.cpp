// Fetching, decrypting and applying the configuration record. requestAPI() blocks the main
// thread on a dispatch group while the completion handler runs on the URL session's queue.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Controller/ConfigKey.h"
#include "Controller/ConfigRecords.h"
#include "Controller/MainSDKViewController.h"
#include "platform/crypto/crypto.h"
#include "platform/dispatch/dispatch.h"
#include "platform/net/url_session.h"

namespace norvale {
namespace {

using platform::Data;
using platform::URLError;

constexpr size_t kIvBytes = 16;

// One diagnostic line, written with a single call so that lines from other threads never
// interleave with it.
void printLine(std::string line) {
  line += '\n';
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

std::string describeBytes(const Data& data) {
  return std::to_string(data.size()) + " bytes";
}

std::string describeOptional(const std::optional<URLError>& error) {
  if (!error) return "nil";
  return "Optional(URLError(code: " + std::to_string(error->code) + ", \"" +
         error->localizedDescription + "\"))";
}

std::string describeOptional(const std::optional<Data>& data) {
  return data ? "Optional(" + describeBytes(*data) + ")" : "nil";
}

// Runs its action when the scope ends, on every path out of it.
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const platform::Bytes& bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t cp;
    if ((b & 0xE0) == 0xC0) {
      length = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const uint8_t c = bytes[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// A record the check cannot run on: a wrong-frame count taken modulo 0, or angle ranges that
// are empty or can never be met. Answers the line that says which field, or nothing.
std::optional<std::string> unusableField(const Spec& spec) {
  if (spec.ios_fail_time == 0) {
    return "Configuration not applied: ios_fail_time is 0";
  }
  if (spec.straight < 0) return "Configuration not applied: straight is below 0";
  if (spec.threshold_common < 5) {
    return "Configuration not applied: threshold_common is below 5";
  }
  return std::nullopt;
}

void applySpec(MainSDKViewController& screen, const Spec& spec) {
  screen.setBlinkThreshold(spec.blink);
  screen.setUpThreshold(spec.threshold_up);
  screen.setDownThreshold(spec.threshold_down_ios);
  screen.setHorizontalThreshold(spec.threshold_horizontal);
  screen.setCommonThreshold(spec.threshold_common);
  screen.setStraightThreshold(spec.straight);
  screen.setSuccessTime(spec.ios_success_time);
  screen.setFailTime(spec.ios_fail_time);
  screen.setTimeOut(spec.timeout);
}

// The body of the completion handler, without the group: every return is one way out.
void handleConfigResponse(MainSDKViewController& screen, bool& fetchResult,
                          const std::optional<Data>& data, const std::optional<URLError>& error) {
  printLine("errr " + describeOptional(error));
  if (error) {
    printLine("Oops, we encountered an error: " + error->localizedDescription);
    return;
  }
  printLine("asdasd " + describeOptional(data));
  if (!data) {
    printLine("Looks like the response is as empty as my promises to go to the gym");
    return;
  }
  printLine("????? " + describeBytes(*data));

  const std::string_view body(reinterpret_cast<const char*>(data->data()), data->size());
  const auto envelope = BaseResponse::decode(body);
  if (!envelope) {
    printLine(envelope.error().description());
    return;
  }
  printLine("ressponse: " + envelope.value().debugDescription());
  if (envelope.value().code != "200" || envelope.value().data.empty()) return;

  const std::string text = screen.decryptData(envelope.value().data, "");
  if (text.empty()) return;
  const auto record = Specdata::decode(text);
  if (!record) {
    printLine(record.error().description());
    return;
  }
  const Spec& spec = record.value().list_config;
  if (spec.ios_success_time <= 0) return;
  if (auto line = unusableField(spec)) {
    printLine(*line);
    return;
  }
  applySpec(screen, spec);
  fetchResult = true;
  screen.setConfigOk(true);
}

}  // namespace

bool MainSDKViewController::requestAPI() {
  // Shared with the completion handler; written there before it leaves the group.
  auto fetchResult = std::make_shared<bool>(false);

  const auto url = platform::URL::make(kConfigServiceAddress);
  if (!url) {
    printLine("Uh-oh, looks like someone messed up the URL");
    return false;
  }
  const auto session = platform::URLSession::shared();
  if (!session) {
    printLine("Oops, we encountered an error: no URL session");
    return false;
  }

  auto group = std::make_shared<platform::DispatchGroup>();
  group->enter();

  platform::URLRequest request(*url);
  request.httpMethod = "GET";
  // The handler holds the screen until it has run (a screen not owned by a shared pointer is
  // kept alive by this very call, which waits for the handler).
  auto keepAlive = std::static_pointer_cast<MainSDKViewController>(weak_from_this().lock());
  MainSDKViewController* screen = this;
  auto task = session->dataTask(
      request, [keepAlive, screen, fetchResult, group](std::optional<Data> data,
                                                       std::optional<platform::HTTPURLResponse>,
                                                       std::optional<URLError> error) {
        ScopeExit leave([&group] { group->leave(); });
        handleConfigResponse(*screen, *fetchResult, data, error);
      });
  if (!task) {
    printLine("Oops, we encountered an error: no data task");
    group->leave();
    return false;
  }
  task->resume();

  group->wait();
  return *fetchResult;
}

std::string MainSDKViewController::decryptData(const std::string& encryptedData,
                                               const std::string& key) {
  // The cipher key is always the built-in text's first half as ASCII bytes; `key` is not used.
  const std::string_view keyText = kConfigKeyText.substr(0, kConfigKeyBytes);
  const platform::Bytes keyBytes(keyText.begin(), keyText.end());
  if (keyBytes.size() != kConfigKeyBytes) {
    printLine("Invalid key format or length.");
    return "";
  }

  const auto decoded = platform::base64DecodeStrict(encryptedData);
  if (!decoded) {
    printLine("Invalid base64-encoded data.");
    return "";
  }
  if (decoded->size() < kIvBytes) {
    printLine("Invalid encrypted data length.");
    return "";
  }
  const platform::Bytes iv(decoded->begin(), decoded->begin() + kIvBytes);
  const platform::Bytes ciphertext(decoded->begin() + kIvBytes, decoded->end());

  // Exactly as long as the ciphertext, zero-filled: the bytes after the plaintext stay zero
  // and are trimmed below as NUL characters.
  platform::Bytes output(ciphertext.size(), 0);
  const platform::CryptorStatus status = platform::aesCbcDecrypt(keyBytes, iv, ciphertext, output);
  if (status != platform::kCCSuccess) {
    printLine("Error while decrypting: " + std::to_string(static_cast<int32_t>(status)));
    return "";
  }
  if (!isValidUtf8(output)) return "";

  std::string_view text(reinterpret_cast<const char*>(output.data()), output.size());
  const size_t first = text.find_first_not_of('\0');
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of('\0');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace norvale
