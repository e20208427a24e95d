// Serial queues: one worker thread per queue runs its blocks in order. The worker owns the
// queue's state, so it can finish the blocks still queued after the last handle is gone.

#include <deque>
#include <memory>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/dispatch_internal.h"

namespace norvale::platform {

namespace {

struct SerialState {
  explicit SerialState(std::string name) : label(std::move(name)) {}

  const std::string label;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Block> blocks;
  bool running = false;   // a block is in progress
  bool released = false;  // no handle is left: exit once the queue is empty
};

void workerLoop(const std::shared_ptr<SerialState>& state) {
  detail::CurrentQueueScope scope(state.get());
  for (;;) {
    Block block;
    {
      std::unique_lock lock(state->mutex);
      state->cv.wait(lock, [&] { return state->released || !state->blocks.empty(); });
      if (state->blocks.empty()) return;
      block = std::move(state->blocks.front());
      state->blocks.pop_front();
      state->running = true;
    }
    detail::runGuarded(block, state->label);
    // Destroyed outside the lock: its captures may hold the last handle of this very queue.
    block = nullptr;
    std::lock_guard lock(state->mutex);
    state->running = false;
  }
}

class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label)
      : state_(std::make_shared<SerialState>(std::move(label))),
        worker_(detail::startThread(state_->label, [state = state_] { workerLoop(state); })) {}

  ~SerialQueue() override {
    bool idle;
    {
      std::lock_guard lock(state_->mutex);
      state_->released = true;
      idle = state_->blocks.empty() && !state_->running;
      state_->cv.notify_all();
    }
    // Join only when nothing is left to run: a pending block may wait for the thread releasing
    // the queue (a sync onto the main queue, say), and joining would then never return.
    if (idle && worker_.get_id() != std::this_thread::get_id()) {
      worker_.join();
    } else {
      worker_.detach();
    }
  }

  const std::string& label() const override { return state_->label; }

  void async(Block block) override {
    std::lock_guard lock(state_->mutex);
    state_->blocks.push_back(std::move(block));
    state_->cv.notify_one();
  }

  void sync(Block block) override {
    if (detail::CurrentQueueScope::isHeld(state_.get())) detail::syncDeadlock(state_->label);
    const detail::CallerChain caller;
    auto done = std::make_shared<detail::Completion>();
    async([&block, &caller, done, state = state_.get()] {
      detail::CurrentQueueScope scope(state, caller);
      detail::runGuarded(block, state->label);
      done->signal();
    });
    done->wait();
  }

  bool isCurrent() const override { return detail::CurrentQueueScope::isRunning(state_.get()); }

 private:
  std::shared_ptr<SerialState> state_;
  std::thread worker_;
};

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label, QualityOfService) {
  return std::make_shared<SerialQueue>(std::move(label));
}

}  // namespace norvale::platform
