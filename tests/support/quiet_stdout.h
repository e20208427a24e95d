// Sends the standard output to /dev/null while it lives: benchmarks and soak runs repeat work that
// prints its diagnostic lines every time.
// Context: the thread that owns it (it swaps the process's standard output).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace norvale::testing {

class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

}  // namespace norvale::testing
