// Test helpers that turn OpenCV pictures into platform Images and back.
// Context: any thread (plain functions).
#pragma once

#include <cstring>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ui/image.h"

namespace norvale::testing {

// An Image holding a copy of `picture` (8-bit gray, BGR or BGRA) with the given orientation.
inline std::shared_ptr<platform::Image> imageFromMat(
    const cv::Mat& picture,
    platform::ImageOrientation orientation = platform::ImageOrientation::up) {
  cv::Mat bgra;
  switch (picture.channels()) {
    case 1:
      cv::cvtColor(picture, bgra, cv::COLOR_GRAY2BGRA);
      break;
    case 3:
      cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
      break;
    default:
      bgra = picture;
  }
  auto bitmap = platform::Bitmap::make(bgra.cols, bgra.rows);
  for (int y = 0; y < bgra.rows; ++y) {
    std::memcpy(bitmap->pixel(0, y), bgra.ptr(y), static_cast<size_t>(bgra.cols) * 4);
  }
  return platform::Image::make(bitmap, 1.0, orientation);
}

// The BGR pixels of an Image's bitmap, as stored (its orientation not applied).
inline cv::Mat matFromImage(const platform::Image& image) {
  const auto& bitmap = image.bitmap();
  if (!bitmap) return {};
  cv::Mat bgra(bitmap->height, bitmap->width, CV_8UC4, const_cast<uint8_t*>(bitmap->data.data()),
               static_cast<size_t>(bitmap->bytesPerRow));
  cv::Mat bgr;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

}  // namespace norvale::testing
