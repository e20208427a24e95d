#include "platform/ui/device.h"

#include <atomic>

namespace norvale::platform {

namespace {
std::atomic<DeviceOrientation> deviceOrientation{DeviceOrientation::portrait};
std::atomic<InterfaceOrientation> statusBarOrientation{InterfaceOrientation::portrait};
}  // namespace

Device& Device::current() {
  static Device device;
  return device;
}

DeviceOrientation Device::orientation() const {
  return deviceOrientation.load();
}
void Device::setOrientation(DeviceOrientation orientation) {
  deviceOrientation.store(orientation);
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
