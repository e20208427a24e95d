// The camera: devices found by a discovery session, a capture session with one device input and
// one video data output, sample and pixel buffers, and the preview layer.
// Context: the session's configuration runs on the caller's queue (the screen uses its session
// queue); frames are delivered on the output's delegate queue; start and stop from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "norvale/Camera.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/device.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"

namespace norvale::platform {

// Camera positions are public (norvale/Camera.h).
using norvale::CaptureDevicePosition;
// Text form used in diagnostics ("front", "back", "unspecified").
std::string toString(CaptureDevicePosition position);

// The image orientation of a camera's frames while the device is held upright this way (portrait,
// upside down, landscape left or right; anything else counts as portrait): mirrored for the front
// camera. Callers resolve flat or unknown device orientations first.
ImageOrientation frameOrientation(CaptureDevicePosition position, DeviceOrientation upright);

inline constexpr const char* AVCaptureDeviceTypeBuiltInWideAngleCamera =
    "AVCaptureDeviceTypeBuiltInWideAngleCamera";
inline constexpr const char* AVMediaTypeVideo = "vide";
inline constexpr const char* AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";  // 1280x720
inline constexpr const char* AVCaptureSessionPresetMedium =
    "AVCaptureSessionPresetMedium";                                                    // 480x360
inline constexpr const char* AVCaptureSessionPresetLow = "AVCaptureSessionPresetLow";  // 192x144
inline constexpr uint32_t kCVPixelFormatType_32BGRA = 0x42475241;                      // 'BGRA'
inline constexpr const char* kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";

// A 32-bit BGRA pixel buffer. Lock before touching the base address.
class PixelBuffer {
 public:
  PixelBuffer(int width, int height, uint32_t pixelFormat = kCVPixelFormatType_32BGRA);
  static std::shared_ptr<PixelBuffer> fromBitmap(const Bitmap& bitmap);

  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerRow() const { return bytesPerRow_; }
  uint32_t pixelFormat() const { return pixelFormat_; }
  void lockBaseAddress(bool readOnly);
  void unlockBaseAddress(bool readOnly);
  int lockCount() const { return lockCount_.load(); }
  // Null while unlocked: the memory may be touched only between lock and unlock.
  uint8_t* baseAddress();
  // A copy of the pixels as a bitmap (no lock needed).
  std::shared_ptr<Bitmap> copyBitmap() const;

 private:
  int width_, height_, bytesPerRow_;
  uint32_t pixelFormat_;
  std::vector<uint8_t> data_;
  std::atomic<int> lockCount_{0};
};

// One camera frame: its pixel buffer (may be absent) and presentation time.
class SampleBuffer {
 public:
  explicit SampleBuffer(std::shared_ptr<PixelBuffer> imageBuffer, double presentationTime = 0)
      : imageBuffer_(std::move(imageBuffer)), presentationTime_(presentationTime) {}
  const std::shared_ptr<PixelBuffer>& imageBuffer() const { return imageBuffer_; }
  double presentationTime() const { return presentationTime_; }

 private:
  std::shared_ptr<PixelBuffer> imageBuffer_;
  double presentationTime_;
};

// A source of frames. Implementations: webcam, video file, still image, frame generator.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual std::string uniqueID() const = 0;
  virtual std::string localizedName() const = 0;
  virtual CaptureDevicePosition position() const = 0;
  virtual std::string deviceType() const { return AVCaptureDeviceTypeBuiltInWideAngleCamera; }
  virtual bool hasMediaType(const std::string& mediaType) const {
    return mediaType == AVMediaTypeVideo;
  }

  // Opens the source; on failure answers false and sets `error` to a description.
  virtual bool open(std::string* error) = 0;
  virtual void close() = 0;
  // The next frame, as the device's sensor delivers it; waits for it at the device's frame rate.
  // Null when the source has ended or is closed.
  virtual std::shared_ptr<SampleBuffer> nextFrame() = 0;
  // The sensor frame size the session's preset asks for (landscape, as a sensor delivers it).
  virtual void setActiveFormat(int width, int height) {}
  // Makes a nextFrame() that is waiting right now return soon (null); later calls wait as usual.
  virtual void interrupt() {}
};

// The devices that exist: registered by the host or a test (the Env answers them).
class CaptureDeviceDiscoverySession {
 public:
  static std::shared_ptr<CaptureDeviceDiscoverySession> discoverySession(
      const std::vector<std::string>& deviceTypes, const std::string& mediaType,
      CaptureDevicePosition position);
  const std::vector<std::shared_ptr<CaptureDevice>>& devices() const { return devices_; }

 private:
  std::vector<std::shared_ptr<CaptureDevice>> devices_;
};

class CaptureInput {
 public:
  virtual ~CaptureInput() = default;
};

class CaptureDeviceInput : public CaptureInput {
 public:
  // Opens the device; null with `error` set when it cannot be opened.
  static std::shared_ptr<CaptureDeviceInput> make(const std::shared_ptr<CaptureDevice>& device,
                                                  std::string* error);
  const std::shared_ptr<CaptureDevice>& device() const { return device_; }
  explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
  ~CaptureDeviceInput() override;

 private:
  std::shared_ptr<CaptureDevice> device_;
};

class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
};

struct CaptureConnection {};

class CaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
  virtual void captureOutput(CaptureOutput& output,
                             const std::shared_ptr<SampleBuffer>& sampleBuffer,
                             CaptureConnection& connection) = 0;
};

class CaptureVideoDataOutput : public CaptureOutput {
 public:
  std::map<std::string, uint32_t> videoSettings;
  bool alwaysDiscardsLateVideoFrames = true;
  // Next frame only after the delegate has handled the previous one (deterministic tests).
  bool lockstep = false;

  // The delegate is held weakly; frames are delivered on `queue`.
  void setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                               std::shared_ptr<DispatchQueue> queue);
  std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
  std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;
  // Frames dropped because the delegate queue was busy.
  uint64_t droppedFrameCount() const { return dropped_.load(); }
  void noteDropped() { ++dropped_; }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate_;
  std::shared_ptr<DispatchQueue> queue_;
  std::atomic<uint64_t> dropped_{0};
};

class CaptureSession {
 public:
  CaptureSession();
  ~CaptureSession();

  void beginConfiguration();
  void commitConfiguration();
  std::vector<std::shared_ptr<CaptureInput>> inputs() const;
  bool canAddInput(const std::shared_ptr<CaptureInput>& input) const;
  void addInput(const std::shared_ptr<CaptureInput>& input);
  void removeInput(const std::shared_ptr<CaptureInput>& input);
  std::vector<std::shared_ptr<CaptureOutput>> outputs() const;
  bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
  void addOutput(const std::shared_ptr<CaptureOutput>& output);
  std::string sessionPreset() const;
  void setSessionPreset(const std::string& preset);

  // Starts delivering frames (returns once running). Stop returns once the session has stopped
  // pulling and posting frames; it does not wait for a delivery already posted to the delegate
  // queue, so it is safe from inside a delivery and from the main thread while a delivery waits
  // on the main queue.
  void startRunning();
  void stopRunning();
  bool isRunning() const;
  // The newest frame delivered, for the preview layer, and the position of its camera.
  std::shared_ptr<SampleBuffer> latestFrame() const;
  CaptureDevicePosition latestFramePosition() const;
  // Configuration state: open begin/commit pairs, and how many configurations were ever begun.
  bool isConfiguring() const;
  uint64_t configurationsBegun() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class VideoGravity { resize, resizeAspect, resizeAspectFill };

// Shows the session's newest frame (turned upright and mirrored as a front-camera preview).
class CaptureVideoPreviewLayer : public Layer {
 public:
  explicit CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session)
      : session_(std::move(session)) {}
  VideoGravity videoGravity = VideoGravity::resizeAspect;
  const std::shared_ptr<CaptureSession>& session() const { return session_; }
  std::shared_ptr<const Image> currentContents() const override;
  ContentsGravity currentGravity() const override;

 private:
  std::shared_ptr<CaptureSession> session_;
};

}  // namespace norvale::platform
