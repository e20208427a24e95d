// The real face detector: dlib's HOG frontal-face detector on a downscaled grayscale copy of the
// oriented image, dlib's 68-point shape predictor (compact evaluator) at full resolution on the
// box scaled back, then head pose and eye openness from the landmarks.
//
// Eyes: the "left eye" is the face's own left eye as the picture shows it, i.e. the eye on the
// image's right side (landmarks 42-47); the "right eye" is the one on the image's left side. In a
// mirrored (selfie) picture the person's own eyes therefore swap, as they do in a mirror.
// The face frame is the landmarks' bounding box raised by part of its height for the forehead.
// Only the VisionImage's orientation is applied; the Image's own orientation attribute is not.
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "platform/vision/compact_shape_predictor.h"
#include "platform/vision/eye_openness.h"
#include "platform/vision/face_detector.h"
#include "platform/vision/head_pose.h"
#include "platform/vision/landmark_model.h"
#include "platform/vision/oriented_gray.h"

namespace norvale::platform {
namespace {

using vision::FaceLandmarks;

// Fast mode detects on a copy whose longer side is this many pixels. The HOG window finds faces
// from 80 px on, so this finds faces spanning about half the picture; when it finds none, the
// search runs once more at twice the size for smaller faces.
constexpr int kFastDetectionSide = 180;
// Share of the landmark box's height added above it, for the forehead.
constexpr double kForeheadShare = 0.3;

struct LandmarkModel {
  std::shared_ptr<const vision::CompactShapePredictor> predictor;
  std::string error;
};

struct ModelPath {
  std::mutex mutex;
  std::optional<std::string> override;
};

ModelPath& modelPath() {
  static ModelPath* instance = new ModelPath;  // never destroyed: detectors may outlive main
  return *instance;
}

std::shared_ptr<const LandmarkModel> readModel(const std::string& path) {
  auto model = std::make_shared<LandmarkModel>();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    model->error = "The face landmark model could not be loaded: there is no file at \"" + path +
                   "\" (set NORVALE_LANDMARK_MODEL to its path).";
    return model;
  }
  std::string why;
  model->predictor = vision::CompactShapePredictor::load(path, &why);
  if (!model->predictor) {
    model->error = "The face landmark model at \"" + path + "\" could not be read: " + why + ".";
  }
  return model;
}

// One load per path and process, successful or not; concurrent first callers wait for it.
// Never destroyed, like the prototype below: frame threads may still detect while the process
// exits.
std::shared_ptr<const LandmarkModel> landmarkModel(const std::string& path) {
  struct Cache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const LandmarkModel>> models;
  };
  static auto* cache = new Cache;
  std::lock_guard lock(cache->mutex);
  auto& entry = cache->models[path];
  if (!entry) entry = readModel(path);
  return entry;
}

// dlib's detector keeps scratch state while it scans, so each thread scans with its own copy.
dlib::frontal_face_detector& threadFaceFinder() {
  static const auto* prototype = new dlib::frontal_face_detector(dlib::get_frontal_face_detector());
  thread_local dlib::frontal_face_detector finder = *prototype;
  return finder;
}

std::vector<dlib::rectangle> findFaces(const cv::Mat& gray, double scale) {
  cv::Mat scaled = gray;
  if (scale < 1) {
    // Bilinear is five times cheaper than area averaging and samples densely enough down to half
    // size; below that it would skip pixels and alias the gradients the detector reads.
    cv::resize(gray, scaled,
               cv::Size(std::max(1, static_cast<int>(std::lround(gray.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(gray.rows * scale)))),
               0, 0, scale >= 0.5 ? cv::INTER_LINEAR : cv::INTER_AREA);
  }
  dlib::cv_image<unsigned char> view(scaled);
  std::vector<dlib::rectangle> boxes = threadFaceFinder()(view);
  if (scale < 1) {
    const double sx = static_cast<double>(gray.cols) / scaled.cols;
    const double sy = static_cast<double>(gray.rows) / scaled.rows;
    for (auto& box : boxes) {
      box = dlib::rectangle(std::lround(box.left() * sx), std::lround(box.top() * sy),
                            std::lround((box.right() + 1) * sx) - 1,
                            std::lround((box.bottom() + 1) * sy) - 1);
    }
  }
  return boxes;
}

Rect faceFrame(const FaceLandmarks& points) {
  double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const auto& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const double top = minY - (maxY - minY) * kForeheadShare;
  return Rect(minX, top, maxX - minX, maxY - top);
}

class DlibFaceDetector : public FaceDetector {
 public:
  DlibFaceDetector(const FaceDetectorOptions& options, std::shared_ptr<const LandmarkModel> model)
      : options_(options), model_(std::move(model)) {}

  FaceDetectionResult results(const VisionImage& image) override {
    try {
      return detect(image);
    } catch (const std::exception& e) {
      return {{}, std::string("Face detection failed: ") + e.what()};
    }
  }

 private:
  FaceDetectionResult detect(const VisionImage& image) {
    if (!model_->predictor) return {{}, model_->error};
    const auto& picture = image.image();
    auto oriented =
        vision::orientedGray(picture ? picture->bitmap().get() : nullptr, image.orientation);
    if (oriented.error) return {{}, oriented.error};
    const cv::Mat& gray = oriented.gray;

    std::vector<dlib::rectangle> boxes;
    if (options_.performanceMode == FaceDetectorOptions::PerformanceMode::fast) {
      const double scale =
          std::min(1.0, double(kFastDetectionSide) / std::max(gray.cols, gray.rows));
      boxes = findFaces(gray, scale);
      if (boxes.empty() && scale < 1) boxes = findFaces(gray, std::min(1.0, 2 * scale));
    } else {
      boxes = findFaces(gray, 1.0);
    }

    FaceDetectionResult result;
    for (const auto& box : boxes) {
      const FaceLandmarks points =
          (*model_->predictor)(gray, cv::Rect2d(box.left(), box.top(), box.width(), box.height()));
      Face face;
      face.frame = faceFrame(points);
      vision::applyHeadPose(face, points, gray.cols, gray.rows);
      if (options_.classificationMode == FaceDetectorOptions::ClassificationMode::all) {
        face.hasLeftEyeOpenProbability = true;
        face.leftEyeOpenProbability = vision::eyeOpenProbability(vision::imageRightEye(points));
        face.hasRightEyeOpenProbability = true;
        face.rightEyeOpenProbability = vision::eyeOpenProbability(vision::imageLeftEye(points));
      }
      result.faces.push_back(face);
    }
    return result;
  }

  FaceDetectorOptions options_;
  std::shared_ptr<const LandmarkModel> model_;
};

}  // namespace

std::string landmarkModelPath() {
  {
    std::lock_guard lock(modelPath().mutex);
    if (modelPath().override) return *modelPath().override;
  }
  const char* fromEnvironment = std::getenv("NORVALE_LANDMARK_MODEL");
  return fromEnvironment && *fromEnvironment ? fromEnvironment : kDefaultLandmarkModelPath;
}

void setLandmarkModelPath(std::optional<std::string> path) {
  std::lock_guard lock(modelPath().mutex);
  modelPath().override = std::move(path);
}

std::optional<std::string> preloadFaceModels() {
  threadFaceFinder();
  auto model = landmarkModel(landmarkModelPath());
  if (model->predictor) return std::nullopt;
  return model->error;
}

std::shared_ptr<FaceDetector> makeDlibFaceDetector(const FaceDetectorOptions& options) {
  return std::make_shared<DlibFaceDetector>(options, landmarkModel(landmarkModelPath()));
}

}  // namespace norvale::platform
