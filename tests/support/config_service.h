// Runs the local configuration service (norvale-config-service) as a child process for one test.
// The fixed port is locked with flock on /tmp/norvale-config-service-PORT.lock for the child's
// whole life, so test programs running in parallel take turns on it.
// Context: the test's thread.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/child_process.h"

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
    arguments.push_back("--port");
    arguments.push_back(std::to_string(port));
    listening_ = child_.start(binary, arguments, "listening on", std::chrono::seconds(10));
    output_ = child_.output();
  }

  ~ConfigServiceProcess() {
    child_.stop();
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
  }

  ConfigServiceProcess(const ConfigServiceProcess&) = delete;
  ConfigServiceProcess& operator=(const ConfigServiceProcess&) = delete;

  bool listening() const { return listening_; }
  // What the service printed before it listened (or why it did not start).
  const std::string& output() const { return output_; }
  int port() const { return port_; }

 private:
  int port_;
  int lockFd_ = -1;
  tools::ChildProcess child_;
  bool listening_ = false;
  std::string output_;
};

}  // namespace norvale::testing
