// Eye aspect ratio and its mapping to an open probability.
#include "platform/vision/eye_openness.h"

#include <algorithm>
#include <cmath>

namespace norvale::platform::vision {

double eyeAspectRatio(const EyeContour& eye) {
  double width = cv::norm(eye[0] - eye[3]);
  if (!(width > 1e-6)) return 0;
  double lids = cv::norm(eye[1] - eye[5]) + cv::norm(eye[2] - eye[4]);
  return lids / (2 * width);
}

double eyeOpenProbability(double aspectRatio) {
  if (!std::isfinite(aspectRatio)) return 0;
  double p = (aspectRatio - kClosedEyeAspectRatio) / (kOpenEyeAspectRatio - kClosedEyeAspectRatio);
  return std::clamp(p, 0.0, 1.0);
}

}  // namespace norvale::platform::vision
