// A child program (the local configuration service) started for the lifetime of this object:
// spawned with its arguments, its output read until a ready line appears, ended (SIGTERM, then
// SIGKILL) when the object goes. Shared by the demo host and the tests.
// Context: the thread that owns it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace norvale::tools {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // Starts `program` and waits up to `timeout` for a line of its output that contains
  // `readyText`. Answers false (and stops it) when it cannot start or never gets ready.
  bool start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& readyText, std::chrono::milliseconds timeout) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    output_ = fds[0];
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{output_, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
      char buffer[512];
      ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) break;  // the child ended
      seen.append(buffer, static_cast<size_t>(n));
      if (seen.find(readyText) != std::string::npos) {
        drainer_ = std::thread([fd = output_] {  // keep its pipe from filling up
          char sink[512];
          while (::read(fd, sink, sizeof sink) > 0) {
          }
        });
        return true;
      }
    }
    stop();
    return false;
  }

  bool running() const { return pid_ > 0; }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
      }
    }
    if (drainer_.joinable()) drainer_.join();
    if (output_ >= 0) {
      ::close(output_);
      output_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::thread drainer_;
};

}  // namespace norvale::tools
