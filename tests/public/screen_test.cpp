// A check as a host sees it, through the public headers only: a still photo registered as the
// camera, a screen from openSDKin() presented in a Window on the main loop against the local
// configuration service, and what the host reads of it and draws of it.
#include <gtest/gtest.h>
#include <norvale/Framework.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/config_service.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ConfigServiceProcess;
using testing::Watchdog;

// A folder of the test's own, made the temporary directory (where the check saves its photo)
// for the test's lifetime.
class TemporaryDirectory {
 public:
  TemporaryDirectory()
      : path_(fs::path(::testing::TempDir()) / ("norvale-public-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
    const char* old = std::getenv("TMPDIR");
    if (old) old_ = old;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TemporaryDirectory() {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::string old_;
};

TEST(PublicScreen, PresentedCheckShowsItsInstructionProgressAndPicture) {
  Watchdog watchdog(150s);
  TemporaryDirectory temporary;
  const std::string record = (temporary.path() / "record.json").string();
  std::ofstream(record) << R"({"list_config": {"ios_success_time": 3, "ios_fail_time": 70,
    "android_fail_time": 70, "android_success_time": 25, "straight": 10.0,
    "threshold_down_ios": -7.5, "threshold_up": 15.5, "threshold_horizontal": 26.0,
    "threshold_down_android": -10, "blink": 0.15, "threshold_common": 15.0, "timeout": 100}})";
  // A host cannot aim the framework elsewhere: the service takes the built-in port.
  ConfigServiceProcess service(NORVALE_CONFIG_SERVICE, {"--record", record},
                               ConfigServiceProcess::OnBuiltInPort{});
  ASSERT_TRUE(service.listening()) << service.output();

  Camera::removeAll();
  ASSERT_TRUE(Camera::registerStillImage(NORVALE_TEST_DATA_DIR "/faces/frontal.jpg"));
  auto entry = LivenessTiv::make();
  entry->setInitString("Put your face in the circle");
  entry->setFaceLeftString("Turn left");
  entry->setStepActions(LivenessTiv::StepList{0, 1, 2, 3});
  std::atomic<int> outcomes{0};
  entry->setCompletion(
      [&](const std::string&, const std::string&, int64_t, const std::string&) { ++outcomes; });

  std::shared_ptr<Screen> screen = entry->openSDKin();
  EXPECT_FALSE(screen->isViewLoaded());
  EXPECT_EQ(screen->instructionText(), "");
  EXPECT_EQ(screen->progress(), 0.0f);
  EXPECT_EQ(screen->timeOut(), 60);

  Window window;
  window.present(screen);  // on the main thread: loads, fetches the record, appears
  EXPECT_EQ(window.screen(), screen);
  EXPECT_TRUE(screen->isViewLoaded());
  EXPECT_EQ(screen->timeOut(), 100);
  EXPECT_EQ(screen->instructionText(), "Put your face in the circle");
  EXPECT_EQ(screen->progress(), 0.0f);

  // The photo passes the straight step: the next step's instruction and a quarter of the bar.
  ASSERT_TRUE(MainLoop::runUntil([&] { return screen->progress() > 0 || outcomes > 0; }, 90s));
  EXPECT_EQ(screen->instructionText(), "Turn left");
  EXPECT_EQ(screen->progress(), 0.25f);

  // Drawn in memory at the window's size, into the host's storage, which is kept.
  Window::Pixels pixels;
  ASSERT_TRUE(window.renderToPixels(pixels));
  EXPECT_EQ(pixels.width, 390);
  EXPECT_EQ(pixels.height, 844);
  EXPECT_EQ(pixels.bgra.size(), 390u * 844u * 4u);
  const uint8_t* storage = pixels.bgra.data();
  ASSERT_TRUE(window.renderToPixels(pixels));
  EXPECT_EQ(pixels.bgra.data(), storage);
  bool drawnOffMain = true;
  std::thread([&] { drawnOffMain = window.renderToPixels(pixels); }).join();
  EXPECT_FALSE(drawnOffMain);

  // Dismissed before its outcome: the check ends and reports nothing.
  window.dismiss();
  EXPECT_EQ(window.screen(), nullptr);
  MainLoop::runFor(500ms);
  EXPECT_EQ(outcomes.load(), 0);
  Camera::removeAll();
}

// Only the framework's screens can be shown: a host's own Screen is refused.
TEST(PublicScreen, WindowRefusesAScreenTheFrameworkDidNotMake) {
  struct HostScreen : Screen {
    bool isViewLoaded() const override { return false; }
    std::string instructionText() const override { return ""; }
    float progress() const override { return 0; }
    int64_t timeOut() const override { return 0; }
  };
  Window window(100, 200);
  window.present(std::make_shared<HostScreen>());
  EXPECT_EQ(window.screen(), nullptr);
  Window::Pixels pixels;
  ASSERT_TRUE(window.renderToPixels(pixels));
  EXPECT_EQ(pixels.width, 100);
  EXPECT_EQ(pixels.height, 200);
}

}  // namespace
}  // namespace norvale
