// Head pose by solvePnP against a mean face. The model's axes follow the camera's (x toward the
// image's right, y down, z away from the camera), so a frontal face has the identity rotation and
// the angles read off it are near zero instead of near ±180.
#include "platform/vision/head_pose.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace norvale::platform::vision {
namespace {

struct ModelPoint {
  int landmark;
  cv::Point3d position;
};

// A mean adult face in millimetres (anthropometric averages): origin between the inner eye
// corners, pairs are mirror images, features nearer the camera have smaller z. Nodding shows
// mostly in how far the nose's points stand out; using five of them, not the tip alone, keeps
// one misplaced landmark from swinging the angle (about 1 degree of jitter instead of 3).
const ModelPoint kModel[] = {
    {21, {-12, -20, -8}},                                           // brow, inner end (image left)
    {22, {12, -20, -8}},  {36, {-45, -2, 12}},                      // eye, outer corner
    {39, {-16, 0, 0}},                                              // eye, inner corner
    {42, {16, 0, 0}},     {45, {45, -2, 12}},  {27, {0, -2, -10}},  // nose ridge, between the eyes
    {30, {0, 38, -32}},                                             // nose tip
    {31, {-14, 44, -14}},                                           // nostril wing
    {33, {0, 48, -20}},                                             // below the nose tip
    {35, {14, 44, -14}},  {48, {-25, 68, -6}},                      // mouth corner
    {54, {25, 68, -6}},   {8, {0, 120, -5}},                        // chin
};

constexpr double kDegreesPerRadian = 180.0 / M_PI;
// A face's points spread in two directions: even turned far aside the narrower spread is about a
// quarter of the wider one. Points on (or near) one line, or on one spot, fix no pose.
constexpr double kMinSpreadRatio = 0.1;

// The narrower principal spread of the points over the wider one (0 for collinear points).
double spreadRatio(const std::vector<cv::Point2d>& points, cv::Point2d centre) {
  double xx = 0, xy = 0, yy = 0;
  for (const auto& p : points) {
    const cv::Point2d d = p - centre;
    xx += d.x * d.x;
    xy += d.x * d.y;
    yy += d.y * d.y;
  }
  const double mean = (xx + yy) / 2;
  const double deviation = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
  const double major = mean + deviation;
  const double minor = std::max(0.0, mean - deviation);
  if (!(major > 0)) return 0;
  return std::sqrt(minor / major);
}

}  // namespace

std::optional<HeadPose> estimateHeadPose(const FaceLandmarks& points, int imageWidth,
                                         int imageHeight) {
  if (imageWidth <= 0 || imageHeight <= 0) return std::nullopt;
  std::vector<cv::Point3d> object;
  std::vector<cv::Point2d> image;
  object.reserve(std::size(kModel));
  image.reserve(std::size(kModel));
  for (const auto& p : kModel) {
    object.push_back(p.position);
    image.push_back(points[p.landmark]);
  }

  const double focal = imageWidth;
  cv::Matx33d camera(focal, 0, imageWidth / 2.0, 0, focal, imageHeight / 2.0, 0, 0, 1);

  // Start from a frontal face at the landmarks' place and scale, so the iterative solve settles
  // on the face-toward-camera solution.
  cv::Point2d centre(0, 0);
  for (const auto& p : image) centre += p;
  centre *= 1.0 / image.size();
  double span = cv::norm(points[45] - points[36]);
  if (!(span > 1)) return std::nullopt;
  if (!(spreadRatio(image, centre) >= kMinSpreadRatio)) return std::nullopt;
  double modelSpan = cv::norm(kModel[5].position - kModel[2].position);  // outer eye corners
  double distance = focal * modelSpan / span;
  cv::Vec3d rvec(0, 0, 0);
  cv::Vec3d tvec((centre.x - imageWidth / 2.0) * distance / focal,
                 (centre.y - imageHeight / 2.0) * distance / focal, distance);

  try {
    if (!cv::solvePnP(object, image, camera, cv::noArray(), rvec, tvec, true,
                      cv::SOLVEPNP_ITERATIVE)) {
      return std::nullopt;
    }
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  // A face behind the camera is no solution.
  if (!(tvec[2] > 0)) return std::nullopt;
  cv::Matx33d r;
  cv::Rodrigues(rvec, r);

  // r = Ry(a) * Rx(b) * Rz(c) about the camera's axes (y down): turning toward the image's right
  // is a negative a, tilting up a negative b, a counter-clockwise roll a negative c.
  double b = std::asin(std::clamp(-r(1, 2), -1.0, 1.0));
  double a = std::atan2(r(0, 2), r(2, 2));
  double c = std::atan2(r(1, 0), r(1, 1));
  HeadPose pose{-b * kDegreesPerRadian, -a * kDegreesPerRadian, -c * kDegreesPerRadian};
  if (!std::isfinite(pose.x) || !std::isfinite(pose.y) || !std::isfinite(pose.z)) {
    return std::nullopt;
  }
  return pose;
}

void applyHeadPose(Face& face, const FaceLandmarks& points, int imageWidth, int imageHeight) {
  const auto pose = estimateHeadPose(points, imageWidth, imageHeight);
  face.hasHeadEulerAngles = pose.has_value();
  face.headEulerAngleX = pose ? pose->x : 0;
  face.headEulerAngleY = pose ? pose->y : 0;
  face.headEulerAngleZ = pose ? pose->z : 0;
}

}  // namespace norvale::platform::vision
