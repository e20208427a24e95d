// Internals shared by the dispatch sources: the per-thread "current queue" mark, guarded block
// execution, fatal diagnostics and a one-shot completion signal for sync.
// Context: any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/dispatch/dispatch.h"

namespace norvale::platform::detail {

// Prints "dispatch: <message>" and aborts the process.
[[noreturn]] void fatal(std::string_view message);

// Aborts because a sync onto the queue the caller is running on would never return.
[[noreturn]] void syncDeadlock(std::string_view label);

// Starts a worker thread named after its queue (first 15 characters); aborts with a diagnostic
// when the system refuses a thread.
std::thread startThread(std::string_view label, std::function<void()> body);

// Runs a block; an exception it throws is reported and swallowed so that a worker thread
// survives it.
void runGuarded(const Block& block, std::string_view label) noexcept;

// The queues the calling thread is running, innermost first. A sync block carries the chain of
// the thread waiting for it, since that thread holds its queues until the block returns.
struct QueueLink {
  const void* queue;
  const QueueLink* outer;
  bool outerIsOwn;  // false when `outer` is the chain of a thread waiting in sync
};

// Stands for the main queue on a chain.
extern const char kMainQueueMark;

// The chain a sync block runs on top of: the waiting caller's chain, with the main queue added
// when the caller is the main thread. Lives on the caller's stack while it waits.
class CallerChain {
 public:
  CallerChain();
  CallerChain(const CallerChain&) = delete;
  CallerChain& operator=(const CallerChain&) = delete;

  const QueueLink* get() const { return chain_; }

 private:
  QueueLink mainLink_;
  const QueueLink* chain_;
};

// Marks the calling thread as running `queue` for the scope's lifetime.
class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const void* queue);
  // For a sync block: runs `queue` on behalf of a caller whose chain is `waiting`.
  CurrentQueueScope(const void* queue, const CallerChain& waiting);
  ~CurrentQueueScope();
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

  // Whether the calling thread itself is running `queue`.
  static bool isRunning(const void* queue);
  // Whether the calling thread, or a thread waiting for it in sync, holds `queue`: a sync onto
  // it from here would never return.
  static bool isHeld(const void* queue);
  static const QueueLink* top();

 private:
  QueueLink link_;
  const QueueLink* saved_;
};

// For tests that step the main loop one block at a time (main thread only): how many blocks wait
// on the main queue, and running the first of them (false when none waits).
size_t pendingMainBlocks();
bool runOneMainBlock();

// Signalled once by the thread that ran a sync block; waited on by the caller. Shared between
// the two so the signalling side never touches freed memory.
class Completion {
 public:
  void signal();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace norvale::platform::detail
