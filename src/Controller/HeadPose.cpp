// The head-pose classifier.
#include "Controller/MainSDKViewController.h"

namespace norvale {

std::string MainSDKViewController::checkHeadPose(double x, double y, double z, double left,
                                                 double right, bool eye) {
  return "";
}

}  // namespace norvale
