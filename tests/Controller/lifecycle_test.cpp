// The check screen's view events and its one-time set-up: the step-list normalisation, the
// instruction texts, the styling of the views loaded from the real interface file, and what each
// event does with and without an applied configuration. The configuration fetch is replaced by a
// test screen, so no network is involved here.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Controller/MainSDKViewController.h"
#include "Helper/TimeoutManager.h"
#include "Helper/UIViewControllerExtensions.h"
#include "platform/dispatch/dispatch.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

using namespace std::chrono_literals;
using platform::Color;
using platform::ContentsGravity;
using platform::MainLoop;
using platform::Rect;
using testing::Watchdog;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool noTimerPending() {
  auto timer = TimeoutManager::shared().timer();
  return !timer || timer->isCancelled();
}

struct Report {
  std::string step;
  LivenessStepStatus status;
  ResultCode code;
  std::string path;
};

// A screen on the real interface file whose configuration fetch answers at once. `beforeSetUp`
// runs where the fetch would, after the outlets are connected and before setupData()/setupUI().
class OfflineScreen : public MainSDKViewController {
 public:
  explicit OfflineScreen(bool configures)
      : MainSDKViewController("MainSDKViewController", frameworkBundle()), configures_(configures) {
    setResultCallback([this](const std::string& step, LivenessStepStatus status, ResultCode code,
                             const std::string& path) {
      std::lock_guard lock(mutex_);
      reports_.push_back({step, status, code, path});
    });
  }

  bool requestAPI() override {
    ++requests;
    if (beforeSetUp) beforeSetUp(*this);
    setConfigOk(configures_);
    return configures_;
  }

  std::vector<Report> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  int requests = 0;
  std::function<void(OfflineScreen&)> beforeSetUp;

 private:
  const bool configures_;
  std::mutex mutex_;
  std::vector<Report> reports_;
};

std::shared_ptr<OfflineScreen> loadedScreen(bool configures,
                                            std::function<void(OfflineScreen&)> beforeSetUp = {},
                                            std::vector<int64_t> steps = {0, 1, 2, 3}) {
  auto screen = std::make_shared<OfflineScreen>(configures);
  screen->beforeSetUp = std::move(beforeSetUp);
  screen->setListStep(std::move(steps));
  ::testing::internal::CaptureStdout();
  screen->view();  // loads the interface file, then viewDidLoad
  ::testing::internal::GetCapturedStdout();
  return screen;
}

// ---------------------------------------------------------------------------------------------
// setupData()

TEST(SetupData, NormalisesTheStepList) {
  struct Case {
    std::vector<int64_t> given;
    std::vector<int64_t> expected;
    std::vector<std::string> lines;
  };
  const std::vector<int64_t> kDefault = {0, 1, 3, 5, 4, 2};
  const Case cases[] = {
      {{}, kDefault, {}},
      {{3}, kDefault, {}},
      {{0, 4, 1}, kDefault, {}},
      {{5, 4, 3}, kDefault, {}},
      {{2, 0, 5, 3}, {0, 2, 5, 3}, {}},
      {{0, 4, 0, 1}, {0, 4, 0, 1}, {}},
      {{1, 0, 0, 0}, {0, 1}, {}},
      {{5, 4, 3, 2}, {0, 5, 4, 3, 2}, {}},
      {{0, 1, 2, 3, 4, 5, 1}, {0, 1, 2, 3, 4, 5, 1}, {}},
      // The list as the host gave it is normalised; then codes without a step are dropped and
      // named in one line.
      {{1, 2, 3, 9}, {0, 1, 2, 3}, {"Ignoring unknown step codes: 9"}},
      {{0, 9, 9, 9}, {0}, {"Ignoring unknown step codes: 9, 9, 9"}},
      {{2, 0, 5, 9}, {0, 2, 5}, {"Ignoring unknown step codes: 9"}},
      {{0, 7, 1, -1, 3, 2}, {0, 1, 3, 2}, {"Ignoring unknown step codes: 7, -1"}},
      {{6, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {"Ignoring unknown step codes: 6"}},
      {{0, 1, 2, 99}, {0, 1, 2}, {"Ignoring unknown step codes: 99"}},
      {{9, 1, 2}, kDefault, {}},  // three codes: the default list, nothing left to drop
      {{9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 1},
       {0, 1},
       {"Ignoring unknown step codes: 9, 10, 11, 12, 13, 14, 15, 16, ... (10 in all)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    auto screen = MainSDKViewController::make(std::nullopt, nullptr);
    screen->setListStep(c.given);
    ::testing::internal::CaptureStdout();
    screen->setupData();
    EXPECT_EQ(splitLines(::testing::internal::GetCapturedStdout()), c.lines);
    EXPECT_EQ(screen->listStep(), c.expected);
    EXPECT_EQ(screen->stepString().size(), 6u);
  }
}

TEST(SetupData, InstructionTextsFallBackOnlyWhenAbsent) {
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  screen->setupData();
  EXPECT_EQ(screen->stepString(),
            (std::vector<std::string>{"straight", "left", "right", "up", "down", "blink"}));

  // Every option in its own slot; an empty or blank text is kept as it is.
  screen->setNormalString("");
  screen->setFaceLeftString("L");
  screen->setFaceRightString("R");
  screen->setFaceUpString("  ");
  screen->setFaceDownString("D");
  screen->setBlinkString("B");
  screen->setupData();
  EXPECT_EQ(screen->stepString(), (std::vector<std::string>{"", "L", "R", "  ", "D", "B"}));
}

// ---------------------------------------------------------------------------------------------
// viewDidLoad with an applied configuration: setupUI() and setUpPreviewOverlayView() on the real
// interface file. The views are first put in states the set-up must change.

void scramble(OfflineScreen& screen) {
  screen.previewView()->setFrame(Rect(10, 20, 200, 200));
  screen.previewView()->layer()->masksToBounds = false;
  screen.imageUser()->setFrame(Rect(0, 0, 50, 60));
  screen.imageUser()->layer()->cornerRadius = 0;
  screen.imageUser()->layer()->contentsGravity = ContentsGravity::resize;
  screen.imagePreview()->setFrame(Rect(1, 1, 70, 70));
  screen.imagePreview()->layer()->cornerRadius = 0;
  screen.imagePreview()->layer()->contentsGravity = ContentsGravity::center;
  screen.progressView()->progressTintColor = Color(1, 0, 0);
  screen.viewFace()->backgroundColor = Color(0, 0, 0);
}

TEST(SetupUI, StylesTheViewsAndAddsThePreview) {
  auto screen = loadedScreen(true, scramble, {5, 4, 3, 2});
  EXPECT_EQ(screen->requests, 1);
  EXPECT_TRUE(screen->reports().empty());
  EXPECT_EQ(screen->listStep(), (std::vector<int64_t>{0, 5, 4, 3, 2}));
  EXPECT_EQ(screen->stepString().size(), 6u);

  auto preview = screen->previewView();
  auto layer = screen->previewLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->session(), screen->captureSession());
  EXPECT_EQ(layer->superlayer(), preview->layer());
  EXPECT_EQ(preview->layer()->sublayers().back(), layer);  // topmost
  EXPECT_EQ(layer->frame, Rect(0, 0, 200, 200));
  EXPECT_EQ(layer->cornerRadius, 100);
  EXPECT_EQ(layer->videoGravity, platform::VideoGravity::resizeAspectFill);
  EXPECT_TRUE(preview->layer()->masksToBounds);

  EXPECT_EQ(screen->imageUser()->frame(), Rect(10, 20, 200, 200));
  EXPECT_EQ(screen->imageUser()->layer()->cornerRadius, 100);
  EXPECT_EQ(screen->imageUser()->layer()->contentsGravity, ContentsGravity::resizeAspectFill);
  EXPECT_EQ(screen->imagePreview()->frame(), Rect(0, 0, 200, 200));
  EXPECT_EQ(screen->imagePreview()->layer()->cornerRadius, 100);
  EXPECT_EQ(screen->imagePreview()->layer()->contentsGravity, ContentsGravity::resizeAspectFill);

  EXPECT_EQ(screen->lblLivenessStep()->text, "Move face to the circle");
  EXPECT_EQ(screen->progressView()->transform, platform::AffineTransform().scaledBy(1, 2));
  EXPECT_EQ(screen->progressView()->progressTintColor, Color::greenColor());
  EXPECT_EQ(screen->viewFace()->backgroundColor, Color::whiteColor());
  EXPECT_EQ(screen->preferredStatusBarStyle(), platform::StatusBarStyle::lightContent);
  EXPECT_EQ(static_cast<int>(screen->preferredStatusBarStyle()), 1);
}

TEST(SetupUI, LabelAndFaceColourFromTheOptions) {
  struct Case {
    const char* name;
    std::optional<std::string> initString;
    std::optional<std::string> colorString;
    std::string label;
    Color face;
  };
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt, "Move face to the circle", Color::whiteColor()},
      {"empty", "", "", "", Color::whiteColor()},
      {"blank", "   ", " \t ", "   ", Color::whiteColor()},
      {"given", "Hello", "#FF0000", "Hello", Color(1, 0, 0)},
      {"not six digits", "x", "#12", "x", Color(0x99 / 255.0, 0x99 / 255.0, 0x99 / 255.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = loadedScreen(true, [&](OfflineScreen& s) {
      scramble(s);
      s.setInitString(c.initString);
      s.setColorString(c.colorString);
    });
    EXPECT_EQ(screen->lblLivenessStep()->text, c.label);
    ASSERT_TRUE(screen->viewFace()->backgroundColor.has_value());
    const Color face = *screen->viewFace()->backgroundColor;
    EXPECT_NEAR(face.red, c.face.red, 1e-9);
    EXPECT_NEAR(face.green, c.face.green, 1e-9);
    EXPECT_NEAR(face.blue, c.face.blue, 1e-9);
    EXPECT_EQ(face.alpha, 1.0);
  }
}

// ---------------------------------------------------------------------------------------------
// The events with an applied configuration.

TEST(Lifecycle, AppearingResetsTheBarAndSharesItOut) {
  auto screen = loadedScreen(true, {}, {5, 4, 3, 2});
  auto bar = screen->progressView();
  bar->setProgress(0.7f);
  bar->setHidden(true);
  screen->viewWillAppear(false);
  EXPECT_EQ(screen->progressEachStep(), 20.0f);
  EXPECT_EQ(bar->progress(), 0.0f);
  EXPECT_FALSE(bar->isHidden());

  auto six = loadedScreen(true, {}, {});
  six->viewWillAppear(true);
  EXPECT_EQ(six->progressEachStep(), 100.0f / 6.0f);

  // The share comes from the list left after the unknown codes were dropped.
  auto one = loadedScreen(true, {}, {0, 9, 9, 9});
  one->viewWillAppear(false);
  EXPECT_EQ(one->listStep(), std::vector<int64_t>{0});
  EXPECT_EQ(one->progressEachStep(), 100.0f);
}

TEST(Lifecycle, LayoutSizesThePreviewWithoutNewCorners) {
  auto screen = loadedScreen(true);
  auto layer = screen->previewLayer();
  const double radius = layer->cornerRadius;
  screen->previewView()->setFrame(Rect(5, 5, 120, 100));
  screen->viewDidLayoutSubviews();
  EXPECT_EQ(layer->frame, Rect(0, 0, 120, 100));
  EXPECT_EQ(layer->cornerRadius, radius);
}

TEST(Lifecycle, DisappearingDropsThePreviewAndStopsCameraAndTimer) {
  Watchdog watchdog;
  auto screen = loadedScreen(true);
  auto layer = screen->previewLayer();
  TimeoutManager::shared().startTimeoutAction(60, [] {});
  screen->viewWillDisappear(false);
  EXPECT_EQ(screen->previewLayer(), nullptr);
  EXPECT_EQ(layer->superlayer(), screen->previewView()->layer());  // left in the layer tree
  EXPECT_FALSE(screen->captureSession()->isRunning());
  EXPECT_TRUE(noTimerPending());
  EXPECT_TRUE(screen->reports().empty());
}

// Appearing starts the camera (in the background) and the time limit; leaving right away wins
// over a start that has not run yet, and the screen that comes back gets a working preview.
TEST(Lifecycle, LeavingBeforeTheCameraStartsWinsAndComingBackWorks) {
  Watchdog watchdog;
  auto screen = loadedScreen(true);
  screen->setTimeOut(60);
  screen->viewWillAppear(false);
  screen->viewDidAppear(false);
  EXPECT_FALSE(noTimerPending());
  screen->viewWillDisappear(false);
  EXPECT_TRUE(noTimerPending());

  // The background queue runs its blocks in order: once a later block has run, the start has
  // been taken up.
  std::atomic<bool> passed{false};
  platform::DispatchQueue::global(platform::QualityOfService::background)->async([&] {
    passed = true;
  });
  ASSERT_TRUE(MainLoop::runUntil([&] { return passed.load(); }, 10s));
  MainLoop::runFor(50ms);
  EXPECT_FALSE(screen->captureSession()->isRunning());

  screen->viewWillAppear(false);
  screen->viewDidAppear(false);
  auto layer = screen->previewLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->superlayer(), screen->previewView()->layer());
  EXPECT_EQ(screen->previewView()->layer()->sublayers().back(), layer);
  EXPECT_EQ(layer->frame, screen->previewView()->bounds());
  EXPECT_EQ(layer->cornerRadius, screen->previewView()->bounds().width() / 2);
  ASSERT_TRUE(MainLoop::runUntil([&] { return screen->captureSession()->isRunning(); }, 10s));
  EXPECT_FALSE(noTimerPending());

  screen->viewWillDisappear(false);
  EXPECT_FALSE(screen->captureSession()->isRunning());
  EXPECT_TRUE(noTimerPending());
  EXPECT_TRUE(screen->reports().empty());
}

// A screen shown again has one camera preview, like a screen shown once, and the time limit of
// that appearance leaves the circle empty.
TEST(Lifecycle, AReturningScreenHasOnePreviewAndTheTimeLimitLeavesNone) {
  Watchdog watchdog;
  auto screen = loadedScreen(true);
  auto previews = [&] {
    int count = 0;
    for (const auto& layer : screen->previewView()->layer()->sublayers()) {
      count += std::dynamic_pointer_cast<platform::CaptureVideoPreviewLayer>(layer) != nullptr;
    }
    return count;
  };
  screen->setTimeOut(60);
  screen->viewWillAppear(false);
  screen->viewDidAppear(false);
  screen->viewWillDisappear(false);
  EXPECT_EQ(previews(), 1);

  screen->setTimeOut(0);
  screen->viewWillAppear(false);
  screen->viewDidAppear(false);
  EXPECT_EQ(previews(), 1);
  EXPECT_EQ(screen->previewView()->layer()->sublayers().back(), screen->previewLayer());

  ASSERT_TRUE(MainLoop::runUntil([&] { return !screen->reports().empty(); }, 10s));
  EXPECT_EQ(screen->reports()[0].code, ResultCode::errorTimeout);
  EXPECT_EQ(previews(), 0);
  screen->viewWillDisappear(false);
}

// Nor does it redraw: its bar keeps what the end of the check left.
TEST(Lifecycle, ACheckThatReportedDoesNotStartAgain) {
  Watchdog watchdog;
  auto screen = loadedScreen(true);
  TimeoutManager::shared().cancelTimeoutAction();
  ASSERT_TRUE(screen->reportOutcome("", LivenessStepStatus::failed, ResultCode::errorTimeout, ""));
  screen->progressView()->setProgress(0.75f);
  screen->viewWillAppear(false);
  screen->viewDidAppear(false);
  MainLoop::runFor(50ms);
  EXPECT_FALSE(screen->captureSession()->isRunning());
  EXPECT_TRUE(noTimerPending());
  EXPECT_EQ(screen->progressView()->progress(), 0.75f);
  screen->viewWillDisappear(false);
}

// ---------------------------------------------------------------------------------------------
// The events without an applied configuration.

TEST(Lifecycle, FailedConfigurationReportsOnceAndLeavesTheScreenUnset) {
  Watchdog watchdog;
  TimeoutManager::shared().cancelTimeoutAction();
  auto screen = loadedScreen(false, {}, {2, 0, 5, 3});
  const auto reports = screen->reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].step, "");
  EXPECT_EQ(reports[0].status, LivenessStepStatus::failed);
  EXPECT_EQ(reports[0].code, ResultCode::errorConfig);
  EXPECT_EQ(reports[0].path, "");
  EXPECT_TRUE(screen->containerView()->isHidden());
  EXPECT_EQ(screen->previewLayer(), nullptr);
  EXPECT_TRUE(screen->previewView()->layer()->sublayers().empty());
  EXPECT_EQ(screen->listStep(), (std::vector<int64_t>{2, 0, 5, 3}));
  EXPECT_TRUE(screen->stepString().empty());
  EXPECT_EQ(screen->lblLivenessStep()->text, "");

  auto bar = screen->progressView();
  bar->setProgress(0.5f);
  screen->viewWillAppear(false);
  screen->viewDidLayoutSubviews();
  screen->viewDidAppear(false);
  EXPECT_EQ(screen->progressEachStep(), 0.0f);
  EXPECT_EQ(bar->progress(), 0.5f);
  EXPECT_TRUE(bar->isHidden());
  MainLoop::runFor(50ms);
  EXPECT_FALSE(screen->captureSession()->isRunning());
  EXPECT_TRUE(noTimerPending());

  screen->viewWillDisappear(false);
  EXPECT_EQ(screen->reports().size(), 1u);
}

}  // namespace
}  // namespace norvale
