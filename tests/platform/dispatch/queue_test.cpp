/*
 * Tests DispatchQueue and MainLoop. Serial queues run blocks one at a time in posting order and
 * keep working after a block throws or after their last handle goes away. The main queue runs
 * blocks only while the main thread runs MainLoop through drain, run, runFor or runUntil. Global
 * queues run blocks concurrently and run sync blocks on the caller's thread. Death tests check
 * that a sync waiting, directly or through a chain, on a queue the caller holds aborts and names
 * that queue, that MainLoop aborts off the main thread, and that exiting with busy queues gives
 * code 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "support/watchdog.h"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;
using testing::Watchdog;

TEST(SerialQueue, RunsAsyncBlocksOneAtATimeInOrder) {
  Watchdog watchdog;
  auto queue = DispatchQueue::makeSerial("order");
  std::vector<int> seen;  // touched only on the queue
  std::atomic<int> inside{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    queue->async([&, i] {
      // fetch_add returns the previous count, which is nonzero only if another block were still
      // inside.
      if (inside.fetch_add(1) != 0) overlapped = true;
      seen.push_back(i);
      inside.fetch_sub(1);
    });
  }
  std::vector<int> result;
  // This sync is queued behind all 200 asyncs, so it reads the finished vector.
  queue->sync([&] { result = seen; });
  ASSERT_EQ(result.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(result[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(queue->label(), "order");
}

TEST(SerialQueue, SyncReturnsAfterTheBlockRanOnTheQueue) {
  Watchdog watchdog;
  auto queue = DispatchQueue::makeSerial("sync");
  int value = 0;
  bool wasCurrent = false;
  queue->async([&] {
    std::this_thread::sleep_for(20ms);
    value = 1;
  });
  // The sync waits behind the 20 ms async, so value is already 1 when this adds 1, giving 2.
  queue->sync([&] {
    value += 1;
    wasCurrent = queue->isCurrent();
  });
  EXPECT_EQ(value, 2);
  EXPECT_TRUE(wasCurrent);
  EXPECT_FALSE(queue->isCurrent());
}

TEST(SerialQueue, BlocksFromManyThreadsExcludeEachOther) {
  Watchdog watchdog;
  auto queue = DispatchQueue::makeSerial("shared");
  long counter = 0;  // plain on purpose: only the queue's ordering protects it
  std::vector<std::thread> threads;
  // 4 threads times 500 posts gives 2000 increments, with every 50th post a sync.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (i % 50 == 0) {
          queue->sync([&] { ++counter; });
        } else {
          queue->async([&] { ++counter; });
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  long result = 0;
  queue->sync([&] { result = counter; });
  EXPECT_EQ(result, 2000);
}

TEST(SerialQueue, SurvivesABlockThatThrows) {
  Watchdog watchdog;
  auto queue = DispatchQueue::makeSerial("throws");
  // The exception must not end the queue's worker; the sync below still runs.
  queue->async([] { throw std::runtime_error("boom"); });
  bool ran = false;
  queue->sync([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(SerialQueue, ReleasedWithPendingBlocksStillRunsThem) {
  Watchdog watchdog;
  std::atomic<int> count{0};
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    auto queue = DispatchQueue::makeSerial("pending");
    // This delay keeps the next blocks pending while the handle goes out of scope.
    queue->async([] { std::this_thread::sleep_for(20ms); });
    for (int i = 0; i < 10; ++i) queue->async([&] { ++count; });
    queue->async([done] { done->store(true); });
  }
  while (!done->load()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(count.load(), 10);
}

TEST(SerialQueue, LastReferenceDroppedInsideItsOwnBlock) {
  Watchdog watchdog;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    auto queue = DispatchQueue::makeSerial("self-release");
    // The block holds the only reference once the handle below goes out of scope.
    queue->async([queue, finished]() mutable {
      std::this_thread::sleep_for(10ms);
      // Drops the last reference from inside a block of that same queue.
      queue.reset();
      finished->store(true);
    });
  }
  while (!finished->load()) std::this_thread::sleep_for(1ms);
}

TEST(MainQueue, SyncFromAnotherThreadRunsOnTheMainThreadInsideRunUntil) {
  Watchdog watchdog;
  ASSERT_TRUE(isMainThread());
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> returned{false};
  std::thread other([&] {
    EXPECT_FALSE(isMainThread());
    EXPECT_FALSE(DispatchQueue::main()->isCurrent());
    DispatchQueue::main()->sync([&] { ranOnMain = isMainThread(); });
    returned = true;
  });
  // The other thread's sync can finish only while the main thread serves the loop here.
  EXPECT_TRUE(MainLoop::runUntil([&] { return returned.load(); }, 10s));
  other.join();
  EXPECT_TRUE(ranOnMain.load());
}

TEST(MainQueue, BlocksRunOnlyInsideTheMainLoop) {
  Watchdog watchdog;
  int ran = 0;
  DispatchQueue::main()->async([&] {
    ++ran;
    DispatchQueue::main()->async([&] { ++ran; });  // queued meanwhile: drained too
  });
  // Nothing runs by itself: main blocks wait for the loop.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran, 0);
  // drain also runs the block posted during the drain, so ran reaches 2.
  MainLoop::drain();
  EXPECT_EQ(ran, 2);
}

TEST(MainQueue, RunReturnsAfterStopFromAnotherThread) {
  Watchdog watchdog;
  std::atomic<bool> ran{false};
  std::thread other([&] {
    DispatchQueue::main()->sync([&] { ran = true; });
    // stop comes only after the sync has been served, so run has work to do before it returns.
    MainLoop::stop();
  });
  MainLoop::run();
  other.join();
  EXPECT_TRUE(ran.load());
}

// runFor serves the queue for its whole time, not only the blocks queued before it began: the
// other thread posts its block only after a block that runFor ran has let it go, and that first
// block waits until the post is done. Whether the late block still fits into the same call is
// up to the scheduler (a frozen process outlasts any duration, and runFor stops at its
// deadline), so the caller runs the loop again until the block has run; every call lasts at
// least its time.
TEST(MainQueue, RunForWaitsItsTimeAndRunsLateBlocks) {
  Watchdog watchdog;
  std::promise<void> started;
  std::promise<void> posted;
  std::atomic<bool> ran{false};
  std::atomic<bool> ranOnMain{false};
  std::thread other([&] {
    started.get_future().wait();
    DispatchQueue::main()->async([&] {
      ranOnMain = isMainThread();
      ran = true;
    });
    posted.set_value();
  });
  DispatchQueue::main()->async([&] {
    started.set_value();
    // Holds the main loop until the other thread has posted, so its block arrives while runFor is
    // in progress.
    posted.get_future().wait();
  });
  do {
    const auto start = MonotonicClock::now();
    MainLoop::runFor(50ms);
    EXPECT_GE(MonotonicClock::now() - start, 50ms);
  } while (!ran.load());
  other.join();
  EXPECT_TRUE(ranOnMain.load());
}

TEST(MainQueue, RunUntilAnswersFalseAtTheDeadline) {
  Watchdog watchdog;
  EXPECT_FALSE(MainLoop::runUntil([] { return false; }, 30ms));
  // Also when blocks keep arriving.
  bool stop = false;
  std::function<void()> again = [&] {
    // Each run posts itself again, so the queue is never empty and runUntil must still give up at
    // 30 ms.
    if (!stop) DispatchQueue::main()->async(again);
  };
  DispatchQueue::main()->async(again);
  EXPECT_FALSE(MainLoop::runUntil([] { return false; }, 30ms));
  // Ends the chain; drain then runs the last copy, which posts nothing more.
  stop = true;
  MainLoop::drain();
}

using DispatchDeathTest = ::testing::Test;

// Each case waits, directly or through a chain of syncs, for a queue the caller holds.
TEST_F(DispatchDeathTest, SyncThatWouldDeadlockAborts) {
  // The threadsafe style starts the child afresh for each death check instead of forking a process
  // that already has queue threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A longer limit, since every case starts a child and the last one runs a main loop.
  Watchdog watchdog(120s);
  struct Case {
    const char* name;
    void (*run)();
    const char* label;
  };
  const Case cases[] = {
      {"main queue from the main thread", [] { DispatchQueue::main()->sync([] {}); }, "main"},
      {"serial queue from its own block",
       [] {
         auto queue = DispatchQueue::makeSerial("inner");
         // The inner sync targets the queue that is already running the outer block.
         queue->sync([&] { queue->sync([] {}); });
       },
       "inner"},
      {"serial queue from a block it waits for",
       [] {
         auto a = DispatchQueue::makeSerial("a");
         auto b = DispatchQueue::makeSerial("b");
         // a waits on b, and b's block waits on a; the third sync closes the cycle and the message
         // names a.
         a->sync([&] { b->sync([&] { a->sync([] {}); }); });
       },
       "a"},
      {"main queue from a block the main thread waits for",
       [] {
         auto queue = DispatchQueue::makeSerial("frame");
         queue->sync([] { DispatchQueue::main()->sync([] {}); });
       },
       "main"},
      {"serial queue from a main block it waits for",
       [] {
         auto queue = DispatchQueue::makeSerial("frame");
         std::thread([&] {
           // The thread holds the frame queue and waits on main, whose block then waits on the
           // frame queue.
           queue->sync([&] { DispatchQueue::main()->sync([&] { queue->sync([] {}); }); });
         }).detach();
         // Served until the abort; the watchdog ends a chain that never aborts.
         MainLoop::run();
       },
       "frame"},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(c.run(), std::string("sync onto the current queue would deadlock: ") + c.label)
        << c.name;
  }
}

TEST_F(DispatchDeathTest, MainLoopOffTheMainThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { MainLoop::drain(); }).join(),
               "MainLoop::drain called off the main thread");
}

TEST_F(DispatchDeathTest, ProcessExitsCleanlyWhileQueuesAreBusy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Static queues with a sleeping block, a pending timer and a main block are still alive at exit;
  // the process must end with code 0.
  EXPECT_EXIT(
      {
        static auto idle = DispatchQueue::makeSerial("static-idle");
        static auto busy = DispatchQueue::makeSerial("static-busy");
        idle->sync([] {});
        busy->async([] { std::this_thread::sleep_for(200ms); });
        busy->async([] {});
        DispatchQueue::global()->async([] { std::this_thread::sleep_for(200ms); });
        DispatchQueue::main()->async([] {});
        auto timer = TimerSource::make(busy);
        timer->schedule(MonotonicClock::now() + 10ms);
        timer->setEventHandler([] {});
        timer->resume();
        std::this_thread::sleep_for(20ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(GlobalQueue, RunsBlocksConcurrently) {
  Watchdog watchdog;
  // Each block waits until all have started: only a concurrent queue lets them finish.
  constexpr int kBlocks = 6;
  for (auto qos : {QualityOfService::background, QualityOfService::defaultClass}) {
    auto queue = DispatchQueue::global(qos);
    std::mutex mutex;
    std::condition_variable cv;
    int started = 0;
    int finished = 0;
    for (int i = 0; i < kBlocks; ++i) {
      queue->async([&] {
        std::unique_lock lock(mutex);
        ++started;
        cv.notify_all();
        // cv.wait releases the mutex, so the other blocks can take it and raise started.
        cv.wait(lock, [&] { return started == kBlocks; });
        ++finished;
        cv.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    // Each class of service must finish all six blocks before the next one is tried.
    cv.wait(lock, [&] { return finished == kBlocks; });
  }
}

TEST(GlobalQueue, SyncRunsOnTheCallingThreadAsCurrent) {
  auto queue = DispatchQueue::global(QualityOfService::background);
  // The same class of service returns the same queue object; the default global queue is a
  // different one.
  EXPECT_EQ(DispatchQueue::global(QualityOfService::background), queue);
  EXPECT_NE(DispatchQueue::global(), queue);
  const auto caller = std::this_thread::get_id();
  bool sameThread = false;
  bool current = false;
  queue->sync([&] {
    sameThread = std::this_thread::get_id() == caller;
    current = queue->isCurrent();
  });
  EXPECT_TRUE(sameThread);
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue->isCurrent());
  EXPECT_TRUE(DispatchQueue::main()->isCurrent());  // still the main thread
}

}  // namespace
}  // namespace norvale::platform
