// Open counting, frame pacing and interruption shared by the source-backed devices.
#include "platform/capture/source_device.h"

#include <algorithm>

#include "platform/capture/sensor.h"

namespace norvale::platform {

// A negative rate is clamped to 0, which means unpaced.
SourceDevice::SourceDevice(DeviceIdentity identity, double frameRate)
    : identity_(std::move(identity)), frameRate_(std::max(frameRate, 0.0)) {}

// Only the first open reaches openSource. An exception from it becomes a failure carrying
// e.what(), and a failed open does not raise the count. A successful first open restarts indices
// at 0. Locks are taken as mutex_, then waitMutex_.
bool SourceDevice::open(std::string* error) {
  std::lock_guard lock(mutex_);
  if (openCount_ == 0) {
    std::string reason;
    bool opened = false;
    try {
      opened = openSource(&reason);
    } catch (const std::exception& e) {
      reason = e.what();
    }
    if (!opened) {
      if (error) *error = reason;
      return false;
    }
    index_ = 0;
    std::lock_guard wait(waitMutex_);
    // The zero time point is older than now minus one interval, so the first wait starts from now.
    nextDue_ = {};
  }
  ++openCount_;
  return true;
}

// Extra closes without a matching open are ignored, and closeSource runs only when the last open
// is released.
void SourceDevice::close() {
  std::lock_guard lock(mutex_);
  if (openCount_ == 0) return;
  if (--openCount_ == 0) closeSource();
}

bool SourceDevice::isOpen() const {
  std::lock_guard lock(mutex_);
  return openCount_ > 0;
}

void SourceDevice::setActiveFormat(int width, int height) {
  if (width <= 0 || height <= 0) return;
  formatWidth_ = width;
  formatHeight_ = height;
}

cv::Size SourceDevice::activeFormat() const {
  return {formatWidth_.load(), formatHeight_.load()};
}

// A counter is used, not a flag: each wait compares it with the value it read on entry, so only a
// wait already under way when it changes is ended.
void SourceDevice::interrupt() {
  {
    std::lock_guard lock(waitMutex_);
    ++interruptions_;
  }
  wake_.notify_all();
}

// At 30 fps the interval is about 33.3 ms. nextDue_ advances by one interval per call, which keeps
// a steady cadence. A rate of 0 returns at once, without touching the counter.
bool SourceDevice::waitForFrameTime() {
  std::unique_lock lock(waitMutex_);
  const uint64_t seen = interruptions_;
  if (frameRate_ <= 0) return true;
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frameRate_));
  const auto now = Clock::now();
  // After a pause (a stopped session) frames resume at the rate, without a burst to catch up.
  if (nextDue_ < now - interval) nextDue_ = now;
  // wait_until returns the predicate, so true means interrupted rather than timed out.
  const bool interrupted = wake_.wait_until(lock, nextDue_, [&] { return interruptions_ != seen; });
  nextDue_ += interval;
  return !interrupted;
}

// The wait runs outside mutex_, so open, close and isOpen are not blocked; the open count is
// checked again afterwards because a close may have come meanwhile. The time is index / rate:
// frame 45 at 30 fps is 1.5 s. The index advances only on a frame, so an ended source returns null
// again for the same index.
std::shared_ptr<SampleBuffer> SourceDevice::nextFrame() {
  if (!isOpen() || !waitForFrameTime()) return nullptr;
  std::lock_guard lock(mutex_);
  if (openCount_ == 0) return nullptr;
  const double rate = frameRate_.load();
  const double time = rate > 0 ? static_cast<double>(index_) / rate : 0.0;
  std::shared_ptr<SampleBuffer> frame;
  try {
    frame = produceFrame(index_, time);
  } catch (const std::exception&) {
    frame = nullptr;  // a source that fails mid-stream has ended
  }
  if (frame) {
    ++index_;
    ++delivered_;
  }
  return frame;
}

// The orientation is read at each call, so every frame follows how the device is held at that
// moment.
std::shared_ptr<SampleBuffer> SourceDevice::sensorFrameFromPicture(const cv::Mat& upright,
                                                                   double presentationTime,
                                                                   cv::Size size) const {
  const cv::Size format = size.width > 0 && size.height > 0 ? size : activeFormat();
  auto buffer = makeSensorFrame(upright, identity_.position,
                                currentSensorFrameOrientation(identity_.position), format.width,
                                format.height);
  if (!buffer) return nullptr;
  return std::make_shared<SampleBuffer>(std::move(buffer), presentationTime);
}

}  // namespace norvale::platform
