/*
 * Exercises DispatchGroup, where enter raises a count of work in flight, leave lowers it, and wait
 * or waitFor block until it reaches zero. The tests check that wait returns only after every leave
 * and that waitFor times out while work is pending. They also check that the group may be
 * destroyed as soon as wait returns while leave runs on another thread, and that a leave without
 * an enter aborts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "support/watchdog.h"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;
using testing::Watchdog;

TEST(DispatchGroup, WaitReturnsOnceEveryEnterIsLeft) {
  Watchdog watchdog;
  DispatchGroup group;
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    group.enter();
    DispatchQueue::global()->async([&] {
      std::this_thread::sleep_for(10ms);
      ++done;
      group.leave();
    });
  }
  group.wait();
  EXPECT_EQ(done.load(), 4);
  EXPECT_TRUE(group.waitFor(0ms));  // nothing in flight
}

TEST(DispatchGroup, WaitForTimesOutWhileWorkIsInFlight) {
  Watchdog watchdog;
  DispatchGroup group;
  group.enter();
  const auto start = MonotonicClock::now();
  EXPECT_FALSE(group.waitFor(50ms));
  EXPECT_GE(MonotonicClock::now() - start, 50ms);
  group.leave();
  EXPECT_TRUE(group.waitFor(1s));
}

TEST(DispatchGroup, GroupDestroyedRightAfterWaitIsSafe) {
  Watchdog watchdog;
  // The waiter owns the group and drops it as soon as it wakes, while leave() may still run.
  for (int i = 0; i < 200; ++i) {
    auto group = std::make_unique<DispatchGroup>();
    group->enter();
    DispatchQueue::global()->async([g = group.get()] { g->leave(); });
    group->wait();
  }
}

TEST(DispatchGroupDeathTest, UnbalancedLeaveAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(DispatchGroup().leave(), "leave\\(\\) without a matching enter\\(\\)");
}

}  // namespace
}  // namespace norvale::platform
