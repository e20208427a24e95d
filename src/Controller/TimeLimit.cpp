// The screen's time limit: started when the screen has appeared, cancelled by every other end of
// the check, and the time-limit outcome itself.
#include <iostream>

#include "Controller/MainSDKViewController.h"
#include "Helper/TimeoutManager.h"

namespace norvale {

void MainSDKViewController::startTimeout() {
  std::weak_ptr<MainSDKViewController> weak = weakSelf();
  // The limit belongs to the appearance that started it: an action already posted when that
  // appearance left does nothing to a later one.
  const OutcomeGuard::Ticket ticket = outcomeGuard().appearance();
  TimeoutManager::shared().startTimeoutAction(static_cast<double>(timeOut()), [weak, ticket] {
    auto screen = weak.lock();
    if (screen && screen->outcomeGuard().onScreen(ticket)) screen->stopAll();
  });
}

void MainSDKViewController::cancelTimeout() {
  TimeoutManager::shared().cancelTimeoutAction();
}

void MainSDKViewController::stopAll() {
  // Claimed first, on the main queue where the screen appears and leaves: a late action (posted
  // before the check ended another way, or before the screen left) finds the check over and does
  // nothing.
  if (!outcomeGuard().claim(outcomeGuard().appearance())) return;
  if (auto layer = previewLayer()) layer->removeFromSuperlayer();
  setPreviewLayer(nullptr);
  deliverOutcome("", LivenessStepStatus::failed, ResultCode::errorTimeout, "");
  cancelTimeout();
  // A time limit of 0 seconds can end the check before the camera start has run.
  stopCamera();
}

}  // namespace norvale
