// The device's physical orientation and the status bar's (interface) orientation. Linux has no
// sensor: both are set by the host or a test and default to portrait.
// Context: any thread (values are atomic); the status-bar orientation is meant to be read on the
// main thread, as the platform's is.
#pragma once

namespace norvale::platform {

// Raw values as the platform numbers them.
enum class DeviceOrientation : int {
  unknown = 0,
  portrait = 1,
  portraitUpsideDown = 2,
  landscapeLeft = 3,
  landscapeRight = 4,
  faceUp = 5,
  faceDown = 6,
};

enum class InterfaceOrientation : int {
  unknown = 0,
  portrait = 1,
  portraitUpsideDown = 2,
  landscapeRight = 3,
  landscapeLeft = 4,
};

enum class StatusBarStyle : int { defaultStyle = 0, lightContent = 1, darkContent = 3 };

// The device orientation that a status-bar orientation stands for. The raw numbers agree: the
// interface's landscape right is the device's landscape left (3) and the other way round (4);
// unknown, and any value the platform does not define, count as portrait.
DeviceOrientation deviceOrientationFromStatusBar(InterfaceOrientation orientation);

class Device {
 public:
  static Device& current();
  DeviceOrientation orientation() const;
  void setOrientation(DeviceOrientation orientation);
};

class Application {
 public:
  static Application& shared();
  InterfaceOrientation statusBarOrientation() const;
  void setStatusBarOrientation(InterfaceOrientation orientation);
};

}  // namespace norvale::platform
