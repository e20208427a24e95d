// The time limit racing the other ends of a whole check, round after round: expiring on the
// frame that passes the last step, on the frame of the third wrong move, and as the screen
// leaves. Whichever wins, a check reports exactly one outcome (none once it has left the screen),
// and afterwards no camera runs and no time limit is pending.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/capture/frame_generator.h"
#include "support/camera_env.h"
#include "support/check_host.h"
#include "support/config_service.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

using namespace std::chrono_literals;
using platform::MainLoop;
using testing::CameraEnv;
using testing::CheckHost;
using testing::ConfigServiceProcess;
using testing::HookedScriptedEnv;
using testing::RecordFile;
using testing::Watchdog;

constexpr int kRounds = 40;
constexpr int kSuccessTime = 3;
const std::vector<int64_t> kSteps = {0, 1, 3, 2};

// Busy-waits a little, so that rounds start the two sides at different offsets.
void spin(std::chrono::microseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Arms the time limit as the screen's startTimeout() does, with its action, but to expire after
// `delay` (a fraction of a second, which the screen's whole seconds cannot say).
void expireAfter(const std::shared_ptr<MainSDKViewController>& screen,
                 std::chrono::microseconds delay) {
  std::weak_ptr<MainSDKViewController> weak = screen;
  TimeoutManager::shared().startTimeoutAction(std::chrono::duration<double>(delay).count(), [weak] {
    if (auto s = weak.lock()) s->stopAll();
  });
}

class TimeLimitRace : public ::testing::Test {
 protected:
  // One round: a new screen with `script` ready; on frame `frame` the time limit is armed to
  // expire after a random delay of about as long as the frame takes to reach its outcome.
  // Answers the outcome's code.
  std::optional<ResultCode> raceOnFrame(int frame, const std::function<void()>& script) {
    CheckHost host;
    scripted.script = std::make_shared<testing::FaceScript>();
    script();
    auto screen = host.open(kSteps);
    std::weak_ptr<MainSDKViewController> weak = screen;
    const auto delay = std::chrono::microseconds(delays(random));
    scripted.setHook([weak, frame, delay](int n) {
      if (n != frame) return;
      if (auto s = weak.lock()) expireAfter(s, delay);
    });
    host.window.present(screen);

    const bool reported = host.waitForReports(1);
    EXPECT_TRUE(reported);
    EXPECT_TRUE(host.quiesce(10ms));
    scripted.setHook(nullptr);
    const auto reports = host.reports();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(host.heard().size(), reports.size());
    EXPECT_FALSE(screen->captureSession()->isRunning());
    EXPECT_TRUE(CheckHost::noTimerPending());
    if (reports.empty()) return std::nullopt;
    ++tally[reports[0].code];
    return reports[0].code;
  }

  void TearDown() override {
    scripted.setHook(nullptr);
    TimeoutManager::shared().cancelTimeoutAction();
    std::cout << "outcomes:";
    for (const auto& [code, count] : tally) std::cout << " " << caseName(code) << "=" << count;
    std::cout << std::endl;
  }

  HookedScriptedEnv scripted;
  CameraEnv cameraEnv{{platform::FrameGenerator::make({.frameRate = 300})}};
  std::mt19937 random{20240611};
  std::uniform_int_distribution<int> delays{0, 250};
  std::map<ResultCode, int> tally;
};

TEST_F(TimeLimitRace, OnTheFrameThatPassesTheLastStep) {
  Watchdog watchdog(120s);
  RecordFile record("race-success", {});
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", record.path()});
  ASSERT_TRUE(service.listening()) << service.output();
  const int lastFrame = kSuccessTime * static_cast<int>(kSteps.size());
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto code = raceOnFrame(
        lastFrame, [&] { testing::scriptPassingSteps(*scripted.script, kSteps, kSuccessTime); });
    if (code) EXPECT_TRUE(*code == ResultCode::ok || *code == ResultCode::errorTimeout);
  }
}

TEST_F(TimeLimitRace, OnTheFrameOfTheThirdWrongMove) {
  Watchdog watchdog(120s);
  RecordFile record("race-wrong", {{"ios_fail_time", "2"}});
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", record.path()});
  ASSERT_TRUE(service.listening()) << service.output();
  // Straight passes, then every second wrong frame in the left step is a wrong move.
  const int thirdWrongMove = kSuccessTime + 6;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto code = raceOnFrame(thirdWrongMove, [&] {
      scripted.script->pushFace(testing::straightFace(), kSuccessTime);
      scripted.script->pushFace(testing::rightFace(), 6);
    });
    if (code) EXPECT_TRUE(*code == ResultCode::errorMany || *code == ResultCode::errorTimeout);
  }
}

// The limit expires while the screen leaves, with frames still arriving: the screen that has
// left reports nothing, whether the limit's handler ran before the cancel or after it.
TEST_F(TimeLimitRace, AsTheScreenLeaves) {
  Watchdog watchdog(120s);
  RecordFile record("race-dismiss", {});
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", record.path()});
  ASSERT_TRUE(service.listening()) << service.output();
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CheckHost host;
    scripted.script = std::make_shared<testing::FaceScript>();
    testing::scriptPassingSteps(*scripted.script, kSteps, kSuccessTime);
    auto screen = host.present(kSteps);
    ASSERT_TRUE(MainLoop::runUntil([&] { return scripted.script->served() >= 4; }, 10s));

    expireAfter(screen, std::chrono::microseconds(0));
    spin(std::chrono::microseconds(delays(random)));
    host.window.dismiss();

    EXPECT_TRUE(host.quiesce(10ms));
    EXPECT_TRUE(host.reports().empty());
    EXPECT_FALSE(screen->captureSession()->isRunning());
    EXPECT_TRUE(CheckHost::noTimerPending());
  }
}

}  // namespace
}  // namespace norvale
