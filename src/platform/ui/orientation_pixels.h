// Turning stored pixels by an image orientation attribute: how an image of that orientation
// displays its pixels (EXIF semantics: left mirrored is the transpose), and the inverse turn.
// Context: any thread (pure functions).
#pragma once

#include <opencv2/core.hpp>

#include "platform/ui/image.h"

namespace norvale::platform {

// An empty matrix for a value outside the eight orientations.
cv::Mat applyOrientation(const cv::Mat& pixels, ImageOrientation orientation);
cv::Mat removeOrientation(const cv::Mat& pixels, ImageOrientation orientation);

}  // namespace norvale::platform
