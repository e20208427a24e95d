// A host for whole checks, for tests and benchmarks: an entry object whose completion is
// recorded, a window on the main loop, a tap on each screen's result callback (reports are
// counted even when the host has no completion), scripted frames for a step list, configuration
// record files, and the settling that lets a screen's late work finish before it is judged.
// Context: the main thread (it drives the main loop); the records are guarded, so reports may
// arrive on any thread.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Controller/MainSDKViewController.h"
#include "Helper/TimeoutManager.h"
#include "norvale/LivenessTiv.h"
#include "platform/dispatch/dispatch.h"
#include "platform/env/env.h"
#include "platform/net/url_session.h"
#include "platform/ui/window.h"
#include "support/scripted_env.h"

namespace norvale::testing {

// What the host's completion heard.
struct HeardCompletion {
  std::string step;
  std::string status;
  int64_t code = -1;
  std::string path;
  bool operator==(const HeardCompletion&) const = default;
};

inline void PrintTo(const HeardCompletion& c, std::ostream* os) {
  *os << "(\"" << c.step << "\", \"" << c.status << "\", " << c.code << ", \"" << c.path << "\")";
}

// What a screen reported through its result callback.
struct Report {
  std::string step;
  LivenessStepStatus status;
  ResultCode code;
  std::string path;
};

// Poses under the default thresholds.
inline platform::Face straightFace() {
  return scriptedFace(0, 0, 0);
}
inline platform::Face leftFace() {
  return scriptedFace(0, -30, 0);
}
inline platform::Face rightFace() {
  return scriptedFace(0, 30, 0);
}
inline platform::Face upFace() {
  return scriptedFace(16, 0, 0);
}
inline platform::Face downFace() {
  return scriptedFace(-12, 0, 0);
}
inline platform::Face eyesClosedFace() {
  return scriptedFace(0, 0, 0, 0.1, 0.1);
}
inline platform::Face eyesOpenFace() {
  return scriptedFace(0, 0, 0, 0.9, 0.9);
}

// The face that shows a directed or straight step (by its code); a straight one for any other.
inline platform::Face faceShowingStep(int64_t code) {
  switch (code) {
    case 1:
      return leftFace();
    case 2:
      return rightFace();
    case 3:
      return upFace();
    case 4:
      return downFace();
    default:
      return straightFace();
  }
}

// Scripts the frames that pass each step of `steps` with `successTime` frames per step (a blink
// takes four closed-eye frames and one open-eye frame).
inline void scriptPassingSteps(FaceScript& script, const std::vector<int64_t>& steps,
                               int successTime) {
  for (int64_t code : steps) {
    if (code == 5) {
      script.pushFace(eyesClosedFace(), 4);
      script.pushFace(eyesOpenFace());
    } else if (code >= 0 && code <= 4) {
      script.pushFace(faceShowingStep(code), successTime);
    }
  }
}

// A scripted Env whose detector first calls a hook with the frame's number (1 for the first
// frame the check asks about), on the frame queue, then answers the script's next result. It
// remembers what each frame was answered and which frame wrote each file, so a test can tell
// what a photo shows.
class HookedScriptedEnv : public ScriptedEnv {
 public:
  using Hook = std::function<void(int frame)>;

  void setHook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
    frames_ = 0;
    answers_.clear();
    writers_.clear();
  }
  std::shared_ptr<platform::FaceDetector> faceDetector(
      const platform::FaceDetectorOptions&) override {
    return std::make_shared<Detector>(*this);
  }
  // Files are written by the frame in work, on the frame queue: the last one asked about.
  bool writeFile(const std::string& path, const std::vector<uint8_t>& data,
                 std::string* error) override {
    {
      std::lock_guard lock(mutex_);
      writers_[path] = frames_;
    }
    return ScriptedEnv::writeFile(path, data, error);
  }
  // The frame that wrote `path` last (0: none since the hook was set).
  int frameThatWrote(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = writers_.find(path);
    return found == writers_.end() ? 0 : found->second;
  }
  // The faces frame `frame` was answered with (none for a frame not asked about).
  std::vector<platform::Face> answeredTo(int frame) const {
    std::lock_guard lock(mutex_);
    auto found = answers_.find(frame);
    return found == answers_.end() ? std::vector<platform::Face>{} : found->second;
  }

 private:
  class Detector : public platform::FaceDetector {
   public:
    explicit Detector(HookedScriptedEnv& env) : env_(env) {}
    platform::FaceDetectionResult results(const platform::VisionImage&) override {
      Hook hook;
      int frame;
      {
        std::lock_guard lock(env_.mutex_);
        hook = env_.hook_;
        frame = ++env_.frames_;
      }
      if (hook) hook(frame);
      auto result = env_.script->next();
      if (!result.faces.empty()) {
        std::lock_guard lock(env_.mutex_);
        env_.answers_[frame] = result.faces;
      }
      return result;
    }

   private:
    HookedScriptedEnv& env_;
  };

  mutable std::mutex mutex_;
  Hook hook_;
  int frames_ = 0;
  std::map<int, std::vector<platform::Face>> answers_;
  std::map<std::string, int> writers_;
};

// An Env whose shared URL session gives up after `seconds`, without data or in all. Installs
// itself over the current Env for its lifetime.
class ShortTimeoutSessionEnv : public platform::EnvWrapper {
 public:
  explicit ShortTimeoutSessionEnv(double seconds)
      : EnvWrapper(platform::Env::current()),
        session_(
            toTestService(platform::URLSession::make({.timeoutIntervalForRequest = seconds}))) {
    platform::Env::setCurrent(this);
  }
  ~ShortTimeoutSessionEnv() override {
    platform::Env::setCurrent(target() == platform::Env::Default() ? nullptr : target());
  }
  std::shared_ptr<platform::URLSession> sharedURLSession() override { return session_; }

 private:
  std::shared_ptr<platform::URLSession> session_;
};

// A configuration record file: the shipped defaults with some fields' JSON text replaced.
// Removed when it goes.
class RecordFile {
 public:
  RecordFile(const std::string& name, const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> fields = {{"ios_success_time", "3"},
                                                 {"ios_fail_time", "70"},
                                                 {"android_fail_time", "70"},
                                                 {"android_success_time", "25"},
                                                 {"straight", "10.0"},
                                                 {"threshold_down_ios", "-7.5"},
                                                 {"threshold_up", "15.5"},
                                                 {"threshold_horizontal", "26.0"},
                                                 {"threshold_down_android", "-10"},
                                                 {"blink", "0.15"},
                                                 {"threshold_common", "15.0"},
                                                 {"timeout", "20"}};
    for (const auto& [key, text] : overrides) fields[key] = text;
    path_ = (std::filesystem::temp_directory_path() /
             ("norvale-record-" + std::to_string(::getpid()) + "-" + name + ".json"))
                .string();
    std::ofstream out(path_);
    out << R"({"list_config": {)";
    const char* separator = "";
    for (const auto& [key, text] : fields) {
      out << separator << '"' << key << "\": " << text;
      separator = ", ";
    }
    out << "}}";
  }
  ~RecordFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class CheckHost {
 public:
  using Clock = platform::MonotonicClock;

  // A host with a fresh entry object; `withCompletion` false leaves every option absent.
  explicit CheckHost(bool withCompletion = true) {
    if (withCompletion) entry->setCompletion(recordingCompletion());
  }
  ~CheckHost() { settle(); }
  CheckHost(const CheckHost&) = delete;
  CheckHost& operator=(const CheckHost&) = delete;

  // The completion that records what it hears in heard().
  LivenessTiv::Completion recordingCompletion() {
    return [this](const std::string& step, const std::string& status, int64_t code,
                  const std::string& path) {
      std::lock_guard lock(mutex_);
      heard_.push_back({step, status, code, path});
    };
  }

  // A screen from the entry object (with `steps` as the host's step list when given), its result
  // callback tapped. Not presented yet.
  std::shared_ptr<MainSDKViewController> open(
      std::optional<std::vector<int64_t>> steps = std::nullopt) {
    if (steps) entry->setStepActions(std::move(steps));
    auto screen = std::dynamic_pointer_cast<MainSDKViewController>(entry->openSDKin());
    screen->setResultCallback(
        [this, relay = screen->resultCallback()](const std::string& step, LivenessStepStatus status,
                                                 ResultCode code, const std::string& path) {
          // Recorded after the relay, so that a waiter that sees the report sees what it relayed.
          if (relay) relay(step, status, code, path);
          std::lock_guard lock(mutex_);
          reports_.push_back({step, status, code, path});
        });
    screens_.push_back(screen);
    return screen;
  }
  // Opens a screen and presents it: on the main thread the load (with the blocking fetch) and the
  // appearance run right here.
  std::shared_ptr<MainSDKViewController> present(
      std::optional<std::vector<int64_t>> steps = std::nullopt) {
    auto screen = open(std::move(steps));
    window.present(screen);
    return screen;
  }

  std::vector<HeardCompletion> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }
  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // Runs the main loop until `count` reports have come.
  bool waitForReports(size_t count, Clock::duration limit = std::chrono::seconds(20)) {
    return platform::MainLoop::runUntil([&] { return reports().size() >= count; }, limit);
  }

  // Lets the screens' late work finish while they stay on screen: the main loop runs a moment,
  // then each session queue and frame queue goes idle, then the main queue is drained. Answers
  // false when a queue stayed busy.
  bool quiesce(Clock::duration grace = std::chrono::milliseconds(20)) {
    platform::MainLoop::runFor(grace);
    bool idle = true;
    for (const auto& screen : screens_) {
      if (screen->hasSessionQueue()) screen->sessionQueue()->sync([] {});
      if (auto queue = frameQueue(*screen)) {
        std::atomic<bool> done{false};
        queue->async([&] { done = true; });  // it may wait on the main queue: keep serving it
        idle =
            platform::MainLoop::runUntil([&] { return done.load(); }, std::chrono::seconds(20)) &&
            idle;
      }
    }
    platform::MainLoop::drain();
    return idle;
  }
  // Takes the screen off the window, lets the late work finish and lets go of the screens.
  bool settle() {
    window.dismiss();
    const bool idle = quiesce();
    screens_.clear();
    platform::MainLoop::drain();
    return idle;
  }

  static bool noTimerPending() {
    auto timer = TimeoutManager::shared().timer();
    return !timer || timer->isCancelled();
  }
  // The queue on which a screen's camera delivers frames; null before the camera was set up.
  static std::shared_ptr<platform::DispatchQueue> frameQueue(MainSDKViewController& screen) {
    if (!screen.hasCaptureSession()) return nullptr;
    for (const auto& output : screen.captureSession()->outputs()) {
      auto video = std::dynamic_pointer_cast<platform::CaptureVideoDataOutput>(output);
      if (video && video->sampleBufferCallbackQueue()) return video->sampleBufferCallbackQueue();
    }
    return nullptr;
  }

  const std::shared_ptr<LivenessTiv> entry = LivenessTiv::make();
  platform::Window window;

 private:
  mutable std::mutex mutex_;
  std::vector<HeardCompletion> heard_;
  std::vector<Report> reports_;
  std::vector<std::shared_ptr<MainSDKViewController>> screens_;
};

}  // namespace norvale::testing
