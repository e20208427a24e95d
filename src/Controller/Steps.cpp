// Step sequencing and guidance: the step change, the arrows, and the end of a passed check.
// Runs on the frame queue; every view change and the feedback are synchronous hops to the main
// queue, dropped once the frame's screen has left. A step change that is not the last one runs
// whole inside its hop (setArrows and setArrowsForStep run on the main queue).
#include "Controller/MainSDKViewController.h"
#include "Helper/UIUtilities.h"

namespace norvale {

void MainSDKViewController::nextActionStep() {
  // The frame that reported the check's outcome leaves the ended screen as it was at the report.
  if (frameReported_) return;
  if (listStep().size() <= 1) {
    finishPassedCheck();
  } else {
    moveToNextStep();
  }
}

void MainSDKViewController::moveToNextStep() {
  // The whole change runs on the main queue, where the screen leaves and comes back, so the check
  // and what the screen shows never disagree: a frame whose screen has left changes neither, and
  // the next matching frame once the screen is back passes the step (its count is kept, and so is
  // a set blink latch).
  showForFrame([this] {
    keepPendingPhoto();
    dropFinishedStep();
    const auto& steps = listStep();
    const auto remaining = static_cast<float>(steps.size());
    const float progress = (100.0f - progressEachStep() * remaining) / 100.0f;
    fireFeedback(platform::ImpactStyle::medium);

    const int64_t code = steps.front();
    const std::string name = stepName(code).value_or("");
    setCurrentStep(name);
    if (auto bar = progressView()) bar->setProgress(progress, false);
    if (auto label = lblLivenessStep()) {
      label->text = UIUtilities::getStringAvailable(stepInstruction(code), name);
    }
    setArrowsForStep(name);
    setTime(0);
  });
}

void MainSDKViewController::finishPassedCheck() {
  // The frame claims the outcome before it stops, changes or reports anything. A frame whose
  // screen has left, or whose check another outcome ended, passes no step.
  if (!claimForFrame()) return;
  dropFinishedStep();
  giveFeedback(platform::ImpactStyle::medium);

  stopAllJob();
  deliverOutcome("", LivenessStepStatus::success, ResultCode::ok, imageUrl());
  if (frameTicket_) frameReported_ = true;
  // The claim was made on screen, so the screen shows the end even when it leaves meanwhile.
  showForFrame([this] {
    if (auto label = lblLivenessStep()) label->text = "Success";
    if (auto bar = progressView()) bar->setProgress(1.0f, false);
  });
  displayImageFromFile();
}

void MainSDKViewController::dropFinishedStep() {
  if (currentStep() == Constant::BLINK) setCheckBlink(0);
  setSecondWrong(0);
  setTimeWrong(0);
  auto& steps = mutableListStep();
  if (!steps.empty()) steps.erase(steps.begin());
}

void MainSDKViewController::stopAllJob() {
  stopCamera();
  hideArrow(imgMoveDown(), imgMoveUp(), imgMoveRight(), imgMoveLeft(), true);
  cancelTimeout();
}

void MainSDKViewController::displayArrow(const std::string& step) {
  showForFrame([this, &step] { setArrowsForStep(step); });
}

void MainSDKViewController::hideArrow(const std::shared_ptr<ImageView>& imv1,
                                      const std::shared_ptr<ImageView>& imv2,
                                      const std::shared_ptr<ImageView>& imv3,
                                      const std::shared_ptr<ImageView>& imv4, bool all) {
  showForFrame([&] { setArrows(imv1, imv2, imv3, imv4, all); });
}

void MainSDKViewController::setArrowsForStep(const std::string& step) {
  if (step == Constant::UP) {
    setArrows(imgMoveDown(), imgMoveLeft(), imgMoveRight(), imgMoveUp(), false);
  } else if (step == Constant::DOWN) {
    setArrows(imgMoveUp(), imgMoveLeft(), imgMoveRight(), imgMoveDown(), false);
  } else if (step == Constant::RIGHT) {
    setArrows(imgMoveDown(), imgMoveLeft(), imgMoveUp(), imgMoveRight(), false);
  } else if (step == Constant::LEFT) {
    setArrows(imgMoveDown(), imgMoveUp(), imgMoveRight(), imgMoveLeft(), false);
  } else {
    setArrows(imgMoveDown(), imgMoveUp(), imgMoveRight(), imgMoveLeft(), true);
  }
}

void MainSDKViewController::setArrows(const std::shared_ptr<ImageView>& imv1,
                                      const std::shared_ptr<ImageView>& imv2,
                                      const std::shared_ptr<ImageView>& imv3,
                                      const std::shared_ptr<ImageView>& imv4, bool all) {
  if (all) {
    // The screen's own arrows, whatever views were passed.
    for (const auto& arrow : {imgMoveUp(), imgMoveDown(), imgMoveLeft(), imgMoveRight()}) {
      if (arrow) arrow->setHidden(true);
    }
    return;
  }
  for (const auto& arrow : {imv1, imv2, imv3}) {
    if (arrow) arrow->setHidden(true);
  }
  if (imv4) imv4->setHidden(false);
}

}  // namespace norvale
