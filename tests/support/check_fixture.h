// A check screen wired to stand-alone views, a scripted face detector and a frame queue, so the
// per-frame check can be driven frame by frame while the test's main thread runs the main loop.
// Context: the test's main thread; frames run on the fixture's frame queue.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Controller/MainSDKViewController.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/feedback.h"
#include "support/scripted_env.h"
#include "support/watchdog.h"

namespace norvale::testing {

// One report from the screen's result callback, with the label's text as it stood on the main
// thread when the report came.
struct Outcome {
  std::string step;
  LivenessStepStatus status;
  ResultCode code;
  std::string path;
  std::optional<std::string> labelAtReport;
};

class CheckFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = MainSDKViewController::make(std::nullopt, nullptr);
    screen->setView(root);
    for (auto view : std::initializer_list<std::shared_ptr<platform::View>>{
             label, bar, errorMark, imageUser, left, right, up, down}) {
      root->addSubview(view);
    }
    screen->setLblLivenessStep(label);
    screen->setProgressView(bar);
    screen->setImageError(errorMark);
    screen->setImageUser(imageUser);
    screen->setImgMoveLeft(left);
    screen->setImgMoveRight(right);
    screen->setImgMoveUp(up);
    screen->setImgMoveDown(down);
    errorMark->setHidden(true);
    imageUser->setHidden(true);
    // Error mark, user image and arrows start hidden, so any that a test finds shown were shown by
    // the check.
    for (auto& arrow : {left, right, up, down}) arrow->setHidden(true);
    // Listed in step-code order 0 to 5, the codes setSteps takes.
    screen->setStepString(
        {"look straight", "turn left", "turn right", "look up", "look down", "blink now"});
    screen->setResultCallback([this](const std::string& step, LivenessStepStatus status,
                                     ResultCode code, const std::string& path) {
      Outcome outcome{step, status, code, path, std::nullopt};
      // The report runs on the frame queue (or main); read the label where it lives.
      if (platform::isMainThread()) {
        outcome.labelAtReport = label->text;
      } else {
        // Off the main thread the label is read by a sync hop to main; this returns only because
        // runFrames and onFrameQueue keep the main loop running while the frame queue works.
        platform::DispatchQueue::main()->sync([&] { outcome.labelAtReport = label->text; });
      }
      // Reports may come from the frame queue, so outcomes is only touched under the mutex.
      std::lock_guard lock(mutex);
      outcomes.push_back(outcome);
    });
    screen->outcomeGuard().appear();
    // The feedback log is shared; clearing it here lets feedbackCount see only this test's events.
    platform::FeedbackLog::shared().clear();
  }

  // Cancels the screen's timeout so no timer from this test fires after the fixture is gone.
  void TearDown() override { screen->cancelTimeout(); }

  void setSteps(std::vector<int64_t> steps, const std::string& current) {
    screen->setListStep(std::move(steps));
    screen->setCurrentStep(current);
    // Each step's share of the bar: four steps give 100 / 4 = 25.0, three give about 33.3.
    screen->setProgressEachStep(100.0f / static_cast<float>(screen->listStep().size()));
  }

  // Scripts `count` frames with this face and runs them through the check on the frame queue.
  void frames(int count, const platform::Face& face, platform::Rect crop = kCrop) {
    env.script->pushFace(face, count);
    runFrames(count, crop);
  }
  void runFrames(int count, platform::Rect crop = kCrop) {
    Watchdog watchdog;
    std::atomic<bool> done{false};
    // The frames run on the frame queue while this thread spins the main loop; a plain blocking
    // wait here would stall every hop the check makes to main.
    frameQueue->async([&] {
      // Each call asks the scripted detector once, so `count` calls use the `count` faces just
      // pushed.
      for (int i = 0; i < count; ++i) screen->detectFacesOnDevice(input, 480, 360, crop);
      done = true;
    });
    ASSERT_TRUE(
        platform::MainLoop::runUntil([&] { return done.load(); }, std::chrono::seconds(20)));
  }
  // Runs a block on the frame queue while the main loop serves its hops.
  template <typename F>
  void onFrameQueue(F&& block) {
    Watchdog watchdog;
    std::atomic<bool> done{false};
    frameQueue->async([&] {
      block();
      done = true;
    });
    ASSERT_TRUE(
        platform::MainLoop::runUntil([&] { return done.load(); }, std::chrono::seconds(20)));
  }

  // Returns a copy taken under the lock, so the test can read it while reports still arrive.
  std::vector<Outcome> takeOutcomes() {
    std::lock_guard lock(mutex);
    return outcomes;
  }
  int feedbackCount(platform::FeedbackEvent event) {
    int n = 0;
    for (const auto& e : platform::FeedbackLog::shared().events()) n += (e == event);
    return n;
  }
  static platform::FeedbackEvent impact(platform::ImpactStyle style) {
    return {platform::FeedbackEvent::Kind::impact, style, 0};
  }
  static platform::FeedbackEvent vibration() {
    return {platform::FeedbackEvent::Kind::alertSound, platform::ImpactStyle::light,
            platform::kSystemSoundID_Vibrate};
  }

  // Poses under the default thresholds.
  static platform::Face straight() { return scriptedFace(0, 0, 0); }
  static platform::Face turnedLeft() { return scriptedFace(0, -30, 0); }
  static platform::Face turnedRight() { return scriptedFace(0, 30, 0); }
  static platform::Face lookingUp() { return scriptedFace(16, 0, 0); }
  static platform::Face lookingDown() { return scriptedFace(-12, 0, 0); }
  static platform::Face eyesClosed() { return scriptedFace(0, 0, 0, 0.1, 0.1); }
  static platform::Face eyesOpen() { return scriptedFace(0, 0, 0, 0.9, 0.9); }
  // With the default record, 12 is above straight (10.0) yet under threshold_up (15.5) and
  // threshold_horizontal (26.0), so this pose is neither straight nor any directed step.
  static platform::Face neutral() { return scriptedFace(12, 12, 0); }

  // A 295.2 square inside the 480 by 360 frame: it ends at 387.6 across and 327.6 down.
  static inline const platform::Rect kCrop{92.4, 32.4, 295.2, 295.2};

  // Declared first, so it is destroyed last, after the screen and frame queue that use it.
  ScriptedEnv env;
  std::shared_ptr<MainSDKViewController> screen;
  std::shared_ptr<platform::View> root = std::make_shared<platform::View>();
  std::shared_ptr<platform::Label> label = std::make_shared<platform::Label>();
  std::shared_ptr<platform::ProgressView> bar = std::make_shared<platform::ProgressView>();
  std::shared_ptr<platform::ImageView> errorMark = std::make_shared<platform::ImageView>();
  std::shared_ptr<platform::ImageView> imageUser = std::make_shared<platform::ImageView>();
  std::shared_ptr<platform::ImageView> left = std::make_shared<platform::ImageView>();
  std::shared_ptr<platform::ImageView> right = std::make_shared<platform::ImageView>();
  std::shared_ptr<platform::ImageView> up = std::make_shared<platform::ImageView>();
  std::shared_ptr<platform::ImageView> down = std::make_shared<platform::ImageView>();
  // Serial, so frames are checked one at a time in the order pushed.
  std::shared_ptr<platform::DispatchQueue> frameQueue =
      platform::DispatchQueue::makeSerial("frame_each_secd");
  // One small image given to every frame; the frame size the check is told is the 480 by 360
  // passed beside it.
  platform::VisionImage input{platform::Image::make(platform::Bitmap::make(4, 4))};
  std::mutex mutex;
  std::vector<Outcome> outcomes;
};

}  // namespace norvale::testing
