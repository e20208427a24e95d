// Whole checks in a row in one process, as a host application runs them: one entry object and
// one window, a screen per check presented on the main loop, its configuration fetched from the
// local service over the real transport, frames from a virtual camera through the real capture
// session, a scripted face detector, and the photo removed after each check.
//   BM_WholeCheck              time of one whole check (smoke runs use it).
//   BM_HundredChecksMemory     100 checks; resident set (VmRSS) and its peak (VmHWM) after the
//                              1st, 2nd, 10th, 50th and 100th check. Memory must stay flat: every
//                              screen is released after its check, and RSS after 100 stays close to
//                              after 1.
// Under the AddressSanitizer build, LeakSanitizer checks the whole run at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "Controller/MainSDKViewController.h"
#include "norvale/LivenessTiv.h"
#include "platform/capture/frame_generator.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/window.h"
#include "support/camera_env.h"
#include "support/check_host.h"
#include "support/config_service.h"
#include "support/quiet_stdout.h"

namespace {

namespace fs = std::filesystem;
using namespace norvale;
using namespace std::chrono_literals;
using platform::MainLoop;

constexpr int kSuccessTime = 3;
const std::vector<int64_t> kSteps = {0, 1, 3, 5, 4, 2};

// Kilobytes of a field of /proc/self/status ("VmRSS", "VmHWM"); -1 when absent.
long statusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

using norvale::testing::QuietStdout;

// The host and what a run of checks stands on: a scripted detector, a virtual camera, the local
// configuration service and a directory for the photos.
class SoakHost {
 public:
  SoakHost() {
    const auto service = fs::canonical("/proc/self/exe").parent_path().parent_path() / "tools" /
                         "norvale-config-service";
    service_ = std::make_unique<testing::ConfigServiceProcess>(
        service.string(), std::vector<std::string>{"--record", record_.path()});
    fs::create_directories(photos_);
    scripted_.temporaryDirectoryOverride = photos_.string();
    entry_->setCompletion([this](const std::string&, const std::string& status, int64_t code,
                                 const std::string& path) {
      std::lock_guard lock(mutex_);
      ++outcomes_;
      lastCode_ = code;
      lastPath_ = path;
    });
  }
  ~SoakHost() {
    window_.dismiss();
    MainLoop::drain();
    std::error_code ignored;
    fs::remove_all(photos_, ignored);
  }

  bool ready() const { return service_->listening(); }

  // One check from presenting to the screen's release. Answers an error text, or "" when the
  // check passed with one outcome and left nothing behind.
  std::string runCheck() {
    testing::scriptPassingSteps(*scripted_.script, kSteps, kSuccessTime);
    const int before = outcomes();
    std::weak_ptr<MainSDKViewController> released;
    {
      entry_->setStepActions(kSteps);
      auto screen = std::dynamic_pointer_cast<MainSDKViewController>(entry_->openSDKin());
      released = screen;
      window_.present(screen);
      if (!MainLoop::runUntil([&] { return outcomes() > before; }, 20s)) return "no outcome";
      window_.dismiss();
      // The screen's late work (a frame being checked, the photo being shown) finishes.
      screen->sessionQueue()->sync([] {});
      if (auto queue = testing::CheckHost::frameQueue(*screen)) {
        std::atomic<bool> idle{false};
        queue->async([&] { idle = true; });
        if (!MainLoop::runUntil([&] { return idle.load(); }, 20s)) return "frame queue stuck";
      }
      MainLoop::drain();
    }
    MainLoop::drain();
    std::lock_guard lock(mutex_);
    if (outcomes_ != before + 1) return "more than one outcome";
    if (lastCode_ != 0) return "outcome " + std::to_string(lastCode_);
    std::error_code ignored;
    fs::remove(lastPath_, ignored);
    if (!released.expired()) return "the screen was not released";
    return "";
  }

 private:
  int outcomes() {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }

  testing::ScriptedEnv scripted_;
  testing::CameraEnv cameraEnv_{{platform::FrameGenerator::make({.frameRate = 300})}};
  testing::RecordFile record_{"soak", {{"ios_success_time", std::to_string(kSuccessTime)}}};
  std::unique_ptr<testing::ConfigServiceProcess> service_;
  fs::path photos_ = fs::temp_directory_path() / ("norvale-soak-" + std::to_string(::getpid()));
  std::shared_ptr<LivenessTiv> entry_ = LivenessTiv::make();
  platform::Window window_;
  std::mutex mutex_;
  int outcomes_ = 0;
  int64_t lastCode_ = -1;
  std::string lastPath_;
};

void BM_WholeCheck(benchmark::State& state) {
  QuietStdout quiet;
  SoakHost host;
  if (!host.ready()) return state.SkipWithError("the configuration service did not start");
  for (auto _ : state) {
    const std::string error = host.runCheck();
    if (!error.empty()) return state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_WholeCheck)->Unit(benchmark::kMillisecond);

void BM_HundredChecksMemory(benchmark::State& state) {
  for (auto _ : state) {
    QuietStdout quiet;
    SoakHost host;
    if (!host.ready()) return state.SkipWithError("the configuration service did not start");
    for (int check = 1; check <= 100; ++check) {
      const std::string error = host.runCheck();
      if (!error.empty()) {
        return state.SkipWithError(("check " + std::to_string(check) + ": " + error).c_str());
      }
      if (check == 1 || check == 2 || check == 10 || check == 50 || check == 100) {
        const std::string n = std::to_string(check);
        state.counters["rss_kB_" + n] = static_cast<double>(statusKilobytes("VmRSS"));
        state.counters["hwm_kB_" + n] = static_cast<double>(statusKilobytes("VmHWM"));
      }
    }
  }
}
BENCHMARK(BM_HundredChecksMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
