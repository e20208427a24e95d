// Pixel buffers, device inputs, the video data output and the position's text form.
#include "platform/capture/capture.h"

#include <algorithm>
#include <cstring>

namespace norvale::platform {
namespace {

// Rows start on 64-byte boundaries, as camera buffers do; readers must honour bytesPerRow.
constexpr int kRowAlignment = 64;

// For example, width 100 gives 400 tight bytes, rounded up to 448; width 16 gives exactly 64; a
// negative width counts as 0.
int alignedRowBytes(int width) {
  const int tight = std::max(width, 0) * 4;
  return (tight + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

}  // namespace

std::string toString(CaptureDevicePosition position) {
  switch (position) {
    case CaptureDevicePosition::front:
      return "front";
    case CaptureDevicePosition::back:
      return "back";
    default:
      return "unspecified";
  }
}

// Both sizes clamp negative values to 0, and the storage is bytesPerRow times height bytes,
// zero-filled by the vector.
PixelBuffer::PixelBuffer(int width, int height, uint32_t pixelFormat)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      bytesPerRow_(alignedRowBytes(width)),
      pixelFormat_(pixelFormat),
      data_(static_cast<size_t>(bytesPerRow_) * height_) {}

std::shared_ptr<PixelBuffer> PixelBuffer::fromBitmap(const Bitmap& bitmap) {
  // Bitmaps with rows shorter than width*4, or with too little data for bytesPerRow*height, are
  // refused; for example, 100x2 at 400 bytes per row needs at least 800 bytes.
  if (bitmap.width < 0 || bitmap.height < 0 || bitmap.bytesPerRow < bitmap.width * 4 ||
      bitmap.data.size() < static_cast<size_t>(bitmap.bytesPerRow) * bitmap.height) {
    return nullptr;
  }
  auto buffer = std::make_shared<PixelBuffer>(bitmap.width, bitmap.height);
  // The copy goes row by row because the source stride and the aligned stride differ; only width*4
  // bytes per row are copied, so the row padding stays zero.
  for (int y = 0; y < bitmap.height; ++y) {
    std::memcpy(buffer->data_.data() + static_cast<size_t>(y) * buffer->bytesPerRow_,
                bitmap.data.data() + static_cast<size_t>(y) * bitmap.bytesPerRow,
                static_cast<size_t>(bitmap.width) * 4);
  }
  return buffer;
}

void PixelBuffer::lockBaseAddress(bool readOnly) {
  // Locks nest: each call raises the count, and readOnly is not consulted.
  ++lockCount_;
}

void PixelBuffer::unlockBaseAddress(bool readOnly) {
  int count = lockCount_.load();
  // compare_exchange_weak reloads count on failure, so the loop retries against concurrent
  // changes; at 0 it stops, so an extra unlock leaves the count at 0 instead of going negative.
  while (count > 0 && !lockCount_.compare_exchange_weak(count, count - 1)) {
  }
}

uint8_t* PixelBuffer::baseAddress() {
  return lockCount_.load() > 0 ? data_.data() : nullptr;
}

// The copy is packed tight, for example 400 bytes per row taken from the 448-byte rows here; it
// reads data_ directly, whatever the lock count.
std::shared_ptr<Bitmap> PixelBuffer::copyBitmap() const {
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = width_;
  bitmap->height = height_;
  bitmap->bytesPerRow = width_ * 4;
  bitmap->data.resize(static_cast<size_t>(bitmap->bytesPerRow) * height_);
  for (int y = 0; y < height_; ++y) {
    std::memcpy(bitmap->data.data() + static_cast<size_t>(y) * bitmap->bytesPerRow,
                data_.data() + static_cast<size_t>(y) * bytesPerRow_,
                static_cast<size_t>(bitmap->bytesPerRow));
  }
  return bitmap;
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::make(
    const std::shared_ptr<CaptureDevice>& device, std::string* error) {
  if (!device) {
    if (error) *error = "No capture device was given.";
    return nullptr;
  }
  std::string reason;
  if (!device->open(&reason)) {
    // The device's own reason is preferred; an empty reason is replaced by a message naming the
    // device.
    if (error) {
      *error = reason.empty()
                   ? "The capture device \"" + device->localizedName() + "\" could not be opened."
                   : reason;
    }
    return nullptr;
  }
  return std::make_shared<CaptureDeviceInput>(device);
}

// The input opened its device in make(); devices count their opens, so a second input of the
// same device keeps it open.
CaptureDeviceInput::~CaptureDeviceInput() {
  if (device_) device_->close();
}

void CaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
    std::shared_ptr<DispatchQueue> queue) {
  // The delegate and the queue are replaced under one lock.
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
  queue_ = std::move(queue);
}

std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate>
CaptureVideoDataOutput::sampleBufferDelegate() const {
  std::lock_guard lock(mutex_);
  // Null once the delegate has been destroyed, since only a weak reference is held.
  return delegate_.lock();
}

std::shared_ptr<DispatchQueue> CaptureVideoDataOutput::sampleBufferCallbackQueue() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

// Front-camera results are the mirrored variants; for example, landscapeLeft gives up for the back
// camera and downMirrored for the front camera.
ImageOrientation frameOrientation(CaptureDevicePosition position, DeviceOrientation upright) {
  const bool front = position == CaptureDevicePosition::front;
  switch (upright) {
    case DeviceOrientation::portraitUpsideDown:
      return front ? ImageOrientation::rightMirrored : ImageOrientation::left;
    case DeviceOrientation::landscapeLeft:
      return front ? ImageOrientation::downMirrored : ImageOrientation::up;
    case DeviceOrientation::landscapeRight:
      return front ? ImageOrientation::upMirrored : ImageOrientation::down;
    default:
      return front ? ImageOrientation::leftMirrored : ImageOrientation::right;
  }
}

}  // namespace norvale::platform
