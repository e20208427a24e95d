// The screen's time limit: the outcome it reports, what it removes, and exactly one outcome when
// it races success or arrives late.
#include <atomic>

#include "support/check_fixture.h"

namespace norvale {
namespace {

using namespace std::chrono_literals;
using platform::MainLoop;
using testing::CheckFixture;

class TimeLimitTest : public CheckFixture {};

TEST_F(TimeLimitTest, ExpiryRemovesThePreviewAndReportsTimeout) {
  auto previewView = std::make_shared<platform::View>();
  screen->setPreviewView(previewView);
  auto layer = std::make_shared<platform::CaptureVideoPreviewLayer>(screen->captureSession());
  previewView->layer()->addSublayer(layer);
  screen->setPreviewLayer(layer);
  screen->setTimeOut(0);
  testing::Watchdog watchdog;
  screen->startTimeout();
  ASSERT_TRUE(MainLoop::runUntil([&] { return !takeOutcomes().empty(); }, 20s));
  auto outcomes = takeOutcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].step, "");
  EXPECT_EQ(outcomes[0].status, LivenessStepStatus::failed);
  EXPECT_EQ(outcomes[0].code, ResultCode::errorTimeout);
  EXPECT_EQ(outcomes[0].path, "");
  EXPECT_EQ(screen->previewLayer(), nullptr);
  EXPECT_TRUE(previewView->layer()->sublayers().empty());
  EXPECT_FALSE(screen->captureSession()->isRunning());
  EXPECT_TRUE(platform::FeedbackLog::shared().events().empty());
}

TEST_F(TimeLimitTest, WithoutAPreviewLayerStillReports) {
  testing::Watchdog watchdog;
  screen->stopAll();
  ASSERT_EQ(takeOutcomes().size(), 1u);
  screen->stopAll();  // a late second expiry reports nothing more
  EXPECT_EQ(takeOutcomes().size(), 1u);
}

TEST_F(TimeLimitTest, ReleasedScreenIgnoresItsAction) {
  testing::Watchdog watchdog;
  std::atomic<int> reports{0};
  {
    auto other = MainSDKViewController::make(std::nullopt, nullptr);
    other->setResultCallback([&](auto&&...) { ++reports; });
    other->outcomeGuard().appear();
    other->setTimeOut(0);
    other->startTimeout();
  }
  MainLoop::runFor(200ms);
  EXPECT_EQ(reports, 0);
}

TEST_F(TimeLimitTest, OffScreenCheckIgnoresALateAction) {
  testing::Watchdog watchdog;
  screen->setTimeOut(0);
  screen->startTimeout();
  screen->outcomeGuard().leave();  // the screen left before the action ran
  MainLoop::runFor(200ms);
  EXPECT_TRUE(takeOutcomes().empty());
}

// The time limit firing on the same frame as success: exactly one outcome, every time.
TEST_F(TimeLimitTest, RaceWithSuccessReportsExactlyOnce) {
  testing::Watchdog watchdog(60s);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    SetUp();  // a fresh screen for each round
    {
      std::lock_guard lock(mutex);
      outcomes.clear();
    }
    setSteps({0}, Constant::STRAIGHT);
    screen->setSuccessTime(1);
    screen->setTimeOut(0);
    env.script->pushFace(straight());
    std::atomic<bool> frameDone{false};
    screen->startTimeout();
    frameQueue->async([&] {
      screen->detectFacesOnDevice(input, 480, 360, kCrop);
      frameDone = true;
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return frameDone.load(); }, 10s));
    MainLoop::runFor(20ms);  // let a posted time-limit action run
    MainLoop::drain();
    EXPECT_EQ(takeOutcomes().size(), 1u);
    EXPECT_FALSE(screen->captureSession()->isRunning());
  }
}

}  // namespace
}  // namespace norvale
