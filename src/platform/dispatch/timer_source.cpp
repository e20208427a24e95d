// One-shot timers. A single timer thread keeps the armed timers ordered by deadline and, when
// one is due, posts its handler to the timer's queue. Whether the handler may still run is
// decided under the timer's lock on that queue, just before it begins, so a cancel that comes
// first always wins. Once fired or cancelled, a timer lets go of its handler. Leeway is accepted
// but not used: timers fire at their deadline.

#include <map>
#include <optional>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/dispatch_internal.h"

namespace norvale::platform {

namespace {

class Timer;

// The timer thread and its armed timers. Never destroyed.
class TimerThread {
 public:
  using Key = std::pair<MonotonicClock::time_point, std::uint64_t>;

  static TimerThread& shared() {
    static auto* instance = new TimerThread;
    return *instance;
  }

  Key add(MonotonicClock::time_point deadline, std::shared_ptr<Timer> timer,
          std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      started_ = true;
      detail::startThread("timers", [this] { loop(); }).detach();
    }
    Key key{deadline, nextSequence_++};
    armed_.emplace(key, Entry{std::move(timer), generation});
    cv_.notify_all();
    return key;
  }

  // Returns the removed entry's timer so that it is released outside the lock.
  std::shared_ptr<Timer> remove(const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = armed_.find(key);
    if (it == armed_.end()) return nullptr;
    auto timer = std::move(it->second.timer);
    armed_.erase(it);
    return timer;
  }

 private:
  struct Entry {
    std::shared_ptr<Timer> timer;
    std::uint64_t generation;
  };

  void loop();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<Key, Entry> armed_;
  std::uint64_t nextSequence_ = 0;
  bool started_ = false;
};

class Timer final : public TimerSource, public std::enable_shared_from_this<Timer> {
 public:
  explicit Timer(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

  void schedule(MonotonicClock::time_point deadline, MonotonicClock::duration) override {
    std::shared_ptr<Timer> removed;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      deadline_ = deadline;
      ++generation_;
      removed = disarm();
      if (resumed_) arm();
    }
  }

  void setEventHandler(Block handler) override {
    {
      std::lock_guard lock(mutex_);
      if (!cancelled_) std::swap(handler_, handler);
    }
    // The previous handler (or the refused one) is released here, outside the lock.
  }

  void resume() override {
    std::lock_guard lock(mutex_);
    if (resumed_ || cancelled_) return;
    resumed_ = true;
    if (deadline_) arm();
  }

  void cancel() override {
    Block handler;
    std::shared_ptr<Timer> removed;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      cancelled_ = true;
      removed = disarm();
      handler = std::move(handler_);
      handler_ = nullptr;
    }
    // The handler's captures are released on the timer's queue, not here: the caller may hold
    // locks that their destructors need.
    if (handler) queue_->async([handler = std::move(handler)] {});
  }

  bool isCancelled() const override {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  // Timer thread: the deadline of `generation` has passed.
  void fire(std::uint64_t generation) {
    std::shared_ptr<DispatchQueue> queue;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_ || generation != generation_) return;
      armedKey_.reset();
      queue = queue_;
    }
    queue->async([self = shared_from_this(), generation] { self->runHandler(generation); });
  }

 private:
  // On the timer's queue: runs the handler unless a cancel or a new schedule came first.
  void runHandler(std::uint64_t generation) {
    Block handler;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_ || generation != generation_) return;
      handler = std::move(handler_);
      handler_ = nullptr;
    }
    detail::runGuarded(handler, queue_->label());
  }

  // Called with mutex_ held.
  void arm() { armedKey_ = TimerThread::shared().add(*deadline_, shared_from_this(), generation_); }

  // Called with mutex_ held; the caller releases the returned reference after unlocking.
  std::shared_ptr<Timer> disarm() {
    if (!armedKey_) return nullptr;
    auto removed = TimerThread::shared().remove(*armedKey_);
    armedKey_.reset();
    return removed;
  }

  const std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  Block handler_;
  std::optional<MonotonicClock::time_point> deadline_;
  std::optional<TimerThread::Key> armedKey_;
  std::uint64_t generation_ = 0;
  bool resumed_ = false;
  bool cancelled_ = false;
};

void TimerThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (armed_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = armed_.begin();
    // A copy: the entry may be removed while we wait, and wait_until reads its deadline again.
    const auto deadline = first->first.first;
    if (deadline > MonotonicClock::now()) {
      cv_.wait_until(lock, deadline);
      continue;
    }
    Entry entry = std::move(first->second);
    armed_.erase(first);
    lock.unlock();
    entry.timer->fire(entry.generation);
    entry.timer.reset();  // may destroy the timer: not under our lock
    lock.lock();
  }
}

}  // namespace

std::shared_ptr<TimerSource> TimerSource::make(std::shared_ptr<DispatchQueue> queue) {
  return std::make_shared<Timer>(std::move(queue));
}

}  // namespace norvale::platform
