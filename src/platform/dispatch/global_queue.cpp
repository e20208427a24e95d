// Global concurrent queues: one lazily grown thread pool per quality of service. A thread is
// added whenever a block finds no idle thread, up to a cap, so blocks that wait on each other
// (or on the main thread) do not starve the pool. Pools live as long as the process.

#include <array>
#include <deque>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/dispatch_internal.h"

namespace norvale::platform {

namespace {

constexpr int kMaxThreadsPerPool = 64;

class GlobalQueue final : public DispatchQueue {
 public:
  explicit GlobalQueue(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  void async(Block block) override {
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
    if (static_cast<int>(blocks_.size()) > idle_ && threads_ < kMaxThreadsPerPool) {
      ++threads_;
      detail::startThread(label_, [this] { workerLoop(); }).detach();
    }
    cv_.notify_one();
  }

  // Blocks of a concurrent queue do not exclude each other: run this one right here.
  void sync(Block block) override {
    detail::CurrentQueueScope scope(this);
    detail::runGuarded(block, label_);
  }

  bool isCurrent() const override { return detail::CurrentQueueScope::isRunning(this); }

 private:
  void workerLoop() {
    detail::CurrentQueueScope scope(this);
    for (;;) {
      Block block;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        cv_.wait(lock, [this] { return !blocks_.empty(); });
        --idle_;
        block = std::move(blocks_.front());
        blocks_.pop_front();
      }
      detail::runGuarded(block, label_);
    }
  }

  const std::string label_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Block> blocks_;
  int threads_ = 0;
  int idle_ = 0;
};

const char* labelFor(QualityOfService qos) {
  switch (qos) {
    case QualityOfService::background:
      return "global.background";
    case QualityOfService::utility:
      return "global.utility";
    case QualityOfService::userInitiated:
      return "global.user-initiated";
    case QualityOfService::unspecified:
    case QualityOfService::defaultClass:
      break;
  }
  return "global.default";
}

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::global(QualityOfService qos) {
  if (qos == QualityOfService::unspecified) qos = QualityOfService::defaultClass;
  // Never destroyed: their threads run until the process ends.
  static auto* queues = [] {
    auto* all = new std::array<std::shared_ptr<DispatchQueue>, 5>;
    for (int i = 0; i < 5; ++i) {
      (*all)[i] = std::make_shared<GlobalQueue>(labelFor(static_cast<QualityOfService>(i)));
    }
    return all;
  }();
  return (*queues)[static_cast<int>(qos)];
}

}  // namespace norvale::platform
