// Grayscale first, then the orientation: turning one byte per pixel is a quarter of the work.
#include "platform/vision/oriented_gray.h"

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ui/orientation_pixels.h"

namespace norvale::platform::vision {

OrientedGray orientedGray(const Bitmap* bitmap, ImageOrientation orientation) {
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) {
    return {{}, "The image has no pixels to detect faces in."};
  }
  const int64_t rowBytes = int64_t(bitmap->width) * 4;
  const int64_t needed = int64_t(bitmap->bytesPerRow) * (bitmap->height - 1) + rowBytes;
  if (bitmap->bytesPerRow < rowBytes || int64_t(bitmap->data.size()) < needed) {
    return {{}, "The image's pixel buffer is smaller than its size."};
  }
  // A read-only view of the stored pixels; cvtColor writes into a new matrix.
  const cv::Mat bgra(bitmap->height, bitmap->width, CV_8UC4,
                     const_cast<uint8_t*>(bitmap->data.data()), bitmap->bytesPerRow);
  cv::Mat stored;
  cv::cvtColor(bgra, stored, cv::COLOR_BGRA2GRAY);

  cv::Mat upright = applyOrientation(stored, orientation);
  if (upright.empty()) {
    return {{},
            "The image orientation " + std::to_string(static_cast<int>(orientation)) +
                " is not one of the eight known orientations."};
  }
  return {upright, std::nullopt};
}

}  // namespace norvale::platform::vision
