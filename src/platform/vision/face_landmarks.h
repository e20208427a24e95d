// The 68 facial landmark points (the usual iBUG numbering) of one face, in pixels of the oriented
// image, and the indices this area reads. Index ranges are by image side: 36-41 is the eye on the
// image's left, 42-47 the eye on the image's right.
// Context: any thread (plain values).
#pragma once

#include <array>

#include <opencv2/core/types.hpp>

namespace norvale::platform::vision {

using FaceLandmarks = std::array<cv::Point2d, 68>;

// The six contour points of one eye, outer/inner corner first and fourth.
using EyeContour = std::array<cv::Point2d, 6>;

inline EyeContour imageLeftEye(const FaceLandmarks& points) {
  return {points[36], points[37], points[38], points[39], points[40], points[41]};
}
inline EyeContour imageRightEye(const FaceLandmarks& points) {
  return {points[42], points[43], points[44], points[45], points[46], points[47]};
}

}  // namespace norvale::platform::vision
