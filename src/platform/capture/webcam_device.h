// A webcam (V4L2 through OpenCV) as the phone's camera: its upright pictures are handed out as
// sensor frames of the session's preset for the current device orientation.
// Context: as CaptureDevice (the delivery thread pulls; open/close from any thread).
#pragma once

#include <opencv2/videoio.hpp>

#include "platform/capture/source_device.h"

namespace norvale::platform {

class WebcamDevice : public SourceDevice {
 public:
  // `index` is the N of /dev/videoN. The webcam paces the frames itself.
  explicit WebcamDevice(int index, CaptureDevicePosition position = CaptureDevicePosition::front);

 protected:
  bool openSource(std::string* error) override;
  void closeSource() override;
  std::shared_ptr<SampleBuffer> produceFrame(uint64_t index, double presentationTime) override;

 private:
  const int index_;
  cv::VideoCapture capture_;
};

}  // namespace norvale::platform
