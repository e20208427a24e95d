// The real platform's services, and the switch that lets tests put a fake in their place.
#include "platform/env/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + " \"" + path + "\": " + std::strerror(errno);
    return false;
  };
  // O_NOFOLLOW: a symbolic link planted at the path in a shared directory is refused.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Could not open");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return fail("Not a regular file");
  }
  ::fchmod(fd, 0600);
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      errno = saved;
      return fail("Could not write");
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail("Could not close");
  return true;
}

bool Env::fileExists(const std::string& path) {
  return fileExistsAtPath(path);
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
