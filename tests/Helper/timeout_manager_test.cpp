// The process-wide one-shot time limit: fires its action on the main queue, replaced by a newer
// start, withdrawn by a cancel, immediate for a deadline that has passed.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Helper/TimeoutManager.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

using namespace std::chrono_literals;
using platform::MainLoop;

TEST(TimeoutManagerTest, FiresItsActionOnTheMainQueue) {
  testing::Watchdog watchdog;
  auto manager = TimeoutManager::make();
  std::atomic<bool> fired{false};
  std::atomic<bool> onMain{false};
  manager->startTimeoutAction(0.05, [&] {
    onMain = platform::isMainThread();
    fired = true;
  });
  EXPECT_TRUE(MainLoop::runUntil([&] { return fired.load(); }, 20s));
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(manager->timer()->isCancelled());  // it cancelled itself and stays in the field
}

TEST(TimeoutManagerTest, ZeroAndNegativeTimeoutsFireAtOnce) {
  testing::Watchdog watchdog;
  for (double timeout : {0.0, -5.0}) {
    auto manager = TimeoutManager::make();
    std::atomic<bool> fired{false};
    manager->startTimeoutAction(timeout, [&] { fired = true; });
    EXPECT_TRUE(MainLoop::runUntil([&] { return fired.load(); }, 20s)) << timeout;
  }
}

// Runs `attempt` with a time limit of `seconds`, longer each time, until it answers true. A test
// whose step (a new start, a cancel) must come before the first limit's deadline checks on the
// clock that it did: a frozen process outlasts any limit, and such an attempt proves nothing.
void untilInTime(const std::function<bool(double seconds)>& attempt) {
  for (double seconds = 0.1;; seconds *= 2) {
    if (attempt(seconds)) return;
  }
}

// The time before which a limit of `seconds` started after this call cannot fire.
platform::MonotonicClock::time_point deadlineIn(double seconds) {
  return platform::MonotonicClock::now() +
         std::chrono::duration_cast<platform::MonotonicClock::duration>(
             std::chrono::duration<double>(seconds));
}

TEST(TimeoutManagerTest, SecondStartReplacesTheFirst) {
  testing::Watchdog watchdog;
  untilInTime([](double seconds) {
    auto manager = TimeoutManager::make();
    // Counters that outlive an attempt whose first action was posted after all.
    auto first = std::make_shared<std::atomic<int>>(0);
    auto second = std::make_shared<std::atomic<int>>(0);
    const auto deadline = deadlineIn(seconds);
    manager->startTimeoutAction(seconds, [first] { ++*first; });
    manager->startTimeoutAction(2 * seconds, [second] { ++*second; });
    const bool inTime = platform::MonotonicClock::now() < deadline;
    EXPECT_TRUE(MainLoop::runUntil([&] { return second->load() > 0; }, 20s));
    if (!inTime) return false;
    MainLoop::runFor(150ms);
    EXPECT_EQ(first->load(), 0);
    EXPECT_EQ(second->load(), 1);
    return true;
  });
}

TEST(TimeoutManagerTest, CancelBeforeTheDeadlineWithdrawsTheAction) {
  testing::Watchdog watchdog;
  {
    auto manager = TimeoutManager::make();
    manager->cancelTimeoutAction();  // never started: nothing happens
    EXPECT_EQ(manager->timer(), nullptr);
  }
  untilInTime([](double seconds) {
    auto manager = TimeoutManager::make();
    auto fired = std::make_shared<std::atomic<bool>>(false);
    const auto deadline = deadlineIn(seconds);
    manager->startTimeoutAction(seconds, [fired] { *fired = true; });
    manager->cancelTimeoutAction();
    if (platform::MonotonicClock::now() >= deadline) return false;
    std::this_thread::sleep_until(deadline);
    MainLoop::runFor(200ms);
    EXPECT_FALSE(fired->load());
    EXPECT_NE(manager->timer(), nullptr);
    if (manager->timer()) EXPECT_TRUE(manager->timer()->isCancelled());
    manager->cancelTimeoutAction();  // again: still nothing
    MainLoop::drain();
    EXPECT_FALSE(fired->load());
    return true;
  });
}

TEST(TimeoutManagerTest, SharedIsOneObject) {
  EXPECT_EQ(&TimeoutManager::shared(), &TimeoutManager::shared());
}

}  // namespace
}  // namespace norvale
