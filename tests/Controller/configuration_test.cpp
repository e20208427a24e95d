// The configuration fetch: decryption of the payload, the diagnostic lines of every path, and the
// whole exchange through requestAPI() against the local configuration service on the real
// transport, each of the service's faults included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Controller/ConfigKey.h"
#include "Controller/ConfigRecords.h"
#include "Controller/MainSDKViewController.h"
#include "platform/crypto/crypto.h"
#include "platform/env/env.h"
#include "platform/net/url_session.h"
#include "support/config_service.h"
#include "support/test_service_session.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

using platform::Bytes;
using testing::ConfigServiceProcess;
using testing::toTestService;
using testing::Watchdog;

// The key as the first kConfigKeyBytes characters of kConfigKeyText, each character taken as one
// byte, which is how the payloads decryptData accepts are built.
Bytes keyBytes() {
  const auto text = kConfigKeyText.substr(0, kConfigKeyBytes);
  return Bytes(text.begin(), text.end());
}

// Reads kConfigKeyText two characters at a time as base-16 pairs, the other way to take the key
// text; payloads built with this key are expected to fail.
Bytes hexDecodedKey() {
  Bytes key;
  for (size_t i = 0; i < kConfigKeyText.size(); i += 2) {
    key.push_back(
        static_cast<uint8_t>(std::stoi(std::string(kConfigKeyText.substr(i, 2)), nullptr, 16)));
  }
  return key;
}

// A fixed IV, so every payload is the same from run to run; it becomes the first 16 bytes of each
// payload.
const Bytes kIv = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Lays out a payload as decryptData reads it: the 16-byte IV, then the AES-CBC ciphertext of the
// plaintext, all Base64-encoded as one text.
std::string payloadFor(const std::string& plaintext, const Bytes& key = keyBytes()) {
  Bytes payload = kIv;
  const auto ciphertext =
      platform::aesCbcEncrypt(key, kIv, Bytes(plaintext.begin(), plaintext.end()));
  payload.insert(payload.end(), ciphertext->begin(), ciphertext->end());
  return platform::base64Encode(payload);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every process of this program writes these files as its cases are made, while services of
// other processes may be reading them: each writes a file of its own and renames it into place,
// so a reader always sees a whole file.
std::string writeTemp(const std::string& name, const std::string& content) {
  const std::string path = ::testing::TempDir() + "norvale-config-" + name;
  // The process id makes each writer's own file distinct, so two processes never write into the
  // same file.
  const std::string own = path + "." + std::to_string(::getpid());
  std::ofstream(own, std::ios::binary) << content;
  std::rename(own.c_str(), path.c_str());
  return path;
}

// getline drops each newline, and a final newline adds no empty line, so the result compares
// directly with the expected vectors.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs f with standard output captured and returns what it printed, split into lines; every
// printed line of decryptData and requestAPI is checked this way.
template <class F>
std::vector<std::string> printedBy(F&& f) {
  ::testing::internal::CaptureStdout();
  f();
  return splitLines(::testing::internal::GetCapturedStdout());
}

// Read once at start-up from the source tree; the openssl test encrypts exactly this text and
// expects it back byte for byte.
const std::string kDefaultRecord =
    readFile(NORVALE_SOURCE_DIR "/tools/config_service/default_record.json");

// ---------------------------------------------------------------------------------------------
// decryptData

TEST(DecryptData, EveryPathOfTheDecryption) {
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  const std::string record = R"({"list_config": {}})";
  std::string broken = payloadFor(record);
  // A line break inserted into an otherwise valid payload text.
  broken.insert(16, "\n");
  const std::string padded = payloadFor("{}");  // 32 bytes: one "=" of padding
  // "{}" pads to one 16-byte block, so IV and block make 32 bytes, 44 Base64 characters ending in
  // one "="; dropping it leaves 43, which decryptData rejects.
  const std::string unpadded = padded.substr(0, padded.find('='));

  struct Case {
    const char* name;
    std::string payload;
    std::string key;
    std::string result;
    std::vector<std::string> lines;
  };
  // The key argument makes no difference, so decryptData uses its own key; zero bytes go from both
  // ends of the plaintext while blanks and line breaks stay; under 16 bytes, none included, fails
  // on length; a plaintext that is not UTF-8, or is empty once its NULs go, yields an empty text
  // with nothing printed.
  const Case cases[] = {
      {"record", payloadFor(record), "", record, {}},
      {"any key text gives the same",
       payloadFor(record),
       "ffffffffffffffffffffffffffffffff",
       record,
       {}},
      {"zero bytes after the text", payloadFor(record + std::string(5, '\0')), "", record, {}},
      {"NUL characters before the text", payloadFor(std::string(3, '\0') + record), "", record, {}},
      {"white space stays", payloadFor(" \n" + record + "\t\n"), "", " \n" + record + "\t\n", {}},
      {"line break in the Base64", broken, "", "", {"Invalid base64-encoded data."}},
      {"blank in the Base64", " " + payloadFor(record), "", "", {"Invalid base64-encoded data."}},
      {"Base64 without its padding", unpadded, "", "", {"Invalid base64-encoded data."}},
      {"15 bytes",
       platform::base64Encode(Bytes(15, 7)),
       "",
       "",
       {"Invalid encrypted data length."}},
      {"empty text", "", "", "", {"Invalid encrypted data length."}},
      {"16 bytes: empty ciphertext",
       platform::base64Encode(kIv),
       "",
       "",
       {"Error while decrypting: -4304"}},
      {"partial block",
       platform::base64Encode(Bytes(16 + 15, 7)),
       "",
       "",
       {"Error while decrypting: -4303"}},
      {"hex-decoded key",
       payloadFor(record, hexDecodedKey()),
       "",
       "",
       {"Error while decrypting: -4304"}},
      {"not UTF-8", payloadFor("{\"a\": \"\xff\xfe\"}"), "", "", {}},
      {"overlong UTF-8", payloadFor("\xc0\xaf"), "", "", {}},
      {"only NUL characters", payloadFor(std::string(20, '\0')), "", "", {}},
      {"empty plaintext", payloadFor(""), "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result;
    // decryptData prints its own error lines, so the printed lines and the returned text are
    // checked together for each case.
    const auto lines = printedBy([&] { result = screen->decryptData(c.payload, c.key); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(lines, c.lines);
  }
}

// A payload made by the openssl command decrypts to the record; one made with the hex-decoded
// key text does not.
TEST(DecryptData, ReadsAPayloadMadeByTheOpensslCommand) {
  // Skipped where no openssl command can be run.
  if (std::system("openssl version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
  const std::string recordPath = writeTemp("openssl-record.json", kDefaultRecord);
  const std::string ivHex = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  std::string asciiKeyHex;
  // Spells each byte of the key text as two hex digits, so openssl's -K gets the same bytes
  // keyBytes gives.
  for (char c : kConfigKeyText.substr(0, kConfigKeyBytes)) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
    asciiKeyHex += buf;
  }
  // These bytes must match ivHex, since openssl encrypts with ivHex while decryptData takes the IV
  // from the payload's first 16 bytes.
  const std::string ivPath = writeTemp(
      "openssl-iv.bin", "\x0f\x1e\x2d\x3c\x4b\x5a\x69\x78\x87\x96\xa5\xb4\xc3\xd2\xe1\xf0");
  auto payloadWithKey = [&](const std::string& keyHex) {
    const std::string out = recordPath + ".payload";
    // The IV file goes first and the ciphertext after it, and base64 -A keeps the output on one
    // line, which matters because decryptData rejects line breaks.
    const std::string command = "(cat '" + ivPath + "'; openssl enc -aes-256-cbc -K " + keyHex +
                                " -iv " + ivHex + " -in '" + recordPath +
                                "') | openssl base64 -A > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readFile(out);
  };
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);

  std::string text;
  printedBy([&] { text = screen->decryptData(payloadWithKey(asciiKeyHex), ""); });
  EXPECT_EQ(text, kDefaultRecord);
  const auto record = Specdata::decode(text);
  ASSERT_TRUE(record) << record.error().description();
  EXPECT_EQ(record.value().list_config.ios_success_time, 25);
  EXPECT_EQ(record.value().list_config.threshold_down_ios, -7.5);

  // Here openssl reads the key text itself as hex, as hexDecodedKey does, and decryptData returns
  // an empty text.
  printedBy([&] { text = screen->decryptData(payloadWithKey(std::string(kConfigKeyText)), ""); });
  EXPECT_EQ(text, "");
}

// ---------------------------------------------------------------------------------------------
// requestAPI() with a scripted transport: the paths a real server cannot produce.

class ScriptedSession : public platform::URLSession {
 public:
  // What every request gets: the body and the error are handed to the completion as they are, and
  // the response is always empty.
  struct Answer {
    std::optional<platform::Data> data;
    std::optional<platform::URLError> error;
  };
  explicit ScriptedSession(Answer answer) : answer_(std::move(answer)) {}

  // Keeps each request for the test to inspect and returns a task bound to the one fixed answer.
  std::shared_ptr<platform::URLSessionDataTask> dataTask(
      const platform::URLRequest& request, platform::DataTaskCompletion completion) override {
    requests.push_back(request);
    return std::make_shared<Task>(queue_, answer_, std::move(completion));
  }
  // The same queue the tasks complete on, so ObservedScreen can tell whether decryptData runs
  // there.
  std::shared_ptr<platform::DispatchQueue> delegateQueue() const override { return queue_; }

  std::vector<platform::URLRequest> requests;

 private:
  class Task : public platform::URLSessionDataTask {
   public:
    Task(std::shared_ptr<platform::DispatchQueue> queue, Answer answer,
         platform::DataTaskCompletion completion)
        : queue_(std::move(queue)),
          answer_(std::move(answer)),
          completion_(std::move(completion)) {}
    void resume() override {
      // The answer is copied and the completion moved into the block, which is handed to the
      // session's serial queue rather than run in the caller.
      queue_->async([answer = answer_, completion = std::move(completion_)] {
        completion(answer.data, std::nullopt, answer.error);
      });
    }
    // Nothing is in flight to stop, so cancelling changes nothing.
    void cancel() override {}

   private:
    std::shared_ptr<platform::DispatchQueue> queue_;
    Answer answer_;
    platform::DataTaskCompletion completion_;
  };

  std::shared_ptr<platform::DispatchQueue> queue_ =
      platform::DispatchQueue::makeSerial("scripted-session");
  Answer answer_;
};

// Installs itself as the current environment for its lifetime so that the given session becomes
// the shared one; the destructor clears it, so each test builds one before its fetch and lets it
// end with the test.
class SessionEnv : public platform::EnvWrapper {
 public:
  explicit SessionEnv(std::shared_ptr<platform::URLSession> session)
      : EnvWrapper(platform::Env::Default()), session_(std::move(session)) {
    platform::Env::setCurrent(this);
  }
  ~SessionEnv() override { platform::Env::setCurrent(nullptr); }
  std::shared_ptr<platform::URLSession> sharedURLSession() override { return session_; }

 private:
  std::shared_ptr<platform::URLSession> session_;
};

// Records where decryptData runs and what it is given.
class ObservedScreen : public MainSDKViewController {
 public:
  using MainSDKViewController::MainSDKViewController;
  // Records the call and then delegates, so the test sees how often, with which key and on which
  // thread decryptData ran while the base class still does the work.
  std::string decryptData(const std::string& encryptedData, const std::string& key) override {
    calls++;
    keySeen = key;
    onMainThread = platform::isMainThread();
    onSessionQueue = platform::URLSession::shared()->delegateQueue()->isCurrent();
    return MainSDKViewController::decryptData(encryptedData, key);
  }
  int calls = 0;
  // The starting values differ from what a call off the main thread on the session queue sets, so
  // the checks fail if decryptData is never reached.
  std::string keySeen = "unset";
  bool onMainThread = true;
  bool onSessionQueue = false;
};

TEST(RequestAPI, SendsOneGetToTheBuiltInAddressAndDecryptsOnTheSessionQueue) {
  Watchdog watchdog;
  // A valid envelope holding the encrypted default record, so every step of the fetch succeeds.
  const std::string body =
      R"({"code": "200", "description": "ok", "data": ")" + payloadFor(kDefaultRecord) + "\"}";
  auto session = std::make_shared<ScriptedSession>(
      ScriptedSession::Answer{platform::Data(body.begin(), body.end()), std::nullopt});
  SessionEnv env(session);
  auto screen = std::make_shared<ObservedScreen>(std::nullopt, nullptr);
  bool result = false;
  // requestAPI returns only once the completion has run, as the request count, the decryptData
  // call and configOk are all read straight after it.
  const auto lines = printedBy([&] { result = screen->requestAPI(); });
  EXPECT_TRUE(result);
  EXPECT_TRUE(screen->configOk());
  ASSERT_EQ(session->requests.size(), 1u);
  // requestAPI itself sets the address, the method and a 60-second time-out on the request.
  EXPECT_EQ(session->requests[0].url.absoluteString,
            "http://127.0.0.1:8985/tavik/sdk/config-no-auth");
  EXPECT_EQ(session->requests[0].httpMethod, "GET");
  EXPECT_EQ(session->requests[0].timeoutInterval, 60.0);
  EXPECT_EQ(screen->calls, 1);
  EXPECT_EQ(screen->keySeen, "");
  EXPECT_FALSE(screen->onMainThread);
  EXPECT_TRUE(screen->onSessionQueue);
  // The error, the data as Optional with its size, the size again, then the decoded envelope's
  // debugDescription.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "errr nil");
  EXPECT_EQ(lines[1], "asdasd Optional(" + std::to_string(body.size()) + " bytes)");
  EXPECT_EQ(lines[2], "????? " + std::to_string(body.size()) + " bytes");
  EXPECT_EQ(lines[3].rfind(R"(ressponse: BaseResponse(code: "200", description: "ok", data: ")", 0),
            0u)
      << lines[3];
}

// An answer with neither body nor error stops after the empty-response line, without decoding
// anything and without setting configOk.
TEST(RequestAPI, NoBodyAndNoErrorEndsAfterTheThirdLine) {
  Watchdog watchdog;
  SessionEnv env(std::make_shared<ScriptedSession>(ScriptedSession::Answer{}));
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  bool result = true;
  const auto lines = printedBy([&] { result = screen->requestAPI(); });
  EXPECT_FALSE(result);
  EXPECT_FALSE(screen->configOk());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "errr nil", "asdasd nil",
                       "Looks like the response is as empty as my promises to go to the gym"}));
}

// ---------------------------------------------------------------------------------------------
// requestAPI() against the configuration service on the real transport.

struct Expected {
  bool result;
  std::vector<std::string> prefixes;  // one per printed line
  bool mayAddDecryptionLine = false;  // a wrong key: a status, or (1 in 256) a non-UTF-8 text
};

// The prefixes of the four lines printed whenever a body arrives, before any line about decoding
// or applying the record.
const std::vector<std::string> kFourLines = {"errr nil", "asdasd Optional(", "????? ",
                                             "ressponse: BaseResponse(code: "};

// Appends the lines expected after the four, such as a decoding error or the reason a record was
// not applied.
Expected fourLinesThen(bool result, std::vector<std::string> more = {}) {
  Expected e{result, kFourLines};
  e.prefixes.insert(e.prefixes.end(), more.begin(), more.end());
  return e;
}

// A transport failure prints two lines, the error with its code and description and then the same
// description after a fixed phrase, and the fetch fails.
Expected transportError(int code, const std::string& description) {
  return {false,
          {"errr Optional(URLError(code: " + std::to_string(code) + ", \"" + description,
           "Oops, we encountered an error: " + description}};
}

struct FetchCase {
  std::string name;
  std::vector<std::string> serviceArgs;
  double timeout;  // the session's time-out interval for this case
  Expected expected;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const FetchCase& c, std::ostream* os) {
  *os << c.name;
}

// A record whose every value differs from the screen's defaults, so that applying shows.
const char* const kDistinctRecord = R"({"list_config": {"ios_success_time": 7, "ios_fail_time": 9,
  "android_fail_time": 1, "android_success_time": 2, "straight": 3.5, "threshold_down_ios": -4.25,
  "threshold_up": 11.0, "threshold_horizontal": 22.0, "threshold_down_android": -1,
  "blink": 0.4, "threshold_common": 12.0, "timeout": 45}})";

// Replaces each named value of kDistinctRecord in place: start skips the key, both quotes, the
// colon and the blank, 11 characters for "timeout", and the old value runs up to the next comma or
// closing brace.
std::string recordWith(std::initializer_list<std::pair<std::string, std::string>> changes) {
  std::string text = kDistinctRecord;
  for (const auto& [key, raw] : changes) {
    const size_t start = text.find("\"" + key + "\": ") + key.size() + 4;
    const size_t end = text.find_first_of(",}", start);
    text.replace(start, end - start, raw);
  }
  return text;
}

std::string recordWith(const std::string& key, const std::string& raw) {
  return recordWith({{key, raw}});
}

// Writes the record to its own temporary file and returns the service arguments that point at it;
// each case passes a different name so cases never share a file.
std::vector<std::string> recordArgs(const std::string& name, const std::string& text) {
  return {"--record", writeTemp(name + ".json", text)};
}

class RequestAPIThroughTheService : public ::testing::TestWithParam<FetchCase> {};

TEST_P(RequestAPIThroughTheService, EndsAsTheFailureTableSays) {
  const FetchCase& c = GetParam();
  Watchdog watchdog(std::chrono::seconds(60));
  // A fresh service per case, started with the case's arguments; the case stops at once if it is
  // not listening.
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, c.serviceArgs);
  ASSERT_TRUE(service.listening()) << service.output();

  platform::URLSessionConfiguration configuration;
  // 0.5 s in the timing cases, so a time-out comes quickly, and 5 s elsewhere.
  configuration.timeoutIntervalForRequest = c.timeout;
  SessionEnv env(toTestService(platform::URLSession::make(configuration)));
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);

  bool result = !c.expected.result;
  const auto lines = printedBy([&] { result = screen->requestAPI(); });
  EXPECT_EQ(result, c.expected.result);
  EXPECT_EQ(screen->configOk(), c.expected.result);

  const auto& prefixes = c.expected.prefixes;
  // One extra line is allowed only where mayAddDecryptionLine is set, for the wrong-key fault.
  const size_t allowed = prefixes.size() + (c.expected.mayAddDecryptionLine ? 1 : 0);
  EXPECT_GE(lines.size(), prefixes.size());
  EXPECT_LE(lines.size(), allowed);
  // Lines are checked by prefix, since sizes and descriptions vary; a line beyond the prefixes
  // must be a decryption status line.
  for (size_t i = 0; i < lines.size() && i < allowed; ++i) {
    const std::string expected =
        i < prefixes.size() ? prefixes[i] : std::string("Error while decrypting: ");
    EXPECT_EQ(lines[i].rfind(expected, 0), 0u) << "line " << i << ": " << lines[i];
  }

  if (!c.expected.result) {
    // A failed fetch leaves every field as it was.
    const auto fresh = MainSDKViewController::make(std::nullopt, nullptr);
    EXPECT_EQ(screen->successTime(), fresh->successTime());
    EXPECT_EQ(screen->failTime(), fresh->failTime());
    EXPECT_EQ(screen->timeOut(), fresh->timeOut());
    EXPECT_EQ(screen->blinkThreshold(), fresh->blinkThreshold());
    EXPECT_EQ(screen->straightThreshold(), fresh->straightThreshold());
    EXPECT_EQ(screen->commonThreshold(), fresh->commonThreshold());
  }
}

// The last argument turns each case's name into its test name, so names must be distinct and made
// of letters, digits and underscores. http500 succeeds because only the body is read, a code of
// "200 " fails so the code must be exactly "200", and garbage prints the JSON reader's error in
// place of the envelope line.
INSTANTIATE_TEST_SUITE_P(
    Faults, RequestAPIThroughTheService,
    ::testing::Values(
        FetchCase{"default", {}, 5, fourLinesThen(true)},
        FetchCase{"http500", {"--fault", "http500"}, 5, fourLinesThen(true)},
        FetchCase{"refuse",
                  {"--fault", "refuse"},
                  5,
                  transportError(platform::kURLErrorCannotConnectToHost,
                                 "Could not connect to the server.")},
        FetchCase{"silent",
                  {"--fault", "silent"},
                  0.5,
                  transportError(platform::kURLErrorTimedOut, "The request timed out.")},
        FetchCase{"dripSlowerThanTheInterval",
                  {"--fault", "drip", "--drip-ms", "3000"},
                  0.5,
                  transportError(platform::kURLErrorTimedOut, "The request timed out.")},
        FetchCase{
            "dripWithinTheInterval", {"--fault", "drip", "--drip-ms", "1"}, 5, fourLinesThen(true)},
        // Never silent for the interval, but the whole answer would take a minute.
        FetchCase{"dripPastTheInterval",
                  {"--fault", "drip", "--drip-ms", "100"},
                  0.5,
                  transportError(platform::kURLErrorTimedOut, "The request timed out.")},
        FetchCase{"garbage",
                  {"--fault", "garbage"},
                  5,
                  {false, {"errr nil", "asdasd Optional(", "????? ", "dataCorrupted("}}},
        FetchCase{"huge",
                  {"--fault", "huge"},
                  5,
                  transportError(platform::kURLErrorDataLengthExceedsMaximum,
                                 "The resource exceeds the maximum size.")},
        FetchCase{"wrongkey",
                  {"--fault", "wrongkey"},
                  5,
                  Expected{false, kFourLines, /*mayAddDecryptionLine=*/true}},
        FetchCase{"badcode", {"--fault", "badcode"}, 5, fourLinesThen(false)},
        FetchCase{"codeWithATrailingBlank", {"--code", "200 "}, 5, fourLinesThen(false)},
        FetchCase{"emptydata", {"--fault", "emptydata"}, 5, fourLinesThen(false)}),
    [](const auto& info) { return info.param.name; });

// ios_success_time below 1, ios_fail_time 0, straight below 0 and threshold_common below 5 are
// rejected, the last two with a line naming the field; 5 itself passes, as do zero or negative
// values elsewhere. NULs and blanks around the record are accepted, while an empty record or one
// that is not UTF-8 fails with no extra line.
INSTANTIATE_TEST_SUITE_P(
    Records, RequestAPIThroughTheService,
    ::testing::Values(
        FetchCase{"successTimeOne", recordArgs("s1", recordWith("ios_success_time", "1")), 5,
                  fourLinesThen(true)},
        FetchCase{"successTimeZero", recordArgs("s0", recordWith("ios_success_time", "0")), 5,
                  fourLinesThen(false)},
        FetchCase{"successTimeNegative", recordArgs("sn", recordWith("ios_success_time", "-2")), 5,
                  fourLinesThen(false)},
        FetchCase{"failTimeZero", recordArgs("f0", recordWith("ios_fail_time", "0")), 5,
                  fourLinesThen(false, {"Configuration not applied: ios_fail_time is 0"})},
        FetchCase{"straightNegative", recordArgs("st", recordWith("straight", "-0.5")), 5,
                  fourLinesThen(false, {"Configuration not applied: straight is below 0"})},
        FetchCase{"commonBelowFive", recordArgs("c4", recordWith("threshold_common", "4.99")), 5,
                  fourLinesThen(false, {"Configuration not applied: threshold_common is below 5"})},
        FetchCase{"commonFive", recordArgs("c5", recordWith("threshold_common", "5")), 5,
                  fourLinesThen(true)},
        FetchCase{"otherValuesZeroOrNegative",
                  recordArgs("neg", recordWith({{"timeout", "0"},
                                                {"threshold_up", "-3"},
                                                {"threshold_down_ios", "4"},
                                                {"blink", "0"},
                                                {"android_fail_time", "-1"}})),
                  5, fourLinesThen(true)},
        FetchCase{
            "fractionalSuccessTime", recordArgs("frac", recordWith("ios_success_time", "25.5")), 5,
            fourLinesThen(false,
                          {R"(numberDoesNotFit(codingPath: "list_config.ios_success_time")"})},
        FetchCase{"recordNotJson", recordArgs("nj", "hello"), 5,
                  fourLinesThen(false, {"dataCorrupted("})},
        FetchCase{"recordWithNulsAndBlanks",
                  recordArgs("nul", std::string("\0\0\n ", 4) + kDistinctRecord +
                                        std::string("\n\0\0", 3)),
                  5, fourLinesThen(true)},
        FetchCase{"recordEmpty", recordArgs("empty", ""), 5, fourLinesThen(false)},
        FetchCase{"recordNotUtf8", recordArgs("latin1", "{\"list_config\": \"\xe9\"}"), 5,
                  fourLinesThen(false)}),
    [](const auto& info) { return info.param.name; });

// The expected values are kDistinctRecord's, with timeout 0 and threshold_up -3; downThreshold,
// successTime and failTime take the ios_ fields, -4.25, 7 and 9, not the android_ ones.
TEST(RequestAPIThroughTheServiceRecord, AppliesTheNineFieldsAsTheRecordHasThem) {
  Watchdog watchdog;
  // Zero and negative values are applied as they are.
  ConfigServiceProcess service(
      NORVALE_CONFIG_SERVICE,
      recordArgs("applied", recordWith({{"timeout", "0"}, {"threshold_up", "-3"}})));
  ASSERT_TRUE(service.listening()) << service.output();
  platform::URLSessionConfiguration configuration;
  configuration.timeoutIntervalForRequest = 5;
  SessionEnv env(toTestService(platform::URLSession::make(configuration)));
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);

  bool result = false;
  printedBy([&] { result = screen->requestAPI(); });
  ASSERT_TRUE(result);
  EXPECT_TRUE(screen->configOk());
  EXPECT_EQ(screen->blinkThreshold(), 0.4);
  EXPECT_EQ(screen->upThreshold(), -3.0);
  EXPECT_EQ(screen->downThreshold(), -4.25);
  EXPECT_EQ(screen->horizontalThreshold(), 22.0);
  EXPECT_EQ(screen->commonThreshold(), 12.0);
  EXPECT_EQ(screen->straightThreshold(), 3.5);
  EXPECT_EQ(screen->successTime(), 7);
  EXPECT_EQ(screen->failTime(), 9);
  EXPECT_EQ(screen->timeOut(), 0);
}

}  // namespace
}  // namespace norvale
