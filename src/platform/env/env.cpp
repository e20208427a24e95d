// The real platform's services, and the switch that lets tests put a fake in their place.
#include "platform/env/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/capture/capture.h"
#include "platform/foundation/files.h"
#include "platform/net/url_session.h"
#include "platform/vision/face_detector.h"

namespace norvale::platform {
namespace {

std::atomic<Env*> currentEnv{nullptr};

struct DeviceRegistry {
  std::mutex mutex;
  std::vector<std::shared_ptr<CaptureDevice>> devices;
};

DeviceRegistry& registry() {
  static DeviceRegistry* instance =
      new DeviceRegistry;  // never destroyed: devices may outlive main
  return *instance;
}

}  // namespace

Env* Env::Default() {
  static Env* instance = new Env;
  return instance;
}

Env* Env::current() {
  Env* env = currentEnv.load(std::memory_order_acquire);
  return env ? env : Default();
}

void Env::setCurrent(Env* env) {
  currentEnv.store(env, std::memory_order_release);
}

std::chrono::system_clock::time_point Env::now() {
  return std::chrono::system_clock::now();
}

std::shared_ptr<URLSession> Env::sharedURLSession() {
  static std::shared_ptr<URLSession> session = URLSession::make();
  return session;
}

std::string Env::temporaryDirectory() {
  return platform::temporaryDirectory();
}

bool Env::writeFile(const std::string& path, const std::vector<uint8_t>& data, std::string* error) {
  // The data goes to a new file of our own next to `path`, which is then renamed over it: a
  // file planted at the name (a hard link to another file, a file of another user) is replaced
  // as a name and never written through, and the result is ours and owner-only whatever was
  // there. Every failure removes the new file again.
  std::string temp;
  auto fail = [&](const char* what, int err) {
    if (!temp.empty()) ::unlink(temp.c_str());
    if (error) *error = std::string(what) + " \"" + path + "\": " + std::strerror(err);
    return false;
  };
  if (path.empty()) return fail("Could not write", ENOENT);
  if (path.back() == '/') return fail("Could not write", EISDIR);

  std::string pattern = path.substr(0, path.rfind('/') + 1) + ".norvale-XXXXXX";
  // Created exclusively (mode 0600): a name that exists already, a symbolic link included, is
  // never opened.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("Could not create a file for", errno);
  temp = pattern;
  auto closeAndFail = [&](const char* what) {
    const int saved = errno;
    ::close(fd);
    return fail(what, saved);
  };
  // 0600 exactly, whatever the umask left.
  if (::fchmod(fd, 0600) != 0) return closeAndFail("Could not restrict");
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return closeAndFail("Could not write");
    }
    written += static_cast<size_t>(n);
  }
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return closeAndFail("Could not write");
  }
  if (::close(fd) != 0 && errno != EINTR) return fail("Could not close", errno);

  // Keep refusing what is at the name unless it is a regular file: a symbolic link there is
  // left alone rather than silently replaced, and a directory is an error.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail("Will not replace the symbolic link", ELOOP);
    if (S_ISDIR(st.st_mode)) return fail("Could not write", EISDIR);
    if (!S_ISREG(st.st_mode)) return fail("Not a regular file", EINVAL);
  } else if (errno != ENOENT) {
    return fail("Could not write", errno);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("Could not write", errno);
  return true;
}

bool Env::fileExists(const std::string& path) {
  return fileExistsAtPath(path);
}

bool Env::removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::vector<std::shared_ptr<CaptureDevice>> Env::captureDevices() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.devices;
}

std::shared_ptr<FaceDetector> Env::faceDetector(const FaceDetectorOptions& options) {
  return makeDlibFaceDetector(options);
}

void Env::registerCaptureDevice(std::shared_ptr<CaptureDevice> device) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.devices.push_back(std::move(device));
}

void Env::removeAllCaptureDevices() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.devices.clear();
}

// The platform's process-wide entry points answer from the current Env.

std::shared_ptr<URLSession> URLSession::shared() {
  return Env::current()->sharedURLSession();
}

std::shared_ptr<FaceDetector> FaceDetector::faceDetector(const FaceDetectorOptions& options) {
  return Env::current()->faceDetector(options);
}

std::shared_ptr<CaptureDeviceDiscoverySession> CaptureDeviceDiscoverySession::discoverySession(
    const std::vector<std::string>& deviceTypes, const std::string& mediaType,
    CaptureDevicePosition position) {
  auto session = std::make_shared<CaptureDeviceDiscoverySession>();
  for (const auto& device : Env::current()->captureDevices()) {
    bool typeMatches = false;
    for (const auto& type : deviceTypes) typeMatches = typeMatches || device->deviceType() == type;
    if (!typeMatches || !device->hasMediaType(mediaType)) continue;
    if (position != CaptureDevicePosition::unspecified && device->position() != position) continue;
    session->devices_.push_back(device);
  }
  return session;
}

}  // namespace norvale::platform
