// Eye-open probability from the eye aspect ratio, on eye contours of known proportions.
#include "platform/vision/eye_openness.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvale::platform::vision {
namespace {

// An eye 30 px wide whose lids stand `ratio` times its width apart.
EyeContour eye(double ratio) {
  const double w = 30, h = ratio * w;
  return {cv::Point2d(100, 50), cv::Point2d(110, 50 - h / 2), cv::Point2d(120, 50 - h / 2),
          cv::Point2d(130, 50), cv::Point2d(120, 50 + h / 2), cv::Point2d(110, 50 + h / 2)};
}

TEST(EyeOpennessTest, AspectRatioIsLidDistanceOverWidth) {
  EXPECT_NEAR(eyeAspectRatio(eye(0.3)), 0.3, 1e-9);
  EyeContour collapsed;
  collapsed.fill(cv::Point2d(5, 5));
  EXPECT_EQ(eyeAspectRatio(collapsed), 0);
}

TEST(EyeOpennessTest, OpenEyesReadHighAndShutEyesBelowTheBlinkThreshold) {
  const struct {
    double ratio;
    double atLeast, atMost;
  } cases[] = {
      {0.35, 1.0, 1.0},   // wide open
      {0.30, 0.9, 1.0},   // relaxed open eye
      {0.22, 0.5, 0.7},   // squint, still open
      {0.17, 0.0, 0.15},  // nearly shut: a blink
      {0.09, 0.0, 0.0},   // shut
      {0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    const double p = eyeOpenProbability(eye(c.ratio));
    EXPECT_GE(p, c.atLeast);
    EXPECT_LE(p, c.atMost);
  }
  EXPECT_EQ(eyeOpenProbability(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace norvale::platform::vision
