// An Env whose cameras are the test's own devices (frame generators, stills); everything else
// goes to the Env that was current when it was made. Installs itself for its lifetime.
// Context: make and destroy on the test's thread while no check runs; devices() may be read on
// any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/env/env.h"

namespace norvale::testing {

class CameraEnv : public platform::EnvWrapper {
 public:
  explicit CameraEnv(std::vector<std::shared_ptr<platform::CaptureDevice>> devices = {})
      : EnvWrapper(platform::Env::current()), devices_(std::move(devices)) {
    platform::Env::setCurrent(this);
  }
  ~CameraEnv() override {
    platform::Env::setCurrent(target() == platform::Env::Default() ? nullptr : target());
  }

  void setDevices(std::vector<std::shared_ptr<platform::CaptureDevice>> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
  }
  std::vector<std::shared_ptr<platform::CaptureDevice>> captureDevices() override {
    std::lock_guard lock(mutex_);
    return devices_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<platform::CaptureDevice>> devices_;
};

}  // namespace norvale::testing
