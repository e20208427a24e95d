/*
 * Checks the process-wide FeedbackLog and the shared device and status-bar orientations. Impacts
 * and vibrate alert sounds must be recorded in call order, echoed to stdout only while echo is on,
 * and kept whole when recorded from several threads at once. The log and the orientations are
 * shared singletons, so each test clears the log or resets the orientation to portrait before it
 * ends; later tests then start from a known state.
 */
#include "platform/ui/feedback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ui/device.h"
#include "support/watchdog.h"

namespace norvale::platform {
namespace {

using Kind = FeedbackEvent::Kind;

TEST(FeedbackTest, ImpactsAndSoundsAreRecordedInOrderAndCleared) {
  norvale::testing::Watchdog watchdog;
  auto& log = FeedbackLog::shared();
  log.clear();
  ImpactFeedbackGenerator(ImpactStyle::medium).impactOccurred();
  std::atomic<bool> completed{false};
  // The lambda writes a local by reference, so the test must not return before the lambda has run;
  // the wait further down makes sure of that.
  AudioServicesPlayAlertSoundWithCompletion(kSystemSoundID_Vibrate, [&] { completed = true; });
  ImpactFeedbackGenerator(ImpactStyle::heavy).impactOccurred();
  AudioServicesPlayAlertSoundWithCompletion(kSystemSoundID_Vibrate,
                                            nullptr);  // no completion is fine

  // Alert-sound events are expected with the light style and 4095 in the last field, and impacts
  // with 0 there, so the equality compares all three fields of every event.
  const std::vector<FeedbackEvent> expected = {{Kind::impact, ImpactStyle::medium, 0},
                                               {Kind::alertSound, ImpactStyle::light, 4095},
                                               {Kind::impact, ImpactStyle::heavy, 0},
                                               {Kind::alertSound, ImpactStyle::light, 4095}};
  EXPECT_EQ(log.events(), expected);
  // The completion comes later, on a global queue.
  while (!completed) std::this_thread::yield();
  log.clear();
  EXPECT_TRUE(log.events().empty());
}

TEST(FeedbackTest, EchoPrintsOneLinePerEvent) {
  auto& log = FeedbackLog::shared();
  // The shared log is not cleared first. Only events recorded while echo is on are printed, so the
  // light impact recorded after echo is switched off must not appear.
  log.setEcho(true);
  ::testing::internal::CaptureStdout();
  ImpactFeedbackGenerator(ImpactStyle::heavy).impactOccurred();
  AudioServicesPlayAlertSoundWithCompletion(kSystemSoundID_Vibrate, nullptr);
  log.setEcho(false);
  ImpactFeedbackGenerator(ImpactStyle::light).impactOccurred();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "feedback: impact heavy\nfeedback: alert sound 4095\n");
  log.clear();
}

TEST(FeedbackTest, RecordingFromManyThreadsLosesNothing) {
  auto& log = FeedbackLog::shared();
  log.clear();
  std::vector<std::thread> threads;
  // Four threads each record 250 impacts; any append lost under contention shows up as fewer than
  // 1000 events.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 250; ++i) ImpactFeedbackGenerator(ImpactStyle::light).impactOccurred();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(log.events().size(), 1000u);
  log.clear();
}

TEST(DeviceTest, OrientationsDefaultToPortraitAndCanBeSet) {
  EXPECT_EQ(Device::current().orientation(), DeviceOrientation::portrait);
  EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::portrait);
  // Pins the enums' numeric values as well as the defaults.
  EXPECT_EQ(static_cast<int>(DeviceOrientation::faceDown), 6);
  EXPECT_EQ(static_cast<int>(InterfaceOrientation::landscapeLeft), 4);

  Device::current().setOrientation(DeviceOrientation::landscapeLeft);
  Application::shared().setStatusBarOrientation(InterfaceOrientation::landscapeRight);
  EXPECT_EQ(Device::current().orientation(), DeviceOrientation::landscapeLeft);
  EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::landscapeRight);
  // Resets both orientations to portrait, since they are shared and the default checks above
  // assume portrait.
  Device::current().setOrientation(DeviceOrientation::portrait);
  Application::shared().setStatusBarOrientation(InterfaceOrientation::portrait);
}

}  // namespace
}  // namespace norvale::platform
