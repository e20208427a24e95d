// The check screen's camera: the front camera as the session's only input, a BGRA video data
// output that delivers frames to the screen on the frame queue, and the frame intake that cuts
// the centred square, keeps the whole frame and hands the square to the face check.
// Context: set-up on the session queue "image-queue"; frame intake on the frame queue.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "Controller/MainSDKViewController.h"
#include "Helper/UIUtilities.h"

namespace norvale {

using platform::CaptureDevicePosition;

std::shared_ptr<platform::CaptureDevice> MainSDKViewController::captureDevice(
    CaptureDevicePosition position) {
  auto discoverySession = platform::CaptureDeviceDiscoverySession::discoverySession(
      {platform::AVCaptureDeviceTypeBuiltInWideAngleCamera}, platform::AVMediaTypeVideo,
      CaptureDevicePosition::front);
  for (const auto& device : discoverySession->devices()) {
    if (device->position() == position) return device;
  }
  return nullptr;
}

// A failed set-up still commits the configuration it began, so that the session is not left
// half-configured for whoever configures it next.
void MainSDKViewController::setUpCaptureSessionInput() {
  std::weak_ptr<MainSDKViewController> weak = weakSelf();
  sessionQueue()->async([weak] {
    auto self = weak.lock();
    if (!self) {
      std::cout << "Self is nil!" << std::endl;
      return;
    }
    const auto cameraPosition = CaptureDevicePosition::front;
    auto device = self->captureDevice(cameraPosition);
    if (!device) {
      std::cout << "Failed to get capture device for camera position: "
                << platform::toString(cameraPosition) << std::endl;
      return;
    }
    auto session = self->captureSession();
    session->beginConfiguration();
    for (const auto& input : session->inputs()) session->removeInput(input);

    std::string error;
    auto input = platform::CaptureDeviceInput::make(device, &error);
    if (!input) {
      std::cout << "Failed to create capture device input: " << error << std::endl;
      session->commitConfiguration();
      return;
    }
    if (!session->canAddInput(input)) {
      std::cout << "Failed to add capture session input." << std::endl;
      session->commitConfiguration();
      return;
    }
    session->addInput(input);
    session->commitConfiguration();
  });
}

void MainSDKViewController::setUpCaptureSessionOutput() {
  std::weak_ptr<MainSDKViewController> weak = weakSelf();
  sessionQueue()->async([weak] {
    auto self = weak.lock();
    if (!self) {
      std::cout << "Self is nil!" << std::endl;
      return;
    }
    auto session = self->captureSession();
    session->beginConfiguration();
    session->setSessionPreset(platform::AVCaptureSessionPresetMedium);

    auto output = std::make_shared<platform::CaptureVideoDataOutput>();
    output->videoSettings = {
        {platform::kCVPixelBufferPixelFormatTypeKey, platform::kCVPixelFormatType_32BGRA}};
    output->alwaysDiscardsLateVideoFrames = true;
    auto outputQueue = platform::DispatchQueue::makeSerial("frame_each_secd");
    output->setSampleBufferDelegate(self, outputQueue);

    if (!session->canAddOutput(output)) {
      std::cout << "Failed to add capture session output." << std::endl;
      session->commitConfiguration();
      return;
    }
    session->addOutput(output);
    session->commitConfiguration();
  });
}

void MainSDKViewController::captureOutput(platform::CaptureOutput& output,
                                          const std::shared_ptr<SampleBuffer>& sampleBuffer,
                                          platform::CaptureConnection& connection) {
  auto imageBuffer = sampleBuffer ? sampleBuffer->imageBuffer() : nullptr;
  if (!imageBuffer) {
    std::cout << "Failed to get image buffer from sample buffer." << std::endl;
    return;
  }
  const double imageWidth = imageBuffer->width();
  const double imageHeight = imageBuffer->height();

  // A centred square of 82 % of the shorter side, 9 % of it left on each side along that side.
  double side, x, y;
  if (imageHeight < imageWidth) {
    side = imageHeight * 0.82;
    x = (imageWidth - side) * 0.5;
    y = imageHeight * 0.09;
  } else {
    side = imageWidth * 0.82;
    x = imageWidth * 0.09;
    y = (imageHeight - side) * 0.5;
  }
  const platform::Rect rect(x, y, side, side);

  auto croppedImage = cropSampleBuffer(sampleBuffer, rect);
  if (!croppedImage) return;

  // The photo is taken from lastFrame during this frame's face check, so it is stored first.
  setLastFrame(sampleBuffer);

  platform::VisionImage visionImage(croppedImage);
  visionImage.orientation = UIUtilities::imageOrientation(CaptureDevicePosition::front);
  detectFacesOnDevice(visionImage, imageWidth, imageHeight, rect);
}

// The rectangle is in the buffer's pixel coordinates (rows from the top of its memory; the square
// is centred, so the cut is the same from either edge). Its origin is floored and its side
// rounded to whole pixels; the part inside the buffer is copied, and nothing inside means no image.
std::shared_ptr<platform::Image> MainSDKViewController::cropSampleBuffer(
    const std::shared_ptr<SampleBuffer>& sampleBuffer, const platform::Rect& rect) {
  auto imageBuffer = sampleBuffer ? sampleBuffer->imageBuffer() : nullptr;
  if (!imageBuffer || imageBuffer->pixelFormat() != platform::kCVPixelFormatType_32BGRA) {
    return nullptr;
  }
  const double values[] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
  for (double value : values) {
    if (!std::isfinite(value) || std::fabs(value) > 1e9) return nullptr;
  }
  const long left = std::max(0L, static_cast<long>(std::floor(rect.origin.x)));
  const long top = std::max(0L, static_cast<long>(std::floor(rect.origin.y)));
  const long right =
      std::min<long>(imageBuffer->width(),
                     static_cast<long>(std::floor(rect.origin.x)) + std::lround(rect.size.width));
  const long bottom =
      std::min<long>(imageBuffer->height(),
                     static_cast<long>(std::floor(rect.origin.y)) + std::lround(rect.size.height));
  if (right <= left || bottom <= top) return nullptr;

  auto bitmap =
      platform::Bitmap::make(static_cast<int>(right - left), static_cast<int>(bottom - top));
  if (!bitmap) return nullptr;
  imageBuffer->lockBaseAddress(true);
  const uint8_t* base = imageBuffer->baseAddress();
  if (!base) {
    imageBuffer->unlockBaseAddress(true);
    return nullptr;
  }
  for (long row = top; row < bottom; ++row) {
    std::memcpy(bitmap->pixel(0, static_cast<int>(row - top)),
                base + row * imageBuffer->bytesPerRow() + left * 4,
                static_cast<size_t>(right - left) * 4);
  }
  imageBuffer->unlockBaseAddress(true);
  return platform::Image::make(std::move(bitmap), 1.0, platform::ImageOrientation::up);
}

}  // namespace norvale
