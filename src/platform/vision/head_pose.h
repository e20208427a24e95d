// Head pose from the 68 landmarks: a generic 3-D face fitted to 14 of the points with a
// perspective-n-point solve (focal length = image width, principal point at the centre).
// Angles in degrees, in the oriented image: X positive when the face tilts up, Y positive when it
// turns toward the image's right side, Z positive when it rotates counter-clockwise in the image.
// A face looking straight into the camera reads (0, 0, 0) with no wrap-around at ±180.
// Context: any thread (pure function).
#pragma once

#include <optional>

#include "platform/vision/face_landmarks.h"

namespace norvale::platform::vision {

struct HeadPose {
  double x = 0, y = 0, z = 0;
};

// Absent when the solve fails (degenerate points).
std::optional<HeadPose> estimateHeadPose(const FaceLandmarks& points, int imageWidth,
                                         int imageHeight);

}  // namespace norvale::platform::vision
