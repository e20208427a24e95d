// The screen's time limit: start, cancel, and the time-limit outcome.
#include "Controller/MainSDKViewController.h"

namespace norvale {

void MainSDKViewController::startTimeout() {}
void MainSDKViewController::cancelTimeout() {}
void MainSDKViewController::stopAll() {}

}  // namespace norvale
