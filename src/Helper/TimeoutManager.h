// The process-wide one-shot time limit: holds at most one pending timer; when it fires, it
// cancels itself and posts its action to the main queue.
// Context: start and cancel from any thread (the timer field is guarded); the timer's handler
// runs on the global default queue, the action on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/dispatch.h"

namespace norvale {

class TimeoutManager : public std::enable_shared_from_this<TimeoutManager> {
 public:
  static TimeoutManager& shared();
  static std::shared_ptr<TimeoutManager> make();
  TimeoutManager() = default;
  virtual ~TimeoutManager() = default;

  // Cancels the current timer and arms a new one, `timeout` seconds from now on the monotonic
  // clock (0 or less: right away; beyond the clock's range: at its last point, never).
  virtual void startTimeoutAction(double timeout, std::function<void()> action);
  // Cancels the current timer, if any. An action already posted to the main queue stays posted.
  virtual void cancelTimeoutAction();

  std::shared_ptr<platform::TimerSource> timer() const;
  void setTimer(std::shared_ptr<platform::TimerSource> timer);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::TimerSource> timer_;
};

}  // namespace norvale
