// The per-frame face check: detection, the one-face tests, pose class, counting, wrong moves and
// step passes. Runs on the frame queue; view changes hop synchronously to the main queue.
#include <iostream>

#include "Controller/MainSDKViewController.h"
#include "platform/ui/feedback.h"

namespace norvale {

using platform::DispatchQueue;
using platform::FaceDetector;
using platform::FaceDetectorOptions;

void MainSDKViewController::detectFacesOnDevice(const platform::VisionImage& in, double width,
                                                double height, const platform::Rect& rect) {
  // A frame delivered before the camera stopped does nothing once the check is over.
  if (!outcomeGuard().acceptsWork()) return;

  auto detector = FaceDetector::faceDetector(FaceDetectorOptions::allFeaturesFast());
  platform::FaceDetectionResult result;
  if (detector) {
    result = detector->results(in);
  } else {
    result.error = "No face detector is available.";
  }
  if (result.error) {
    std::cout << "Failed to detect faces with error: " << *result.error << "." << std::endl;
    return;
  }
  const auto& faces = result.faces;
  if (faces.empty()) return;
  if (faces.size() > 1) {
    setTime(0);
    return;
  }
  const platform::Face& face = faces.front();
  // Angles of 0 would read as straight: a face whose pose was not solved counts as no face.
  if (!face.hasHeadEulerAngles) return;

  if (currentStep() == Constant::STRAIGHT && !listStep().empty()) {
    auto text = stepInstruction(listStep().front());
    DispatchQueue::main()->sync([this, text] {
      if (auto label = lblLivenessStep()) label->text = text;
    });
  }

  double x = face.headEulerAngleX;
  double y = face.headEulerAngleY;
  double z = face.headEulerAngleZ;

  if (listStep().empty()) {
    setTime(0);
    return;
  }
  if (face.frame.minX() + face.frame.width() > rect.width() + 25 ||
      face.frame.minY() + face.frame.height() > rect.height() + 25) {
    setTime(0);
    return;
  }

  double left = face.leftEyeOpenProbability;
  double right = face.rightEyeOpenProbability;
  std::string pose = checkHeadPose(x, y, z, left, right, currentStep() == Constant::BLINK);

  if (pose == currentStep()) {
    setErrorMarkHidden(true);
    setTime(time() + 1);
    setTimeWrong(0);
    setSecondWrong(0);
  } else if (pose == Constant::EYEOPEN && checkBlink() > 0) {
    setCheckBlink(0);
    nextActionStep();
  } else if (currentStep() != Constant::STRAIGHT && !pose.empty() && pose != Constant::STRAIGHT) {
    if (time() > 0) setTime(time() - 1);
    setSecondWrong(secondWrong() + 1);
  }

  // A neutral frame that leaves the wrong-frame count on a multiple counts another wrong move.
  if (secondWrong() != 0 && failTime() != 0 && secondWrong() % failTime() == 0 &&
      currentStep() != Constant::STRAIGHT) {
    setTimeWrong(timeWrong() + 1);
    setErrorMarkHidden(false);
    platform::ImpactFeedbackGenerator(platform::ImpactStyle::heavy).impactOccurred();
    platform::AudioServicesPlayAlertSoundWithCompletion(platform::kSystemSoundID_Vibrate, [] {});
  }

  if (timeWrong() > 2) {
    stopAllJob();
    std::string stepText = listStep().empty() ? "" : stepInstruction(listStep().front());
    reportOutcome(stepText, LivenessStepStatus::failed, ResultCode::errorMany, "");
  }

  if (currentStep() == Constant::BLINK && time() > 3) setCheckBlink(1);

  if (time() == successTime() && currentStep() != Constant::BLINK) {
    if (currentStep() == Constant::STRAIGHT) captureAndSaveImage();
    nextActionStep();
  }
}

void MainSDKViewController::setErrorMarkHidden(bool hidden) {
  DispatchQueue::main()->sync([this, hidden] {
    if (auto mark = imageError()) mark->setHidden(hidden);
  });
}

std::string MainSDKViewController::stepInstruction(int64_t code) const {
  if (code < 0 || code >= static_cast<int64_t>(stepString().size())) return "";
  return stepString()[static_cast<size_t>(code)];
}

}  // namespace norvale
