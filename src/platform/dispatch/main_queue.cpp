// The main queue and the main loop that drains it on the main thread.

#include <unistd.h>

#include <atomic>
#include <deque>
#include <thread>

#include <sys/syscall.h>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/dispatch_internal.h"

namespace norvale::platform {

namespace {

constexpr const char* kMainLabel = "main";
// How often runUntil re-asks its condition while no block arrives.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

std::atomic<std::thread::id>& mainThreadId() {
  static std::atomic<std::thread::id> id;
  return id;
}

// The thread that loads the library is the main thread until a host adopts another.
[[maybe_unused]] const bool kMainThreadCaptured = [] {
  mainThreadId().store(std::this_thread::get_id());
  return true;
}();

struct MainState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Block> blocks;
  bool stopRequested = false;
};

// Never destroyed: blocks may be posted while the process exits.
MainState& mainState() {
  static MainState* state = new MainState;
  return *state;
}

void requireMainThread(const char* function) {
  if (!isMainThread()) {
    detail::fatal(std::string("MainLoop::") + function + " called off the main thread");
  }
}

// Runs the first queued block, if any; answers whether one ran.
bool runOne() {
  auto& state = mainState();
  Block block;
  {
    std::lock_guard lock(state.mutex);
    if (state.blocks.empty()) return false;
    block = std::move(state.blocks.front());
    state.blocks.pop_front();
  }
  detail::CurrentQueueScope scope(&detail::kMainQueueMark);
  detail::runGuarded(block, kMainLabel);
  return true;
}

// Waits until a block is queued or `until` passes.
void waitForWork(MonotonicClock::time_point until) {
  auto& state = mainState();
  std::unique_lock lock(state.mutex);
  state.cv.wait_until(lock, until, [&] { return !state.blocks.empty(); });
}

class MainQueue final : public DispatchQueue {
 public:
  const std::string& label() const override { return label_; }

  void async(Block block) override {
    auto& state = mainState();
    std::lock_guard lock(state.mutex);
    state.blocks.push_back(std::move(block));
    state.cv.notify_all();
  }

  void sync(Block block) override {
    if (isMainThread() || detail::CurrentQueueScope::isHeld(&detail::kMainQueueMark)) {
      detail::syncDeadlock(label_);
    }
    const detail::CallerChain caller;
    auto done = std::make_shared<detail::Completion>();
    async([&block, &caller, done] {
      detail::CurrentQueueScope scope(&detail::kMainQueueMark, caller);
      detail::runGuarded(block, kMainLabel);
      done->signal();
    });
    done->wait();
  }

  bool isCurrent() const override { return isMainThread(); }

 private:
  const std::string label_ = kMainLabel;
};

}  // namespace

size_t detail::pendingMainBlocks() {
  auto& state = mainState();
  std::lock_guard lock(state.mutex);
  return state.blocks.size();
}

bool detail::runOneMainBlock() {
  requireMainThread("runOneMainBlock");
  return runOne();
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
  static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
  return *queue;
}

}  // namespace norvale::platform

// The public main loop (norvale/MainLoop.h), over the main queue above.
namespace norvale {

using platform::kPollInterval;
using platform::mainState;
using platform::MonotonicClock;
using platform::requireMainThread;
using platform::runOne;
using platform::waitForWork;

bool isMainThread() {
  const auto id = platform::mainThreadId().load();
  // Before the static initialiser ran, the process's initial thread counts as main.
  if (id == std::thread::id()) return ::syscall(SYS_gettid) == ::getpid();
  return id == std::this_thread::get_id();
}

void MainLoop::run() {
  requireMainThread("run");
  auto& state = mainState();
  for (;;) {
    {
      std::unique_lock lock(state.mutex);
      state.cv.wait(lock, [&] { return !state.blocks.empty() || state.stopRequested; });
      if (state.stopRequested) {
        state.stopRequested = false;
        return;
      }
    }
    runOne();
  }
}

void MainLoop::stop() {
  auto& state = mainState();
  std::lock_guard lock(state.mutex);
  state.stopRequested = true;
  state.cv.notify_all();
}

bool MainLoop::runUntil(const std::function<bool()>& done, MonotonicClock::duration timeout) {
  requireMainThread("runUntil");
  const auto deadline = MonotonicClock::now() + timeout;
  while (!done()) {
    const auto now = MonotonicClock::now();
    if (now >= deadline) break;
    // Blocks that keep coming do not hold the loop past its deadline.
    if (!runOne()) waitForWork(std::min(deadline, now + kPollInterval));
  }
  return done();
}

void MainLoop::runFor(MonotonicClock::duration duration) {
  requireMainThread("runFor");
  const auto deadline = MonotonicClock::now() + duration;
  while (MonotonicClock::now() < deadline) {
    if (!runOne()) waitForWork(deadline);
  }
}

void MainLoop::drain() {
  requireMainThread("drain");
  while (runOne()) {
  }
}

void MainLoop::adoptCurrentThreadAsMain() {
  platform::mainThreadId().store(std::this_thread::get_id());
}

}  // namespace norvale
