/*
 * Keeps the device orientation and the status-bar orientation in two process-wide atomics that
 * start at portrait. The Device and Application singletons read and write them from any thread.
 * deviceOrientationFromStatusBar maps a status-bar value onto a device value.
 */
#include "platform/ui/device.h"

#include <atomic>

namespace norvale::platform {

namespace {
std::atomic<DeviceOrientation> deviceOrientation{DeviceOrientation::portrait};
std::atomic<InterfaceOrientation> statusBarOrientation{InterfaceOrientation::portrait};
}  // namespace

}  // namespace norvale::platform

// The public device and application (norvale/Device.h).
namespace norvale {

// The function-local static is built on the first call, and C++ makes that first construction
// thread-safe; every later call gets the same object.
Device& Device::current() {
  static Device device;
  return device;
}

DeviceOrientation Device::orientation() const {
  return platform::deviceOrientation.load();
}
// Only stores the value: nothing in this file tells anyone that the orientation changed.
void Device::setOrientation(DeviceOrientation orientation) {
  platform::deviceOrientation.store(orientation);
}

Application& Application::shared() {
  static Application application;
  return application;
}

InterfaceOrientation Application::statusBarOrientation() const {
  return platform::statusBarOrientation.load();
}
void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
  platform::statusBarOrientation.store(orientation);
}

}  // namespace norvale

namespace norvale::platform {

DeviceOrientation deviceOrientationFromStatusBar(InterfaceOrientation orientation) {
  switch (orientation) {
    case InterfaceOrientation::portraitUpsideDown:
      return DeviceOrientation::portraitUpsideDown;
    case InterfaceOrientation::landscapeRight:
      return DeviceOrientation::landscapeLeft;
    case InterfaceOrientation::landscapeLeft:
      return DeviceOrientation::landscapeRight;
    default:
      return DeviceOrientation::portrait;
  }
}

}  // namespace norvale::platform
