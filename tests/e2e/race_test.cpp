// The time limit racing the other ends of a whole check, round after round: expiring on the
// frame that passes the last step, on the frame of the third wrong move, and as the screen
// leaves. Whichever wins, a check reports exactly one outcome (none once it has left the screen),
// and afterwards no camera runs and no time limit is pending.
// Then the screen leaving while the frame that would end the check is still in the detector:
// nothing of that frame (report, view change, feedback, photo) comes out after the leave, also
// when the screen has come back meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/capture/frame_generator.h"
#include "platform/ui/feedback.h"
#include "support/camera_env.h"
#include "support/check_host.h"
#include "support/config_service.h"
#include "support/gate.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

using namespace std::chrono_literals;
using platform::MainLoop;
using testing::CameraEnv;
using testing::CheckHost;
using testing::ConfigServiceProcess;
using testing::Gate;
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

// ---------------------------------------------------------------------------------------------
// The screen leaving while a frame is in the detector.

// How the screen leaves while the frame is held: before the frame goes on; racing the frame (the
// main loop serves its hops for a random moment, then the screen leaves); or leaving and coming
// back before the frame goes on.
enum class Leave { whileHeld, racing, andReturn };
// The rounds take the kinds in turn.
constexpr Leave kLeaves[] = {Leave::whileHeld, Leave::racing, Leave::andReturn};
constexpr const char* kLeaveNames[] = {"whileHeld", "racing", "andReturn"};

const char* leaveName(Leave leave) {
  return kLeaveNames[static_cast<int>(leave)];
}

class LeaveRace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("norvale-leave-race-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    scripted.temporaryDirectoryOverride = dir.string();
  }
  void TearDown() override {
    scripted.setHook(nullptr);
    TimeoutManager::shared().cancelTimeoutAction();
    std::filesystem::remove_all(dir);
    std::cout << "outcomes:";
    for (const auto& [name, count] : tally) std::cout << " " << name << "=" << count;
    std::cout << std::endl;
  }

  // The photos in the temporary directory (emptied for each round).
  int photos() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      count += entry.is_regular_file();
    return count;
  }
  static int feedback(platform::FeedbackEvent::Kind kind, platform::ImpactStyle style) {
    int count = 0;
    for (const auto& e : platform::FeedbackLog::shared().events()) {
      count +=
          e.kind == kind && (kind != platform::FeedbackEvent::Kind::impact || e.style == style);
    }
    return count;
  }

  struct Seen {
    std::vector<testing::Report> reports;
    std::optional<std::string> label;
    float progress = 0;
    bool errorMarkHidden = false;
    int photos = 0;
    std::string imageUrl;
    int medium = 0;
    int heavy = 0;
    bool cameraRunning = false;
    bool timerPending = false;
  };

  // One round: a screen runs `steps` with `script`; the detector holds frame `held` while the
  // screen leaves as `leave` says, then lets it go. The error mark is hidden right after the leave,
  // so a change by the frame shows. Answers what the screen shows once every queue is idle, still
  // on screen after a return.
  Seen round(const std::vector<int64_t>& steps, int held, Leave leave,
             const std::function<void()>& script) {
    Seen seen;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    CheckHost host;
    scripted.script = std::make_shared<testing::FaceScript>();
    script();
    platform::FeedbackLog::shared().clear();
    auto gate = std::make_shared<Gate>();
    scripted.setHook([gate, held](int n) {
      if (n == held) gate->hold();
    });
    // Lets the frame go whatever happens below, before the host settles.
    struct OpenAtEnd {
      Gate& gate;
      ~OpenAtEnd() { gate.open(); }
    } openAtEnd{*gate};

    auto screen = host.present(steps);
    if (!MainLoop::runUntil([&] { return gate->holding(); }, 10s)) {
      ADD_FAILURE() << "frame " << held << " never reached the detector";
      return seen;
    }
    switch (leave) {
      case Leave::whileHeld:
        host.window.dismiss();
        gate->open();
        break;
      case Leave::racing:
        gate->open();
        MainLoop::runFor(std::chrono::microseconds(delays(random)));
        host.window.dismiss();
        break;
      case Leave::andReturn:
        host.window.dismiss();
        host.window.present(screen);
        gate->open();
        break;
    }
    screen->imageError()->setHidden(true);
    EXPECT_TRUE(host.quiesce(10ms));
    scripted.setHook(nullptr);

    seen.reports = host.reports();
    EXPECT_EQ(host.heard().size(), seen.reports.size());
    seen.label = screen->lblLivenessStep()->text;
    seen.progress = screen->progressView()->progress();
    seen.errorMarkHidden = screen->imageError()->isHidden();
    seen.photos = photos();
    seen.imageUrl = screen->imageUrl();
    seen.medium = feedback(platform::FeedbackEvent::Kind::impact, platform::ImpactStyle::medium);
    seen.heavy = feedback(platform::FeedbackEvent::Kind::impact, platform::ImpactStyle::heavy);
    seen.cameraRunning = screen->captureSession()->isRunning();
    seen.timerPending = !CheckHost::noTimerPending();
    ++tally[std::string(leaveName(leave)) + (seen.reports.empty() ? "/none" : "/reported")];
    return seen;
  }

  // After the leave (or the return) the frame changed nothing, and the screen is as the leave
  // left it: stopped, or running again after a return with its new time limit.
  static void expectNothingFromTheFrame(const Seen& seen, Leave leave) {
    EXPECT_TRUE(seen.reports.empty());
    EXPECT_TRUE(seen.errorMarkHidden);
    EXPECT_NE(seen.label, "Success");
    EXPECT_EQ(seen.cameraRunning, leave == Leave::andReturn);
    EXPECT_EQ(seen.timerPending, leave == Leave::andReturn);
  }

  HookedScriptedEnv scripted;
  CameraEnv cameraEnv{{platform::FrameGenerator::make({.frameRate = 300})}};
  std::filesystem::path dir;
  std::mt19937 random{20240612};
  std::uniform_int_distribution<int> delays{0, 300};
  std::map<std::string, int> tally;
};

// The last step is a straight one: its frame would save a photo and report success.
TEST_F(LeaveRace, WhileTheFrameThatPassesTheLastStepIsInDetection) {
  Watchdog watchdog(180s);
  RecordFile record("leave-success", {});
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", record.path()});
  ASSERT_TRUE(service.listening()) << service.output();
  const std::vector<int64_t> steps = {0, 1, 3, 0};
  const int lastFrame = kSuccessTime * static_cast<int>(steps.size());
  for (int i = 0; i < kRounds && !HasFailure(); ++i) {
    const Leave leave = kLeaves[i % std::size(kLeaves)];
    SCOPED_TRACE(std::string("round ") + std::to_string(i) + " " + leaveName(leave));
    const Seen seen = round(steps, lastFrame, leave, [&] {
      testing::scriptPassingSteps(*scripted.script, steps, kSuccessTime);
    });
    if (leave == Leave::racing && !seen.reports.empty()) {
      // The frame ended the check before the screen left: one success with its own photo.
      ASSERT_EQ(seen.reports.size(), 1u);
      EXPECT_EQ(seen.reports[0].code, ResultCode::ok);
      EXPECT_EQ(seen.reports[0].path, seen.imageUrl);
      EXPECT_TRUE(std::filesystem::exists(seen.imageUrl));
      EXPECT_EQ(seen.photos, 2);
      EXPECT_GE(seen.medium, 3);  // the last step's feedback unless the screen left first
      EXPECT_LE(seen.medium, 4);
      EXPECT_FALSE(seen.cameraRunning);
      EXPECT_FALSE(seen.timerPending);
      continue;
    }
    expectNothingFromTheFrame(seen, leave);
    // Only the first straight step's photo, which imageUrl still names; no full bar, and the
    // feedback of the three steps passed before.
    EXPECT_EQ(seen.photos, 1);
    EXPECT_TRUE(std::filesystem::exists(seen.imageUrl));
    EXPECT_LT(seen.progress, 1.0f);
    EXPECT_EQ(seen.medium, 3);
  }
}

TEST_F(LeaveRace, WhileTheFrameOfTheThirdWrongMoveIsInDetection) {
  Watchdog watchdog(180s);
  RecordFile record("leave-wrong", {{"ios_fail_time", "2"}});
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", record.path()});
  ASSERT_TRUE(service.listening()) << service.output();
  // Straight passes, then every second wrong frame in the left step is a wrong move.
  const int thirdWrongMove = kSuccessTime + 6;
  for (int i = 0; i < kRounds && !HasFailure(); ++i) {
    const Leave leave = kLeaves[i % std::size(kLeaves)];
    SCOPED_TRACE(std::string("round ") + std::to_string(i) + " " + leaveName(leave));
    const Seen seen = round(kSteps, thirdWrongMove, leave, [&] {
      scripted.script->pushFace(testing::straightFace(), kSuccessTime);
      scripted.script->pushFace(testing::rightFace(), 6);
    });
    if (leave == Leave::racing && !seen.reports.empty()) {
      ASSERT_EQ(seen.reports.size(), 1u);
      EXPECT_EQ(seen.reports[0].code, ResultCode::errorMany);
      EXPECT_TRUE(seen.errorMarkHidden);  // nothing changed it after the leave
      EXPECT_EQ(seen.heavy, 3);
      EXPECT_FALSE(seen.cameraRunning);
      EXPECT_FALSE(seen.timerPending);
      continue;
    }
    expectNothingFromTheFrame(seen, leave);
    // The two wrong moves before; a racing frame may have given its feedback before the leave.
    if (leave == Leave::racing) {
      EXPECT_LE(seen.heavy, 3);
    } else {
      EXPECT_EQ(seen.heavy, 2);
    }
  }
}

}  // namespace
}  // namespace norvale
