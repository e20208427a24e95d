// Holds a thread (a frame in the detector, say) until the test lets it go.
// Context: hold() on the held thread; holding() and open() on any thread.
#pragma once

#include <condition_variable>
#include <mutex>

namespace norvale::testing {

class Gate {
 public:
  // Blocks until open() (at once when it came first).
  void hold() {
    std::unique_lock lock(mutex_);
    holding_ = true;
    changed_.wait(lock, [this] { return open_; });
  }
  // Whether a thread has come to the gate.
  bool holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool open_ = false;
};

}  // namespace norvale::testing
