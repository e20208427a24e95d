// Exactly one outcome leaves a check. Every report goes through claim(); late work (a frame
// delivered before the camera stopped, a time-limit action already posted to the main queue)
// asks acceptsWork() and does nothing once the check is over or the screen is off screen.
// Context: any thread (atomic).
#pragma once

#include <atomic>

namespace norvale {

class OutcomeGuard {
 public:
  // True for the first claim of the check only.
  bool claim() { return !claimed_.exchange(true); }
  bool claimed() const { return claimed_.load(); }
  // The screen is on screen with its check running (set on appearing, cleared on disappearing).
  void setRunning(bool running) { running_.store(running); }
  bool running() const { return running_.load(); }
  bool acceptsWork() const { return running_.load() && !claimed_.load(); }

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<bool> running_{false};
};

}  // namespace norvale
