// The head-pose classifier: rule order, strict and inclusive bounds, the diagnostic line, and
// configurations whose ranges are empty.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>

#include "Controller/MainSDKViewController.h"
#include "Helper/NumberFormat.h"

namespace norvale {
namespace {

struct PoseCase {
  double left, right;
  bool eye;
  double x, y, z;
  std::string expected;
};

std::ostream& operator<<(std::ostream& os, const PoseCase& c) {
  return os << "eyes " << c.left << "/" << c.right << (c.eye ? " eye" : "") << " (" << c.x << ", "
            << c.y << ", " << c.z << ") -> \"" << c.expected << "\"";
}

class HeadPoseTest : public ::testing::Test {
 protected:
  std::shared_ptr<MainSDKViewController> screen =
      MainSDKViewController::make(std::nullopt, nullptr);

  // The class and the text written to standard output while classifying.
  std::pair<std::string, std::string> classify(const PoseCase& c) {
    ::testing::internal::CaptureStdout();
    std::string result = screen->checkHeadPose(c.x, c.y, c.z, c.left, c.right, c.eye);
    return {result, ::testing::internal::GetCapturedStdout()};
  }
};

class DefaultThresholds : public HeadPoseTest, public ::testing::WithParamInterface<PoseCase> {};

TEST_P(DefaultThresholds, ClassifiesAndWritesOneLine) {
  const PoseCase& c = GetParam();
  auto [result, output] = classify(c);
  EXPECT_EQ(result, c.expected);
  // Every call writes its line first, whatever the class ("blink" included).
  EXPECT_EQ(output, "X: " + formatDouble(c.x) + " --------- Y: " + formatDouble(c.y) +
                        " -------- Z: " + formatDouble(c.z) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DefaultThresholds,
    ::testing::Values(
        // Closed eyes win over every angle; an eye exactly at the threshold is neither.
        PoseCase{0.10, 0.10, false, 40, 40, 40, "blink"},
        PoseCase{0.10, 0.10, true, 0, 0, 0, "blink"},
        PoseCase{0.15, 0.10, false, 0, 0, 0, "straight"},
        // Open eyes count only on the blink step.
        PoseCase{0.9, 0.9, true, 0, 30, 0, "eye-open"},
        PoseCase{0.9, 0.9, false, 0, 30, 0, "right"},
        PoseCase{0.2, 0.15, true, 0, 0, 0, "straight"},
        PoseCase{0.15, 0.9, true, -12, 0, 0, "down"},
        // Straight: inclusive at +-10.
        PoseCase{0.9, 0.9, false, 10.0, -10.0, 10.0, "straight"},
        PoseCase{0.9, 0.9, false, -10.0, 10.0, -10.0, "straight"},
        PoseCase{0.9, 0.9, false, 10.0001, 0, 0, ""},
        // Turns: strict beyond 26, the other angles inclusive within 15.
        PoseCase{0.9, 0.9, false, 0, 26.0, 0, ""},
        PoseCase{0.9, 0.9, false, 15.0, 27.0, -15.0, "right"},
        PoseCase{0.9, 0.9, false, 15.01, 27.0, 0, ""}, PoseCase{0.9, 0.9, false, 0, -30, 0, "left"},
        PoseCase{0.9, 0.9, false, -15.0, -26.5, 15.0, "left"},
        PoseCase{0.9, 0.9, false, 0, -26.0, 0, ""},
        // Nods: straight first; down strict below -7.5 and up strict above 15.5, the other
        // angles inclusive within 10.
        PoseCase{0.9, 0.9, false, -9, 0, 0, "straight"},
        PoseCase{0.9, 0.9, false, -12, 10.0, -10.0, "down"},
        PoseCase{0.9, 0.9, false, -12, 10.5, 0, ""}, PoseCase{0.9, 0.9, false, -7.5, 12, 0, ""},
        PoseCase{0.9, 0.9, false, 16, 0, 0, "up"}, PoseCase{0.9, 0.9, false, 16, -10.0, 10.0, "up"},
        PoseCase{0.9, 0.9, false, 15.5, 0, 0, ""}, PoseCase{0.9, 0.9, false, 12, 12, 0, ""},
        // A value no comparison accepts.
        PoseCase{0.9, 0.9, false, std::nan(""), 0, 0, ""}));

TEST_F(HeadPoseTest, DiagnosticLineUsesShortestDecimalForm) {
  auto [result, output] = classify({0.9, 0.9, false, 12, 0.1, -7.5, ""});
  EXPECT_EQ(output, "X: 12.0 --------- Y: 0.1 -------- Z: -7.5\n");
  std::tie(result, output) = classify({0.1, 0.1, false, 1e-05, -0.0, 1e20, ""});
  EXPECT_EQ(result, "blink");
  EXPECT_EQ(output, "X: 1e-05 --------- Y: -0.0 -------- Z: 1e+20\n");
}

// Thresholds that leave a range empty make the affected rules fail; the other rules still work.
TEST_F(HeadPoseTest, EmptyRangesYieldNoClassForTheirRules) {
  screen->setStraightThreshold(-1);
  screen->setCommonThreshold(4);
  EXPECT_EQ(classify({0.9, 0.9, false, 0, 0, 0, ""}).first, "");
  // The turn range (+-4) still holds; the nod range (from 1 down to -1) holds nothing.
  EXPECT_EQ(classify({0.9, 0.9, false, 0, 30, 0, ""}).first, "right");
  EXPECT_EQ(classify({0.9, 0.9, false, -12, 0, 0, ""}).first, "");
  EXPECT_EQ(classify({0.9, 0.9, false, 16, 0, 0, ""}).first, "");
  EXPECT_EQ(classify({0.1, 0.1, false, 0, 0, 0, ""}).first, "blink");

  screen->setCommonThreshold(-3);
  EXPECT_EQ(classify({0.9, 0.9, false, 0, 30, 0, ""}).first, "");
  EXPECT_EQ(classify({0.9, 0.9, false, 0, -30, 0, ""}).first, "");
  EXPECT_EQ(classify({0.9, 0.9, true, 0, 0, 0, ""}).first, "eye-open");
}

}  // namespace
}  // namespace norvale
