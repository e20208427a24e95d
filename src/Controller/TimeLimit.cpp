// The screen's time limit: started when the screen has appeared, cancelled by every other end of
// the check, and the time-limit outcome itself.
#include <iostream>

#include "Controller/MainSDKViewController.h"
#include "Helper/TimeoutManager.h"

namespace norvale {

void MainSDKViewController::startTimeout() {
  std::weak_ptr<MainSDKViewController> weak = weakSelf();
  TimeoutManager::shared().startTimeoutAction(static_cast<double>(timeOut()), [weak] {
    if (auto screen = weak.lock()) screen->stopAll();
  });
}

void MainSDKViewController::cancelTimeout() {
  TimeoutManager::shared().cancelTimeoutAction();
}

void MainSDKViewController::stopAll() {
  // A late action (posted before the check ended another way, or before the screen left) finds
  // the check over and does nothing.
  if (!outcomeGuard().acceptsWork()) return;
  if (auto layer = previewLayer()) layer->removeFromSuperlayer();
  setPreviewLayer(nullptr);
  reportOutcome("", LivenessStepStatus::failed, ResultCode::errorTimeout, "");
  cancelTimeout();
  // A time limit of 0 seconds can end the check before the camera start has run.
  stopCamera();
}

}  // namespace norvale
