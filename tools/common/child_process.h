// A child program (the local configuration service) started for the lifetime of this object:
// spawned with its arguments, its output read until a ready line appears, ended (SIGTERM, then
// SIGKILL) when the object goes. Shared by the demo host and the tests.
// Context: the thread that owns it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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
      // The child goes with its parent, so a killed test or demo leaves no service holding the
      // port.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(fds[1], STDOUT_FILENO);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    outputFd_ = fds[0];
    auto deadline = std::chrono::steady_clock::now() + timeout;
    output_.clear();
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{outputFd_, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
      char buffer[512];
      ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
      if (n <= 0) break;  // the child ended
      output_.append(buffer, static_cast<size_t>(n));
      const size_t ready = output_.find(readyText);
      if (ready != std::string::npos && output_.find('\n', ready) != std::string::npos) {
        drainer_ = std::thread([fd = outputFd_] {  // keep its pipe from filling up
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
  // What the child printed up to its ready line (or until it ended or timed out).
  const std::string& output() const { return output_; }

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
    if (outputFd_ >= 0) {
      ::close(outputFd_);
      outputFd_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int outputFd_ = -1;
  std::thread drainer_;
  std::string output_;
};

}  // namespace norvale::tools
