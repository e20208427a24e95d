// The photo: rendering the last frame upright, saving it as JPEG, showing it.
#include "Controller/MainSDKViewController.h"

namespace norvale {

std::string MainSDKViewController::randomString(int64_t length) { return ""; }
void MainSDKViewController::captureAndSaveImage() {}
std::shared_ptr<platform::Image> MainSDKViewController::convertCMSampleBufferToUIImage() {
  return nullptr;
}
void MainSDKViewController::displayImageFromFile() {}

}  // namespace norvale
