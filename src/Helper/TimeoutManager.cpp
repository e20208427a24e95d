// The process-wide one-shot time limit on the platform's timer source.
#include "Helper/TimeoutManager.h"

#include <chrono>

namespace norvale {

using platform::DispatchQueue;
using platform::MonotonicClock;
using platform::QualityOfService;
using platform::TimerSource;

namespace {

// The monotonic time `seconds` from now. A deadline that has passed (0, negative or not a number)
// is now, so the timer fires right after resume. A delay longer than the clock can still count
// (a configured time limit of 2^63 seconds) ends at the clock's last point instead of wrapping
// round into the past and firing at once.
MonotonicClock::time_point deadlineAfter(double seconds) {
  const auto now = MonotonicClock::now();
  if (!(seconds > 0)) return now;
  const auto room = MonotonicClock::time_point::max() - now;
  // One second short of the end, so that rounding in the conversion cannot step past it.
  if (seconds >= std::chrono::duration<double>(room).count() - 1.0) {
    return MonotonicClock::time_point::max();
  }
  return now + std::chrono::duration_cast<MonotonicClock::duration>(
                   std::chrono::duration<double>(seconds));
}

}  // namespace

TimeoutManager& TimeoutManager::shared() {
  // Never released: a timer handler may still reach it while the process exits.
  static std::shared_ptr<TimeoutManager>* instance =
      new std::shared_ptr<TimeoutManager>(std::make_shared<TimeoutManager>());
  return **instance;
}

std::shared_ptr<TimeoutManager> TimeoutManager::make() {
  return std::make_shared<TimeoutManager>();
}

void TimeoutManager::startTimeoutAction(double timeout, std::function<void()> action) {
  auto timer = TimerSource::make(DispatchQueue::global(QualityOfService::defaultClass));
  {
    std::lock_guard lock(mutex_);
    if (timer_) timer_->cancel();
    timer_ = timer;
  }
  timer->schedule(deadlineAfter(timeout), MonotonicClock::duration::zero());

  // The handler holds the manager weakly and the action strongly; it posts the action even when
  // the manager is gone.
  std::weak_ptr<TimeoutManager> weakManager = weak_from_this();
  timer->setEventHandler([weakManager, action = std::move(action)] {
    if (auto manager = weakManager.lock()) manager->cancelTimeoutAction();
    DispatchQueue::main()->async(action);
  });
  timer->resume();
}

void TimeoutManager::cancelTimeoutAction() {
  std::lock_guard lock(mutex_);
  if (timer_) timer_->cancel();
}

std::shared_ptr<TimerSource> TimeoutManager::timer() const {
  std::lock_guard lock(mutex_);
  return timer_;
}

void TimeoutManager::setTimer(std::shared_ptr<TimerSource> timer) {
  std::lock_guard lock(mutex_);
  timer_ = std::move(timer);
}

}  // namespace norvale
