#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// Runs `attempt` with a timer deadline `in` from now, later each time, until it answers true.
// A test whose step (a cancel, a new schedule) must come before a deadline checks on the clock
// that it did: a frozen process outlasts any deadline, and such an attempt proves nothing.
void untilInTime(const std::function<bool(MonotonicClock::duration in)>& attempt) {
  for (MonotonicClock::duration in = 20ms;; in *= 2) {
    if (attempt(in)) return;
  }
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

// A deadline a minute ago fires at the resume: one that waited out the difference, or never
// fired, would outlast the watchdog.
TEST(TimerSource, PastDeadlineFiresRightAfterResume) {
  Watchdog watchdog;
  Probe probe;
  auto queue = DispatchQueue::makeSerial("past");
  auto timer = TimerSource::make(queue);
  timer->schedule(MonotonicClock::now() - 1min);
  timer->setEventHandler(probe.handler(queue));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(probe.runs.load(), 0);  // not resumed yet
  timer->resume();
  waitFor(probe.runs, 1);
}

TEST(TimerSource, CancelBeforeTheDeadlineMeansItNeverRuns) {
  Watchdog watchdog;
  auto queue = DispatchQueue::makeSerial("cancel");
  untilInTime([&](MonotonicClock::duration in) {
    Probe probe;
    const auto deadline = MonotonicClock::now() + in;
    auto timer = startTimer(queue, in, probe.handler(queue));
    timer->cancel();
    if (MonotonicClock::now() >= deadline) {
      queue->sync([] {});  // a handler that began first is done with the probe
      return false;
    }
    EXPECT_TRUE(timer->isCancelled());
    timer->cancel();  // a second cancel changes nothing
    std::this_thread::sleep_until(deadline + 40ms);
    queue->sync([] {});
    EXPECT_EQ(probe.runs.load(), 0);
    return true;
  });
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
  // The timer thread fires in deadline order: once a timer due after this one has run its handler
  // elsewhere, this one has fired and its handler waits behind the busy block.
  std::atomic<int> later{0};
  auto marker = startTimer(DispatchQueue::global(), 6ms, [&] { ++later; });
  waitFor(later, 1);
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
  auto queue = DispatchQueue::makeSerial("two");
  untilInTime([&](MonotonicClock::duration in) {
    Probe first;
    Probe second;
    const auto deadline = MonotonicClock::now() + in;
    auto a = startTimer(queue, in, first.handler(queue));
    auto b = startTimer(queue, in + 10ms, second.handler(queue));
    a->cancel();
    const bool inTime = MonotonicClock::now() < deadline;
    // The second fires after the first's deadline, and the timer thread keeps deadline order.
    waitFor(second.runs, 1);
    queue->sync([] {});
    if (!inTime) return false;
    EXPECT_EQ(first.runs.load(), 0);
    EXPECT_EQ(second.runs.load(), 1);
    return true;
  });
}

TEST(TimerSource, ScheduleAgainMovesTheDeadline) {
  Watchdog watchdog;
  auto queue = DispatchQueue::makeSerial("reschedule");
  untilInTime([&](MonotonicClock::duration in) {
    Probe probe;
    const auto deadline = MonotonicClock::now() + in;
    auto timer = startTimer(queue, in, probe.handler(queue));
    timer->schedule(MonotonicClock::now() + 10min);
    if (MonotonicClock::now() >= deadline) {
      timer->cancel();
      queue->sync([] {});
      return false;
    }
    std::this_thread::sleep_until(deadline + 40ms);
    queue->sync([] {});
    EXPECT_EQ(probe.runs.load(), 0);
    timer->schedule(MonotonicClock::now());
    waitFor(probe.runs, 1);
    return true;
  });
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
