// The cost of drawing one screen, as the demo's live view (--show) draws it many times a second:
// a presented check screen whose preview shows a camera picture (a still photo through the real
// capture session), its configuration fetched from the local service, a scripted detector that
// finds no face so the screen stays on its first step.
//   BM_DrawScreenToPixels   the window drawn into reused BGRA memory (the live view's way)
//   BM_DrawScreenToPNG      the window drawn and written as a PNG file (the screenshots' way)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Controller/MainSDKViewController.h"
#include "norvale/LivenessTiv.h"
#include "norvale/MainLoop.h"
#include "norvale/Window.h"
#include "platform/capture/still_image_device.h"
#include "support/camera_env.h"
#include "support/check_host.h"
#include "support/config_service.h"
#include "support/quiet_stdout.h"
#include "support/scripted_env.h"

namespace {

namespace fs = std::filesystem;
using namespace norvale;
using namespace std::chrono_literals;

// A screen on display with the camera's picture in its preview.
class PresentedScreen {
 public:
  PresentedScreen() {
    const auto service = fs::canonical("/proc/self/exe").parent_path().parent_path() / "tools" /
                         "norvale-config-service";
    service_ = std::make_unique<testing::ConfigServiceProcess>(
        service.string(), std::vector<std::string>{"--record", record_.path()});
    if (!service_->listening()) return;
    entry_->setInitString("Put your face in the circle");
    screen_ = entry_->openSDKin();
    window_.present(screen_);
    auto controller = std::dynamic_pointer_cast<MainSDKViewController>(screen_);
    ready_ = controller && MainLoop::runUntil(
                               [&] {
                                 return controller->previewLayer() &&
                                        controller->captureSession()->latestFrame();
                               },
                               10s);
  }
  ~PresentedScreen() {
    window_.dismiss();
    MainLoop::runFor(200ms);  // the frame queue's last hops to the main queue
  }

  bool ready() const { return ready_; }
  Window& window() { return window_; }

 private:
  testing::ScriptedEnv scripted_;  // no faces: the screen stays on its first step
  testing::CameraEnv cameraEnv_{{std::make_shared<platform::StillImageDevice>(
      NORVALE_TEST_DATA_DIR "/faces/frontal.jpg", 30.0)}};
  testing::RecordFile record_{"render", {{"timeout", "600"}}};
  std::unique_ptr<testing::ConfigServiceProcess> service_;
  std::shared_ptr<LivenessTiv> entry_ = LivenessTiv::make();
  std::shared_ptr<Screen> screen_;
  Window window_;
  bool ready_ = false;
};

void BM_DrawScreenToPixels(benchmark::State& state) {
  testing::QuietStdout quiet;
  PresentedScreen screen;
  if (!screen.ready()) return state.SkipWithError("the screen did not show a camera picture");
  Window::Pixels pixels;
  for (auto _ : state) {
    if (!screen.window().renderToPixels(pixels)) return state.SkipWithError("not drawn");
    benchmark::DoNotOptimize(pixels.bgra.data());
    MainLoop::drain();  // what the frames posted meanwhile, as the demo's loop runs it
  }
  state.counters["pictures_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawScreenToPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawScreenToPNG(benchmark::State& state) {
  testing::QuietStdout quiet;
  PresentedScreen screen;
  if (!screen.ready()) return state.SkipWithError("the screen did not show a camera picture");
  const std::string path =
      (fs::temp_directory_path() / ("norvale-render-" + std::to_string(::getpid()) + ".png"))
          .string();
  for (auto _ : state) {
    if (!screen.window().renderToPNG(path)) return state.SkipWithError("not written");
    MainLoop::drain();
  }
  std::error_code ignored;
  fs::remove(path, ignored);
}
BENCHMARK(BM_DrawScreenToPNG)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
