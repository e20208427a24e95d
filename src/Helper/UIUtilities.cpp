// Static helpers of the check: frame orientation, text fallback, pixel buffer <-> image.
#include "Helper/UIUtilities.h"

#include <cstring>

#include "Helper/UnicodeText.h"
#include "platform/dispatch/dispatch.h"

namespace norvale {

using platform::CaptureDevicePosition;
using platform::DeviceOrientation;
using platform::ImageOrientation;

namespace {

DeviceOrientation readStatusBar() {
  return platform::deviceOrientationFromStatusBar(
      platform::Application::shared().statusBarOrientation());
}

}  // namespace

// Only the four upright and sideways values are taken from the device itself. Whatever is left
// goes to the status bar. The camera position then turns the chosen orientation into the frame's
// orientation.
ImageOrientation UIUtilities::imageOrientation(CaptureDevicePosition fromDevicePosition) {
  DeviceOrientation orientation = platform::Device::current().orientation();
  switch (orientation) {
    case DeviceOrientation::portrait:
    case DeviceOrientation::portraitUpsideDown:
    case DeviceOrientation::landscapeLeft:
    case DeviceOrientation::landscapeRight:
      break;
    default:  // face up, face down, unknown (and anything undefined): the screen decides
      orientation = currentUIOrientation();
      break;
  }

  return platform::frameOrientation(fromDevicePosition, orientation);
}

DeviceOrientation UIUtilities::currentUIOrientation() {
  // Checked first because a synchronous hop to the main queue from the main thread itself would
  // never return.
  if (platform::isMainThread()) return readStatusBar();
  // The status bar belongs to the main thread: hop there and wait.
  DeviceOrientation result = DeviceOrientation::portrait;
  // The sync call waits, so the result is written before it is returned; the portrait default is
  // only a starting value.
  platform::DispatchQueue::main()->sync([&result] { result = readStatusBar(); });
  return result;
}

std::string UIUtilities::getStringAvailable(const std::optional<std::string>& string1,
                                            const std::string& string2) {
  // A blank first text such as "  \n" falls back to `string2`, while " a " is returned untrimmed
  // as it came.
  if (!string1) return string2;
  const std::u16string decoded = utf16FromUtf8(*string1);
  if (trimWhitespaceAndNewlines(decoded).empty()) return string2;
  return *string1;
}

std::shared_ptr<platform::Image> UIUtilities::createUIImage(
    const std::shared_ptr<platform::PixelBuffer>& from, ImageOrientation /*orientation*/) {
  // Missing or empty buffers and any format other than 32BGRA give null rather than an image.
  if (!from || from->width() <= 0 || from->height() <= 0) return nullptr;
  if (from->pixelFormat() != platform::kCVPixelFormatType_32BGRA) return nullptr;
  auto bitmap = from->copyBitmap();
  if (!bitmap) return nullptr;
  return platform::Image::make(std::move(bitmap), 1.0, ImageOrientation::up);
}

std::shared_ptr<platform::PixelBuffer> UIUtilities::createImageBuffer(const platform::Image& from) {
  const auto& bitmap = from.bitmap();
  if (!bitmap) return nullptr;
  const int width = bitmap->width;
  const int height = bitmap->height;
  // A BGRA row holds 4 bytes per pixel. The last row needs no padding, so width 100, height 2 and
  // 416 bytes per row need 416 + 400 = 816 bytes.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // A bitmap whose rows do not fit its own storage is not drawn from.
  if (width <= 0 || height <= 0 || static_cast<std::size_t>(bitmap->bytesPerRow) < rowBytes ||
      bitmap->data.size() <
          static_cast<std::size_t>(bitmap->bytesPerRow) * (height - 1) + rowBytes) {
    return nullptr;
  }

  auto buffer =
      std::make_shared<platform::PixelBuffer>(width, height, platform::kCVPixelFormatType_32BGRA);
  // The base address is read only while locked, and every path after this unlocks it again.
  buffer->lockBaseAddress(false);
  uint8_t* base = buffer->baseAddress();
  if (!base) {
    buffer->unlockBaseAddress(false);
    return nullptr;
  }
  // Copied row by row because the buffer's row stride may differ from the bitmap's; only the pixel
  // bytes of each row are copied.
  for (int row = 0; row < height; ++row) {
    std::memcpy(base + static_cast<std::size_t>(row) * buffer->bytesPerRow(),
                bitmap->data.data() + static_cast<std::size_t>(row) * bitmap->bytesPerRow,
                rowBytes);
  }
  buffer->unlockBaseAddress(false);
  return buffer;
}

}  // namespace norvale
