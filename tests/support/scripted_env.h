// Test doubles for a check: a face detector that answers scripted results, one per frame, and an
// Env that hands it out (everything else goes to the real platform).
// Context: any thread (the script is guarded).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/env/env.h"
#include "platform/vision/face_detector.h"
#include "support/test_service_session.h"

namespace norvale::testing {

// One face with a pose and eyes; the frame defaults to a face well inside a 300-px crop.
inline platform::Face scriptedFace(double x, double y, double z, double left = 0.9,
                                   double right = 0.9,
                                   platform::Rect frame = platform::Rect(100, 100, 100, 100)) {
  platform::Face face;
  face.frame = frame;
  face.headEulerAngleX = x;
  face.headEulerAngleY = y;
  face.headEulerAngleZ = z;
  face.hasLeftEyeOpenProbability = face.hasRightEyeOpenProbability = true;
  face.leftEyeOpenProbability = left;
  face.rightEyeOpenProbability = right;
  return face;
}

class FaceScript {
 public:
  void push(platform::FaceDetectionResult result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }
  void pushFaces(std::vector<platform::Face> faces) { push({std::move(faces), std::nullopt}); }
  void pushFace(const platform::Face& face, int times = 1) {
    for (int i = 0; i < times; ++i) pushFaces({face});
  }
  // The next result; no faces once the script has run out.
  platform::FaceDetectionResult next() {
    std::lock_guard lock(mutex_);
    ++served_;
    if (results_.empty()) return {};
    auto result = std::move(results_.front());
    results_.pop_front();
    return result;
  }
  int served() const {
    std::lock_guard lock(mutex_);
    return served_;
  }
  // Results pushed and not served yet.
  size_t pending() const {
    std::lock_guard lock(mutex_);
    return results_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<platform::FaceDetectionResult> results_;
  int served_ = 0;
};

class ScriptedFaceDetector : public platform::FaceDetector {
 public:
  explicit ScriptedFaceDetector(std::shared_ptr<FaceScript> script) : script_(std::move(script)) {}
  platform::FaceDetectionResult results(const platform::VisionImage&) override {
    return script_->next();
  }

 private:
  std::shared_ptr<FaceScript> script_;
};

// Installs itself as the current Env for its lifetime.
class ScriptedEnv : public platform::EnvWrapper {
 public:
  ScriptedEnv() : EnvWrapper(platform::Env::Default()) { platform::Env::setCurrent(this); }
  ~ScriptedEnv() override { platform::Env::setCurrent(nullptr); }

  std::shared_ptr<platform::FaceDetector> faceDetector(
      const platform::FaceDetectorOptions&) override {
    return std::make_shared<ScriptedFaceDetector>(script);
  }
  std::chrono::system_clock::time_point now() override {
    return fixedNow ? *fixedNow : EnvWrapper::now();
  }
  // The real transport, aimed at the test's own configuration service when one runs.
  std::shared_ptr<platform::URLSession> sharedURLSession() override {
    return toTestService(EnvWrapper::sharedURLSession());
  }
  std::string temporaryDirectory() override {
    return temporaryDirectoryOverride ? *temporaryDirectoryOverride
                                      : EnvWrapper::temporaryDirectory();
  }

  std::shared_ptr<FaceScript> script = std::make_shared<FaceScript>();
  std::optional<std::chrono::system_clock::time_point> fixedNow;
  std::optional<std::string> temporaryDirectoryOverride;
};

}  // namespace norvale::testing
