// Grayscale first, then the orientation: turning one byte per pixel is a quarter of the work.
#include "platform/vision/oriented_gray.h"

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

  cv::Mat upright;
  switch (orientation) {
    case ImageOrientation::up:
      upright = stored;
      break;
    case ImageOrientation::down:
      cv::rotate(stored, upright, cv::ROTATE_180);
      break;
    case ImageOrientation::left:
      cv::rotate(stored, upright, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    case ImageOrientation::right:
      cv::rotate(stored, upright, cv::ROTATE_90_CLOCKWISE);
      break;
    case ImageOrientation::upMirrored:
      cv::flip(stored, upright, 1);
      break;
    case ImageOrientation::downMirrored:
      cv::flip(stored, upright, 0);
      break;
    case ImageOrientation::leftMirrored:
      cv::transpose(stored, upright);
      break;
    case ImageOrientation::rightMirrored: {
      cv::Mat transposed;
      cv::transpose(stored, transposed);
      cv::flip(transposed, upright, -1);
      break;
    }
    default:
      return {{},
              "The image orientation " + std::to_string(static_cast<int>(orientation)) +
                  " is not one of the eight known orientations."};
  }
  return {upright, std::nullopt};
}

}  // namespace norvale::platform::vision
