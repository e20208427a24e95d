// Haptic feedback and system alert sounds. Linux has no vibration motor, so every impact and
// every sound is written to the feedback log, which hosts and tests can read.
// Context: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "norvale/Feedback.h"

namespace norvale::platform {

// The feedback log and its events are public (norvale/Feedback.h).
using norvale::FeedbackEvent;
using norvale::FeedbackLog;
using norvale::ImpactStyle;
using norvale::kSystemSoundID_Vibrate;
using norvale::SystemSoundID;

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
