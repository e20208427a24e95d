/*
 * Counts work in flight: enter raises the count, and leave lowers it and wakes every waiter at
 * zero. wait and waitFor block until the count is zero, returning at once when it already is.
 */
#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/dispatch_internal.h"

namespace norvale::platform {

struct DispatchGroup::State {
  std::mutex mutex;
  std::condition_variable cv;
  long count = 0;
};

DispatchGroup::DispatchGroup() : state_(std::make_unique<State>()) {}

DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void DispatchGroup::leave() {
  std::lock_guard lock(state_->mutex);
  // An unbalanced leave is fatal, so the count never goes below zero.
  if (state_->count == 0) detail::fatal("DispatchGroup::leave() without a matching enter()");
  // Notified under the lock: a waiter may destroy the group as soon as it wakes.
  if (--state_->count == 0) state_->cv.notify_all();
}

void DispatchGroup::wait() {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [this] { return state_->count == 0; });
}

bool DispatchGroup::waitFor(MonotonicClock::duration timeout) {
  std::unique_lock lock(state_->mutex);
  // True whenever the count is zero on return, even at the deadline.
  return state_->cv.wait_for(lock, timeout, [this] { return state_->count == 0; });
}

}  // namespace norvale::platform
