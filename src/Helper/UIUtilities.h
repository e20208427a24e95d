// Static helpers: a camera frame's image orientation from the device orientation and camera
// position, a text with its fallback, and conversions between pixel buffers and images.
// Context: any thread. The status-bar read hops synchronously to the main queue when called off
// the main thread (only while the device lies flat or reports no orientation).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/capture/capture.h"
#include "platform/ui/device.h"
#include "platform/ui/image.h"

namespace norvale {

class UIUtilities {
 public:
  UIUtilities() = default;

  static platform::ImageOrientation imageOrientation(
      platform::CaptureDevicePosition fromDevicePosition);
  // `string1` unless it is absent or blank (white space and line breaks, Unicode separators
  // included); then `string2`, as given.
  static std::string getStringAvailable(const std::optional<std::string>& string1,
                                        const std::string& string2);
  // The orientation argument is ignored: the image is always up, scale 1.
  static std::shared_ptr<platform::Image> createUIImage(
      const std::shared_ptr<platform::PixelBuffer>& from, platform::ImageOrientation orientation);
  static std::shared_ptr<platform::PixelBuffer> createImageBuffer(const platform::Image& from);

 private:
  static platform::DeviceOrientation currentUIOrientation();
};

}  // namespace norvale
