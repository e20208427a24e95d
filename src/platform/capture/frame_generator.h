// A virtual camera for tests and demos: deterministic synthetic frames of a given size, count and
// rate, or frames made by a callback, either as finished sensor frames or from upright pictures
// turned as the phone's sensor would turn them.
// Context: as CaptureDevice (the delivery thread pulls; open/close from any thread). Callbacks
// run on the thread that pulls frames.
#pragma once

#include <functional>
#include <optional>

#include "platform/capture/source_device.h"
#include "platform/ui/image.h"

namespace norvale::platform {

struct FrameGeneratorOptions {
  std::string uniqueID = "frame-generator";
  std::string localizedName = "Frame generator";
  CaptureDevicePosition position = CaptureDevicePosition::front;
  // Sensor frame size; 0 follows the session's preset.
  int width = 0;
  int height = 0;
  // Frames before the source ends; 0: no end.
  uint64_t frameCount = 0;
  // Frames per second; 0: as fast as they are pulled (use with a lockstep output).
  double frameRate = 30;
  // When set, opening fails with this description.
  std::optional<std::string> openError;
  // Makes frame `index` as delivered (it may lack an image buffer); null ends the source.
  std::function<std::shared_ptr<SampleBuffer>(uint64_t index, int width, int height)> frames;
  // Or: the upright picture of frame `index`, handed out as a sensor frame; null ends the source.
  std::function<std::shared_ptr<const Bitmap>(uint64_t index)> pictures;
};

class FrameGenerator : public SourceDevice {
 public:
  explicit FrameGenerator(FrameGeneratorOptions options = {});
  static std::shared_ptr<FrameGenerator> make(FrameGeneratorOptions options = {});

  // The built-in pattern: the frame index in the first pixel (blue, green, red: low to high
  // byte), a gradient elsewhere that moves with the index.
  static std::shared_ptr<PixelBuffer> patternFrame(uint64_t index, int width, int height);
  // The index that patternFrame() wrote into a buffer.
  static uint64_t patternIndex(const PixelBuffer& buffer);

  // Times the source was opened (first opens only, not shared ones).
  uint64_t openings() const { return openings_.load(); }

 protected:
  bool openSource(std::string* error) override;
  void closeSource() override {}
  std::shared_ptr<SampleBuffer> produceFrame(uint64_t index, double presentationTime) override;

 private:
  const FrameGeneratorOptions options_;
  std::atomic<uint64_t> openings_{0};
};

}  // namespace norvale::platform
