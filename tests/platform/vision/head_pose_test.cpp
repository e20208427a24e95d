// Head pose conventions on a synthetic face: a generic 3-D face turned by known angles and
// projected through a pin-hole camera must read back those angles, and each sign must match
// what the picture shows (nose toward the image's right, nose up, eye line counter-clockwise).
#include "platform/vision/head_pose.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace norvale::platform::vision {
namespace {

constexpr int kWidth = 640, kHeight = 480;

// An average face in millimetres: x toward the image's right, y down, z away from the camera.
cv::Point3d facePoint(int landmark) {
  switch (landmark) {
    case 17:
      return {-50, -18, 5};
    case 21:
      return {-12, -20, -8};
    case 22:
      return {12, -20, -8};
    case 26:
      return {50, -18, 5};
    case 36:
      return {-45, -2, 12};
    case 39:
      return {-16, 0, 0};
    case 42:
      return {16, 0, 0};
    case 45:
      return {45, -2, 12};
    case 27:
      return {0, -2, -10};
    case 33:
      return {0, 48, -20};
    case 30:
      return {0, 38, -32};
    case 31:
      return {-14, 44, -14};
    case 35:
      return {14, 44, -14};
    case 48:
      return {-25, 68, -6};
    case 54:
      return {25, 68, -6};
    case 8:
      return {0, 120, -5};
    default:
      return {0, 50, 0};
  }
}

cv::Matx33d rotation(double x, double y, double z) {
  // Turning toward the image's right, tilting up and rolling counter-clockwise are negative
  // rotations about the camera's y (down), x and z axes.
  cv::Matx33d ry, rx, rz;
  cv::Rodrigues(cv::Vec3d(0, -y * M_PI / 180, 0), ry);
  cv::Rodrigues(cv::Vec3d(-x * M_PI / 180, 0, 0), rx);
  cv::Rodrigues(cv::Vec3d(0, 0, -z * M_PI / 180), rz);
  return ry * rx * rz;
}

FaceLandmarks project(double x, double y, double z) {
  const cv::Matx33d r = rotation(x, y, z);
  const cv::Vec3d t(10, -20, 600);
  const double f = kWidth;
  FaceLandmarks points;
  for (int i = 0; i < 68; ++i) {
    const cv::Vec3d p = r * cv::Vec3d(facePoint(i)) + t;
    points[i] = cv::Point2d(f * p[0] / p[2] + kWidth / 2.0, f * p[1] / p[2] + kHeight / 2.0);
  }
  return points;
}

TEST(HeadPoseTest, ReadsBackKnownAnglesWithoutWrapAround) {
  const struct {
    double x, y, z;
  } cases[] = {{0, 0, 0},   {0, 25, 0}, {0, -30, 0}, {18, 0, 0},
               {-12, 0, 0}, {0, 0, 15}, {0, 0, -15}, {10, -20, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
    const auto pose = estimateHeadPose(project(c.x, c.y, c.z), kWidth, kHeight);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->x, c.x, 1.0);
    EXPECT_NEAR(pose->y, c.y, 1.0);
    EXPECT_NEAR(pose->z, c.z, 1.0);
  }
}

TEST(HeadPoseTest, SignsFollowWhatThePictureShows) {
  const FaceLandmarks front = project(0, 0, 0);
  const FaceLandmarks turnedRight = project(0, 25, 0);
  const FaceLandmarks tiltedUp = project(18, 0, 0);
  const FaceLandmarks rolled = project(0, 0, 15);
  auto eyeMiddle = [](const FaceLandmarks& p) { return (p[36] + p[45]) * 0.5; };
  // Nose tip moves toward the image's right of the eyes.
  EXPECT_GT(turnedRight[30].x - eyeMiddle(turnedRight).x, front[30].x - eyeMiddle(front).x + 5);
  // Nose tip moves up toward the eyes.
  EXPECT_LT(tiltedUp[30].y - eyeMiddle(tiltedUp).y, front[30].y - eyeMiddle(front).y - 5);
  // The eye on the image's right rises: a counter-clockwise turn on screen (y grows downward).
  EXPECT_LT(rolled[45].y, rolled[36].y - 5);
}

// Landmarks that fix no pose: the solve fails, and the face is marked as one without angles
// instead of reading (0, 0, 0), which is straight.
TEST(HeadPoseTest, LandmarksThatDefeatTheSolveMarkTheFace) {
  FaceLandmarks onOneSpot;
  onOneSpot.fill(cv::Point2d(100, 100));
  FaceLandmarks alongALine;
  for (int i = 0; i < 68; ++i) alongALine[i] = cv::Point2d(100 + 3 * i, 200);
  FaceLandmarks alongASlope;
  for (int i = 0; i < 68; ++i) alongASlope[i] = cv::Point2d(100 + 3 * i, 100 + 2 * i);
  FaceLandmarks eyesApartRestOnOneSpot;
  eyesApartRestOnOneSpot.fill(cv::Point2d(320, 240));
  eyesApartRestOnOneSpot[36] = {300, 240};
  eyesApartRestOnOneSpot[45] = {340, 240};
  FaceLandmarks farApart;
  for (int i = 0; i < 68; ++i) farApart[i] = cv::Point2d(1e12 * i, 200);
  FaceLandmarks notFinite = project(0, 0, 0);
  notFinite[30] = {NAN, NAN};
  const struct {
    const char* name;
    FaceLandmarks points;
    int width;
  } cases[] = {
      {"on one spot", onOneSpot, kWidth},
      {"along a line", alongALine, kWidth},
      {"along a slope", alongASlope, kWidth},
      {"eyes apart, the rest on one spot", eyesApartRestOnOneSpot, kWidth},
      {"far apart on a line", farApart, kWidth},
      {"not finite", notFinite, kWidth},
      {"no image", project(0, 0, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(estimateHeadPose(c.points, c.width, kHeight));
    Face face;
    face.headEulerAngleX = face.headEulerAngleY = face.headEulerAngleZ = 7;
    applyHeadPose(face, c.points, c.width, kHeight);
    EXPECT_FALSE(face.hasHeadEulerAngles);
    EXPECT_EQ(face.headEulerAngleX, 0);
    EXPECT_EQ(face.headEulerAngleY, 0);
    EXPECT_EQ(face.headEulerAngleZ, 0);
  }

  Face solved;
  applyHeadPose(solved, project(0, 25, 0), kWidth, kHeight);
  EXPECT_TRUE(solved.hasHeadEulerAngles);
  EXPECT_NEAR(solved.headEulerAngleY, 25, 1.0);
}

// Far turns and nods still have a pose: the degeneracy test leaves real faces alone.
TEST(HeadPoseTest, FarTurnsAndNodsStillSolve) {
  for (double y : {-60.0, 60.0}) EXPECT_TRUE(estimateHeadPose(project(0, y, 0), kWidth, kHeight));
  for (double x : {-35.0, 35.0}) EXPECT_TRUE(estimateHeadPose(project(x, 0, 0), kWidth, kHeight));
}

}  // namespace
}  // namespace norvale::platform::vision
