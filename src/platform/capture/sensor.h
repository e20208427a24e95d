// How a phone camera's sensor lays out its frames: the orientation that turns a sensor frame into
// what the user sees (mirrored for the front camera), preset sizes, and the conversions between
// upright pictures and sensor frames that the picture-fed devices and the preview use.
// Context: any thread (pure functions; the current orientation is read from atomic values).
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "platform/capture/capture.h"
#include "platform/ui/device.h"
#include "platform/ui/image.h"
#include "platform/ui/orientation_pixels.h"

namespace norvale::platform {

// Orientation of a sensor frame for this camera held this way: applied to the frame it gives the
// upright scene, mirrored for the front camera. Flat or unknown device orientations fall back to
// the status bar's orientation.
ImageOrientation sensorFrameOrientation(CaptureDevicePosition position,
                                        DeviceOrientation deviceOrientation);
ImageOrientation currentSensorFrameOrientation(CaptureDevicePosition position);

// Sensor frame size of a preset (landscape); unknown presets get the high preset's size.
Size sensorSizeForPreset(const std::string& preset);

// Scales to cover width x height and cuts the centre.
cv::Mat fitByCropping(const cv::Mat& picture, int width, int height);

// The sensor frame (BGRA, sensorWidth x sensorHeight) that this camera, held so that frames take
// `orientation`, delivers while it sees the upright picture (BGR, BGRA or grey, any size).
std::shared_ptr<PixelBuffer> makeSensorFrame(const cv::Mat& uprightPicture,
                                             CaptureDevicePosition position,
                                             ImageOrientation orientation, int sensorWidth,
                                             int sensorHeight);

// A BGRA view of a pixel buffer's memory (valid while the buffer is locked), and a copy as a Mat.
cv::Mat bgraView(PixelBuffer& buffer);
cv::Mat bgraCopy(const PixelBuffer& buffer);
// A BGRA Mat (continuous or not) as a bitmap.
std::shared_ptr<Bitmap> bitmapOf(const cv::Mat& bgra);

}  // namespace norvale::platform
