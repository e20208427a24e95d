// The preview layer: the session's newest sensor frame turned back to what the user sees.
#include "platform/capture/sensor.h"

namespace norvale::platform {

// Falls back to the stored `contents` when there is no session, frame, image buffer or convertible
// pixels. The orientation comes from how the device is held now, not when the frame was taken.
std::shared_ptr<const Image> CaptureVideoPreviewLayer::currentContents() const {
  if (!session_) return contents;
  auto frame = session_->latestFrame();
  if (!frame || !frame->imageBuffer()) return contents;
  cv::Mat sensor = bgraCopy(*frame->imageBuffer());
  if (sensor.empty()) return contents;
  auto orientation = currentSensorFrameOrientation(session_->latestFramePosition());
  auto bitmap = bitmapOf(applyOrientation(sensor, orientation));
  if (!bitmap) return contents;
  return Image::make(std::move(bitmap));
}

// Any gravity other than resize or resizeAspectFill is shown as resizeAspect.
ContentsGravity CaptureVideoPreviewLayer::currentGravity() const {
  switch (videoGravity) {
    case VideoGravity::resize:
      return ContentsGravity::resize;
    case VideoGravity::resizeAspectFill:
      return ContentsGravity::resizeAspectFill;
    default:
      return ContentsGravity::resizeAspect;
  }
}

}  // namespace norvale::platform
