/*
 * Picks the temporary directory from a non-empty TMPDIR or /tmp, always ending in a slash, and
 * reports whether stat succeeds on a non-empty path.
 */
#include "platform/foundation/files.h"

#include <sys/stat.h>

#include <cstdlib>

namespace norvale::platform {

std::string temporaryDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool fileExistsAtPath(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

}  // namespace norvale::platform
