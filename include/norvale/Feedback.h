// The feedback log: Linux has no vibration motor or haptic engine, so every impact and alert sound
// the check plays is recorded here, where a host can read it or have it printed.
// Context: any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace norvale {

enum class ImpactStyle { light, medium, heavy };

using SystemSoundID = uint32_t;
// The alert sound that vibrates.
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;

struct FeedbackEvent {
  enum class Kind { impact, alertSound } kind;
  ImpactStyle style = ImpactStyle::light;  // for impacts
  SystemSoundID sound = 0;                 // for alert sounds

  friend bool operator==(const FeedbackEvent& a, const FeedbackEvent& b) {
    return a.kind == b.kind && a.style == b.style && a.sound == b.sound;
  }
  friend bool operator!=(const FeedbackEvent& a, const FeedbackEvent& b) { return !(a == b); }
};

class FeedbackLog {
 public:
  static FeedbackLog& shared();
  void record(const FeedbackEvent& event);
  // The newest events (at most 4096), oldest first.
  std::vector<FeedbackEvent> events() const;
  void clear();
  // When set, each event is also printed on the standard output ("feedback: impact light",
  // "feedback: alert sound 4095").
  void setEcho(bool echo);
};

}  // namespace norvale
