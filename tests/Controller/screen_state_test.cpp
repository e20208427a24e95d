// The check screen's state: defaults from both initialisers, outlets, the session queue and
// capture session made once on first read, the teardown, and the single outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "Controller/MainSDKViewController.h"
#include "platform/dispatch/dispatch.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

using platform::ImageView;
using platform::Label;
using platform::ProgressView;
using platform::View;

// Both initialiser tests call this one helper, so the nib and archive paths are held to a single
// list of defaults. A new default must be added here, or neither test checks it.
void expectDefaults(MainSDKViewController& screen) {
  EXPECT_EQ(screen.viewFace(), nullptr);
  EXPECT_EQ(screen.previewView(), nullptr);
  EXPECT_EQ(screen.imagePreview(), nullptr);
  EXPECT_EQ(screen.imageUser(), nullptr);
  EXPECT_EQ(screen.containerView(), nullptr);
  EXPECT_EQ(screen.progressView(), nullptr);
  EXPECT_EQ(screen.imgMoveLeft(), nullptr);
  EXPECT_EQ(screen.imgMoveRight(), nullptr);
  EXPECT_EQ(screen.imgMoveUp(), nullptr);
  EXPECT_EQ(screen.imgMoveDown(), nullptr);
  EXPECT_EQ(screen.lblLivenessStep(), nullptr);
  EXPECT_EQ(screen.imageError(), nullptr);

  // These are exact equality checks against literals. They pass only if each default is stored
  // from the same literal at the same precision. For example, a value kept as float would widen
  // 0.15f to a double that is not equal to 0.15.
  EXPECT_EQ(screen.progressEachStep(), 0.0f);
  EXPECT_EQ(screen.blinkThreshold(), 0.15);
  EXPECT_EQ(screen.upThreshold(), 15.5);
  EXPECT_EQ(screen.downThreshold(), -7.5);
  EXPECT_EQ(screen.horizontalThreshold(), 26.0);
  EXPECT_EQ(screen.commonThreshold(), 15.0);
  EXPECT_EQ(screen.straightThreshold(), 10.0);
  EXPECT_EQ(screen.successTime(), 25);
  EXPECT_EQ(screen.failTime(), 70);
  EXPECT_EQ(screen.timeOut(), 60);
  // These queries report whether the queue and session exist without creating them. The reading
  // accessors create them on first use, so defaults can be checked without that side effect.
  EXPECT_FALSE(screen.hasSessionQueue());
  EXPECT_FALSE(screen.hasCaptureSession());
  EXPECT_TRUE(screen.stepString().empty());
  EXPECT_TRUE(screen.listStep().empty());
  EXPECT_EQ(screen.previewLayer(), nullptr);
  EXPECT_EQ(screen.lastFrame(), nullptr);

  // Each member's address is collected so one loop can check every optional string for nullopt.
  // The pointers are used only while the loop runs and the screen is alive.
  for (const auto* text :
       {&screen.colorString(), &screen.normalString(), &screen.faceUpString(),
        &screen.faceDownString(), &screen.faceLeftString(), &screen.faceRightString(),
        &screen.blinkString(), &screen.initString(), &screen.sessionToken()}) {
    EXPECT_EQ(*text, std::nullopt);
  }
  // Only the scheme prefix and the path suffix are pinned, which leaves the host free. rfind(x, 0)
  // == 0 is the starts-with idiom.
  const std::string& url = screen.urlConfig();
  EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
  const std::string path = "/tavik/sdk/config";
  // This assertion guards the substr call below, so a URL shorter than the path fails the test
  // instead of throwing out_of_range.
  ASSERT_GE(url.size(), path.size());
  EXPECT_EQ(url.substr(url.size() - path.size()), path) << url;

  EXPECT_FALSE(screen.configOk());
  EXPECT_FALSE(screen.resultCallback());
  EXPECT_EQ(screen.time(), 0);
  EXPECT_EQ(screen.currentStep(), "straight");
  EXPECT_EQ(screen.imageUrl(), "");
  EXPECT_EQ(screen.checkBlink(), 0);
  EXPECT_EQ(screen.timeWrong(), 0);
  EXPECT_EQ(screen.secondWrong(), 0);

  // Nothing loads at construction.
  EXPECT_FALSE(screen.isViewLoaded());
  // An unclaimed guard at construction is what lets the first reportOutcome be accepted.
  EXPECT_FALSE(screen.outcomeGuard().claimed());
}

TEST(ScreenStateTest, NibInitialiserGivesEveryDefault) {
  ::testing::internal::CaptureStdout();
  // Stdout is captured only around make, and capture is ended before the ASSERT. A failed
  // assertion therefore never leaves stdout captured.
  auto screen = MainSDKViewController::make(std::string("MainSDKViewController"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // prints nothing
  ASSERT_NE(screen, nullptr);
  expectDefaults(*screen);
  EXPECT_EQ(screen->nibName(), "MainSDKViewController");
  EXPECT_EQ(screen->className(), "MainSDKViewController");
}

TEST(ScreenStateTest, ArchiveInitialiserGivesTheSameDefaults) {
  platform::Coder coder;
  coder.nibName = "MainSDKViewController";
  auto screen = MainSDKViewController::make(coder);
  ASSERT_NE(screen, nullptr);
  expectDefaults(*screen);
  EXPECT_EQ(screen->nibName(), "MainSDKViewController");
}

// A coder marked invalid yields no screen at all rather than a half-built one.
TEST(ScreenStateTest, InvalidArchiveMakesNoScreen) {
  platform::Coder coder;
  coder.valid = false;
  EXPECT_EQ(MainSDKViewController::make(coder), nullptr);
}

TEST(ScreenStateTest, ConnectsTheTwelveOutletsByNameAndClass) {
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  const auto names = screen->outletNames();
  ASSERT_EQ(names.size(), 12u);

  auto view = std::make_shared<View>();
  auto image = std::make_shared<ImageView>();
  auto label = std::make_shared<Label>();
  auto progress = std::make_shared<ProgressView>();
  // fits is a view the outlet accepts, and wrong is a view of a class it refuses. A null wrong
  // means the outlet takes a plain View, so no wrong class is tried. The refused connect is tried
  // first, which shows it does not block the later valid one.
  struct Case {
    const char* name;
    std::shared_ptr<View> fits;
    std::shared_ptr<View> wrong;  // a view of a class the outlet does not take
  };
  const Case cases[] = {
      {"viewFace", view, nullptr},       {"previewView", view, nullptr},
      {"imagePreview", image, view},     {"imageUser", image, label},
      {"containerView", view, nullptr},  {"progressView", progress, image},
      {"imgMoveLeft", image, view},      {"imgMoveRight", image, view},
      {"imgMoveUp", image, view},        {"imgMoveDown", image, view},
      {"lblLivenessStep", label, image}, {"imageError", image, progress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end());
    if (c.wrong) EXPECT_FALSE(screen->connectOutlet(c.name, c.wrong));
    EXPECT_TRUE(screen->connectOutlet(c.name, c.fits));
  }
  // The same image instance was given to several outlets. So imageUser and imageError both hold
  // it, and the last connect to each outlet is what is read back.
  EXPECT_EQ(screen->viewFace(), view);
  EXPECT_EQ(screen->imageUser(), image);
  EXPECT_EQ(screen->progressView(), progress);
  EXPECT_EQ(screen->lblLivenessStep(), label);
  EXPECT_EQ(screen->imageError(), image);
  // A name outside the twelve outlets is refused even with a view of a usable class.
  EXPECT_FALSE(screen->connectOutlet("delegate", view));
  // Connecting never loads the view.
  EXPECT_FALSE(screen->isViewLoaded());
}

// After the test's only strong reference is dropped, the accessor yields null. This shows the
// screen keeps no strong reference to the label.
TEST(ScreenStateTest, OutletsAreHeldWeakly) {
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  auto label = std::make_shared<Label>();
  screen->setLblLivenessStep(label);
  EXPECT_EQ(screen->lblLivenessStep(), label);
  label.reset();
  EXPECT_EQ(screen->lblLivenessStep(), nullptr);
}

TEST(ScreenStateTest, SessionQueueIsMadeOnceAndIsSerial) {
  testing::Watchdog watchdog;
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  auto queue = screen->sessionQueue();
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(screen->hasSessionQueue());
  EXPECT_EQ(screen->sessionQueue(), queue);
  EXPECT_EQ(queue->label(), "image-queue");
  // Making the queue does not make the session.
  EXPECT_FALSE(screen->hasCaptureSession());

  // order is a plain vector shared with the queued blocks. Pushing to it is safe only because the
  // queue runs one block at a time. running catches any overlap: a non-zero value from fetch_add
  // means another block was still inside.
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 50; ++i) {
    queue->async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  // An empty sync block returns only after every earlier async block has run. After it, order and
  // overlapped can be read.
  queue->sync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// The barrier releases both threads together so their first reads race. With a fresh screen each
// round over 100 rounds, an unguarded lazy creation would show up as two distinct sessions or
// queues.
TEST(ScreenStateTest, FirstReadsThatMeetMakeOneSessionAndOneQueue) {
  testing::Watchdog watchdog;
  for (int round = 0; round < 100; ++round) {
    auto screen = MainSDKViewController::make(std::nullopt, nullptr);
    std::shared_ptr<platform::CaptureSession> sessions[2];
    std::shared_ptr<platform::DispatchQueue> queues[2];
    std::barrier start(2);
    auto reader = [&](int i) {
      start.arrive_and_wait();
      sessions[i] = screen->captureSession();
      queues[i] = screen->sessionQueue();
    };
    std::thread a(reader, 0), b(reader, 1);
    a.join();
    b.join();
    ASSERT_NE(sessions[0], nullptr);
    ASSERT_EQ(sessions[0], sessions[1]) << "round " << round;
    ASSERT_EQ(queues[0], queues[1]) << "round " << round;
    // A third read after the race still returns the winner, so no later read creates another
    // session.
    ASSERT_EQ(screen->captureSession(), sessions[0]);
  }
}

// The screen appears but is destroyed without any report. This checks that destruction neither
// delivers an outcome nor creates a session or queue. weak expiring shows no other owner kept the
// screen alive.
TEST(ScreenStateTest, TeardownReportsNothingAndMakesNothing) {
  bool reported = false;
  std::weak_ptr<MainSDKViewController> weak;
  {
    auto screen = MainSDKViewController::make(std::nullopt, nullptr);
    screen->setResultCallback([&](const std::string&, LivenessStepStatus, ResultCode,
                                  const std::string&) { reported = true; });
    screen->outcomeGuard().appear();
    weak = screen;
    EXPECT_FALSE(screen->hasCaptureSession());
    EXPECT_FALSE(screen->hasSessionQueue());
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(reported);
}

// held is captured by value, so after the test resets its own copy only the callback keeps it
// alive. Both weak pointers expiring after scope exit show the screen released the callback and
// the session it created.
TEST(ScreenStateTest, TeardownReleasesTheResultCallbackAndTheSession) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> heldWeak = held;
  std::weak_ptr<platform::CaptureSession> sessionWeak;
  {
    auto screen = MainSDKViewController::make(std::nullopt, nullptr);
    screen->setResultCallback(
        [held](const std::string&, LivenessStepStatus, ResultCode, const std::string&) {});
    sessionWeak = screen->captureSession();
    held.reset();
    EXPECT_FALSE(heldWeak.expired());
  }
  EXPECT_TRUE(heldWeak.expired());
  EXPECT_TRUE(sessionWeak.expired());
}

// The first report is accepted and delivered. The second is refused and never reaches the
// callback, even though it carries success.
TEST(ScreenStateTest, OnlyTheFirstOutcomeLeavesTheScreen) {
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  std::vector<ResultCode> codes;
  screen->setResultCallback([&](const std::string&, LivenessStepStatus, ResultCode code,
                                const std::string&) { codes.push_back(code); });
  EXPECT_TRUE(screen->reportOutcome("", LivenessStepStatus::failed, ResultCode::errorTimeout, ""));
  EXPECT_FALSE(screen->reportOutcome("", LivenessStepStatus::success, ResultCode::ok, "/tmp/x"));
  EXPECT_EQ(codes, std::vector<ResultCode>{ResultCode::errorTimeout});
}

// The guard is claimed even with no callback set, so a later report is still refused.
TEST(ScreenStateTest, ReportWithoutCallbackIsStillTheOneOutcome) {
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  EXPECT_TRUE(screen->reportOutcome("", LivenessStepStatus::failed, ResultCode::errorConfig, ""));
  EXPECT_TRUE(screen->outcomeGuard().claimed());
  EXPECT_FALSE(screen->reportOutcome("", LivenessStepStatus::failed, ResultCode::errorConfig, ""));
}

// Both threads report at once after the barrier. Each round must show exactly one accepted return
// and one callback call, whichever code wins.
TEST(ScreenStateTest, ConcurrentReportsDeliverExactlyOne) {
  testing::Watchdog watchdog;
  for (int round = 0; round < 50; ++round) {
    auto screen = MainSDKViewController::make(std::nullopt, nullptr);
    std::atomic<int> calls{0};
    screen->setResultCallback(
        [&](const std::string&, LivenessStepStatus, ResultCode, const std::string&) { ++calls; });
    std::barrier start(2);
    std::atomic<int> accepted{0};
    auto reporter = [&](ResultCode code) {
      start.arrive_and_wait();
      if (screen->reportOutcome("", LivenessStepStatus::failed, code, "")) ++accepted;
    };
    std::thread a(reporter, ResultCode::errorTimeout), b(reporter, ResultCode::errorMany);
    a.join();
    b.join();
    ASSERT_EQ(calls.load(), 1);
    ASSERT_EQ(accepted.load(), 1);
  }
}

}  // namespace
}  // namespace norvale
