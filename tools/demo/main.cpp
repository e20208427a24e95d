// The demo host: plays the application a user would write. It sets options on the entry object,
// asks for the check screen, presents it in a window on the main loop and prints what its
// completion receives. The camera is a still photo (default), a video file or a webcam; the local
// configuration service is started unless --no-service is given. A PNG of the screen is written
// at each step change and at the outcome; with --show the screen is also drawn live, from memory,
// into a window on the display. The exit status is the outcome's code (0 success, 1 configuration,
// 4 time limit, 5 too many wrong moves), 70 when no outcome came, 64 on bad usage, 66 when a
// still: or video: input file cannot be opened or decoded (checked before anything starts; a
// webcam is not, since a camera can come and go: the check reports it, then the time limit). It
// uses only the framework's public headers for the check, and OpenCV for its own window and for
// that input check; its photo and record lie in the data folder beside its program.
// Context: main thread (it drives the main loop).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <norvale/Framework.h>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include "common/child_process.h"
#include "live_view.h"

namespace fs = std::filesystem;
using namespace norvale;
using namespace std::chrono_literals;

namespace {

constexpr int kUsage = 64;
constexpr int kNoInput = 66;
constexpr int kNoOutcome = 70;

// The folder of this program, and its data folder (the photo and the record).
fs::path programFolder() {
  std::error_code error;
  auto program = fs::canonical("/proc/self/exe", error);
  return error ? fs::path(".") : program.parent_path();
}
fs::path dataFolder() {
  return (programFolder() / NORVALE_BIN_TO_DATA / "demo").lexically_normal();
}

struct Options {
  std::string input = "still:" + (dataFolder() / "face.jpg").string();
  std::optional<std::vector<int64_t>> steps;
  std::string color = "#27384A";
  std::string out = "demo-out";
  bool startService = true;
  std::string record = (dataFolder() / "demo_record.json").string();
  bool show = false;
};

void usage() {
  std::cerr << "usage: norvale-demo [--input still:PATH|video:PATH|webcam:N] [--steps 0,1,3,5]\n"
               "                    [--color #RRGGBB] [--out DIR] [--record FILE] [--no-service]\n"
               "                    [--show]\n"
               "exit status: the outcome's code (0 success, 1 configuration, 4 time limit, 5 too\n"
               "many wrong moves), 64 bad usage, 66 the still: or video: file cannot be read,\n"
               "70 no outcome\n";
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--no-service") {
      options.startService = false;
    } else if (arg == "--show") {
      options.show = true;
    } else if (arg == "--input" && (v = value())) {
      options.input = *v;
    } else if (arg == "--color" && (v = value())) {
      options.color = *v;
    } else if (arg == "--out" && (v = value())) {
      options.out = *v;
    } else if (arg == "--record" && (v = value())) {
      options.record = *v;
    } else if (arg == "--steps" && (v = value())) {
      std::vector<int64_t> steps;
      std::stringstream list(*v);
      std::string item;
      while (std::getline(list, item, ',')) {
        try {
          steps.push_back(std::stoll(item));
        } catch (...) {
          std::cerr << "not a step code: " << item << "\n";
          return std::nullopt;
        }
      }
      options.steps = steps;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// An --input split at its first colon: the kind ("still", "video", "webcam") and where.
struct Input {
  std::string kind, where;
};
Input splitInput(const std::string& input) {
  const auto colon = input.find(':');
  return {input.substr(0, colon), colon == std::string::npos ? "" : input.substr(colon + 1)};
}

// Why no frame can be read from the video file at `path`, trying each back end that reads files
// in turn; nothing when one can. The camera back end that takes a name for a camera model is left
// out: it scans the USB bus rather than read a file (and leaks in doing so).
std::optional<std::string> firstVideoFrameProblem(const std::string& path) {
  bool opened = false;
  for (const auto api : cv::videoio_registry::getStreamBackends()) {
    if (api == cv::CAP_GPHOTO2) continue;
    cv::VideoCapture capture;
    cv::Mat frame;
    if (!capture.open(path, api) || !capture.isOpened()) continue;
    opened = true;
    if (capture.read(frame) && !frame.empty()) return std::nullopt;
  }
  return opened ? "no frame can be decoded from it" : "not a video that can be opened";
}

// Why a still: or video: input file cannot serve as the camera (it cannot be opened, or no
// picture can be decoded from it, as the check would do it); nothing for a readable file and for
// other inputs. A file that fails here would otherwise only be noticed by the running check,
// which then waits out its time limit as if the user had failed.
std::optional<std::string> unreadableInput(const Input& input) {
  if ((input.kind != "still" && input.kind != "video") || input.where.empty()) return std::nullopt;
  const int fd = ::open(input.where.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string(std::strerror(errno));
  ::close(fd);
  std::error_code error;
  if (fs::is_directory(input.where, error)) return std::string(std::strerror(EISDIR));
  // OpenCV's back ends log their guesses at a file they cannot decode; the one line below says it.
  const auto level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  std::optional<std::string> reason;
  if (input.kind == "still") {
    if (cv::imread(input.where, cv::IMREAD_COLOR).empty()) {
      reason = "not a picture that can be decoded";
    }
  } else {
    reason = firstVideoFrameProblem(input.where);
  }
  cv::utils::logging::setLogLevel(level);
  return reason;
}

// Registers the camera an --input names; false when it names none.
bool registerCamera(const Input& input) {
  const std::string& where = input.where;
  if (input.kind == "still") return Camera::registerStillImage(where, 30.0);
  if (input.kind == "video") return Camera::registerVideoFile(where, true);
  if (input.kind == "webcam") {
    char* end = nullptr;
    const long index = std::strtol(where.c_str(), &end, 10);
    return !where.empty() && *end == '\0' && index <= 1 << 20 &&
           Camera::registerWebcam(static_cast<int>(index));
  }
  return false;
}

std::string slug(const std::string& text) {
  std::string s;
  for (char c : text) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return s.substr(0, 40);
}

struct Outcome {
  std::string step, status, path;
  int64_t code = -1;
};

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    usage();
    return kUsage;
  }
  // The input is checked and registered before anything starts (service, screen, PNGs).
  const Input input = splitInput(options->input);
  if (auto reason = unreadableInput(input)) {
    std::cerr << "demo: cannot read the "
              << (input.kind == "still" ? "still picture" : "video file") << " \"" << input.where
              << "\": " << *reason << std::endl;
    return kNoInput;
  }
  FeedbackLog::shared().setEcho(true);
  if (!registerCamera(input)) {
    std::cerr << "unknown input: " << options->input << "\n";
    usage();
    return kUsage;
  }
  fs::create_directories(options->out);

  tools::ChildProcess service;
  if (options->startService) {
    auto program = programFolder() / "norvale-config-service";
    std::cout << "demo: starting the configuration service (" << options->record << ")"
              << std::endl;
    if (!service.start(program, {"--record", options->record}, "listening", 10s)) {
      std::cout << "demo: the configuration service did not start; the check will report a "
                   "failed configuration"
                << std::endl;
    }
  }

  auto tiv = LivenessTiv::shared();
  tiv->setColorString(options->color);
  tiv->setInitString("Put your face in the circle");
  tiv->setNormalString("Look straight at the camera");
  tiv->setFaceLeftString("Turn your head to the left");
  tiv->setFaceRightString("Turn your head to the right");
  tiv->setFaceUpString("Tilt your head up");
  tiv->setFaceDownString("Tilt your head down");
  tiv->setBlinkString("Blink your eyes");
  if (options->steps) tiv->setStepActions(*options->steps);

  std::mutex mutex;
  std::optional<Outcome> outcome;
  tiv->setCompletion([&](const std::string& step, const std::string& status, int64_t code,
                         const std::string& path) {
    std::cout << "demo: completion(step: \"" << step << "\", status: \"" << status
              << "\", code: " << code << ", path: \"" << path << "\")" << std::endl;
    std::lock_guard lock(mutex);
    if (!outcome) outcome = Outcome{step, status, path, code};
  });

  auto screen = tiv->openSDKin();
  Window window;
  tools::LiveView live(options->show, "Norvale demo");
  int shot = 0;
  auto snapshot = [&](const std::string& what) {
    std::ostringstream name;
    name << std::setw(2) << std::setfill('0') << shot++ << "-" << slug(what) << ".png";
    auto path = fs::path(options->out) / name.str();
    if (window.renderToPNG(path))
      std::cout << "demo: screen written to " << path.string() << std::endl;
  };

  window.present(screen);  // on the main thread: loads, fetches, appears
  std::string lastLabel;
  float lastProgress = -1;
  auto hasOutcome = [&] {
    std::lock_guard lock(mutex);
    return outcome.has_value();
  };
  // Between slices of the main loop: a PNG when the instruction or the progress changed, and the
  // live view's next picture (it paces itself).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(screen->timeOut() + 30);
  while (!hasOutcome() && std::chrono::steady_clock::now() < deadline) {
    MainLoop::runUntil(hasOutcome, live.active() ? live.untilNextPicture() : 100ms);
    window.layoutIfNeeded();
    const std::string text = screen->instructionText();
    const float progress = screen->progress();
    if (text != lastLabel || progress != lastProgress) {
      lastLabel = text;
      lastProgress = progress;
      snapshot(text.empty() ? "screen" : text);
    }
    live.show(window);
  }
  MainLoop::runFor(300ms);  // let "Success" and the photo reach the screen
  std::optional<Outcome> result;
  {
    std::lock_guard lock(mutex);
    result = outcome;
  }
  snapshot(result ? "outcome-" + std::to_string(result->code) : "no-outcome");
  live.show(window, /*now=*/true);
  live.report();
  window.dismiss();
  MainLoop::runFor(100ms);
  service.stop();

  if (!result) {
    std::cout << "demo: no outcome before the deadline" << std::endl;
    return kNoOutcome;
  }
  std::cout << "demo: outcome code " << result->code << std::endl;
  return static_cast<int>(result->code);
}
