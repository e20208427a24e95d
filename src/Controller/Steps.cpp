// Step sequencing and guidance: the step change, the arrows, and the end of a passed check.
// Runs on the frame queue; every view change and the feedback are synchronous hops to the main
// queue, dropped once the frame's screen has left.
#include "Controller/MainSDKViewController.h"
#include "Helper/UIUtilities.h"

namespace norvale {

void MainSDKViewController::nextActionStep() {
  auto& steps = mutableListStep();
  // Passing the last step ends the check: the frame claims the outcome before it stops, changes
  // or reports anything. A frame whose screen has left, or whose check another outcome ended,
  // passes no step.
  const bool last = steps.size() <= 1;
  if (last ? !claimForFrame() : !frameStillCounts()) return;

  setSecondWrong(0);
  setTimeWrong(0);
  if (!steps.empty()) steps.erase(steps.begin());
  const auto remaining = static_cast<float>(steps.size());
  const float progress = (100.0f - progressEachStep() * remaining) / 100.0f;

  giveFeedback(platform::ImpactStyle::medium);

  if (!steps.empty()) {
    std::string name = stepName(steps.front()).value_or("");
    setCurrentStep(name);
    showForFrame([this, progress, name] {
      if (auto bar = progressView()) bar->setProgress(progress, false);
      if (auto label = lblLivenessStep()) {
        std::optional<std::string> text;
        if (!listStep().empty()) text = stepInstruction(listStep().front());
        label->text = UIUtilities::getStringAvailable(text, name);
      }
    });
    displayArrow(name);
    setTime(0);
    return;
  }

  stopAllJob();
  deliverOutcome("", LivenessStepStatus::success, ResultCode::ok, imageUrl());
  // Shown while the screen is still on screen; a screen that has left keeps what it showed.
  showForFrame([this] {
    if (auto label = lblLivenessStep()) label->text = "Success";
    if (auto bar = progressView()) bar->setProgress(1.0f, false);
  });
  displayImageFromFile();
}

void MainSDKViewController::stopAllJob() {
  stopCamera();
  hideArrow(imgMoveDown(), imgMoveUp(), imgMoveRight(), imgMoveLeft(), true);
  cancelTimeout();
}

void MainSDKViewController::displayArrow(const std::string& step) {
  if (step == Constant::UP) {
    hideArrow(imgMoveDown(), imgMoveLeft(), imgMoveRight(), imgMoveUp());
  } else if (step == Constant::DOWN) {
    hideArrow(imgMoveUp(), imgMoveLeft(), imgMoveRight(), imgMoveDown());
  } else if (step == Constant::RIGHT) {
    hideArrow(imgMoveDown(), imgMoveLeft(), imgMoveUp(), imgMoveRight());
  } else if (step == Constant::LEFT) {
    hideArrow(imgMoveDown(), imgMoveUp(), imgMoveRight(), imgMoveLeft());
  } else {
    hideArrow(imgMoveDown(), imgMoveUp(), imgMoveRight(), imgMoveLeft(), true);
  }
}

void MainSDKViewController::hideArrow(const std::shared_ptr<ImageView>& imv1,
                                      const std::shared_ptr<ImageView>& imv2,
                                      const std::shared_ptr<ImageView>& imv3,
                                      const std::shared_ptr<ImageView>& imv4, bool all) {
  showForFrame([&] {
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
  });
}

}  // namespace norvale
