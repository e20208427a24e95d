// The per-frame face check.
#include "Controller/MainSDKViewController.h"

namespace norvale {

void MainSDKViewController::detectFacesOnDevice(const platform::VisionImage& in, double width,
                                                double height, const platform::Rect& rect) {}

}  // namespace norvale
