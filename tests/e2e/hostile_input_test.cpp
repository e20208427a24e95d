// Whole checks fed hostile input: odd step lists from the host, absent options, a completion
// that goes away mid-check, configuration records at and past the edges of sense, and a
// configuration service that misbehaves. Each case must end without a crash or a hang, with
// exactly one outcome, no camera left running and no time limit left pending.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/frame_generator.h"
#include "support/camera_env.h"
#include "support/check_host.h"
#include "support/config_service.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::MainLoop;
using testing::CameraEnv;
using testing::CheckHost;
using testing::ConfigServiceProcess;
using testing::HeardCompletion;
using testing::HookedScriptedEnv;
using testing::RecordFile;
using testing::ShortTimeoutSessionEnv;
using testing::Watchdog;

constexpr int kSuccessTime = 3;  // frames per step in the records below

// Counts the lines of `text` that contain `word`.
int linesWith(const std::string& text, const std::string& word) {
  int count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find(word) != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

class HostileCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    photos = ::testing::TempDir() + "norvale-hostile-" + std::to_string(::getpid());
    fs::create_directories(photos);
    scripted.temporaryDirectoryOverride = photos;
    host = std::make_unique<CheckHost>(setsOptions());
    if (setsOptions()) host->entry->setFaceLeftString("Turn left");
  }
  void TearDown() override {
    if (host) {
      EXPECT_TRUE(host->settle());
      host.reset();
    }
    TimeoutManager::shared().cancelTimeoutAction();
    fs::remove_all(photos);
  }
  // Whether the host sets its completion and the left step's text.
  virtual bool setsOptions() const { return true; }

  // After the outcome: the late work done, exactly one report, and nothing left running.
  void expectEndedOnce(const std::shared_ptr<MainSDKViewController>& screen) {
    EXPECT_TRUE(host->quiesce(50ms));
    EXPECT_EQ(host->reports().size(), 1u);
    EXPECT_FALSE(screen->captureSession()->isRunning());
    EXPECT_TRUE(CheckHost::noTimerPending());
  }

  std::unique_ptr<ConfigServiceProcess> serve(const RecordFile& record,
                                              std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--record", record.path()});
    auto service = std::make_unique<ConfigServiceProcess>(NORVALE_CONFIG_SERVICE, extra);
    EXPECT_TRUE(service->listening()) << service->output();
    return service;
  }

  std::string photos;
  HookedScriptedEnv scripted;
  std::shared_ptr<platform::FrameGenerator> camera =
      platform::FrameGenerator::make({.frameRate = 200});
  CameraEnv cameraEnv{{camera}};
  std::unique_ptr<CheckHost> host;
};

// ---------------------------------------------------------------------------------------------
// Step lists from the host.

struct HostSteps {
  const char* name;
  std::vector<int64_t> steps;
  // The steps the check runs: the host's list with straight put first, its unknown codes dropped.
  std::vector<int64_t> expected;
};

void PrintTo(const HostSteps& c, std::ostream* os) {
  *os << c.name;
}

class HostStepList : public HostileCheck, public ::testing::WithParamInterface<HostSteps> {};

TEST_P(HostStepList, UnknownCodesAreDroppedAndTheCheckPasses) {
  Watchdog watchdog(60s);
  RecordFile record("steps", {});
  auto service = serve(record);
  testing::scriptPassingSteps(*scripted.script, GetParam().expected, kSuccessTime);

  auto screen = host->present(GetParam().steps);
  ASSERT_TRUE(screen->configOk());
  ASSERT_TRUE(host->waitForReports(1));
  EXPECT_EQ(host->reports()[0].code, ResultCode::ok);
  // Each step's share of the bar comes from the list that is run.
  EXPECT_FLOAT_EQ(screen->progressEachStep(),
                  100.0f / static_cast<float>(GetParam().expected.size()));
  expectEndedOnce(screen);
}

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostStepList,
    ::testing::Values(HostSteps{"outOfRange", {0, 9, -1, 3, 1, 2}, {0, 3, 1, 2}},
                      HostSteps{"unknownOnly", {9, -1, 6, kMin, kMax}, {0}},
                      HostSteps{"unknownAmongThree", {2, 7, 8, 4, 3}, {0, 2, 4, 3}},
                      HostSteps{"fourWithOneUnknown", {1, 2, 3, 9}, {0, 1, 2, 3}},
                      HostSteps{"extremesAroundValid", {kMax, 4, kMin, 2, 5, 1}, {0, 4, 2, 5, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A hundred thousand codes: the set-up and every step change stay cheap, and the instruction of
// the step in progress is the host's text.
TEST_F(HostileCheck, HugeStepListRunsAndEndsOnTheThirdWrongMove) {
  Watchdog watchdog(60s);
  const int64_t cycle[] = {1, 3, 2, 4, 5};  // straight is put first by the set-up
  std::vector<int64_t> steps(100000);
  for (size_t i = 0; i < steps.size(); ++i) steps[i] = cycle[i % 5];
  RecordFile record("huge-list", {{"ios_fail_time", "2"}});
  auto service = serve(record);
  scripted.script->pushFace(testing::straightFace(), kSuccessTime);
  scripted.script->pushFace(testing::rightFace(), 6);  // wrong in the left step

  auto screen = host->present(steps);
  ASSERT_TRUE(host->waitForReports(1));
  EXPECT_EQ(host->heard(), (std::vector<HeardCompletion>{{"Turn left", "failed", 5, ""}}));
  expectEndedOnce(screen);
}

// ---------------------------------------------------------------------------------------------
// Options the host leaves out or takes back.

class NoOptions : public HostileCheck {
 protected:
  bool setsOptions() const override { return false; }
};

TEST_F(NoOptions, EveryOptionAbsentRunsARandomCheckToSuccess) {
  Watchdog watchdog(60s);
  RecordFile record("absent", {});
  auto service = serve(record);
  auto screen = host->open();  // no step list: straight and three random steps
  const auto steps = screen->listStep();
  ASSERT_EQ(steps.size(), 4u);
  testing::scriptPassingSteps(*scripted.script, steps, kSuccessTime);

  ::testing::internal::CaptureStdout();
  host->window.present(screen);
  const bool reported = host->waitForReports(1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reported);
  EXPECT_EQ(host->reports()[0].code, ResultCode::ok);
  EXPECT_EQ(linesWith(out, "Step Status: success"), 1) << out;
  expectEndedOnce(screen);
}

// The completion taken away mid-check: the relay prints its lines and calls nothing.
TEST_F(HostileCheck, CompletionClearedMidCheckOnlyPrints) {
  Watchdog watchdog(60s);
  RecordFile record("cleared", {});
  auto service = serve(record);
  const std::vector<int64_t> steps = {0, 1, 3, 2};
  testing::scriptPassingSteps(*scripted.script, steps, kSuccessTime);
  scripted.setHook([&](int frame) {
    if (frame == kSuccessTime + 1) host->entry->setCompletion(nullptr);
  });

  ::testing::internal::CaptureStdout();
  auto screen = host->present(steps);
  const bool reported = host->waitForReports(1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reported);
  EXPECT_EQ(host->reports()[0].code, ResultCode::ok);
  EXPECT_TRUE(host->heard().empty());
  EXPECT_EQ(linesWith(out, "Error Code: ok"), 1) << out;
  expectEndedOnce(screen);
}

// Another thread sets and clears the completion over and over while the outcome is reported.
TEST_F(HostileCheck, CompletionReplacedWhileTheOutcomeIsReported) {
  Watchdog watchdog(60s);
  RecordFile record("replaced", {});
  auto service = serve(record);
  const std::vector<int64_t> steps = {0, 1, 3, 2};
  testing::scriptPassingSteps(*scripted.script, steps, kSuccessTime);

  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    auto completion = host->recordingCompletion();
    for (int i = 0; !stop.load(); ++i) host->entry->setCompletion(i % 2 ? completion : nullptr);
  });
  auto screen = host->present(steps);
  const bool reported = host->waitForReports(1);
  stop = true;
  toggler.join();
  ASSERT_TRUE(reported);
  EXPECT_LE(host->heard().size(), 1u);
  expectEndedOnce(screen);
}

// ---------------------------------------------------------------------------------------------
// Configuration records at and past the edges.

enum class Frames { none, passAll, straightOnly, wrongMoves };

struct RecordCase {
  const char* name;
  std::map<std::string, std::string> fields;
  Frames frames;
  HeardCompletion expected;
  // A field that the one diagnostic line about the refused record names.
  const char* namedField = nullptr;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

const HeardCompletion kConfigFailed{"", "failed", 1, ""};
const HeardCompletion kTimedOut{"", "failed", 4, ""};
const HeardCompletion kTooMany{"Turn left", "failed", 5, ""};
const HeardCompletion kPassed{"", "sucess", 0, "<photo>"};

class RecordEdges : public HostileCheck, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordEdges, EndsWithOneOutcome) {
  Watchdog watchdog(60s);
  const auto& c = GetParam();
  RecordFile record(c.name, c.fields);
  auto service = serve(record);
  const std::vector<int64_t> steps = {0, 1, 3, 2};
  switch (c.frames) {
    case Frames::none:
      break;
    case Frames::passAll:
      testing::scriptPassingSteps(*scripted.script, steps, kSuccessTime);
      break;
    case Frames::straightOnly:
      scripted.script->pushFace(testing::straightFace(), 30);
      break;
    case Frames::wrongMoves:
      scripted.script->pushFace(testing::straightFace(), kSuccessTime);
      scripted.script->pushFace(testing::rightFace(), 6);
      break;
  }

  ::testing::internal::CaptureStdout();
  auto screen = host->present(steps);
  const bool reported = host->waitForReports(1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reported);
  auto heard = host->heard();
  ASSERT_EQ(heard.size(), 1u);
  if (c.expected.path == "<photo>") {
    EXPECT_EQ(fs::path(heard[0].path).parent_path(), fs::path(photos));
    heard[0].path = "<photo>";
  }
  EXPECT_EQ(heard[0], c.expected);
  if (c.namedField) EXPECT_EQ(linesWith(out, c.namedField), 1) << out;
  expectEndedOnce(screen);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RecordEdges,
    ::testing::Values(
        RecordCase{"timeoutZero", {{"timeout", "0"}}, Frames::passAll, kTimedOut},
        RecordCase{"timeoutNegative", {{"timeout", "-5"}}, Frames::passAll, kTimedOut},
        RecordCase{
            "timeoutMinimum", {{"timeout", "-9223372036854775808"}}, Frames::none, kTimedOut},
        // A time limit beyond the monotonic clock's range waits (it must not wrap round and fire
        // at once), so the check passes.
        RecordCase{
            "timeoutMaximum", {{"timeout", "9223372036854775807"}}, Frames::passAll, kPassed},
        RecordCase{"timeoutPastInt64",
                   {{"timeout", "9223372036854775808"}},
                   Frames::passAll,
                   kConfigFailed,
                   "list_config.timeout"},
        RecordCase{"successTimeMaximum",
                   {{"ios_success_time", "9223372036854775807"}, {"timeout", "1"}},
                   Frames::straightOnly,
                   kTimedOut},
        RecordCase{"successTimeZero", {{"ios_success_time", "0"}}, Frames::passAll, kConfigFailed},
        RecordCase{"failTimeZero",
                   {{"ios_fail_time", "0"}},
                   Frames::passAll,
                   kConfigFailed,
                   "ios_fail_time"},
        RecordCase{"failTimeNegative", {{"ios_fail_time", "-2"}}, Frames::wrongMoves, kTooMany},
        RecordCase{"failTimeMinimum",
                   {{"ios_fail_time", "-9223372036854775808"}},
                   Frames::passAll,
                   kPassed},
        RecordCase{
            "straightNegative", {{"straight", "-0.5"}}, Frames::passAll, kConfigFailed, "straight"},
        RecordCase{"commonBelowFive",
                   {{"threshold_common", "4.99"}},
                   Frames::passAll,
                   kConfigFailed,
                   "threshold_common"},
        RecordCase{"thresholdPastDouble",
                   {{"threshold_up", "1e400"}},
                   Frames::passAll,
                   kConfigFailed,
                   "1e400"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A configuration service that misbehaves, through the real transport.

struct ServiceFault {
  const char* name;
  std::vector<std::string> args;
  // Lowers the session's time-out interval to this many seconds.
  std::optional<double> sessionTimeout;
  bool accepted;
};

void PrintTo(const ServiceFault& c, std::ostream* os) {
  *os << c.name;
}

class ServiceFaults : public HostileCheck, public ::testing::WithParamInterface<ServiceFault> {};

TEST_P(ServiceFaults, EndWithOneOutcome) {
  Watchdog watchdog(60s);
  const auto& c = GetParam();
  std::optional<ShortTimeoutSessionEnv> shortSession;
  if (c.sessionTimeout) shortSession.emplace(*c.sessionTimeout);
  RecordFile record(c.name, {});
  auto service = serve(record, c.args);
  const std::vector<int64_t> steps = {0, 1, 3, 2};
  testing::scriptPassingSteps(*scripted.script, steps, kSuccessTime);

  auto screen = host->present(steps);
  EXPECT_EQ(screen->configOk(), c.accepted);
  ASSERT_TRUE(host->waitForReports(1));
  ASSERT_EQ(host->heard().size(), 1u);
  EXPECT_EQ(host->heard()[0].code, c.accepted ? 0 : 1);
  expectEndedOnce(screen);
  EXPECT_TRUE(host->settle());  // before the short session goes
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, ServiceFaults,
    ::testing::Values(
        ServiceFault{"refused", {"--fault", "refuse"}, {}, false},
        ServiceFault{"silent", {"--fault", "silent"}, 1.0, false},
        ServiceFault{"slowDrip", {"--fault", "drip", "--drip-ms", "1500"}, 1.0, false},
        ServiceFault{"quickDrip", {"--fault", "drip", "--drip-ms", "1"}, {}, true},
        // Never silent for a second, but minutes for the whole answer.
        ServiceFault{"steadyDrip", {"--fault", "drip", "--drip-ms", "200"}, 1.0, false},
        ServiceFault{"garbage", {"--fault", "garbage"}, {}, false},
        ServiceFault{"overTheCap", {"--fault", "huge"}, {}, false},
        ServiceFault{"wrongKey", {"--fault", "wrongkey"}, {}, false},
        ServiceFault{"http500", {"--fault", "http500"}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvale
