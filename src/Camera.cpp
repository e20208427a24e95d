// The public camera registration: the host's devices go to the default Env's device list.
#include "norvale/Camera.h"

#include <cmath>
#include <memory>

#include "platform/capture/still_image_device.h"
#include "platform/capture/video_file_device.h"
#include "platform/capture/webcam_device.h"
#include "platform/env/env.h"

namespace norvale {

namespace {

// Only the front and back positions count as known; any other position value makes every register
// call below return false.
bool knownPosition(CaptureDevicePosition position) {
  return position == CaptureDevicePosition::front || position == CaptureDevicePosition::back;
}

// NaN, infinities and negative rates are rejected; a rate of zero passes.
bool usableRate(double frameRate) {
  return std::isfinite(frameRate) && frameRate >= 0;
}

}  // namespace

// A negative index or an unknown position returns false before anything is registered; otherwise
// the new WebcamDevice goes to Env::registerCaptureDevice and the call returns true.
bool Camera::registerWebcam(int index, CaptureDevicePosition position) {
  if (index < 0 || !knownPosition(position)) return false;
  platform::Env::registerCaptureDevice(std::make_shared<platform::WebcamDevice>(index, position));
  return true;
}

bool Camera::registerVideoFile(const std::string& path, bool loop, double frameRate,
                               CaptureDevicePosition position) {
  // An empty path, a rate that fails usableRate or an unknown position returns false without
  // registering anything.
  if (path.empty() || !usableRate(frameRate) || !knownPosition(position)) return false;
  platform::Env::registerCaptureDevice(
      std::make_shared<platform::VideoFileDevice>(path, loop, frameRate, position));
  return true;
}

bool Camera::registerStillImage(const std::string& path, double frameRate, uint64_t frameCount,
                                CaptureDevicePosition position) {
  // The checks match registerVideoFile's; frameCount is passed on unchecked, so zero is accepted.
  if (path.empty() || !usableRate(frameRate) || !knownPosition(position)) return false;
  platform::Env::registerCaptureDevice(
      std::make_shared<platform::StillImageDevice>(path, frameRate, frameCount, position));
  return true;
}

void Camera::removeAll() {
  platform::Env::removeAllCaptureDevices();
}

}  // namespace norvale
