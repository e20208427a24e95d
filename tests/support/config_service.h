// Runs the local configuration service (norvale-config-service) as a child process for one test.
// By default the service takes a free port, and sessions wrapped by toTestService()
// (test_service_session.h) send the framework's requests for its built-in address there, so
// test programs run side by side.
// Tests that can only reach the built-in port (hosts on the public headers) ask for it; that
// port is locked with flock on /tmp/norvale-config-service-PORT.lock for the child's whole
// life, so such programs take turns on it.
// Context: the test's thread.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/child_process.h"
#include "support/test_service_port.h"

namespace norvale::testing {

class ConfigServiceProcess {
 public:
  struct OnBuiltInPort {};

  // Starts `binary` with `arguments` on a free port and waits until it says it is listening;
  // while it runs, sessions wrapped by toTestService() reach it for the built-in address.
  ConfigServiceProcess(const std::string& binary, std::vector<std::string> arguments) {
    arguments.push_back("--port");
    arguments.push_back("0");
    start(binary, std::move(arguments));
    if (listening_) testServicePort().store(port_);
  }

  // Starts it on the built-in port itself, waiting for any other test program that holds it.
  ConfigServiceProcess(const std::string& binary, std::vector<std::string> arguments,
                       OnBuiltInPort) {
    const std::string lockPath =
        "/tmp/norvale-config-service-" + std::to_string(kBuiltInServicePort) + ".lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX) != 0) {
      output_ = "could not lock " + lockPath;
      return;
    }
    arguments.push_back("--port");
    arguments.push_back(std::to_string(kBuiltInServicePort));
    start(binary, std::move(arguments));
  }

  ~ConfigServiceProcess() {
    int mine = port_;
    testServicePort().compare_exchange_strong(mine, 0);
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
  void start(const std::string& binary, std::vector<std::string> arguments) {
    listening_ = child_.start(binary, arguments, "listening on", std::chrono::seconds(10));
    output_ = child_.output();
    // "listening on ADDRESS:PORT[ (fault: NAME)]"
    const auto at = output_.find("listening on ");
    const auto colon = at == std::string::npos ? at : output_.find(':', at);
    if (listening_ && colon != std::string::npos) port_ = std::atoi(output_.c_str() + colon + 1);
    if (port_ <= 0) listening_ = false;
  }

  int port_ = 0;
  int lockFd_ = -1;
  tools::ChildProcess child_;
  bool listening_ = false;
  std::string output_;
};

}  // namespace norvale::testing
