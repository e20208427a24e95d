// The check screen's view events and its one-time set-up after the configuration arrived.
#include "Controller/MainSDKViewController.h"

namespace norvale {

void MainSDKViewController::viewDidLoad() {}
void MainSDKViewController::viewWillAppear(bool animated) {}
void MainSDKViewController::viewDidAppear(bool animated) {}
void MainSDKViewController::viewDidLayoutSubviews() {}
void MainSDKViewController::viewWillDisappear(bool animated) {}
platform::StatusBarStyle MainSDKViewController::preferredStatusBarStyle() const {
  return platform::StatusBarStyle::lightContent;
}
void MainSDKViewController::setupData() {}
void MainSDKViewController::setupUI() {}
void MainSDKViewController::setUpPreviewOverlayView() {}

}  // namespace norvale
