// The device's physical orientation and the status bar's (interface) orientation. Linux has no
// sensor: both are set by the host or a test and default to portrait.
// Context: any thread (values are atomic); the status-bar orientation is meant to be read on the
// main thread, as the platform's is.
#pragma once

#include "norvale/Device.h"

namespace norvale::platform {

// The orientations, the device and the application are public (norvale/Device.h).
using norvale::Application;
using norvale::Device;
using norvale::DeviceOrientation;
using norvale::InterfaceOrientation;

enum class StatusBarStyle : int { defaultStyle = 0, lightContent = 1, darkContent = 3 };

// The device orientation that a status-bar orientation stands for. The raw numbers agree: the
// interface's landscape right is the device's landscape left (3) and the other way round (4);
// unknown, and any value the platform does not define, count as portrait.
DeviceOrientation deviceOrientationFromStatusBar(InterfaceOrientation orientation);

}  // namespace norvale::platform
