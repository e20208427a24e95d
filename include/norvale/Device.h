// The device's physical orientation and the status bar's (interface) orientation, which turn the
// camera's frames upright. Linux has no sensor: the host sets both; they default to portrait.
// Context: any thread (the values are atomic); the status-bar orientation is read by the check
// on the main queue.
#pragma once

namespace norvale {

// Raw values as the phone platform numbers them.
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

}  // namespace norvale
