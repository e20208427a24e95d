// dlib's 68-point shape predictor (an ensemble of regression-tree cascades) read from its model
// file into a compact form: leaf vectors as 16-bit steps with one scale each, in one block per
// cascade, so a face's 7,500 leaf reads move half the memory and can be fetched ahead. Gives
// dlib's own landmarks (unrounded, within half a pixel) in about half the time.
// Context: any thread; a loaded predictor is immutable and may be shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/vision/face_landmarks.h"

namespace norvale::platform::vision {

class CompactShapePredictor {
 public:
  // Reads a dlib shape-predictor file with 68 parts; null with `error` set when it cannot.
  static std::shared_ptr<const CompactShapePredictor> load(const std::string& path,
                                                           std::string* error);

  // The landmarks of the face in `box` (pixels, inclusive corners) of an 8-bit gray picture.
  FaceLandmarks operator()(const cv::Mat& gray, const cv::Rect2d& box) const;

 private:
  // Leaf vectors are stored as whole steps of one scale per leaf.
  using LeafStep = int16_t;
  static constexpr float kLeafStepLimit = 32767;

  struct Split {
    uint16_t first, second;  // feature indices
    float threshold;
  };
  struct Cascade {
    std::vector<uint16_t> anchors;     // per feature: the shape point it hangs on
    std::vector<cv::Point2f> offsets;  // per feature: offset from that point, mean-shape units
    std::vector<Split> splits;         // trees x splitsPerTree
    std::vector<LeafStep> leaves;      // trees x leavesPerTree x kValues
    std::vector<float> leafScales;     // trees x leavesPerTree
    size_t trees = 0;
  };
  static constexpr int kValues = 68 * 2;

  std::vector<float> meanShape_;  // kValues, in units of the face box
  std::vector<Cascade> cascades_;
  size_t splitsPerTree_ = 0;
};

}  // namespace norvale::platform::vision
