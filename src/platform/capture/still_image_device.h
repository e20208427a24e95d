// A still picture as the phone's camera: the same upright picture handed out as a sensor frame
// at a frame rate, a given number of times or without end.
// Context: as CaptureDevice (the delivery thread pulls; open/close from any thread).
#pragma once

#include "platform/capture/source_device.h"
#include "platform/ui/image.h"

namespace norvale::platform {

class StillImageDevice : public SourceDevice {
 public:
  // From an image file (PNG, JPEG; its EXIF orientation is honoured). `frameCount` 0: no end.
  StillImageDevice(std::string path, double frameRate = 30, uint64_t frameCount = 0,
                   CaptureDevicePosition position = CaptureDevicePosition::front);
  // From an upright BGRA bitmap.
  StillImageDevice(std::shared_ptr<const Bitmap> picture, double frameRate = 30,
                   uint64_t frameCount = 0,
                   CaptureDevicePosition position = CaptureDevicePosition::front);

 protected:
  bool openSource(std::string* error) override;
  void closeSource() override;
  std::shared_ptr<SampleBuffer> produceFrame(uint64_t index, double presentationTime) override;

 private:
  const std::string path_;
  const std::shared_ptr<const Bitmap> given_;
  const uint64_t frameCount_;
  cv::Mat picture_;
};

}  // namespace norvale::platform
