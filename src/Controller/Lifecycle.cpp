// The check screen's view events and its one-time set-up once the configuration has arrived.
// Context: main queue (the camera start is posted to the global background queue).
#include <iostream>
#include <sstream>

#include "Controller/MainSDKViewController.h"
#include "Helper/UIColorExtensions.h"
#include "Helper/UIUtilities.h"

namespace norvale {

using platform::DispatchQueue;
using platform::QualityOfService;

namespace {

const std::vector<int64_t> kDefaultStepList = {0, 1, 3, 5, 4, 2};

bool isStepCode(int64_t code) {
  return code >= 0 && code <= 5;
}

}  // namespace

void MainSDKViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setUpCaptureSessionInput();
  setUpCaptureSessionOutput();
  if (!requestAPI()) {
    if (auto container = containerView()) container->setHidden(true);
    reportOutcome("", LivenessStepStatus::failed, ResultCode::errorConfig, "");
    return;
  }
  setPreviewLayer(std::make_shared<CaptureVideoPreviewLayer>(captureSession()));
  setupData();
  setupUI();
}

void MainSDKViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (!configOk()) return;
  // A check that has ended keeps the screen it ended with.
  if (outcomeGuard().claimed()) return;
  setProgressEachStep(100.0f / static_cast<float>(listStep().size()));
  if (auto bar = progressView()) {
    bar->setProgress(0.0f, false);
    bar->setHidden(false);
  }
}

void MainSDKViewController::viewDidAppear(bool animated) {
  if (!configOk()) return;
  // A check that has reported its outcome does not start again.
  if (outcomeGuard().claimed()) return;
  if (!previewLayer()) {
    // The screen left before and dropped its preview: it comes back with a fresh one, in place of
    // the one it left in the preview view.
    removeStalePreviewLayers();
    setPreviewLayer(std::make_shared<CaptureVideoPreviewLayer>(captureSession()));
    setUpPreviewOverlayView();
    if (auto layer = previewLayer()) layer->cornerRadius = layer->frame.width() / 2;
  }
  outcomeGuard().appear();

  uint64_t generation;
  {
    std::lock_guard lock(cameraMutex_);
    generation = cameraGeneration_;
  }
  auto self = sharedSelf();
  DispatchQueue::global(QualityOfService::background)->async([self, generation] {
    std::lock_guard lock(self->cameraMutex_);
    if (self->cameraGeneration_ != generation) return;  // the screen left first
    self->captureSession()->startRunning();
  });
  startTimeout();
}

void MainSDKViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  if (!configOk()) return;
  auto layer = previewLayer();
  auto view = previewView();
  if (layer && view) layer->frame = view->bounds();
}

void MainSDKViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  outcomeGuard().leave();
  setPreviewLayer(nullptr);
  stopCamera();
  cancelTimeout();
}

void MainSDKViewController::stopCamera() {
  // The start posted by viewDidAppear checks the generation under the same lock: once this has
  // run, a start that has not begun does nothing.
  std::lock_guard lock(cameraMutex_);
  ++cameraGeneration_;
  captureSession()->stopRunning();
}

void MainSDKViewController::removeStalePreviewLayers() {
  auto preview = previewView();
  if (!preview) return;
  const auto session = captureSession();
  const auto sublayers = preview->layer()->sublayers();  // a copy: removing changes the list
  for (const auto& layer : sublayers) {
    auto camera = std::dynamic_pointer_cast<CaptureVideoPreviewLayer>(layer);
    if (camera && camera->session() == session && camera != previewLayer()) {
      camera->removeFromSuperlayer();
    }
  }
}

platform::StatusBarStyle MainSDKViewController::preferredStatusBarStyle() const {
  return platform::StatusBarStyle::lightContent;
}

void MainSDKViewController::setupData() {
  auto& steps = mutableListStep();
  // The host's list as given decides between its own steps and the default list.
  if (steps.size() >= 4) {
    if (steps.front() != 0) {
      std::erase(steps, 0);
      steps.insert(steps.begin(), 0);
    }
  } else {
    steps = kDefaultStepList;
  }

  // Codes outside 0-5 have no step name or instruction text: they are dropped, not indexed, and
  // named in one line (the first few of them, however long a host's list is). The straight step
  // in front always stays.
  constexpr size_t kNamedCodes = 8;
  std::vector<int64_t> valid;
  std::vector<int64_t> unknown;
  size_t unknownCount = 0;
  for (int64_t code : steps) {
    if (isStepCode(code)) {
      valid.push_back(code);
    } else if (++unknownCount <= kNamedCodes) {
      unknown.push_back(code);
    }
  }
  if (unknownCount > 0) {
    std::ostringstream line;
    line << "Ignoring unknown step codes:";
    for (size_t i = 0; i < unknown.size(); ++i) line << (i ? ", " : " ") << unknown[i];
    if (unknownCount > unknown.size()) line << ", ... (" << unknownCount << " in all)";
    std::cout << line.str() << std::endl;
  }
  steps = std::move(valid);

  setStepString({
      normalString().value_or(Constant::STRAIGHT),
      faceLeftString().value_or(Constant::LEFT),
      faceRightString().value_or(Constant::RIGHT),
      faceUpString().value_or(Constant::UP),
      faceDownString().value_or(Constant::DOWN),
      blinkString().value_or(Constant::BLINK),
  });
}

void MainSDKViewController::setupUI() {
  auto preview = previewView();
  auto user = imageUser();
  if (user && preview) user->setFrame(preview->frame());
  setUpPreviewOverlayView();
  if (auto label = lblLivenessStep()) label->text = initString().value_or(Constant::INIT);
  if (auto layer = previewLayer()) layer->cornerRadius = layer->frame.width() / 2;
  if (auto view = imagePreview()) view->layer()->cornerRadius = view->frame().width() / 2;
  if (user) user->layer()->cornerRadius = user->frame().width() / 2;
  if (preview) preview->layer()->masksToBounds = true;
  if (auto bar = progressView()) {
    bar->transform = bar->transform.scaledBy(1, 2);
    bar->progressTintColor = platform::Color::greenColor();
  }
  if (auto face = viewFace()) {
    face->backgroundColor = UIColor(UIUtilities::getStringAvailable(colorString(), "#FFFFFF"), 1.0);
  }
}

void MainSDKViewController::setUpPreviewOverlayView() {
  auto preview = previewView();
  auto layer = previewLayer();
  if (auto user = imageUser())
    user->layer()->contentsGravity = platform::ContentsGravity::resizeAspectFill;
  auto overlay = imagePreview();
  if (overlay) overlay->layer()->contentsGravity = platform::ContentsGravity::resizeAspectFill;
  if (layer) layer->videoGravity = platform::VideoGravity::resizeAspectFill;
  if (!preview) return;
  if (layer) layer->frame = preview->bounds();
  if (overlay) overlay->setFrame(preview->bounds());
  if (layer) preview->layer()->addSublayer(layer);
}

}  // namespace norvale
