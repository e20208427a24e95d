// Turning stored pixels by an image orientation attribute.
#include "platform/ui/orientation_pixels.h"

#include <opencv2/core.hpp>

namespace norvale::platform {

// Every valid case writes a new matrix, so the result does not share the input's memory; up clones
// so that it too returns its own copy.
cv::Mat applyOrientation(const cv::Mat& pixels, ImageOrientation orientation) {
  cv::Mat out;
  switch (orientation) {
    case ImageOrientation::up:
      return pixels.clone();
    case ImageOrientation::upMirrored:
      cv::flip(pixels, out, 1);
      break;
    case ImageOrientation::down:
      cv::rotate(pixels, out, cv::ROTATE_180);
      break;
    case ImageOrientation::downMirrored:
      cv::flip(pixels, out, 0);
      break;
    case ImageOrientation::left:
      cv::rotate(pixels, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    case ImageOrientation::right:
      cv::rotate(pixels, out, cv::ROTATE_90_CLOCKWISE);
      break;
    case ImageOrientation::leftMirrored:
      // leftMirrored (EXIF 5) is the transpose: stored pixel (x, y) displays at (y, x).
      cv::transpose(pixels, out);
      break;
    case ImageOrientation::rightMirrored:
      cv::transpose(pixels, out);
      // rightMirrored (EXIF 7) is the transpose turned half way, the mirror across the other
      // diagonal.
      cv::rotate(out, out, cv::ROTATE_180);
      break;
  }
  return out;
}

cv::Mat removeOrientation(const cv::Mat& pixels, ImageOrientation orientation) {
  // Every turn is its own inverse except the two plain quarter turns.
  if (orientation == ImageOrientation::left)
    return applyOrientation(pixels, ImageOrientation::right);
  if (orientation == ImageOrientation::right)
    return applyOrientation(pixels, ImageOrientation::left);
  // The mirrored quarter turns are reflections across a diagonal, so applying them again undoes
  // them.
  return applyOrientation(pixels, orientation);
}

}  // namespace norvale::platform
