// The photo of a passed straight step: the last whole frame turned upright by a quarter turn,
// marked mirrored, saved as JPEG in the temporary directory, and shown after success.
// Runs on the frame queue; only the photo view's change hops to the main queue. A frame whose
// screen has left saves and shows nothing, and a photo is kept only with the step change of its
// frame.
#include <ctime>
#include <iostream>

#include <opencv2/core.hpp>

#include "Controller/MainSDKViewController.h"
#include "platform/env/env.h"
#include "platform/foundation/random.h"

namespace norvale {

using platform::Bitmap;
using platform::Env;
using platform::Image;

namespace {

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string dateStamp(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

std::string joinPath(std::string directory, const std::string& name) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + name;
}

}  // namespace

std::string MainSDKViewController::randomString(int64_t length) {
  // Fresh from the kernel for every name: names in a shared directory cannot be foretold.
  return platform::randomText(kAlphabet, length > 0 ? static_cast<size_t>(length) : 0);
}

void MainSDKViewController::captureAndSaveImage() {
  // A frame whose screen has left keeps no photo.
  if (!frameStillCounts()) return;
  auto photo = convertCMSampleBufferToUIImage();
  const std::string stamp = dateStamp(Env::current()->now());
  std::optional<std::vector<uint8_t>> jpeg;
  if (photo) jpeg = photo->jpegRepresentation(1.0);
  if (!jpeg) {
    // Nothing to write: the check goes on and the report keeps the earlier path.
    std::cout << "Failed to convert UIImage to jpg data" << std::endl;
    return;
  }
  const std::string name = "ekyc-" + randomString(8) + "-" + stamp + ".jpg";
  const std::string path = joinPath(Env::current()->temporaryDirectory(), name);
  std::string error;
  if (!Env::current()->writeFile(path, *jpeg, &error)) {
    std::cout << "Error saving image: " << error << std::endl;
    return;
  }
  if (!frameStillCounts()) {
    // The screen left during the write: the photo goes with it.
    Env::current()->removeFile(path);
    return;
  }
  if (frameTicket_ && !frameClaimed_) {
    // The step change that follows keeps it, or the frame's end removes it.
    dropPendingPhoto();
    pendingPhoto_ = PendingPhoto{path, stamp};
    return;
  }
  keepPhoto({path, stamp});
}

void MainSDKViewController::keepPhoto(const PendingPhoto& photo) {
  setImageUrl(photo.path);
  std::cout << "Image saved as image_ekyc_" << photo.stamp << ".jpg" << std::endl;
}

void MainSDKViewController::keepPendingPhoto() {
  if (!pendingPhoto_) return;
  keepPhoto(*pendingPhoto_);
  pendingPhoto_.reset();
}

void MainSDKViewController::dropPendingPhoto() {
  if (!pendingPhoto_) return;
  Env::current()->removeFile(pendingPhoto_->path);
  pendingPhoto_.reset();
}

std::shared_ptr<Image> MainSDKViewController::convertCMSampleBufferToUIImage() {
  auto frame = lastFrame();
  if (!frame || !frame->imageBuffer()) return nullptr;
  auto buffer = frame->imageBuffer();
  buffer->lockBaseAddress(true);
  struct Unlock {
    platform::PixelBuffer& buffer;
    ~Unlock() { buffer.unlockBaseAddress(true); }
  } unlock{*buffer};

  uint8_t* base = buffer->baseAddress();
  if (!base || buffer->width() <= 0 || buffer->height() <= 0) return nullptr;
  // The camera's BGRA memory, the fourth byte ignored.
  cv::Mat sensor(buffer->height(), buffer->width(), CV_8UC4, base,
                 static_cast<size_t>(buffer->bytesPerRow()));
  // A quarter turn clockwise onto a canvas exactly the frame's height wide: the frame's top row
  // becomes the photo's right column.
  auto turned = Bitmap::make(buffer->height(), buffer->width());
  cv::Mat canvas(turned->height, turned->width, CV_8UC4, turned->data.data(),
                 static_cast<size_t>(turned->bytesPerRow));
  cv::rotate(sensor, canvas, cv::ROTATE_90_CLOCKWISE);
  canvas.reshape(1, canvas.rows * canvas.cols).col(3).setTo(255);
  auto upright = Image::make(std::move(turned), 1.0, platform::ImageOrientation::up);
  return upright->withHorizontallyFlippedOrientation();
}

void MainSDKViewController::displayImageFromFile() {
  const std::string path = imageUrl();
  if (path.empty() || !Env::current()->fileExists(path)) return;
  auto photo = Image::contentsOfFile(path);
  if (!photo) return;
  showForFrame([this, photo] {
    if (auto view = imageUser()) {
      view->setHidden(false);
      view->setImage(photo);
    }
  });
}

}  // namespace norvale
