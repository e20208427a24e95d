// Small file-system helpers: the temporary directory and file existence.
// Context: any thread.
#pragma once

#include <string>

namespace norvale::platform {

// TMPDIR when set and not empty, else "/tmp"; always ends with "/".
std::string temporaryDirectory();
bool fileExistsAtPath(const std::string& path);

}  // namespace norvale::platform
