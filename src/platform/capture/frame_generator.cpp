// Synthetic frames.
#include "platform/capture/frame_generator.h"

namespace norvale::platform {

// The base class is built before options_, so the identity and rate are read from `options` before
// it is moved; SourceDevice turns a negative frameRate into 0 (unpaced).
FrameGenerator::FrameGenerator(FrameGeneratorOptions options)
    : SourceDevice({options.uniqueID, options.localizedName, options.position}, options.frameRate),
      options_(std::move(options)) {}

std::shared_ptr<FrameGenerator> FrameGenerator::make(FrameGeneratorOptions options) {
  return std::make_shared<FrameGenerator>(std::move(options));
}

// The channels are B = x + index, G = y + 2·index and R = x + y, each wrapped to 0–255 by the
// cast, with alpha 255, in 4-byte pixels.
std::shared_ptr<PixelBuffer> FrameGenerator::patternFrame(uint64_t index, int width, int height) {
  auto buffer = std::make_shared<PixelBuffer>(width, height);
  buffer->lockBaseAddress(false);
  uint8_t* base = buffer->baseAddress();
  for (int y = 0; y < buffer->height(); ++y) {
    uint8_t* row = base + static_cast<size_t>(y) * buffer->bytesPerRow();
    for (int x = 0; x < buffer->width(); ++x) {
      row[x * 4 + 0] = static_cast<uint8_t>(x + index);
      row[x * 4 + 1] = static_cast<uint8_t>(y + 2 * index);
      row[x * 4 + 2] = static_cast<uint8_t>(x + y);
      row[x * 4 + 3] = 255;
    }
  }
  // Pixel (0,0) is then overwritten with the low three bytes of the index, low byte first: index
  // 300 gives 44, 1, 0. Indices repeat every 2^24 frames.
  if (buffer->width() > 0 && buffer->height() > 0) {
    base[0] = static_cast<uint8_t>(index);
    base[1] = static_cast<uint8_t>(index >> 8);
    base[2] = static_cast<uint8_t>(index >> 16);
  }
  buffer->unlockBaseAddress(false);
  return buffer;
}

// Reverses the first pixel of patternFrame(): bytes 44, 1, 0 give 44 + 1·256 = 300. It returns 0
// when there is no bitmap or it has fewer than 3 bytes.
uint64_t FrameGenerator::patternIndex(const PixelBuffer& buffer) {
  auto bitmap = buffer.copyBitmap();
  if (!bitmap || bitmap->data.size() < 3) return 0;
  return bitmap->data[0] | (bitmap->data[1] << 8) | (static_cast<uint64_t>(bitmap->data[2]) << 16);
}

// SourceDevice::open() calls this only when its open count is 0, so shared opens are not counted,
// and a failed open leaves openings_ unchanged.
bool FrameGenerator::openSource(std::string* error) {
  if (options_.openError) {
    *error = *options_.openError;
    return false;
  }
  ++openings_;
  return true;
}

// A null result ends the source, and SourceDevice then keeps the same index. With frameCount 3,
// indices 0–2 produce frames and index 3 gives null. Option sizes override the active format.
// After that, `frames` is tried first, then `pictures`, then the built-in pattern.
std::shared_ptr<SampleBuffer> FrameGenerator::produceFrame(uint64_t index,
                                                           double presentationTime) {
  if (options_.frameCount > 0 && index >= options_.frameCount) return nullptr;
  const cv::Size format = activeFormat();
  const int width = options_.width > 0 ? options_.width : format.width;
  const int height = options_.height > 0 ? options_.height : format.height;
  if (options_.frames) return options_.frames(index, width, height);
  if (options_.pictures) {
    auto picture = options_.pictures(index);
    // The picture's data must cover bytesPerRow × height bytes. For example, 480 rows of 2560
    // bytes need 1,228,800 bytes.
    if (!picture || picture->width <= 0 || picture->height <= 0 ||
        picture->data.size() < static_cast<size_t>(picture->bytesPerRow) * picture->height) {
      return nullptr;
    }
    // The Mat wraps the picture's bytes as BGRA without copying. makeSensorFrame only reads them,
    // because fitByCropping returns a clone before the front-camera flip.
    cv::Mat upright(picture->height, picture->width, CV_8UC4,
                    const_cast<uint8_t*>(picture->data.data()),
                    static_cast<size_t>(picture->bytesPerRow));
    return sensorFrameFromPicture(upright, presentationTime, cv::Size(width, height));
  }
  return std::make_shared<SampleBuffer>(patternFrame(index, width, height), presentationTime);
}

}  // namespace norvale::platform
