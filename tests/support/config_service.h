// Runs the local configuration service (norvale-config-service) as a child process for one test.
// The fixed port is locked with flock on /tmp/norvale-config-service-PORT.lock for the child's
// whole life, so test programs running in parallel take turns on it.
// Context: the test's thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace norvale::testing {

class ConfigServiceProcess {
 public:
  static constexpr int kDefaultPort = 8985;

  // Starts `binary` with `arguments` and "--port PORT", and waits until it says it is listening.
  ConfigServiceProcess(const std::string& binary, std::vector<std::string> arguments,
                       int port = kDefaultPort)
      : port_(port) {
    const std::string lockPath = "/tmp/norvale-config-service-" + std::to_string(port) + ".lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX) != 0) {
      output_ = "could not lock " + lockPath;
      return;
    }
    arguments.insert(arguments.begin(), binary);
    arguments.push_back("--port");
    arguments.push_back(std::to_string(port));
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ > 0) waitUntilListening(fds[0]);
    ::close(fds[0]);
  }

  ~ConfigServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
  }

  ConfigServiceProcess(const ConfigServiceProcess&) = delete;
  ConfigServiceProcess& operator=(const ConfigServiceProcess&) = delete;

  bool listening() const { return listening_; }
  // What the service printed before it listened (or why it did not start).
  const std::string& output() const { return output_; }
  int port() const { return port_; }

 private:
  void waitUntilListening(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[256];
    while (output_.find("listening on") == std::string::npos ||
           output_.find('\n', output_.find("listening on")) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;  // the service ended without listening
      output_.append(buffer, static_cast<size_t>(n));
    }
    listening_ = true;
  }

  int port_;
  int lockFd_ = -1;
  pid_t pid_ = -1;
  bool listening_ = false;
  std::string output_;
};

}  // namespace norvale::testing
