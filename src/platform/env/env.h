// The platform's services that a check depends on, behind one injectable object, so that tests
// can replace one of them at a time: wall clock, HTTP session, file system, camera devices and
// the face detector. Env::current() answers the one in force (the real platform by default).
// Context: any thread. Replace the current Env only while no check is running.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale::platform {

class CaptureDevice;
class FaceDetector;
class URLSession;
struct FaceDetectorOptions;

class Env {
 public:
  virtual ~Env() = default;

  // The real platform.
  static Env* Default();
  static Env* current();
  // Null restores the default. The caller keeps ownership.
  static void setCurrent(Env* env);

  virtual std::chrono::system_clock::time_point now();
  virtual std::shared_ptr<URLSession> sharedURLSession();
  virtual std::string temporaryDirectory();
  // Writes `data` to a new file of its own, readable by its owner only, then renames it to
  // `path`: nothing already at `path` is ever written through. A regular file there (a hard
  // link included) is replaced as a name; a symbolic link or a directory there is refused. On
  // failure answers false with a description, and no new file is left behind.
  virtual bool writeFile(const std::string& path, const std::vector<uint8_t>& data,
                         std::string* error);
  virtual bool fileExists(const std::string& path);
  // Removes the file at `path` (a name, never what a symbolic link points to); answers whether
  // a file was removed.
  virtual bool removeFile(const std::string& path);
  virtual std::vector<std::shared_ptr<CaptureDevice>> captureDevices();
  virtual std::shared_ptr<FaceDetector> faceDetector(const FaceDetectorOptions& options);

  // Devices that exist on the default Env; the host registers its camera here.
  static void registerCaptureDevice(std::shared_ptr<CaptureDevice> device);
  static void removeAllCaptureDevices();
};

// Forwards everything to another Env; tests derive from it and override one service.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::chrono::system_clock::time_point now() override { return target_->now(); }
  std::shared_ptr<URLSession> sharedURLSession() override { return target_->sharedURLSession(); }
  std::string temporaryDirectory() override { return target_->temporaryDirectory(); }
  bool writeFile(const std::string& path, const std::vector<uint8_t>& data,
                 std::string* error) override {
    return target_->writeFile(path, data, error);
  }
  bool fileExists(const std::string& path) override { return target_->fileExists(path); }
  bool removeFile(const std::string& path) override { return target_->removeFile(path); }
  std::vector<std::shared_ptr<CaptureDevice>> captureDevices() override {
    return target_->captureDevices();
  }
  std::shared_ptr<FaceDetector> faceDetector(const FaceDetectorOptions& options) override {
    return target_->faceDetector(options);
  }

 private:
  Env* target_;
};

}  // namespace norvale::platform
