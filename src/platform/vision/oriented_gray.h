// Turns an image's stored BGRA pixels into the upright grayscale picture that its orientation
// describes (the EXIF-style transforms: leftMirrored transposes, right turns a quarter clockwise).
// Context: any thread (pure function).
#pragma once

#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "platform/ui/image.h"

namespace norvale::platform::vision {

// The upright 8-bit grayscale picture, or a description of why the bitmap cannot be read.
struct OrientedGray {
  cv::Mat gray;
  std::optional<std::string> error;
};

OrientedGray orientedGray(const Bitmap* bitmap, ImageOrientation orientation);

}  // namespace norvale::platform::vision
