// Fetching, decrypting and applying the configuration record.
#include "Controller/MainSDKViewController.h"

namespace norvale {

bool MainSDKViewController::requestAPI() { return false; }
std::string MainSDKViewController::decryptData(const std::string& encryptedData, const std::string& key) {
  return "";
}

}  // namespace norvale
