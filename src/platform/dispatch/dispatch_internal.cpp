/*
 * Keeps a thread-local chain of the queues each thread runs, plus shared helpers for fatal errors,
 * named worker threads, guarded blocks and sync completion. Each CurrentQueueScope pushes a link
 * and its destructor restores the previous top, so scopes must end in reverse order. isHeld also
 * follows into the chain of a caller waiting in sync, while isRunning stops there.
 */
#include "platform/dispatch/dispatch_internal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>

#include <pthread.h>

namespace norvale::platform::detail {

namespace {
thread_local const QueueLink* currentChain = nullptr;
}

void fatal(std::string_view message) {
  std::fprintf(stderr, "dispatch: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void syncDeadlock(std::string_view label) {
  fatal("sync onto the current queue would deadlock: " + std::string(label));
}

std::thread startThread(std::string_view label, std::function<void()> body) {
  try {
    // Linux thread names hold at most 15 characters plus the terminator.
    return std::thread([name = std::string(label.substr(0, 15)), body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), name.c_str());
      body();
    });
  } catch (const std::system_error& e) {
    fatal("cannot start a thread for queue " + std::string(label) + ": " + e.what());
  }
}

void runGuarded(const Block& block, std::string_view label) noexcept {
  if (!block) return;
  try {
    block();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dispatch: a block on queue %.*s threw: %s; going on\n",
                 static_cast<int>(label.size()), label.data(), e.what());
  } catch (...) {
    std::fprintf(stderr, "dispatch: a block on queue %.*s threw; going on\n",
                 static_cast<int>(label.size()), label.data());
  }
}

const char kMainQueueMark = 0;

CurrentQueueScope::CurrentQueueScope(const void* queue)
    : link_{queue, currentChain, true}, saved_(currentChain) {
  currentChain = &link_;
}

CurrentQueueScope::CurrentQueueScope(const void* queue, const CallerChain& waiting)
    : link_{queue, waiting.get(), false}, saved_(currentChain) {
  currentChain = &link_;
}

CurrentQueueScope::~CurrentQueueScope() {
  currentChain = saved_;
}

bool CurrentQueueScope::isRunning(const void* queue) {
  // Take a thread running B for a sync caller that holds A: its chain is B then A, with outerIsOwn
  // false. So isRunning(A) is false but isHeld(A) is true.
  for (auto* link = currentChain; link; link = link->outerIsOwn ? link->outer : nullptr) {
    if (link->queue == queue) return true;
  }
  return false;
}

bool CurrentQueueScope::isHeld(const void* queue) {
  for (auto* link = currentChain; link; link = link->outer) {
    if (link->queue == queue) return true;
  }
  return false;
}

const QueueLink* CurrentQueueScope::top() {
  return currentChain;
}

// On the main thread the chain starts with the main-queue mark, so a block synced from there sees
// the main queue as held.
CallerChain::CallerChain()
    : mainLink_{&kMainQueueMark, CurrentQueueScope::top(), true},
      chain_(isMainThread() ? &mainLink_ : CurrentQueueScope::top()) {}

void Completion::signal() {
  std::lock_guard lock(mutex_);
  done_ = true;
  cv_.notify_all();
}

void Completion::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return done_; });
}

}  // namespace norvale::platform::detail
