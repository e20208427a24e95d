// The compact landmark evaluator against dlib's own shape predictor on the same faces and boxes,
// and its refusal of files that are not 68-point models.
#include "platform/vision/compact_shape_predictor.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/landmark_model.h"

namespace norvale::platform::vision {
namespace {

TEST(CompactShapePredictorTest, PlacesTheLandmarksDlibPlaces) {
  std::string error;
  // Both predictors read the same model file, so any gap between their points comes from the
  // evaluator, not the model.
  const auto compact = CompactShapePredictor::load(kDefaultLandmarkModelPath, &error);
  ASSERT_TRUE(compact) << error;
  dlib::shape_predictor reference;
  dlib::deserialize(kDefaultLandmarkModelPath) >> reference;
  auto finder = dlib::get_frontal_face_detector();

  const cv::Mat photo =
      cv::imread(std::string(NORVALE_TEST_DATA_DIR) + "/faces/frontal.jpg", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(photo.empty());
  cv::Mat turned, closed;
  // A 20-degree turn about (150, 150) at scale 1.1 gives a tilted, enlarged face, and the detector
  // must still find exactly one box in it.
  cv::warpAffine(photo, turned, cv::getRotationMatrix2D(cv::Point2f(150, 150), 20, 1.1),
                 photo.size());
  closed = cv::imread(std::string(NORVALE_TEST_DATA_DIR) + "/faces/closed_eyes.jpg",
                      cv::IMREAD_GRAYSCALE);
  for (const cv::Mat& picture : {photo, turned, closed}) {
    dlib::cv_image<unsigned char> view(picture);
    const auto boxes = finder(view);
    // Each picture must give exactly one box, so both predictors are fed the same face.
    ASSERT_EQ(boxes.size(), 1u);
    // The detector's box, and one shifted and cut by the picture's edge.
    for (const dlib::rectangle& box : {boxes[0], dlib::translate_rect(boxes[0], -90, 7)}) {
      const auto expected = reference(view, box);
      // The dlib rectangle becomes left, top, width, height for the compact evaluator. dlib's
      // width() counts the pixels at both edges.
      const auto points =
          (*compact)(picture, cv::Rect2d(box.left(), box.top(), box.width(), box.height()));
      // All 68 points of the model are compared, each within one pixel on each axis.
      for (int i = 0; i < 68; ++i) {
        // dlib rounds its points to whole pixels; the compact ones are unrounded.
        EXPECT_NEAR(points[i].x, expected.part(i).x(), 1.0) << "point " << i;
        EXPECT_NEAR(points[i].y, expected.part(i).y(), 1.0) << "point " << i;
      }
    }
  }
}

TEST(CompactShapePredictorTest, RefusesFilesThatAreNoLandmarkModel) {
  const std::string dir = ::testing::TempDir();
  // The process id in the file names keeps concurrent runs from overwriting each other's files.
  const std::string junk = dir + "/junk_" + std::to_string(::getpid()) + ".dat";
  const std::string truncated = dir + "/truncated_" + std::to_string(::getpid()) + ".dat";
  std::ofstream(junk) << "not a landmark model at all";
  {
    std::ifstream model(kDefaultLandmarkModelPath, std::ios::binary);
    // The first 4096 bytes of the real model make a file that starts like a model but ends early.
    // This relies on the model being longer than that.
    std::vector<char> head(4096);
    model.read(head.data(), head.size());
    std::ofstream(truncated, std::ios::binary).write(head.data(), head.size());
  }
  // The three paths cover text that is no model, a cut-off model, and a file that does not exist.
  for (const std::string& path : {junk, truncated, std::string("/nonexistent/model.dat")}) {
    std::string error;
    EXPECT_FALSE(CompactShapePredictor::load(path, &error)) << path;
    // Every refusal, including a missing file, must also fill in the error text.
    EXPECT_FALSE(error.empty()) << path;
  }
  // Removal happens after the loop, because a failing EXPECT does not stop the test.
  std::remove(junk.c_str());
  std::remove(truncated.c_str());
}

}  // namespace
}  // namespace norvale::platform::vision
