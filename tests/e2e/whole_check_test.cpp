// Whole checks as a host runs them: an entry object's screen presented in a window on the main
// loop, the configuration fetched from the local configuration service (a child process) over the
// real transport, frames from a virtual camera through the real capture session and queues, and
// the outcome heard through the host's completion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Controller/MainSDKViewController.h"
#include "Helper/TimeoutManager.h"
#include "norvale/LivenessTiv.h"
#include "platform/capture/frame_generator.h"
#include "platform/capture/still_image_device.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/window.h"
#include "platform/vision/face_detector.h"
#include "support/camera_env.h"
#include "support/config_service.h"
#include "support/scripted_env.h"
#include "support/test_service_session.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::MainLoop;
using testing::CameraEnv;
using testing::ConfigServiceProcess;
using testing::ScriptedEnv;
using testing::scriptedFace;
using testing::Watchdog;

struct Completion {
  std::string step;
  std::string status;
  int64_t code;
  std::string path;
  bool operator==(const Completion&) const = default;
};

void PrintTo(const Completion& c, std::ostream* os) {
  *os << "(\"" << c.step << "\", \"" << c.status << "\", " << c.code << ", \"" << c.path << "\")";
}

const Completion kConfigFailed{"", "failed", 1, ""};
const Completion kTimedOut{"", "failed", 4, ""};

// A configuration record with the default thresholds and the given counts and time limit.
std::string recordFile(const std::string& name, int successTime, int failTime, int timeout) {
  const std::string path = ::testing::TempDir() + "norvale-e2e-" + name + ".json";
  std::ofstream(path) << R"({"list_config": {"ios_success_time": )" << successTime
                      << R"(, "ios_fail_time": )" << failTime
                      << R"(, "android_fail_time": 70, "android_success_time": 25,
    "straight": 10.0, "threshold_down_ios": -7.5, "threshold_up": 15.5,
    "threshold_horizontal": 26.0, "threshold_down_android": -10, "blink": 0.15,
    "threshold_common": 15.0, "timeout": )"
                      << timeout << "}}";
  return path;
}

bool noTimerPending() {
  auto timer = TimeoutManager::shared().timer();
  return !timer || timer->isCancelled();
}

// A host: an entry object of its own with texts set, and what its completion heard.
class WholeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    entry->setCompletion([this](const std::string& step, const std::string& status, int64_t code,
                                const std::string& path) {
      std::lock_guard lock(mutex_);
      heard_.push_back({step, status, code, path});
    });
    entry->setInitString("Put your face in the circle");
    entry->setNormalString("Look straight");
    entry->setFaceLeftString("Turn left");
    entry->setFaceRightString("Turn right");
    entry->setFaceUpString("Look up");
    entry->setFaceDownString("Look down");
    entry->setBlinkString("Blink");
  }

  void TearDown() override {
    window->dismiss();  // stops whatever check is still on screen
    TimeoutManager::shared().cancelTimeoutAction();
    // Late work of the screens (a frame still being checked, the photo being shown) finishes
    // before the test's environment goes away.
    for (const auto& screen : screens_) {
      screen->sessionQueue()->sync([] {});
      for (const auto& output : screen->captureSession()->outputs()) {
        auto video = std::dynamic_pointer_cast<platform::CaptureVideoDataOutput>(output);
        auto queue = video ? video->sampleBufferCallbackQueue() : nullptr;
        if (!queue) continue;
        std::atomic<bool> idle{false};
        queue->async([&] { idle = true; });  // it may wait on the main queue: keep serving it
        EXPECT_TRUE(MainLoop::runUntil([&] { return idle.load(); }, 20s));
      }
    }
    MainLoop::drain();
  }

  // Asks for a screen and presents it; on the main thread the load (with the blocking fetch) and
  // the appearance run right here.
  std::shared_ptr<MainSDKViewController> present(std::vector<int64_t> steps) {
    entry->setStepActions(steps);
    auto screen = std::dynamic_pointer_cast<MainSDKViewController>(entry->openSDKin());
    screens_.push_back(screen);
    window->present(screen);
    return screen;
  }

  std::vector<Completion> heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }
  bool waitForCompletions(size_t count, std::chrono::seconds limit = 20s) {
    return MainLoop::runUntil([&] { return heard().size() >= count; }, limit);
  }

  std::shared_ptr<LivenessTiv> entry = LivenessTiv::make();
  std::unique_ptr<platform::Window> window = std::make_unique<platform::Window>();

 private:
  std::vector<std::shared_ptr<MainSDKViewController>> screens_;
  std::mutex mutex_;
  std::vector<Completion> heard_;
};

// ---------------------------------------------------------------------------------------------
// A scripted detector on frames of a virtual camera.

class ScriptedCheck : public WholeCheck {
 protected:
  void SetUp() override {
    WholeCheck::SetUp();
    photos = ::testing::TempDir() + "norvale-e2e-photos-" + std::to_string(::getpid());
    fs::create_directories(photos);
    scripted.temporaryDirectoryOverride = photos;
  }
  void TearDown() override {
    WholeCheck::TearDown();
    fs::remove_all(photos);
  }

  static platform::Face straight() { return scriptedFace(0, 0, 0); }
  static platform::Face left() { return scriptedFace(0, -30, 0); }
  static platform::Face right() { return scriptedFace(0, 30, 0); }
  static platform::Face up() { return scriptedFace(16, 0, 0); }
  static platform::Face eyesClosed() { return scriptedFace(0, 0, 0, 0.1, 0.1); }

  std::string photos;
  ScriptedEnv scripted;
  std::shared_ptr<platform::FrameGenerator> camera = platform::FrameGenerator::make();
  CameraEnv cameraEnv{{camera}};
};

TEST_F(ScriptedCheck, PassesEveryStepAndReportsSuccessWithThePhoto) {
  Watchdog watchdog(60s);
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", recordFile("ok", 3, 70, 20)});
  ASSERT_TRUE(service.listening()) << service.output();

  auto& script = *scripted.script;
  script.pushFace(straight(), 3);
  script.pushFace(eyesClosed(), 4);
  script.pushFace(scriptedFace(0, 0, 0, 0.9, 0.9));  // the eyes open again: blink passed
  script.pushFace(left(), 3);
  script.pushFace(up(), 3);
  auto screen = present({0, 5, 1, 3});
  ASSERT_TRUE(screen->configOk());

  ASSERT_TRUE(waitForCompletions(1));
  const auto completion = heard()[0];
  EXPECT_EQ(completion.step, "");
  EXPECT_EQ(completion.status, "sucess");
  EXPECT_EQ(completion.code, 0);
  EXPECT_EQ(fs::path(completion.path).parent_path(), fs::path(photos));
  EXPECT_TRUE(fs::exists(completion.path));

  // After the report the screen shows the outcome on the main queue.
  ASSERT_TRUE(MainLoop::runUntil([&] { return screen->imageUser()->image() != nullptr; }, 10s));
  EXPECT_EQ(screen->lblLivenessStep()->text, "Success");
  EXPECT_EQ(screen->progressView()->progress(), 1.0f);
  EXPECT_FALSE(screen->imageUser()->isHidden());
  const auto shown = screen->imageUser()->image();
  const auto saved = platform::Image::contentsOfFile(completion.path);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(shown->pixelWidth(), saved->pixelWidth());
  EXPECT_EQ(shown->pixelHeight(), saved->pixelHeight());
  for (auto arrow : {screen->imgMoveLeft(), screen->imgMoveRight(), screen->imgMoveUp(),
                     screen->imgMoveDown()}) {
    EXPECT_TRUE(arrow->isHidden());
  }
  EXPECT_FALSE(screen->captureSession()->isRunning());
  EXPECT_TRUE(noTimerPending());

  MainLoop::runFor(100ms);
  EXPECT_EQ(heard().size(), 1u);
}

TEST_F(ScriptedCheck, ThirdWrongMoveReportsTheStepInProgress) {
  Watchdog watchdog(60s);
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", recordFile("wrong", 3, 2, 20)});
  ASSERT_TRUE(service.listening()) << service.output();

  scripted.script->pushFace(straight(), 3);
  scripted.script->pushFace(right(), 12);  // wrong in the left step: a wrong move every 2 frames
  auto screen = present({0, 1, 3, 2});

  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(heard()[0], (Completion{"Turn left", "failed", 5, ""}));
  MainLoop::runFor(100ms);
  EXPECT_EQ(heard().size(), 1u);
  EXPECT_FALSE(screen->imageError()->isHidden());
  EXPECT_FALSE(screen->captureSession()->isRunning());
  EXPECT_TRUE(noTimerPending());
}

TEST_F(ScriptedCheck, TimeLimitReportsOnceAndRemovesThePreview) {
  Watchdog watchdog(60s);
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE,
                               {"--record", recordFile("timeout", 3, 70, 1)});
  ASSERT_TRUE(service.listening()) << service.output();

  auto screen = present({0, 1, 3, 2});  // no face is ever found
  auto preview = screen->previewLayer();
  ASSERT_NE(preview, nullptr);

  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(heard()[0], kTimedOut);
  EXPECT_EQ(screen->previewLayer(), nullptr);
  EXPECT_EQ(preview->superlayer(), nullptr);
  EXPECT_FALSE(screen->captureSession()->isRunning());
  MainLoop::runFor(300ms);
  EXPECT_EQ(heard().size(), 1u);
}

// Leaving mid-check reports nothing and stops everything; the screen that comes back runs its
// check again, with a working preview, to its end.
TEST_F(ScriptedCheck, DismissedMidCheckReportsNothingAndCanComeBack) {
  Watchdog watchdog(60s);
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE,
                               {"--record", recordFile("dismiss", 3, 70, 20)});
  ASSERT_TRUE(service.listening()) << service.output();

  auto screen = present({0, 1, 3, 2});
  ASSERT_TRUE(MainLoop::runUntil([&] { return scripted.script->served() >= 3; }, 10s));
  ASSERT_FALSE(noTimerPending());
  window->dismiss();
  EXPECT_FALSE(screen->captureSession()->isRunning());
  EXPECT_TRUE(noTimerPending());
  EXPECT_EQ(screen->previewLayer(), nullptr);
  MainLoop::runFor(200ms);
  EXPECT_TRUE(heard().empty());

  window->present(screen);
  auto preview = screen->previewLayer();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->superlayer(), screen->previewView()->layer());
  EXPECT_EQ(preview->frame, screen->previewView()->bounds());
  ASSERT_TRUE(MainLoop::runUntil([&] { return screen->captureSession()->isRunning(); }, 10s));
  EXPECT_EQ(screen->progressView()->progress(), 0.0f);

  scripted.script->pushFace(straight(), 3);
  scripted.script->pushFace(left(), 3);
  scripted.script->pushFace(up(), 3);
  scripted.script->pushFace(right(), 3);
  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(heard()[0].status, "sucess");
  EXPECT_EQ(heard()[0].code, 0);
  EXPECT_TRUE(MainLoop::runUntil([&] { return screen->imageUser()->image() != nullptr; }, 10s));
}

// ---------------------------------------------------------------------------------------------
// A configuration that is not applied ends the check at loading time.

struct ConfigFault {
  const char* name;
  std::vector<std::string> serviceArgs;
};

void PrintTo(const ConfigFault& fault, std::ostream* os) {
  *os << fault.name;
}

class FailedConfiguration : public ScriptedCheck,
                            public ::testing::WithParamInterface<ConfigFault> {};

TEST_P(FailedConfiguration, ReportsErrorConfigWithTheContainerHiddenAndNoCamera) {
  Watchdog watchdog(60s);
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, GetParam().serviceArgs);
  ASSERT_TRUE(service.listening()) << service.output();
  TimeoutManager::shared().cancelTimeoutAction();

  auto screen = present({0, 1, 3, 2});
  // Reported from the main thread during the load, before present() returned.
  ASSERT_EQ(heard(), (std::vector<Completion>{kConfigFailed}));
  EXPECT_FALSE(screen->configOk());
  EXPECT_TRUE(screen->containerView()->isHidden());
  EXPECT_EQ(screen->previewLayer(), nullptr);

  screen->sessionQueue()->sync([] {});  // the camera set-up has run
  MainLoop::runFor(100ms);
  EXPECT_FALSE(screen->captureSession()->isRunning());
  EXPECT_EQ(camera->framesDelivered(), 0u);
  EXPECT_EQ(scripted.script->served(), 0);
  EXPECT_TRUE(noTimerPending());
  EXPECT_EQ(heard().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedConfiguration,
                         ::testing::Values(ConfigFault{"refused", {"--fault", "refuse"}},
                                           ConfigFault{"wrongkey", {"--fault", "wrongkey"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedCheck, TwoScreensOfOneEntryObjectReachTheSameCompletion) {
  Watchdog watchdog(60s);
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--fault", "refuse"});
  ASSERT_TRUE(service.listening()) << service.output();

  auto first = present({0, 1, 3, 2});
  auto second = present({0, 2, 4, 5});
  EXPECT_NE(first, second);
  EXPECT_EQ(window->rootViewController(), second);
  EXPECT_EQ(heard(), (std::vector<Completion>{kConfigFailed, kConfigFailed}));
}

// ---------------------------------------------------------------------------------------------
// The real detector on a still photo of a face: a printed-photo attack. It passes the straight
// step and the photo is taken, but it cannot turn its head, so the time limit ends the check.

class RealDetectorCheck : public WholeCheck {
 protected:
  const std::string picture = NORVALE_TEST_DATA_DIR "/faces/frontal.jpg";
  std::shared_ptr<platform::StillImageDevice> camera =
      std::make_shared<platform::StillImageDevice>(picture, 30.0);
  testing::TestServiceEnv serviceEnv;
  CameraEnv cameraEnv{{camera}};
};

TEST_F(RealDetectorCheck, StillPhotoPassesStraightThenRunsOutOfTime) {
  Watchdog watchdog(90s);
  // The detector's models load once per process; load them before the time limit runs.
  auto upright = platform::Image::contentsOfFile(picture);
  ASSERT_NE(upright, nullptr);
  ASSERT_EQ(platform::FaceDetector::faceDetector(platform::FaceDetectorOptions::allFeaturesFast())
                ->results(platform::VisionImage(upright))
                .faces.size(),
            1u);

  // The record's time limit leaves the detector all the time it needs for the straight step;
  // once that step has been shown passed, the screen's own time limit is started again to expire
  // at once, so the limit ends the check whatever the detector's pace.
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE,
                               {"--record", recordFile("real", 3, 70, 600)});
  ASSERT_TRUE(service.listening()) << service.output();
  auto screen = present({0, 1, 2, 3});
  ASSERT_EQ(screen->timeOut(), 600);

  ASSERT_TRUE(MainLoop::runUntil(
      [&] { return screen->progressView()->progress() > 0 && !screen->imgMoveLeft()->isHidden(); },
      80s));
  EXPECT_TRUE(heard().empty());
  screen->setTimeOut(0);
  screen->startTimeout();

  ASSERT_TRUE(waitForCompletions(1, 80s));
  EXPECT_EQ(heard()[0], kTimedOut);
  MainLoop::runFor(300ms);
  EXPECT_EQ(heard().size(), 1u);

  // The straight step passed: the next step's instruction and a quarter of the bar.
  EXPECT_EQ(screen->lblLivenessStep()->text, "Turn left");
  EXPECT_EQ(screen->progressView()->progress(), 0.25f);
  EXPECT_FALSE(screen->imgMoveLeft()->isHidden());

  // The photo: saved, portrait, marked mirrored, and upright (the detector finds the face
  // unrotated in it).
  const std::string path = screen->imageUrl();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(fs::exists(path));
  auto photo = platform::Image::contentsOfFile(path);
  fs::remove(path);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->orientation(), platform::ImageOrientation::upMirrored);
  EXPECT_GT(photo->size().height, photo->size().width);
  platform::VisionImage asShown(photo);
  asShown.orientation = photo->orientation();
  const auto found =
      platform::FaceDetector::faceDetector(platform::FaceDetectorOptions::allFeaturesFast())
          ->results(asShown);
  ASSERT_EQ(found.faces.size(), 1u);
  EXPECT_LT(std::fabs(found.faces[0].headEulerAngleZ), 20.0);
}

}  // namespace
}  // namespace norvale
