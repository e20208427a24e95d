// The check screen's construction, teardown, outlets, the values made on first read and the one
// place where an outcome leaves a check.
#include "Controller/MainSDKViewController.h"

#include <array>
#include <functional>

namespace norvale {

namespace {

// Outlet names in declaration order, as the interface file connects them.
constexpr std::array<const char*, 12> kOutletNames = {
    "viewFace",    "previewView",  "imagePreview", "imageUser",   "containerView",   "progressView",
    "imgMoveLeft", "imgMoveRight", "imgMoveUp",    "imgMoveDown", "lblLivenessStep", "imageError",
};

// Stores `view` through `setter` when it is of the outlet's class; answers whether it was.
template <typename T>
bool connectTyped(const std::shared_ptr<View>& view,
                  void (MainSDKViewController::*setter)(const std::shared_ptr<T>&),
                  MainSDKViewController& owner) {
  auto typed = std::dynamic_pointer_cast<T>(view);
  if (view && !typed) return false;
  (owner.*setter)(typed);
  return true;
}

}  // namespace

std::shared_ptr<MainSDKViewController> MainSDKViewController::make(
    std::optional<std::string> nibName, std::shared_ptr<platform::Bundle> bundle) {
  return std::make_shared<MainSDKViewController>(std::move(nibName), std::move(bundle));
}

std::shared_ptr<MainSDKViewController> MainSDKViewController::make(const platform::Coder& coder) {
  // The base view controller cannot be made from an invalid archive, so neither can the screen.
  if (!coder.valid) return nullptr;
  return make(coder.nibName, coder.bundle);
}

// Every field has its default from its declaration; nothing loads, nothing is made or printed.
MainSDKViewController::MainSDKViewController(std::optional<std::string> nibName,
                                             std::shared_ptr<platform::Bundle> bundle)
    : platform::ViewController(std::move(nibName), std::move(bundle)) {}

// Runs none of the screen's operations (no report, no camera stop, no timer cancel) and makes
// nothing: the members release what they hold.
MainSDKViewController::~MainSDKViewController() = default;

std::vector<std::string> MainSDKViewController::outletNames() const {
  return {kOutletNames.begin(), kOutletNames.end()};
}

bool MainSDKViewController::connectOutlet(const std::string& name,
                                          const std::shared_ptr<View>& view) {
  using Self = MainSDKViewController;
  if (name == "viewFace") return connectTyped<View>(view, &Self::setViewFace, *this);
  if (name == "previewView") return connectTyped<View>(view, &Self::setPreviewView, *this);
  if (name == "imagePreview") return connectTyped<ImageView>(view, &Self::setImagePreview, *this);
  if (name == "imageUser") return connectTyped<ImageView>(view, &Self::setImageUser, *this);
  if (name == "containerView") return connectTyped<View>(view, &Self::setContainerView, *this);
  if (name == "progressView")
    return connectTyped<ProgressView>(view, &Self::setProgressView, *this);
  if (name == "imgMoveLeft") return connectTyped<ImageView>(view, &Self::setImgMoveLeft, *this);
  if (name == "imgMoveRight") return connectTyped<ImageView>(view, &Self::setImgMoveRight, *this);
  if (name == "imgMoveUp") return connectTyped<ImageView>(view, &Self::setImgMoveUp, *this);
  if (name == "imgMoveDown") return connectTyped<ImageView>(view, &Self::setImgMoveDown, *this);
  if (name == "lblLivenessStep") return connectTyped<Label>(view, &Self::setLblLivenessStep, *this);
  if (name == "imageError") return connectTyped<ImageView>(view, &Self::setImageError, *this);
  return false;
}

std::shared_ptr<platform::DispatchQueue> MainSDKViewController::sessionQueue() {
  std::lock_guard lock(lazyMutex_);
  if (!sessionQueue_) {
    sessionQueue_ =
        platform::DispatchQueue::makeSerial("image-queue", platform::QualityOfService::unspecified);
  }
  return sessionQueue_;
}

void MainSDKViewController::setSessionQueue(std::shared_ptr<platform::DispatchQueue> queue) {
  std::lock_guard lock(lazyMutex_);
  sessionQueue_ = std::move(queue);
}

std::shared_ptr<CaptureSession> MainSDKViewController::captureSession() {
  // The preview, the camera set-up and every start and stop must see one session, so two first
  // reads that meet (session queue and main thread) make it only once.
  std::lock_guard lock(lazyMutex_);
  if (!captureSession_) captureSession_ = std::make_shared<CaptureSession>();
  return captureSession_;
}

void MainSDKViewController::setCaptureSession(std::shared_ptr<CaptureSession> session) {
  std::lock_guard lock(lazyMutex_);
  captureSession_ = std::move(session);
}

bool MainSDKViewController::hasSessionQueue() const {
  std::lock_guard lock(lazyMutex_);
  return sessionQueue_ != nullptr;
}

bool MainSDKViewController::hasCaptureSession() const {
  std::lock_guard lock(lazyMutex_);
  return captureSession_ != nullptr;
}

bool MainSDKViewController::reportOutcome(const std::string& step, LivenessStepStatus status,
                                          ResultCode code, const std::string& path) {
  if (!outcomeGuard_.claim()) return false;
  deliverOutcome(step, status, code, path);
  return true;
}

void MainSDKViewController::deliverOutcome(const std::string& step, LivenessStepStatus status,
                                           ResultCode code, const std::string& path) {
  if (resultCallback_) resultCallback_(step, status, code, path);
}

}  // namespace norvale
