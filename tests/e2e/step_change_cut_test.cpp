// The screen leaving and coming back while a frame waits on one of its hops to the main queue, at
// every hop of the frame in turn: a step change (blink, straight with its photo, a directed step)
// or a wrong move happens whole or not at all. Back on screen, the label, the arrows, the bar, the
// feedback, the error mark and the photo agree with the check's state; a step that a cut change
// left at its count passes only on a frame that shows it, and the next matching frames pass the
// rest of the check. A frame that reports too many wrong moves after such cuts passes no step.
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

// Checks of one screen whose frames the test holds and cuts; photos go to a folder of the test's.
class CutFixture : public ::testing::Test {
 protected:
  void useDirectory(const std::string& name) {
    dir = fs::temp_directory_path() / ("norvale-step-cut-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(std::hash<std::string>{}(name)));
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

  // Frames held in the detector, by number, until the test lets them go.
  class HeldFrames {
   public:
    HeldFrames(HookedScriptedEnv& env, const std::vector<int>& frames) {
      for (int frame : frames) gates_[frame] = std::make_shared<Gate>();
      env.setHook([gates = gates_](int frame) {
        if (auto found = gates.find(frame); found != gates.end()) found->second->hold();
      });
    }
    ~HeldFrames() {
      for (auto& [frame, gate] : gates_) gate->open();
    }
    HeldFrames(const HeldFrames&) = delete;
    HeldFrames& operator=(const HeldFrames&) = delete;
    Gate& operator[](int frame) { return *gates_.at(frame); }

   private:
    std::map<int, std::shared_ptr<Gate>> gates_;
  };

  // Held frame `n` is let go while the main loop stays still; its first `hop - 1` hops run one by
  // one, and while its hop number `hop` waits the screen leaves and comes back. Frame n + 1 must be
  // held too: its arrival marks the end of frame n, and it stays held. Answers false when frame n
  // had ended before that hop (the screen then left and came back after the whole frame).
  bool cutAtHop(CheckHost& host, const std::shared_ptr<MainSDKViewController>& screen,
                HeldFrames& held, int n, int hop) {
    if (!MainLoop::runUntil([&] { return held[n].holding(); }, 30s)) {
      ADD_FAILURE() << "frame " << n << " never reached the detector";
      return false;
    }
    // The frame's blocks are the only ones for the main queue from here on.
    MainLoop::drain();
    held[n].open();
    bool waiting = false;
    for (int i = 1; i <= hop; ++i) {
      if (!waitWithoutMainLoop(
              [&] { return platform::detail::pendingMainBlocks() > 0 || held[n + 1].holding(); })) {
        ADD_FAILURE() << "frame " << n << " neither hopped nor ended";
        return false;
      }
      waiting = !held[n + 1].holding();
      if (!waiting || i == hop) break;
      platform::detail::runOneMainBlock();
    }
    host.window.dismiss();
    host.window.present(screen);
    return waiting;
  }

  void scriptHostTexts(CheckHost& host) {
    host.entry->setNormalString("look straight");
    host.entry->setFaceLeftString("turn left");
    host.entry->setFaceRightString("turn right");
    host.entry->setFaceUpString("look up");
    host.entry->setFaceDownString("look down");
    host.entry->setBlinkString("blink now");
  }

  // Runs the main loop until every scripted face has been served and its frame has ended.
  void waitForScript(CheckHost& host) {
    EXPECT_TRUE(MainLoop::runUntil([&] { return scripted.script->pending() == 0; }, 30s));
    EXPECT_TRUE(host.quiesce(10ms));
  }

  // The photo at `path` was taken from a frame that showed a straight face.
  void expectPhotoOfAStraightFace(const std::string& path) {
    const int frame = scripted.frameThatWrote(path);
    ASSERT_GT(frame, 0) << path << " was not written by a frame";
    const auto faces = scripted.answeredTo(frame);
    ASSERT_EQ(faces.size(), 1u) << "frame " << frame;
    const auto straight = testing::straightFace();
    EXPECT_EQ(faces[0].headEulerAngleX, straight.headEulerAngleX) << "frame " << frame;
    EXPECT_EQ(faces[0].headEulerAngleY, straight.headEulerAngleY) << "frame " << frame;
    EXPECT_EQ(faces[0].headEulerAngleZ, straight.headEulerAngleZ) << "frame " << frame;
  }

  // Faces that do not show `step`: turned ones in the straight step; a straight (neutral) one and
  // the opposite direction (wrong) in a directed step.
  static std::vector<platform::Face> facesNotShowing(const std::string& step) {
    if (step == Constant::STRAIGHT) return {testing::leftFace(), testing::downFace()};
    if (step == Constant::LEFT) return {testing::straightFace(), testing::rightFace()};
    if (step == Constant::RIGHT) return {testing::straightFace(), testing::leftFace()};
    if (step == Constant::UP) return {testing::straightFace(), testing::downFace()};
    return {testing::straightFace(), testing::upFace()};
  }

  // A step whose change was cut stands at its count: frames that do not show it leave it (and
  // keep no photo), and the first frame that shows it passes it. The blink step keeps its own
  // rule (the latch, then open eyes).
  void refuseThenPass(MainSDKViewController& screen, CheckHost& host) {
    const std::string step = screen.currentStep();
    if (screen.time() < kSuccessTime || step == Constant::BLINK) return;
    const auto steps = screen.listStep();
    const int medium = impacts(ImpactStyle::medium);
    const std::string photo = screen.imageUrl();
    const int files = photos();
    for (const auto& face : facesNotShowing(step)) {
      scripted.script->pushFace(face);
      waitForScript(host);
      EXPECT_EQ(screen.currentStep(), step);
      EXPECT_EQ(screen.listStep(), steps) << "a frame that does not show " << step << " passed it";
      EXPECT_EQ(impacts(ImpactStyle::medium), medium);
      EXPECT_EQ(screen.imageUrl(), photo);
      EXPECT_EQ(photos(), files);
    }
    scripted.script->pushFace(testing::faceShowingStep(steps.front()));
    waitForScript(host);
    EXPECT_EQ(screen.listStep().size(), steps.size() - 1) << "one frame showing " << step;
    EXPECT_EQ(impacts(ImpactStyle::medium), medium + 1);
    EXPECT_TRUE(host.reports().empty());
    if (step == Constant::STRAIGHT) {
      EXPECT_EQ(photos(), 1);
      expectPhotoOfAStraightFace(screen.imageUrl());
    }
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
    expectPhotoOfAStraightFace(reports[0].path);
    EXPECT_EQ(photos(), 1);
    EXPECT_EQ(screen.lblLivenessStep()->text, "Success");
  }

  HookedScriptedEnv scripted;
  CameraEnv cameraEnv{{platform::FrameGenerator::make({.frameRate = 300})}};
  fs::path dir;
};

class StepChangeCut : public CutFixture, public ::testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override { useDirectory(GetParam().name); }

  // One round: the cut frame is held in the detector and cut at its hop number `hop`. Answers
  // false when the frame had ended before that hop.
  bool round(int hop) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    CheckHost host;
    scriptHostTexts(host);
    const Scenario& scenario = GetParam();
    scripted.script = std::make_shared<FaceScript>();
    scenario.script(*scripted.script);
    platform::FeedbackLog::shared().clear();
    const int n = scenario.cutFrame;
    HeldFrames held(scripted, {n, n + 1});

    auto screen = host.present(scenario.steps);
    const bool waiting = cutAtHop(host, screen, held, n, hop);
    held[n + 1].open();
    EXPECT_TRUE(host.quiesce(10ms));
    expectScreenAgreesWithState(*screen, host);
    refuseThenPass(*screen, host);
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
    if (passed > 0) {
      EXPECT_TRUE(fs::exists(screen.imageUrl()));
      expectPhotoOfAStraightFace(screen.imageUrl());
    }

    // No scenario has a wrong move before a step change, so the mark shows exactly the moves.
    EXPECT_EQ(impacts(ImpactStyle::heavy), screen.timeWrong());
    EXPECT_EQ(screen.imageError()->isHidden(), screen.timeWrong() == 0);
  }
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

// Two cut changes of the up step leave its count one past its goal. A down frame (wrong: the count
// drops back to the goal) and two straight ones (neutral) then count three wrong moves, one frame
// each: none of them passes the step, and the third ends the check with too many wrong moves and
// leaves the screen as it was at the report.
TEST_F(CutFixture, CutsThatLeaveTheCountPastItsGoalThenTooManyWrongMoves) {
  Watchdog watchdog(120s);
  useDirectory("count-past-goal");
  fs::remove_all(dir);
  fs::create_directories(dir);
  RecordFile record("step-cut-count-past-goal", {{"ios_fail_time", "1"}, {"timeout", "600"}});
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", record.path()});
  ASSERT_TRUE(service.listening()) << service.output();

  CheckHost host;
  scriptHostTexts(host);
  scripted.script->pushFace(testing::straightFace(), kSuccessTime);
  scripted.script->pushFace(testing::upFace(), kSuccessTime + 1);
  scripted.script->pushFace(testing::downFace());
  scripted.script->pushFace(testing::straightFace(), 2);
  platform::FeedbackLog::shared().clear();
  // Frames 4 to 6 are the up step's; its matching frames hop to hide the mark, then to change.
  const int firstCut = 2 * kSuccessTime;
  const int secondCut = firstCut + 1;
  HeldFrames held(scripted, {firstCut, secondCut, secondCut + 1});

  auto screen = host.present(std::vector<int64_t>{0, 3, 1, 2});
  ASSERT_TRUE(cutAtHop(host, screen, held, firstCut, 2));
  ASSERT_TRUE(cutAtHop(host, screen, held, secondCut, 2));
  ASSERT_TRUE(MainLoop::runUntil([&] { return held[secondCut + 1].holding(); }, 30s));
  ASSERT_EQ(screen->listStep(), (std::vector<int64_t>{3, 1, 2}));
  ASSERT_EQ(screen->time(), kSuccessTime + 1);
  held[secondCut + 1].open();
  ASSERT_TRUE(host.waitForReports(1, 30s));
  waitForScript(host);

  const auto reports = host.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, ResultCode::errorMany);
  EXPECT_EQ(reports[0].step, "look up");
  EXPECT_EQ(screen->timeWrong(), 3);
  // Still the up step, as the report said: no later step, label, arrow or medium impact.
  EXPECT_EQ(screen->listStep(), (std::vector<int64_t>{3, 1, 2}));
  EXPECT_EQ(screen->currentStep(), Constant::UP);
  EXPECT_EQ(screen->lblLivenessStep()->text, "look up");
  for (const auto& arrow : {screen->imgMoveLeft(), screen->imgMoveRight(), screen->imgMoveUp(),
                            screen->imgMoveDown()}) {
    EXPECT_TRUE(arrow->isHidden());
  }
  EXPECT_EQ(impacts(ImpactStyle::medium), 1);
  EXPECT_EQ(impacts(ImpactStyle::heavy), 3);
  EXPECT_FALSE(screen->imageError()->isHidden());
  EXPECT_EQ(screen->progressView()->progress(), 0.0f);
  EXPECT_EQ(photos(), 1);
  expectPhotoOfAStraightFace(screen->imageUrl());
}

}  // namespace
}  // namespace norvale
