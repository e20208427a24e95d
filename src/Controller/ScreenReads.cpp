// What a host reads of the check screen through its public face (norvale/Screen.h): the
// instruction label's text and the progress bar's value. Main queue.
#include "Controller/MainSDKViewController.h"

namespace norvale {

std::string MainSDKViewController::instructionText() const {
  auto label = lblLivenessStep();
  return label && label->text ? *label->text : std::string();
}

float MainSDKViewController::progress() const {
  auto bar = progressView();
  return bar ? bar->progress() : 0.0f;
}

}  // namespace norvale
