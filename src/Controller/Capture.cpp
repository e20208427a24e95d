// Camera set-up on the session queue and frame intake on the frame queue.
#include "Controller/MainSDKViewController.h"

namespace norvale {

std::shared_ptr<platform::CaptureDevice> MainSDKViewController::captureDevice(
    platform::CaptureDevicePosition position) {
  return nullptr;
}
void MainSDKViewController::setUpCaptureSessionInput() {}
void MainSDKViewController::setUpCaptureSessionOutput() {}
void MainSDKViewController::captureOutput(platform::CaptureOutput& output,
                                          const std::shared_ptr<SampleBuffer>& sampleBuffer,
                                          platform::CaptureConnection& connection) {}
std::shared_ptr<platform::Image> MainSDKViewController::cropSampleBuffer(
    const std::shared_ptr<SampleBuffer>& sampleBuffer, const platform::Rect& rect) {
  return nullptr;
}

}  // namespace norvale
