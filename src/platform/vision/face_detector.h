// The face detector: options, a detector made from them for each frame, and synchronous
// detection on a still image with its orientation.
// Angle conventions, in degrees, for the oriented image: X positive when the face tilts up;
// Y positive when the face turns toward the right side of the image; Z positive when the face
// rotates counter-clockwise in the image. Eye-open probabilities run from 0 (closed) to 1.
// Context: any thread; detectors may be used on any thread, one call at a time per detector.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

namespace norvale::platform {

struct FaceDetectorOptions {
  enum class LandmarkMode { none, all } landmarkMode = LandmarkMode::none;
  enum class ContourMode { none, all } contourMode = ContourMode::none;
  enum class ClassificationMode { none, all } classificationMode = ClassificationMode::none;
  enum class PerformanceMode { fast, accurate } performanceMode = PerformanceMode::fast;

  // Every landmark, contour and classification, in fast mode: what the check asks for.
  static FaceDetectorOptions allFeaturesFast() {
    return {LandmarkMode::all, ContourMode::all, ClassificationMode::all, PerformanceMode::fast};
  }
};

// A still image for the detector, with the orientation that turns its pixels upright.
class VisionImage {
 public:
  explicit VisionImage(std::shared_ptr<const Image> image) : image_(std::move(image)) {}
  const std::shared_ptr<const Image>& image() const { return image_; }
  ImageOrientation orientation = ImageOrientation::up;

 private:
  std::shared_ptr<const Image> image_;
};

struct Face {
  Rect frame;  // in pixels of the oriented image
  // False when the head pose could not be solved; the three angles are then 0 and mean nothing.
  bool hasHeadEulerAngles = true;
  double headEulerAngleX = 0;
  double headEulerAngleY = 0;
  double headEulerAngleZ = 0;
  bool hasLeftEyeOpenProbability = false;
  double leftEyeOpenProbability = 0;
  bool hasRightEyeOpenProbability = false;
  double rightEyeOpenProbability = 0;
};

struct FaceDetectionResult {
  std::vector<Face> faces;
  std::optional<std::string> error;  // localised description of a failed detection
};

class FaceDetector {
 public:
  virtual ~FaceDetector() = default;
  // The detector for these options, from the current Env.
  static std::shared_ptr<FaceDetector> faceDetector(const FaceDetectorOptions& options);
  virtual FaceDetectionResult results(const VisionImage& image) = 0;
};

// The real detector (dlib HOG + 68 landmarks + PnP head pose). The models load once per process.
std::shared_ptr<FaceDetector> makeDlibFaceDetector(const FaceDetectorOptions& options);

}  // namespace norvale::platform
