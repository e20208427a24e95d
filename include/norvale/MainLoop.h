// The host's main loop: runs the main queue's blocks on the main thread. The check screen does its
// view work there, so a host keeps the loop running while a screen is presented.
// Context: the MainLoop functions run on the main thread only (each aborts with a diagnostic
// elsewhere), except stop(), which any thread may call; isMainThread() from any thread.
#pragma once

#include <chrono>
#include <functional>

namespace norvale {

// True on the process's main thread: the thread that drives MainLoop (by default the thread
// that loaded the library, normally the one running main()).
bool isMainThread();

class MainLoop {
 public:
  // Runs blocks until stop() is called (from any thread or from a block). A stop() that comes
  // while run() is not running ends the next run() at once, so an early stop is never lost.
  static void run();
  static void stop();
  // Runs blocks until `done` answers true or the deadline passes; answers `done()` at the end.
  static bool runUntil(const std::function<bool()>& done,
                       std::chrono::steady_clock::duration timeout);
  // Runs for the given time.
  static void runFor(std::chrono::steady_clock::duration duration);
  // Runs the blocks queued so far (and what they queue meanwhile) without waiting for more.
  static void drain();
  // Makes the calling thread the main thread. For hosts that drive the loop from another thread
  // than the one that loaded the library; call it before anything touches the main queue.
  static void adoptCurrentThreadAsMain();
};

}  // namespace norvale
