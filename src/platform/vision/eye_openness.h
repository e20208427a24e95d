// Eye-open probability from an eye's six landmark points: the eye aspect ratio (the two lid
// distances over twice the corner distance) mapped linearly onto 0..1. With the 68-point model a
// relaxed open eye measures about 0.28-0.35 and a shut one 0.05-0.12; the mapping reads 0.21 (a
// squint) as 0.5 and anything under 0.175 as below 0.15, the usual blink threshold.
// Context: any thread (pure functions).
#pragma once

#include "platform/vision/face_landmarks.h"

namespace norvale::platform::vision {

// Height over width of the eye contour; 0 for a degenerate contour.
double eyeAspectRatio(const EyeContour& eye);
// 0 for an aspect ratio of kClosedEyeAspectRatio or less, 1 from kOpenEyeAspectRatio on.
double eyeOpenProbability(double aspectRatio);
inline double eyeOpenProbability(const EyeContour& eye) {
  return eyeOpenProbability(eyeAspectRatio(eye));
}

inline constexpr double kClosedEyeAspectRatio = 0.16;
inline constexpr double kOpenEyeAspectRatio = 0.26;

}  // namespace norvale::platform::vision
