// The process-wide one-shot time limit: fires its action on the main queue, replaced by a newer
// start, withdrawn by a cancel, immediate for a deadline that has passed.
#include <atomic>
#include <chrono>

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
  EXPECT_TRUE(MainLoop::runUntil([&] { return fired.load(); }, 5s));
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(manager->timer()->isCancelled());  // it cancelled itself and stays in the field
}

TEST(TimeoutManagerTest, ZeroAndNegativeTimeoutsFireAtOnce) {
  testing::Watchdog watchdog;
  for (double timeout : {0.0, -5.0}) {
    auto manager = TimeoutManager::make();
    std::atomic<bool> fired{false};
    manager->startTimeoutAction(timeout, [&] { fired = true; });
    EXPECT_TRUE(MainLoop::runUntil([&] { return fired.load(); }, 2s)) << timeout;
  }
}

TEST(TimeoutManagerTest, SecondStartReplacesTheFirst) {
  testing::Watchdog watchdog;
  auto manager = TimeoutManager::make();
  std::atomic<int> first{0}, second{0};
  manager->startTimeoutAction(0.1, [&] { ++first; });
  manager->startTimeoutAction(0.2, [&] { ++second; });
  EXPECT_TRUE(MainLoop::runUntil([&] { return second.load() > 0; }, 5s));
  MainLoop::runFor(150ms);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST(TimeoutManagerTest, CancelBeforeTheDeadlineWithdrawsTheAction) {
  testing::Watchdog watchdog;
  auto manager = TimeoutManager::make();
  manager->cancelTimeoutAction();  // never started: nothing happens
  EXPECT_EQ(manager->timer(), nullptr);
  std::atomic<bool> fired{false};
  manager->startTimeoutAction(0.1, [&] { fired = true; });
  manager->cancelTimeoutAction();
  MainLoop::runFor(300ms);
  EXPECT_FALSE(fired);
  ASSERT_NE(manager->timer(), nullptr);
  EXPECT_TRUE(manager->timer()->isCancelled());
  manager->cancelTimeoutAction();  // again: still nothing
  EXPECT_FALSE(fired);
}

TEST(TimeoutManagerTest, SharedIsOneObject) {
  EXPECT_EQ(&TimeoutManager::shared(), &TimeoutManager::shared());
}

}  // namespace
}  // namespace norvale
