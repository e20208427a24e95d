// Head pose from the 68 landmarks: a generic 3-D face fitted to 14 of the points with a
// perspective-n-point solve (focal length = image width, principal point at the centre).
// Angles in degrees, in the oriented image: X positive when the face tilts up, Y positive when it
// turns toward the image's right side, Z positive when it rotates counter-clockwise in the image.
// A face looking straight into the camera reads (0, 0, 0) with no wrap-around at ±180.
// Context: any thread (pure functions).
#pragma once

#include <optional>

#include "platform/vision/face_detector.h"
#include "platform/vision/face_landmarks.h"

namespace norvale::platform::vision {

struct HeadPose {
  double x = 0, y = 0, z = 0;
};

// Absent when the solve fails: points that cannot fix a pose (on one spot or along one line, eye
// corners together, not finite), no solution, or one with the face behind the camera.
std::optional<HeadPose> estimateHeadPose(const FaceLandmarks& points, int imageWidth,
                                         int imageHeight);

// Gives the face the angles solved from its landmarks, or, when the solve fails, marks it as a
// face without angles (`hasHeadEulerAngles` false, the angles 0).
void applyHeadPose(Face& face, const FaceLandmarks& points, int imageWidth, int imageHeight);

}  // namespace norvale::platform::vision
