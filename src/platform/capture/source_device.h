// Base of the camera devices that read their frames from a source (webcam, video file, still
// image, frame generator): counts opens so that two inputs can share a device, paces frames at
// the device's frame rate, and can interrupt that wait when the session stops.
// Context: open/close and interrupt from any thread; nextFrame from one thread at a time (the
// session's delivery thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <opencv2/core.hpp>

#include "platform/capture/capture.h"

namespace norvale::platform {

struct DeviceIdentity {
  std::string uniqueID;
  std::string localizedName;
  CaptureDevicePosition position = CaptureDevicePosition::front;
};

class SourceDevice : public CaptureDevice {
 public:
  // `frameRate` 0 means frames come as fast as they are pulled (or as the source paces them).
  SourceDevice(DeviceIdentity identity, double frameRate);

  std::string uniqueID() const override { return identity_.uniqueID; }
  std::string localizedName() const override { return identity_.localizedName; }
  CaptureDevicePosition position() const override { return identity_.position; }

  bool open(std::string* error) final;
  void close() final;
  std::shared_ptr<SampleBuffer> nextFrame() final;
  void setActiveFormat(int width, int height) final;
  void interrupt() final;

  bool isOpen() const;
  // Sensor frame size in use (the session's preset; 480x360 until a session sets one).
  cv::Size activeFormat() const;
  uint64_t framesDelivered() const { return delivered_.load(); }

 protected:
  virtual bool openSource(std::string* error) = 0;
  virtual void closeSource() = 0;
  // Frame number `index` (from 0 since the device was opened), or null when the source has ended.
  virtual std::shared_ptr<SampleBuffer> produceFrame(uint64_t index, double presentationTime) = 0;
  // The sensor frame for an upright picture, for this camera and the current device orientation,
  // of the active format unless another size is given.
  std::shared_ptr<SampleBuffer> sensorFrameFromPicture(const cv::Mat& upright,
                                                       double presentationTime,
                                                       cv::Size size = {}) const;
  double frameRate() const { return frameRate_.load(); }
  // For sources that learn their rate when they open.
  void setFrameRate(double frameRate) { frameRate_ = frameRate > 0 ? frameRate : 0; }

 private:
  using Clock = std::chrono::steady_clock;
  // Waits until the next frame is due; false when interrupted meanwhile.
  bool waitForFrameTime();

  const DeviceIdentity identity_;
  std::atomic<double> frameRate_;
  mutable std::mutex mutex_;  // open count, source access
  int openCount_ = 0;
  uint64_t index_ = 0;
  std::mutex waitMutex_;
  std::condition_variable wake_;
  uint64_t interruptions_ = 0;
  Clock::time_point nextDue_{};
  std::atomic<int> formatWidth_{480};
  std::atomic<int> formatHeight_{360};
  std::atomic<uint64_t> delivered_{0};
};

}  // namespace norvale::platform
