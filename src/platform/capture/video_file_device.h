// A video file as the phone's camera: each picture is handed out as a sensor frame at the file's
// frame rate; the source ends with the file unless it loops.
// Context: as CaptureDevice (the delivery thread pulls; open/close from any thread).
#pragma once

#include <opencv2/videoio.hpp>

#include "platform/capture/source_device.h"

namespace norvale::platform {

class VideoFileDevice : public SourceDevice {
 public:
  // `frameRate` 0 takes the file's own rate (30 when the file tells none).
  VideoFileDevice(std::string path, bool loop = false, double frameRate = 0,
                  CaptureDevicePosition position = CaptureDevicePosition::front);

 protected:
  bool openSource(std::string* error) override;
  void closeSource() override;
  std::shared_ptr<SampleBuffer> produceFrame(uint64_t index, double presentationTime) override;

 private:
  const std::string path_;
  const double requestedRate_;
  const bool loop_;
  cv::VideoCapture capture_;
};

}  // namespace norvale::platform
