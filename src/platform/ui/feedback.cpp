#include "platform/ui/feedback.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/dispatch/dispatch.h"

namespace norvale::platform {

namespace {

constexpr size_t kMaximumEvents = 4096;

struct LogState {
  std::mutex mutex;
  std::vector<FeedbackEvent> events;
  std::atomic<bool> echo{false};
};

LogState& state() {
  static LogState* log = new LogState;  // never destroyed: late global-queue blocks may record
  return *log;
}

const char* styleName(ImpactStyle style) {
  switch (style) {
    case ImpactStyle::light:
      return "light";
    case ImpactStyle::medium:
      return "medium";
    case ImpactStyle::heavy:
      return "heavy";
  }
  return "unknown";
}

}  // namespace

void ImpactFeedbackGenerator::impactOccurred() {
  FeedbackLog::shared().record({FeedbackEvent::Kind::impact, style_, 0});
}

void AudioServicesPlayAlertSoundWithCompletion(SystemSoundID sound,
                                               std::function<void()> completion) {
  FeedbackLog::shared().record({FeedbackEvent::Kind::alertSound, ImpactStyle::light, sound});
  // The sound "plays" at once; like the platform, the completion comes later on another thread,
  // never inside the caller's call.
  if (completion) DispatchQueue::global()->async(std::move(completion));
}

}  // namespace norvale::platform

// The public feedback log (norvale/Feedback.h).
namespace norvale {

FeedbackLog& FeedbackLog::shared() {
  static FeedbackLog log;
  return log;
}

void FeedbackLog::record(const FeedbackEvent& event) {
  auto& s = platform::state();
  {
    std::lock_guard lock(s.mutex);
    // A long-running host keeps only the newest events.
    if (s.events.size() >= platform::kMaximumEvents) s.events.erase(s.events.begin());
    s.events.push_back(event);
  }
  if (!s.echo.load()) return;
  if (event.kind == FeedbackEvent::Kind::impact) {
    std::printf("feedback: impact %s\n", platform::styleName(event.style));
  } else {
    std::printf("feedback: alert sound %u\n", static_cast<unsigned>(event.sound));
  }
  std::fflush(stdout);
}

std::vector<FeedbackEvent> FeedbackLog::events() const {
  auto& s = platform::state();
  std::lock_guard lock(s.mutex);
  return s.events;
}

void FeedbackLog::clear() {
  auto& s = platform::state();
  std::lock_guard lock(s.mutex);
  s.events.clear();
}

void FeedbackLog::setEcho(bool echo) {
  platform::state().echo.store(echo);
}

}  // namespace norvale
