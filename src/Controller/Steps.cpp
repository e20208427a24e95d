// Step sequencing and guidance: step changes, arrows, the end of a check.
#include "Controller/MainSDKViewController.h"

namespace norvale {

void MainSDKViewController::nextActionStep() {}
void MainSDKViewController::stopAllJob() {}
void MainSDKViewController::displayArrow(const std::string& step) {}
void MainSDKViewController::hideArrow(const std::shared_ptr<ImageView>& imv1,
                                      const std::shared_ptr<ImageView>& imv2,
                                      const std::shared_ptr<ImageView>& imv3,
                                      const std::shared_ptr<ImageView>& imv4, bool all) {}

}  // namespace norvale
