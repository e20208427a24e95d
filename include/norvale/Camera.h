// The cameras a check may open. Linux offers no camera discovery the check could rely on, so the
// host registers its devices: a webcam, a video file or a still picture stands for the phone's
// camera. The check opens the first registered front camera.
// Context: any thread; register before presenting a screen (a running check keeps its device).
#pragma once

#include <cstdint>
#include <string>

namespace norvale {

enum class CaptureDevicePosition : int { unspecified = 0, back = 1, front = 2 };

class Camera {
 public:
  // /dev/videoN; the webcam paces the frames itself. False for a negative index.
  static bool registerWebcam(int index,
                             CaptureDevicePosition position = CaptureDevicePosition::front);
  // A video file (any format OpenCV reads), at `frameRate` pictures a second (0: the file's own
  // rate), looped or ending with the file.
  static bool registerVideoFile(const std::string& path, bool loop = true, double frameRate = 0,
                                CaptureDevicePosition position = CaptureDevicePosition::front);
  // A still picture (PNG, JPEG; its EXIF orientation is honoured) handed out `frameCount` times
  // (0: without end) at `frameRate` pictures a second.
  static bool registerStillImage(const std::string& path, double frameRate = 30,
                                 uint64_t frameCount = 0,
                                 CaptureDevicePosition position = CaptureDevicePosition::front);
  // Forgets every registered device.
  static void removeAll();
  // The registration functions answer false, registering nothing, for an empty path, a negative
  // or non-finite frame rate, or an unspecified position. Files are opened only when a check
  // starts its camera; one that cannot be read then gives no frames.
};

}  // namespace norvale
