// The per-frame face check: detection, the one-face tests, pose class, counting, wrong moves and
// step passes. Runs on the frame queue; view changes hop synchronously to the main queue.
#include <iostream>

#include "Controller/MainSDKViewController.h"

namespace norvale {

using platform::DispatchQueue;
using platform::FaceDetector;
using platform::FaceDetectorOptions;

// Holds the frame's ticket while the frame is in work.
class MainSDKViewController::FrameScope {
 public:
  FrameScope(MainSDKViewController& screen, OutcomeGuard::Ticket ticket) : screen_(screen) {
    screen_.frameTicket_ = ticket;
    screen_.frameClaimed_ = false;
    screen_.frameReported_ = false;
  }
  ~FrameScope() {
    // A photo whose step did not pass goes with the frame.
    screen_.dropPendingPhoto();
    screen_.frameTicket_.reset();
    screen_.frameClaimed_ = false;
    screen_.frameReported_ = false;
  }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  MainSDKViewController& screen_;
};

void MainSDKViewController::detectFacesOnDevice(const platform::VisionImage& in, double width,
                                                double height, const platform::Rect& rect) {
  // A frame delivered before the camera stopped does nothing once the check is over.
  const auto ticket = outcomeGuard().ticket();
  if (!ticket) return;
  FrameScope frame(*this, *ticket);

  auto detector = FaceDetector::faceDetector(FaceDetectorOptions::allFeaturesFast());
  platform::FaceDetectionResult result;
  if (detector) {
    result = detector->results(in);
  } else {
    result.error = "No face detector is available.";
  }
  // The screen may have left (and even come back) while the detector ran.
  if (!frameIsLive()) return;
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

  // A view change that is dropped means the screen has left (or the check ended) meanwhile: the
  // frame stops there.
  if (currentStep() == Constant::STRAIGHT && !listStep().empty()) {
    auto text = stepInstruction(listStep().front());
    const bool shown = showForFrame([this, text] {
      if (auto label = lblLivenessStep()) label->text = text;
    });
    if (!shown) return;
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

  const bool matched = pose == currentStep();
  if (matched) {
    if (!setErrorMarkHidden(true)) return;
    setTime(time() + 1);
    setTimeWrong(0);
    setSecondWrong(0);
  } else if (pose == Constant::EYEOPEN && checkBlink() > 0) {
    // The step change clears the latch as it passes the blink step; a change that a leaving
    // screen cut keeps it, so the next open-eye frame passes the step.
    nextActionStep();
  } else if (currentStep() != Constant::STRAIGHT && !pose.empty() && pose != Constant::STRAIGHT) {
    if (time() > 0) setTime(time() - 1);
    setSecondWrong(secondWrong() + 1);
  }

  // A neutral frame that leaves the wrong-frame count on a multiple counts another wrong move.
  // The move counts only together with the mark and the feedback that tell the user of it.
  if (secondWrong() != 0 && failTime() != 0 && secondWrong() % failTime() == 0 &&
      currentStep() != Constant::STRAIGHT) {
    const bool counted = showForFrame([this] {
      setTimeWrong(timeWrong() + 1);
      if (auto mark = imageError()) mark->setHidden(false);
      fireFeedback(platform::ImpactStyle::heavy);
      // The third one ends the check in the same breath: the leave cannot come between.
      if (timeWrong() > 2) claimForFrame();
    });
    if (!counted) return;
  }

  if (timeWrong() > 2) {
    // The check is over for this frame either way: ended here, by another outcome, or by the
    // screen leaving.
    if (!claimForFrame()) return;
    stopAllJob();
    std::string stepText = listStep().empty() ? "" : stepInstruction(listStep().front());
    deliverOutcome(stepText, LivenessStepStatus::failed, ResultCode::errorMany, "");
    frameReported_ = true;
  }

  if (currentStep() == Constant::BLINK && time() > 3) setCheckBlink(1);

  // Only a frame that shows the step passes it. A step change that a leaving screen cut short
  // leaves the count at or past its goal, and the next matching frame takes the pass up once the
  // screen is back; a neutral or wrong frame meanwhile does not (nor does its photo get kept). A
  // frame that has reported the outcome passes nothing.
  if (matched && !frameReported_ && time() >= successTime() && currentStep() != Constant::BLINK) {
    // Passing the last step ends the check: the frame claims the outcome before the photo, so a
    // frame that cannot end the check keeps none.
    if (listStep().size() <= 1 && !claimForFrame()) return;
    if (currentStep() == Constant::STRAIGHT) captureAndSaveImage();
    nextActionStep();
  }
}

bool MainSDKViewController::setErrorMarkHidden(bool hidden) {
  return showForFrame([this, hidden] {
    if (auto mark = imageError()) mark->setHidden(hidden);
  });
}

OutcomeGuard::Ticket MainSDKViewController::workTicket() const {
  return frameTicket_.value_or(outcomeGuard_.appearance());
}

bool MainSDKViewController::frameIsLive() const {
  return outcomeGuard_.live(workTicket());
}

bool MainSDKViewController::frameStillCounts() const {
  return frameClaimed_ || frameIsLive();
}

bool MainSDKViewController::claimForFrame() {
  if (frameClaimed_) return true;
  if (!outcomeGuard_.claim(workTicket())) return false;
  frameClaimed_ = true;
  return true;
}

bool MainSDKViewController::showForFrame(const std::function<void()>& change) {
  bool shown = false;
  DispatchQueue::main()->sync([this, &change, &shown] {
    shown = frameStillCounts();
    if (shown) change();
  });
  return shown;
}

void MainSDKViewController::giveFeedback(platform::ImpactStyle style) {
  // Fired from the frame's main-queue hop, so a frame whose screen has left gives none, unless it
  // claimed the outcome before the leave: that frame finishes showing its end, feedback included.
  showForFrame([style] { fireFeedback(style); });
}

void MainSDKViewController::fireFeedback(platform::ImpactStyle style) {
  platform::ImpactFeedbackGenerator(style).impactOccurred();
  platform::AudioServicesPlayAlertSoundWithCompletion(platform::kSystemSoundID_Vibrate, [] {});
}

std::string MainSDKViewController::stepInstruction(int64_t code) const {
  if (code < 0 || code >= static_cast<int64_t>(stepString().size())) return "";
  return stepString()[static_cast<size_t>(code)];
}

}  // namespace norvale
