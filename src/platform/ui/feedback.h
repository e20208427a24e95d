// Haptic feedback and system alert sounds. Linux has no vibration motor, so every impact and
// every sound is written to the feedback log, which hosts and tests can read.
// Context: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvale::platform {

enum class ImpactStyle { light, medium, heavy };

using SystemSoundID = uint32_t;
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;

struct FeedbackEvent {
  enum class Kind { impact, alertSound } kind;
  ImpactStyle style = ImpactStyle::light;  // for impacts
  SystemSoundID sound = 0;                 // for alert sounds
  bool operator==(const FeedbackEvent&) const = default;
};

class FeedbackLog {
 public:
  static FeedbackLog& shared();
  void record(const FeedbackEvent& event);
  // The newest events (at most 4096), oldest first.
  std::vector<FeedbackEvent> events() const;
  void clear();
  // When set, each event is also printed on the standard output.
  void setEcho(bool echo);
};

class ImpactFeedbackGenerator {
 public:
  explicit ImpactFeedbackGenerator(ImpactStyle style) : style_(style) {}
  void prepare() {}
  void impactOccurred();

 private:
  ImpactStyle style_;
};

// Plays a system sound as an alert (sound 4095 vibrates): records it at once. The completion runs
// afterwards on a global queue, never inside this call.
void AudioServicesPlayAlertSoundWithCompletion(SystemSoundID sound,
                                               std::function<void()> completion);

}  // namespace norvale::platform
