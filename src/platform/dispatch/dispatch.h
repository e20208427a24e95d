// Dispatch: serial queues, the main queue driven by the host's main loop, global concurrent
// queues, groups and one-shot timer sources.
// Context: any thread. Blocks run on the queue they were given to; main-queue blocks run only
// while the host's main thread is inside one of the MainLoop run functions.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "norvale/MainLoop.h"

namespace norvale::platform {

using Block = std::function<void()>;
using MonotonicClock = std::chrono::steady_clock;

enum class QualityOfService { unspecified, background, utility, defaultClass, userInitiated };

// A queue runs its blocks in order. Serial queues and the main queue run one block at a time;
// global queues run many at once.
class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;

  // A new serial queue with this label.
  static std::shared_ptr<DispatchQueue> makeSerial(
      std::string label, QualityOfService qos = QualityOfService::unspecified);
  // The main queue: its blocks run on the main thread, inside MainLoop.
  static std::shared_ptr<DispatchQueue> main();
  // A process-wide concurrent queue of this quality of service.
  static std::shared_ptr<DispatchQueue> global(
      QualityOfService qos = QualityOfService::defaultClass);

  virtual const std::string& label() const = 0;
  // Queues the block and returns at once.
  virtual void async(Block block) = 0;
  // Queues the block and returns once it has run. A sync onto the queue the caller is running on
  // would never return: it aborts the process with a diagnostic instead.
  virtual void sync(Block block) = 0;
  // True when the calling thread is running a block of this queue (or is the main thread, for the
  // main queue).
  virtual bool isCurrent() const = 0;
};

// The host's main loop and the main-thread test are public (norvale/MainLoop.h).
using norvale::isMainThread;
using norvale::MainLoop;

// A group counts work in flight; waiters wake when the count goes back to zero.
// Context: any thread.
class DispatchGroup {
 public:
  DispatchGroup();
  ~DispatchGroup();
  DispatchGroup(const DispatchGroup&) = delete;
  DispatchGroup& operator=(const DispatchGroup&) = delete;

  void enter();
  // Aborts with a diagnostic when it is not balanced by an enter().
  void leave();
  // Waits with no deadline.
  void wait();
  // Answers false when the deadline passed first.
  bool waitFor(MonotonicClock::duration timeout);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A one-shot timer on the monotonic clock. The handler runs on the given queue once the deadline
// has passed after resume(). cancel() before the handler has begun means it never runs;
// cancelling a fired or cancelled timer changes nothing.
// Context: any thread.
class TimerSource {
 public:
  static std::shared_ptr<TimerSource> make(std::shared_ptr<DispatchQueue> queue);
  virtual ~TimerSource() = default;

  virtual void schedule(MonotonicClock::time_point deadline,
                        MonotonicClock::duration leeway = MonotonicClock::duration::zero()) = 0;
  virtual void setEventHandler(Block handler) = 0;
  virtual void resume() = 0;
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};

}  // namespace norvale::platform
