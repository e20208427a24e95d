// Webcam frames through OpenCV's V4L2 back end.
#include "platform/capture/webcam_device.h"

namespace norvale::platform {

WebcamDevice::WebcamDevice(int index, CaptureDevicePosition position)
    : SourceDevice({"webcam-" + std::to_string(index), "Webcam /dev/video" + std::to_string(index),
                    position},
                   0),
      index_(index) {}

bool WebcamDevice::openSource(std::string* error) {
  // CAP_V4L2 picks the V4L2 back end for /dev/videoN; a failed open is released before the error
  // is set.
  if (!capture_.open(index_, cv::CAP_V4L2) || !capture_.isOpened()) {
    capture_.release();
    *error = "The camera /dev/video" + std::to_string(index_) + " could not be opened.";
    return false;
  }
  return true;
}

void WebcamDevice::closeSource() {
  capture_.release();
}

std::shared_ptr<SampleBuffer> WebcamDevice::produceFrame(uint64_t index, double presentationTime) {
  cv::Mat picture;
  // A failed or empty read yields nullptr; index plays no part.
  if (!capture_.read(picture) || picture.empty()) return nullptr;
  // The capture's own position in milliseconds becomes the timestamp, so 1500 becomes 1.5 seconds;
  // a value of 0 or less falls back to the caller's presentationTime.
  const double millis = capture_.get(cv::CAP_PROP_POS_MSEC);
  return sensorFrameFromPicture(picture, millis > 0 ? millis / 1000.0 : presentationTime);
}

}  // namespace norvale::platform
