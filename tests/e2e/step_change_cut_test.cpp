// The screen leaving and coming back while a frame waits on one of its hops to the main queue, at
// every hop of the frame in turn: a step change (blink, straight with its photo, a directed step)
// or a wrong move happens whole or not at all. Back on screen, the label, the arrows, the bar, the
// feedback, the error mark and the photo agree with the check's state, and the next matching
// frames pass the rest of the check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Controller/StepNames.h"
#include "Helper/UIUtilities.h"
#include "platform/capture/frame_generator.h"
#include "platform/dispatch/dispatch_internal.h"
#include "platform/ui/feedback.h"
#include "support/camera_env.h"
#include "support/check_host.h"
#include "support/config_service.h"
#include "support/gate.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FeedbackEvent;
using platform::ImpactStyle;
using platform::MainLoop;
using testing::CameraEnv;
using testing::CheckHost;
using testing::ConfigServiceProcess;
using testing::FaceScript;
using testing::Gate;
using testing::HookedScriptedEnv;
using testing::RecordFile;
using testing::Watchdog;

constexpr int kSuccessTime = 3;

// Waits, without running the main loop, until `ready` answers true; the watchdog of the test is
// the real bound.
bool waitWithoutMainLoop(const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

struct Scenario {
  const char* name;
  std::vector<int64_t> steps;
  std::map<std::string, std::string> record;
  // The frames up to and including the one that is cut.
  std::function<void(FaceScript&)> script;
  int cutFrame;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

const Scenario kScenarios[] = {
    {"blinkBeforeUpAndDown",
     {0, 5, 3, 4},
     {},
     [](FaceScript& s) {
       s.pushFace(testing::straightFace(), kSuccessTime);
       s.pushFace(testing::eyesClosedFace(), 4);
       s.pushFace(testing::eyesOpenFace());
     },
     kSuccessTime + 5},
    {"straightBeforeOthers",
     {0, 1, 3, 2},
     {},
     [](FaceScript& s) { s.pushFace(testing::straightFace(), kSuccessTime); },
     kSuccessTime},
    {"directedBeforeOthers",
     {0, 1, 3, 2},
     {},
     [](FaceScript& s) {
       s.pushFace(testing::straightFace(), kSuccessTime);
       s.pushFace(testing::leftFace(), kSuccessTime);
     },
     2 * kSuccessTime},
    // The second wrong frame of the left step counts the first wrong move.
    {"wrongMove",
     {0, 1, 3, 2},
     {{"ios_fail_time", "2"}},
     [](FaceScript& s) {
       s.pushFace(testing::straightFace(), kSuccessTime);
       s.pushFace(testing::rightFace(), 2);
     },
     kSuccessTime + 2},
};

class StepChangeCut : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("norvale-step-cut-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(std::hash<std::string>{}(GetParam().name)));
    scripted.temporaryDirectoryOverride = dir.string();
  }
  void TearDown() override {
    scripted.setHook(nullptr);
    TimeoutManager::shared().cancelTimeoutAction();
    fs::remove_all(dir);
  }

  int photos() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) count += entry.is_regular_file();
    return count;
  }
  static int impacts(ImpactStyle style) {
    int count = 0;
    for (const auto& e : platform::FeedbackLog::shared().events()) {
      count += e.kind == FeedbackEvent::Kind::impact && e.style == style;
    }
    return count;
  }

  // One round: the cut frame is held in the detector, then let go while the main loop stays
  // still; its first `hop - 1` hops run one by one, and while its hop number `hop` waits the
  // screen leaves and comes back. Answers false when the frame had ended before that hop (the
  // screen then leaves and comes back after the whole frame).
  bool round(int hop) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    CheckHost host;
    host.entry->setNormalString("look straight");
    host.entry->setFaceLeftString("turn left");
    host.entry->setFaceRightString("turn right");
    host.entry->setFaceUpString("look up");
    host.entry->setFaceDownString("look down");
    host.entry->setBlinkString("blink now");
    const Scenario& scenario = GetParam();
    scripted.script = std::make_shared<FaceScript>();
    scenario.script(*scripted.script);
    platform::FeedbackLog::shared().clear();
    auto cut = std::make_shared<Gate>();
    auto after = std::make_shared<Gate>();  // the next frame: the cut frame has ended
    scripted.setHook([cut, after, n = scenario.cutFrame](int frame) {
      if (frame == n) cut->hold();
      if (frame == n + 1) after->hold();
    });
    struct OpenAtEnd {
      Gate& a;
      Gate& b;
      ~OpenAtEnd() {
        a.open();
        b.open();
      }
    } openAtEnd{*cut, *after};

    auto screen = host.present(scenario.steps);
    if (!MainLoop::runUntil([&] { return cut->holding(); }, 30s)) {
      ADD_FAILURE() << "frame " << scenario.cutFrame << " never reached the detector";
      return false;
    }
    // The frame's blocks are the only ones for the main queue from here on.
    cut->open();
    bool waiting = false;
    for (int i = 1; i <= hop; ++i) {
      if (!waitWithoutMainLoop(
              [&] { return platform::detail::pendingMainBlocks() > 0 || after->holding(); })) {
        ADD_FAILURE() << "the frame neither hopped nor ended";
        return false;
      }
      waiting = !after->holding();
      if (!waiting || i == hop) break;
      platform::detail::runOneMainBlock();
    }
    host.window.dismiss();
    host.window.present(screen);
    after->open();
    EXPECT_TRUE(host.quiesce(10ms));
    expectScreenAgreesWithState(*screen, host);
    finishCheck(*screen, host);
    return waiting;
  }

  void expectScreenAgreesWithState(MainSDKViewController& screen, CheckHost& host) {
    const Scenario& scenario = GetParam();
    EXPECT_TRUE(host.reports().empty());
    const auto& steps = screen.listStep();
    ASSERT_FALSE(steps.empty());
    const int64_t code = steps.front();
    const std::string name = stepName(code).value_or("?");
    EXPECT_EQ(screen.currentStep(), name);
    EXPECT_EQ(screen.lblLivenessStep()->text,
              UIUtilities::getStringAvailable(screen.stepString()[code], name));

    const std::map<std::string, std::shared_ptr<platform::ImageView>> arrows = {
        {Constant::LEFT, screen.imgMoveLeft()},
        {Constant::RIGHT, screen.imgMoveRight()},
        {Constant::UP, screen.imgMoveUp()},
        {Constant::DOWN, screen.imgMoveDown()}};
    for (const auto& [arrowStep, arrow] : arrows) {
      EXPECT_EQ(arrow->isHidden(), arrowStep != name) << arrowStep << " arrow in step " << name;
    }
    // The bar starts again for the steps left.
    EXPECT_EQ(screen.progressEachStep(), 100.0f / static_cast<float>(steps.size()));
    EXPECT_EQ(screen.progressView()->progress(), 0.0f);

    const int passed = static_cast<int>(scenario.steps.size() - steps.size());
    EXPECT_EQ(impacts(ImpactStyle::medium), passed);
    // The first step is the straight one: its photo is there exactly when it passed.
    EXPECT_EQ(photos(), passed > 0 ? 1 : 0);
    EXPECT_EQ(screen.imageUrl().empty(), passed == 0);
    if (passed > 0) EXPECT_TRUE(fs::exists(screen.imageUrl()));

    // No scenario has a wrong move before a step change, so the mark shows exactly the moves.
    EXPECT_EQ(impacts(ImpactStyle::heavy), screen.timeWrong());
    EXPECT_EQ(screen.imageError()->isHidden(), screen.timeWrong() == 0);
  }

  // Matching frames for what is left take the check up where it stands, to its success.
  void finishCheck(MainSDKViewController& screen, CheckHost& host) {
    testing::scriptPassingSteps(*scripted.script, screen.listStep(), kSuccessTime);
    ASSERT_TRUE(host.waitForReports(1, 30s));
    EXPECT_TRUE(host.quiesce(10ms));
    const auto reports = host.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, ResultCode::ok);
    EXPECT_EQ(reports[0].path, screen.imageUrl());
    EXPECT_TRUE(fs::exists(reports[0].path));
    EXPECT_EQ(photos(), 1);
    EXPECT_EQ(screen.lblLivenessStep()->text, "Success");
  }

  HookedScriptedEnv scripted;
  CameraEnv cameraEnv{{platform::FrameGenerator::make({.frameRate = 300})}};
  fs::path dir;
};

TEST_P(StepChangeCut, AtEveryHopTheScreenAgreesWithTheCheck) {
  Watchdog watchdog(240s);
  RecordFile record(std::string("step-cut-") + GetParam().name, [] {
    auto fields = GetParam().record;
    fields["timeout"] = "600";
    return fields;
  }());
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", record.path()});
  ASSERT_TRUE(service.listening()) << service.output();
  // A frame makes a handful of hops; past its last one the leave comes after the whole frame.
  int hops = 0;
  while (hops < 16 && !HasFailure()) {
    SCOPED_TRACE("cut at hop " + std::to_string(hops + 1));
    if (!round(hops + 1)) break;
    ++hops;
  }
  std::cout << GetParam().name << ": cut at each of the frame's " << hops << " hops" << std::endl;
  // Every scenario's frame hops at least for the change it makes.
  EXPECT_GE(hops, 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, StepChangeCut, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvale
