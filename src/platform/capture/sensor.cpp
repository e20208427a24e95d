// Sensor frame geometry and conversions between upright pictures and sensor frames.
#include "platform/capture/sensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace norvale::platform {
namespace {

// A 4-channel picture is returned as is, sharing its data. Three channels are read as BGR and one
// as grey. Other channel counts give an empty Mat, which makeSensorFrame rejects. Depth is checked
// by the caller, not here.
cv::Mat toBgra(const cv::Mat& picture) {
  cv::Mat bgra;
  if (picture.empty()) return bgra;
  switch (picture.channels()) {
    case 4:
      return picture;
    case 3:
      cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
      return bgra;
    case 1:
      cv::cvtColor(picture, bgra, cv::COLOR_GRAY2BGRA);
      return bgra;
    default:
      return {};
  }
}

}  // namespace

// Face up, face down and unknown do not say which screen edge is up, so the status bar's
// orientation decides the rotation instead.
ImageOrientation sensorFrameOrientation(CaptureDevicePosition position,
                                        DeviceOrientation deviceOrientation) {
  if (deviceOrientation == DeviceOrientation::faceUp ||
      deviceOrientation == DeviceOrientation::faceDown ||
      deviceOrientation == DeviceOrientation::unknown) {
    deviceOrientation =
        deviceOrientationFromStatusBar(Application::shared().statusBarOrientation());
  }
  return frameOrientation(position, deviceOrientation);
}

ImageOrientation currentSensorFrameOrientation(CaptureDevicePosition position) {
  return sensorFrameOrientation(position, Device::current().orientation());
}

// Only exact string matches count. Medium gives 480×360 and Low 192×144; High or any other string
// gives 1280×720.
Size sensorSizeForPreset(const std::string& preset) {
  if (preset == AVCaptureSessionPresetMedium) return {480, 360};
  if (preset == AVCaptureSessionPresetLow) return {192, 144};
  return {1280, 720};
}

// Takes the larger of the two scale ratios so that both sides cover the target, then crops the
// centre. For 640×480 to 1280×720, the ratios 2.0 and 1.5 give 1280×960, cropped from y = 120.
// std::max keeps rounding from going below the target. INTER_AREA is used for shrinking and linear
// for enlarging. The result is always a clone, even when no resize was needed.
cv::Mat fitByCropping(const cv::Mat& picture, int width, int height) {
  if (picture.empty() || width <= 0 || height <= 0) return {};
  const double scale = std::max(static_cast<double>(width) / picture.cols,
                                static_cast<double>(height) / picture.rows);
  const int scaledWidth = std::max(width, static_cast<int>(std::lround(picture.cols * scale)));
  const int scaledHeight = std::max(height, static_cast<int>(std::lround(picture.rows * scale)));
  cv::Mat scaled;
  if (scaledWidth == picture.cols && scaledHeight == picture.rows) {
    scaled = picture;
  } else {
    cv::resize(picture, scaled, cv::Size(scaledWidth, scaledHeight), 0, 0,
               scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  }
  const cv::Rect centre((scaledWidth - width) / 2, (scaledHeight - height) / 2, width, height);
  return scaled(centre).clone();
}

// For the four sideways orientations the user sees the frame turned a quarter, so a 1280×720
// sensor frame shows a 720×1280 picture, and the crop swaps the sizes. The mirrored view is then
// turned back by removeOrientation. The buffer takes the size of that result.
std::shared_ptr<PixelBuffer> makeSensorFrame(const cv::Mat& uprightPicture,
                                             CaptureDevicePosition position,
                                             ImageOrientation orientation, int sensorWidth,
                                             int sensorHeight) {
  cv::Mat bgra = toBgra(uprightPicture);
  if (bgra.empty() || bgra.depth() != CV_8U || sensorWidth <= 0 || sensorHeight <= 0) {
    return nullptr;
  }
  const bool sideways = orientation == ImageOrientation::left ||
                        orientation == ImageOrientation::right ||
                        orientation == ImageOrientation::leftMirrored ||
                        orientation == ImageOrientation::rightMirrored;
  // What the user sees: the upright picture at the displayed size, mirrored for a selfie.
  cv::Mat seen = sideways ? fitByCropping(bgra, sensorHeight, sensorWidth)
                          : fitByCropping(bgra, sensorWidth, sensorHeight);
  // Flip code 1 mirrors around the vertical axis, left to right, matching the selfie view.
  if (position == CaptureDevicePosition::front) cv::flip(seen, seen, 1);
  cv::Mat frame = removeOrientation(seen, orientation);

  // copyTo writes into the buffer's memory only because the view already has the frame's size and
  // CV_8UC4 type; otherwise it would allocate a new Mat. The view is used only between lock and
  // unlock.
  auto buffer = std::make_shared<PixelBuffer>(frame.cols, frame.rows);
  buffer->lockBaseAddress(false);
  frame.copyTo(bgraView(*buffer));
  buffer->unlockBaseAddress(false);
  return buffer;
}

// The view uses bytesPerRow as its step, so padded rows are addressed correctly. An empty Mat is
// returned when baseAddress() gives null.
cv::Mat bgraView(PixelBuffer& buffer) {
  uint8_t* base = buffer.baseAddress();
  if (!base) return {};
  return cv::Mat(buffer.height(), buffer.width(), CV_8UC4, base,
                 static_cast<size_t>(buffer.bytesPerRow()));
}

// The bitmap is local and is freed on return, so the wrapping Mat is cloned into continuous memory
// of its own.
cv::Mat bgraCopy(const PixelBuffer& buffer) {
  auto bitmap = buffer.copyBitmap();
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return {};
  return cv::Mat(bitmap->height, bitmap->width, CV_8UC4, bitmap->data.data(),
                 static_cast<size_t>(bitmap->bytesPerRow))
      .clone();
}

// Rows are copied one by one because a cropped or strided Mat is not continuous. The bitmap is
// packed, with 4 bytes per pixel: 720 columns give a bytesPerRow of 2880.
std::shared_ptr<Bitmap> bitmapOf(const cv::Mat& bgra) {
  if (bgra.empty() || bgra.type() != CV_8UC4) return nullptr;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = bgra.cols;
  bitmap->height = bgra.rows;
  bitmap->bytesPerRow = bgra.cols * 4;
  bitmap->data.resize(static_cast<size_t>(bitmap->bytesPerRow) * bgra.rows);
  for (int y = 0; y < bgra.rows; ++y) {
    std::memcpy(bitmap->data.data() + static_cast<size_t>(y) * bitmap->bytesPerRow, bgra.ptr(y),
                static_cast<size_t>(bitmap->bytesPerRow));
  }
  return bitmap;
}

}  // namespace norvale::platform
