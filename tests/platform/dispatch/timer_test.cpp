#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "support/watchdog.h"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;
using testing::Watchdog;

// Counts handler runs and whether they ran on the expected queue.
struct Probe {
  std::atomic<int> runs{0};
  std::atomic<bool> onQueue{true};

  Block handler(const std::shared_ptr<DispatchQueue>& queue) {
    return [this, queue] {
      if (!queue->isCurrent()) onQueue = false;
      ++runs;
    };
  }
};

std::shared_ptr<TimerSource> startTimer(const std::shared_ptr<DispatchQueue>& queue,
                                        MonotonicClock::duration in, Block handler) {
  auto timer = TimerSource::make(queue);
  timer->schedule(MonotonicClock::now() + in);
  timer->setEventHandler(std::move(handler));
  timer->resume();
  return timer;
}

void waitFor(const std::atomic<int>& value, int expected) {
  while (value.load() < expected) std::this_thread::sleep_for(1ms);
}

TEST(TimerSource, FiresItsHandlerOnceOnTheGivenQueue) {
  Watchdog watchdog;
  for (auto queue : {DispatchQueue::makeSerial("timer-target"), DispatchQueue::global()}) {
    Probe probe;
    const auto start = MonotonicClock::now();
    auto timer = startTimer(queue, 30ms, probe.handler(queue));
    waitFor(probe.runs, 1);
    EXPECT_GE(MonotonicClock::now() - start, 30ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_TRUE(probe.onQueue.load()) << queue->label();
    EXPECT_FALSE(timer->isCancelled());
  }
}

TEST(TimerSource, PastDeadlineFiresRightAfterResume) {
  Watchdog watchdog;
  Probe probe;
  auto queue = DispatchQueue::makeSerial("past");
  auto timer = TimerSource::make(queue);
  timer->schedule(MonotonicClock::now() - 1s);
  timer->setEventHandler(probe.handler(queue));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(probe.runs.load(), 0);  // not resumed yet
  const auto start = MonotonicClock::now();
  timer->resume();
  waitFor(probe.runs, 1);
  EXPECT_LT(MonotonicClock::now() - start, 1s);
}

TEST(TimerSource, CancelBeforeTheDeadlineMeansItNeverRuns) {
  Watchdog watchdog;
  Probe probe;
  auto queue = DispatchQueue::makeSerial("cancel");
  auto timer = startTimer(queue, 20ms, probe.handler(queue));
  timer->cancel();
  EXPECT_TRUE(timer->isCancelled());
  timer->cancel();  // a second cancel changes nothing
  std::this_thread::sleep_for(60ms);
  queue->sync([] {});
  EXPECT_EQ(probe.runs.load(), 0);
}

TEST(TimerSource, CancelWhileTheHandlerWaitsOnItsQueueWins) {
  Watchdog watchdog;
  Probe probe;
  auto queue = DispatchQueue::makeSerial("busy");
  std::atomic<bool> release{false};
  // The queue is busy past the deadline; the cancel comes after the timer fired but before its
  // handler could begin.
  queue->async([&] {
    while (!release) std::this_thread::sleep_for(1ms);
  });
  auto timer = startTimer(queue, 5ms, probe.handler(queue));
  std::this_thread::sleep_for(40ms);
  timer->cancel();
  release = true;
  queue->sync([] {});
  EXPECT_EQ(probe.runs.load(), 0);
}

TEST(TimerSource, CancelAfterFireChangesNothing) {
  Watchdog watchdog;
  Probe probe;
  auto queue = DispatchQueue::makeSerial("after-fire");
  auto timer = startTimer(queue, 1ms, probe.handler(queue));
  waitFor(probe.runs, 1);
  timer->cancel();
  timer->cancel();
  queue->sync([] {});
  EXPECT_EQ(probe.runs.load(), 1);
}

TEST(TimerSource, HandlerMayCancelItsOwnTimer) {
  Watchdog watchdog;
  std::atomic<int> runs{0};
  auto timer = TimerSource::make(DispatchQueue::global());
  timer->schedule(MonotonicClock::now());
  std::weak_ptr<TimerSource> weak = timer;
  timer->setEventHandler([weak, &runs] {
    if (auto self = weak.lock()) self->cancel();
    ++runs;
  });
  timer->resume();
  waitFor(runs, 1);
  EXPECT_TRUE(timer->isCancelled());
}

TEST(TimerSource, FirstCancelledSecondFires) {
  Watchdog watchdog;
  Probe first;
  Probe second;
  auto queue = DispatchQueue::makeSerial("two");
  auto a = startTimer(queue, 30ms, first.handler(queue));
  auto b = startTimer(queue, 40ms, second.handler(queue));
  a->cancel();
  waitFor(second.runs, 1);
  std::this_thread::sleep_for(20ms);
  queue->sync([] {});
  EXPECT_EQ(first.runs.load(), 0);
  EXPECT_EQ(second.runs.load(), 1);
}

TEST(TimerSource, ScheduleAgainMovesTheDeadline) {
  Watchdog watchdog;
  Probe probe;
  auto queue = DispatchQueue::makeSerial("reschedule");
  auto timer = startTimer(queue, 10ms, probe.handler(queue));
  timer->schedule(MonotonicClock::now() + 10s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(probe.runs.load(), 0);
  timer->schedule(MonotonicClock::now());
  waitFor(probe.runs, 1);
}

TEST(TimerSource, ReleasesTheHandlerOnceCancelledOrFired) {
  Watchdog watchdog;
  auto queue = DispatchQueue::makeSerial("release");
  for (bool fire : {false, true}) {
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> weak = capture;
    std::atomic<int> runs{0};
    auto timer = startTimer(queue, fire ? 0ms : 10s, [capture, &runs] { ++runs; });
    capture.reset();
    if (fire) {
      waitFor(runs, 1);
      queue->sync([] {});
    } else {
      timer->cancel();
      queue->sync([] {});
    }
    EXPECT_TRUE(weak.expired()) << (fire ? "fired" : "cancelled");
  }
}

TEST(TimerSource, CancelUnderALockTheHandlersCapturesNeed) {
  Watchdog watchdog;
  // The owner cancels while holding its lock; releasing the handler's captures takes that lock.
  struct NeedsLock {
    std::mutex* mutex;
    ~NeedsLock() { std::lock_guard lock(*mutex); }
  };
  std::mutex mutex;
  auto queue = DispatchQueue::makeSerial("owner");
  auto capture = std::make_shared<NeedsLock>(NeedsLock{&mutex});
  auto timer = startTimer(queue, 10s, [capture] {});
  capture.reset();
  {
    std::lock_guard lock(mutex);
    timer->cancel();
  }
  queue->sync([] {});
}

TEST(TimerSource, HandlerPostingToTheMainQueueIsRunByTheMainLoop) {
  Watchdog watchdog;
  bool ranOnMain = false;
  bool done = false;
  auto timer = startTimer(DispatchQueue::global(), 10ms, [&] {
    DispatchQueue::main()->async([&] {
      ranOnMain = isMainThread();
      done = true;
    });
  });
  EXPECT_TRUE(MainLoop::runUntil([&] { return done; }, 10s));
  EXPECT_TRUE(ranOnMain);
}

}  // namespace
}  // namespace norvale::platform
