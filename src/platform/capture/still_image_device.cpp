// A repeated still picture.
#include "platform/capture/still_image_device.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/foundation/files.h"

namespace norvale::platform {

StillImageDevice::StillImageDevice(std::string path, double frameRate, uint64_t frameCount,
                                   CaptureDevicePosition position)
    : SourceDevice({"still:" + path, "Still image " + path, position}, frameRate),
      path_(std::move(path)),
      frameCount_(frameCount) {}

StillImageDevice::StillImageDevice(std::shared_ptr<const Bitmap> picture, double frameRate,
                                   uint64_t frameCount, CaptureDevicePosition position)
    : SourceDevice({"still:bitmap", "Still image", position}, frameRate),
      given_(std::move(picture)),
      frameCount_(frameCount) {}

bool StillImageDevice::openSource(std::string* error) {
  if (given_) {
    // Rejects a bitmap that cannot hold its own rows. Each row needs four bytes per pixel, and the
    // data must cover every row: width 100 and height 50 need a bytesPerRow of at least 400 and,
    // at 400, at least 20000 bytes.
    if (given_->width <= 0 || given_->height <= 0 || given_->bytesPerRow < given_->width * 4 ||
        given_->data.size() < static_cast<size_t>(given_->bytesPerRow) * given_->height) {
      *error = "The still image is empty.";
      return false;
    }
    // The Mat only wraps the shared bitmap's bytes; clone gives picture_ its own four-channel
    // pixels, which every later frame is built from.
    picture_ =
        cv::Mat(given_->height, given_->width, CV_8UC4, const_cast<uint8_t*>(given_->data.data()),
                static_cast<size_t>(given_->bytesPerRow))
            .clone();
    return true;
  }
  // IMREAD_COLOR decodes to three-channel BGR, unlike the four-channel bitmap path, and the file
  // is read again on every open.
  if (fileExistsAtPath(path_)) picture_ = cv::imread(path_, cv::IMREAD_COLOR);
  if (picture_.empty()) {
    *error = "The image file \"" + path_ + "\" could not be read.";
    return false;
  }
  return true;
}

void StillImageDevice::closeSource() {
  picture_.release();
}

std::shared_ptr<SampleBuffer> StillImageDevice::produceFrame(uint64_t index,
                                                             double presentationTime) {
  // A frameCount_ of 0 never ends; with 3, indices 0 to 2 give frames and index 3 gives nullptr.
  if (frameCount_ > 0 && index >= frameCount_) return nullptr;
  return sensorFrameFromPicture(picture_, presentationTime);
}

}  // namespace norvale::platform
