// Video file frames through OpenCV.
#include "platform/capture/video_file_device.h"

#include "platform/foundation/files.h"

namespace norvale::platform {

VideoFileDevice::VideoFileDevice(std::string path, bool loop, double frameRate,
                                 CaptureDevicePosition position)
    : SourceDevice({"file:" + path, "Video file " + path, position}, frameRate),
      path_(std::move(path)),
      requestedRate_(frameRate),
      loop_(loop) {}

bool VideoFileDevice::openSource(std::string* error) {
  // A missing file is answered here, before the video back ends try (and log) their guesses.
  if (!fileExistsAtPath(path_) || !capture_.open(path_) || !capture_.isOpened()) {
    capture_.release();
    *error = "The video file \"" + path_ + "\" could not be opened.";
    return false;
  }
  // Only a zero or negative requested rate defers to the file: a reported 25 is kept, while 0 or
  // anything from 1000 up becomes 30.
  if (requestedRate_ <= 0) {
    const double rate = capture_.get(cv::CAP_PROP_FPS);
    setFrameRate(rate > 0 && rate < 1000 ? rate : 30);
  }
  return true;
}

void VideoFileDevice::closeSource() {
  capture_.release();
}

std::shared_ptr<SampleBuffer> VideoFileDevice::produceFrame(uint64_t index,
                                                            double presentationTime) {
  cv::Mat picture;
  // At the end of the file, a looping source seeks back to frame 0 and reads once more. It returns
  // nullptr when it does not loop or when that read also fails, and that ends the source.
  if (!capture_.read(picture) || picture.empty()) {
    if (!loop_ || !capture_.set(cv::CAP_PROP_POS_FRAMES, 0) || !capture_.read(picture) ||
        picture.empty()) {
      return nullptr;
    }
  }
  return sensorFrameFromPicture(picture, presentationTime);
}

}  // namespace norvale::platform
