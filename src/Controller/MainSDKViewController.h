// The check screen: one view controller that runs one liveness check. Its state lives here; what
// it does is split by concern over the Controller/ sources (lifecycle, configuration, capture,
// face check, steps, photo, time limit).
// Context: view events, set-up and the time-limit outcome on the main queue; camera set-up on the
// session queue "image-queue"; frame intake, face check, steps and photo on the frame queue
// "frame_each_secd"; the configuration handler on the URL session's queue. Fields take no lock;
// the queues order their accesses (see each accessor group).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Controller/OutcomeGuard.h"
#include "Controller/StepNames.h"
#include "norvale/Screen.h"
#include "platform/capture/capture.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/feedback.h"
#include "platform/ui/view_controller.h"
#include "platform/vision/face_detector.h"

namespace norvale {

using platform::CaptureSession;
using platform::CaptureVideoPreviewLayer;
using platform::ImageView;
using platform::Label;
using platform::ProgressView;
using platform::SampleBuffer;
using platform::View;

using OptionalText = std::optional<std::string>;

// The configuration service's address, fixed in the framework.
inline constexpr const char* kConfigServiceAddress =
    "http://127.0.0.1:8985/tavik/sdk/config-no-auth";
// The default of `urlConfig`; the framework stores it and never reads it.
inline constexpr const char* kDefaultUrlConfig = "https://config.norvale.org/tavik/sdk/config";

class MainSDKViewController : public platform::ViewController,
                              public Screen,
                              public platform::CaptureVideoDataOutputSampleBufferDelegate {
 public:
  // Screens are always held by shared pointers (the camera and the time limit hold them weakly).
  static std::shared_ptr<MainSDKViewController> make(std::optional<std::string> nibName,
                                                     std::shared_ptr<platform::Bundle> bundle);
  // Null when the base view controller cannot be made from the archive.
  static std::shared_ptr<MainSDKViewController> make(const platform::Coder& coder);

  MainSDKViewController(std::optional<std::string> nibName,
                        std::shared_ptr<platform::Bundle> bundle);
  ~MainSDKViewController() override;

  std::string className() const override { return "MainSDKViewController"; }
  std::vector<std::string> outletNames() const override;
  bool connectOutlet(const std::string& name, const std::shared_ptr<View>& view) override;

  // View events (main queue).
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void viewWillDisappear(bool animated) override;
  platform::StatusBarStyle preferredStatusBarStyle() const override;

  // What a host reads of the screen (main queue; ScreenReads.cpp).
  bool isViewLoaded() const override { return ViewController::isViewLoaded(); }
  std::string instructionText() const override;
  float progress() const override;

  // Frame delivery (frame queue).
  void captureOutput(platform::CaptureOutput& output,
                     const std::shared_ptr<SampleBuffer>& sampleBuffer,
                     platform::CaptureConnection& connection) override;
  std::shared_ptr<platform::Image> cropSampleBuffer(
      const std::shared_ptr<SampleBuffer>& sampleBuffer, const platform::Rect& rect);

  // ---- Overridable operations ----
  // Main queue.
  virtual void setUpPreviewOverlayView();
  virtual bool requestAPI();  // blocks until the configuration exchange is over
  virtual void startTimeout();
  virtual void stopAll();
  virtual void setupData();
  virtual void setupUI();
  // Called on the main queue; their work runs on the session queue.
  virtual void setUpCaptureSessionOutput();
  virtual void setUpCaptureSessionInput();
  // Session queue.
  virtual std::shared_ptr<platform::CaptureDevice> captureDevice(
      platform::CaptureDevicePosition position);
  // Frame queue.
  virtual void nextActionStep();
  virtual void stopAllJob();
  virtual void displayArrow(const std::string& step);
  virtual void hideArrow(const std::shared_ptr<ImageView>& imv1,
                         const std::shared_ptr<ImageView>& imv2,
                         const std::shared_ptr<ImageView>& imv3,
                         const std::shared_ptr<ImageView>& imv4, bool all = false);
  virtual std::string checkHeadPose(double x, double y, double z, double left, double right,
                                    bool eye);
  virtual void captureAndSaveImage();
  virtual std::shared_ptr<platform::Image> convertCMSampleBufferToUIImage();
  virtual void detectFacesOnDevice(const platform::VisionImage& in, double width, double height,
                                   const platform::Rect& rect);
  virtual void displayImageFromFile();
  // Any queue.
  virtual std::string decryptData(const std::string& encryptedData, const std::string& key);
  virtual void cancelTimeout();
  virtual std::string randomString(int64_t length);

  // ---- Outlets (weak; main queue) ----
  std::shared_ptr<View> viewFace() const { return viewFace_.lock(); }
  void setViewFace(const std::shared_ptr<View>& v) { viewFace_ = v; }
  std::shared_ptr<View> previewView() const { return previewView_.lock(); }
  void setPreviewView(const std::shared_ptr<View>& v) { previewView_ = v; }
  std::shared_ptr<ImageView> imagePreview() const { return imagePreview_.lock(); }
  void setImagePreview(const std::shared_ptr<ImageView>& v) { imagePreview_ = v; }
  std::shared_ptr<ImageView> imageUser() const { return imageUser_.lock(); }
  void setImageUser(const std::shared_ptr<ImageView>& v) { imageUser_ = v; }
  std::shared_ptr<View> containerView() const { return containerView_.lock(); }
  void setContainerView(const std::shared_ptr<View>& v) { containerView_ = v; }
  std::shared_ptr<ProgressView> progressView() const { return progressView_.lock(); }
  void setProgressView(const std::shared_ptr<ProgressView>& v) { progressView_ = v; }
  std::shared_ptr<ImageView> imgMoveLeft() const { return imgMoveLeft_.lock(); }
  void setImgMoveLeft(const std::shared_ptr<ImageView>& v) { imgMoveLeft_ = v; }
  std::shared_ptr<ImageView> imgMoveRight() const { return imgMoveRight_.lock(); }
  void setImgMoveRight(const std::shared_ptr<ImageView>& v) { imgMoveRight_ = v; }
  std::shared_ptr<ImageView> imgMoveUp() const { return imgMoveUp_.lock(); }
  void setImgMoveUp(const std::shared_ptr<ImageView>& v) { imgMoveUp_ = v; }
  std::shared_ptr<ImageView> imgMoveDown() const { return imgMoveDown_.lock(); }
  void setImgMoveDown(const std::shared_ptr<ImageView>& v) { imgMoveDown_ = v; }
  std::shared_ptr<Label> lblLivenessStep() const { return lblLivenessStep_.lock(); }
  void setLblLivenessStep(const std::shared_ptr<Label>& v) { lblLivenessStep_ = v; }
  std::shared_ptr<ImageView> imageError() const { return imageError_.lock(); }
  void setImageError(const std::shared_ptr<ImageView>& v) { imageError_ = v; }

  // ---- Configuration values (written on the URL session's queue while the main thread waits) ----
  float progressEachStep() const { return progressEachStep_; }
  void setProgressEachStep(float v) { progressEachStep_ = v; }
  double blinkThreshold() const { return blinkThreshold_; }
  void setBlinkThreshold(double v) { blinkThreshold_ = v; }
  double upThreshold() const { return upThreshold_; }
  void setUpThreshold(double v) { upThreshold_ = v; }
  double downThreshold() const { return downThreshold_; }
  void setDownThreshold(double v) { downThreshold_ = v; }
  double horizontalThreshold() const { return horizontalThreshold_; }
  void setHorizontalThreshold(double v) { horizontalThreshold_ = v; }
  double commonThreshold() const { return commonThreshold_; }
  void setCommonThreshold(double v) { commonThreshold_ = v; }
  double straightThreshold() const { return straightThreshold_; }
  void setStraightThreshold(double v) { straightThreshold_ = v; }
  int64_t successTime() const { return successTime_; }
  void setSuccessTime(int64_t v) { successTime_ = v; }
  int64_t failTime() const { return failTime_; }
  void setFailTime(int64_t v) { failTime_ = v; }
  int64_t timeOut() const override { return timeOut_; }
  void setTimeOut(int64_t v) { timeOut_ = v; }

  // ---- Made on first read (safe when two first reads meet) ----
  std::shared_ptr<platform::DispatchQueue> sessionQueue();
  void setSessionQueue(std::shared_ptr<platform::DispatchQueue> queue);
  std::shared_ptr<CaptureSession> captureSession();
  void setCaptureSession(std::shared_ptr<CaptureSession> session);
  // Whether each was made yet (tests: a screen that never set up its camera made neither).
  bool hasSessionQueue() const;
  bool hasCaptureSession() const;

  // ---- Step state ----
  const std::vector<std::string>& stepString() const { return stepString_; }
  void setStepString(std::vector<std::string> v) { stepString_ = std::move(v); }
  const std::vector<int64_t>& listStep() const { return listStep_; }
  void setListStep(std::vector<int64_t> v) { listStep_ = std::move(v); }
  // In-place access (a read-modify-write, such as dropping the first entry).
  std::vector<int64_t>& mutableListStep() { return listStep_; }

  // ---- Camera (main queue for the preview layer; frame queue for the last frame) ----
  std::shared_ptr<CaptureVideoPreviewLayer> previewLayer() const { return previewLayer_; }
  void setPreviewLayer(std::shared_ptr<CaptureVideoPreviewLayer> v) {
    previewLayer_ = std::move(v);
  }
  std::shared_ptr<SampleBuffer> lastFrame() const { return lastFrame_; }
  void setLastFrame(std::shared_ptr<SampleBuffer> v) { lastFrame_ = std::move(v); }

  // ---- Host texts (written by the entry object before the screen is shown) ----
  const OptionalText& colorString() const { return colorString_; }
  void setColorString(OptionalText v) { colorString_ = std::move(v); }
  const OptionalText& normalString() const { return normalString_; }
  void setNormalString(OptionalText v) { normalString_ = std::move(v); }
  const OptionalText& faceUpString() const { return faceUpString_; }
  void setFaceUpString(OptionalText v) { faceUpString_ = std::move(v); }
  const OptionalText& faceDownString() const { return faceDownString_; }
  void setFaceDownString(OptionalText v) { faceDownString_ = std::move(v); }
  const OptionalText& faceLeftString() const { return faceLeftString_; }
  void setFaceLeftString(OptionalText v) { faceLeftString_ = std::move(v); }
  const OptionalText& faceRightString() const { return faceRightString_; }
  void setFaceRightString(OptionalText v) { faceRightString_ = std::move(v); }
  const OptionalText& blinkString() const { return blinkString_; }
  void setBlinkString(OptionalText v) { blinkString_ = std::move(v); }
  const OptionalText& initString() const { return initString_; }
  void setInitString(OptionalText v) { initString_ = std::move(v); }
  const std::string& urlConfig() const { return urlConfig_; }
  void setUrlConfig(std::string v) { urlConfig_ = std::move(v); }
  const OptionalText& sessionToken() const { return sessionToken_; }
  void setSessionToken(OptionalText v) { sessionToken_ = std::move(v); }

  bool configOk() const { return configOk_; }
  void setConfigOk(bool v) { configOk_ = v; }
  const ResultCallback& resultCallback() const { return resultCallback_; }
  void setResultCallback(ResultCallback v) { resultCallback_ = std::move(v); }

  // ---- Counters of the running check (frame queue) ----
  int64_t time() const { return time_; }
  void setTime(int64_t v) { time_ = v; }
  const std::string& currentStep() const { return currentStep_; }
  void setCurrentStep(std::string v) { currentStep_ = std::move(v); }
  const std::string& imageUrl() const { return imageUrl_; }
  void setImageUrl(std::string v) { imageUrl_ = std::move(v); }
  int64_t checkBlink() const { return checkBlink_; }
  void setCheckBlink(int64_t v) { checkBlink_ = v; }
  int64_t timeWrong() const { return timeWrong_; }
  void setTimeWrong(int64_t v) { timeWrong_ = v; }
  int64_t secondWrong() const { return secondWrong_; }
  void setSecondWrong(int64_t v) { secondWrong_ = v; }

  // Claims the check's outcome whatever the screen's state and reports it through
  // `resultCallback` unless the check already claimed one (the configuration failure while the
  // view loads). Answers whether it reported. Outcomes of a running check claim for their
  // appearance instead (frame queue, time limit), so that nothing leaves a screen that has left.
  bool reportOutcome(const std::string& step, LivenessStepStatus status, ResultCode code,
                     const std::string& path);
  OutcomeGuard& outcomeGuard() { return outcomeGuard_; }

 protected:
  std::shared_ptr<MainSDKViewController> sharedSelf() {
    return std::static_pointer_cast<MainSDKViewController>(shared_from_this());
  }
  std::weak_ptr<MainSDKViewController> weakSelf() { return sharedSelf(); }

 private:
  // Hands a claimed outcome to `resultCallback` (the claim decides; this only delivers).
  void deliverOutcome(const std::string& step, LivenessStepStatus status, ResultCode code,
                      const std::string& path);

  // ---- The frame in work (frame queue) ----
  // A frame works for the appearance it started in: it takes that appearance's ticket on entry
  // and holds it until it returns. An operation called outside a frame works for the current
  // appearance.
  class FrameScope;
  OutcomeGuard::Ticket workTicket() const;
  // The frame's appearance is on screen and the check has not ended.
  bool frameIsLive() const;
  // The frame's work still counts, and it may still change the screen: it is live, or it claimed
  // the outcome itself (on screen, so it finishes showing that end).
  bool frameStillCounts() const;
  // Claims the outcome for the frame's appearance, before the frame stops or reports anything;
  // true also when this frame claimed it already.
  bool claimForFrame();
  // Runs a view change of the frame synchronously on the main queue, where it is serialised with
  // the screen leaving; dropped when the frame may no longer show. Answers whether it ran.
  bool showForFrame(const std::function<void()>& change);
  // The impact of this style and the vibration, given like a view change of the frame.
  void giveFeedback(platform::ImpactStyle style);
  // The same, where the caller stands (inside a frame's hop; main queue).
  static void fireFeedback(platform::ImpactStyle style);
  // Shows or hides the error mark by the frame's hop to the main queue; answers whether it did.
  bool setErrorMarkHidden(bool hidden);
  // What hideArrow() does, where the caller stands (main queue).
  void setArrows(const std::shared_ptr<ImageView>& imv1, const std::shared_ptr<ImageView>& imv2,
                 const std::shared_ptr<ImageView>& imv3, const std::shared_ptr<ImageView>& imv4,
                 bool all);
  // The arrows of a step: its own shown, the others hidden; all hidden for a step without one.
  void setArrowsForStep(const std::string& step);
  // The step change after a passed step that is not the last: one hop to the main queue that
  // moves the check on and shows it, or does neither once the frame's screen has left.
  void moveToNextStep();
  // Passing the last step: claims the outcome, stops, reports success and shows it.
  void finishPassedCheck();
  // What every step change does to the counts: clears the wrong counts and the blink latch of a
  // passed blink step, and drops the finished step from the list.
  void dropFinishedStep();
  // A photo saved by a frame that has not passed its step yet: kept, and named by `imageUrl`,
  // only when the step change happens; removed when the frame ends without it (frame queue).
  struct PendingPhoto {
    std::string path;
    std::string stamp;
  };
  void keepPhoto(const PendingPhoto& photo);
  void keepPendingPhoto();
  void dropPendingPhoto();
  // Takes the previous appearances' preview layers out of the preview view (main queue).
  void removeStalePreviewLayers();
  // Stops the camera and turns away a background start that has not run yet (any queue).
  void stopCamera();
  // The instruction text of a step code; "" for a code outside the table.
  std::string stepInstruction(int64_t code) const;

  std::weak_ptr<View> viewFace_;
  std::weak_ptr<View> previewView_;
  std::weak_ptr<ImageView> imagePreview_;
  std::weak_ptr<ImageView> imageUser_;
  std::weak_ptr<View> containerView_;
  std::weak_ptr<ProgressView> progressView_;
  std::weak_ptr<ImageView> imgMoveLeft_;
  std::weak_ptr<ImageView> imgMoveRight_;
  std::weak_ptr<ImageView> imgMoveUp_;
  std::weak_ptr<ImageView> imgMoveDown_;
  std::weak_ptr<Label> lblLivenessStep_;
  std::weak_ptr<ImageView> imageError_;

  float progressEachStep_ = 0.0f;
  double blinkThreshold_ = 0.15;
  double upThreshold_ = 15.5;
  double downThreshold_ = -7.5;
  double horizontalThreshold_ = 26.0;
  double commonThreshold_ = 15.0;
  double straightThreshold_ = 10.0;
  int64_t successTime_ = 25;
  int64_t failTime_ = 70;
  int64_t timeOut_ = 60;

  mutable std::mutex lazyMutex_;
  std::shared_ptr<platform::DispatchQueue> sessionQueue_;
  std::vector<std::string> stepString_;
  std::vector<int64_t> listStep_;
  std::shared_ptr<CaptureSession> captureSession_;
  std::shared_ptr<CaptureVideoPreviewLayer> previewLayer_;
  std::shared_ptr<SampleBuffer> lastFrame_;

  OptionalText colorString_;
  OptionalText normalString_;
  OptionalText faceUpString_;
  OptionalText faceDownString_;
  OptionalText faceLeftString_;
  OptionalText faceRightString_;
  OptionalText blinkString_;
  OptionalText initString_;
  std::string urlConfig_ = kDefaultUrlConfig;
  OptionalText sessionToken_;
  bool configOk_ = false;
  ResultCallback resultCallback_;

  int64_t time_ = 0;
  std::string currentStep_ = Constant::STRAIGHT;
  std::string imageUrl_;
  int64_t checkBlink_ = 0;
  int64_t timeWrong_ = 0;
  int64_t secondWrong_ = 0;

  OutcomeGuard outcomeGuard_;
  // The appearance of the frame in work (absent outside a frame) and whether that frame claimed
  // the outcome; frame queue (read by its main-queue hops while it waits).
  std::optional<OutcomeGuard::Ticket> frameTicket_;
  bool frameClaimed_ = false;
  // The frame in work has reported the outcome: it passes no step after that.
  bool frameReported_ = false;
  std::optional<PendingPhoto> pendingPhoto_;
  // Orders the background camera start against the stop when the screen leaves: a stop that
  // comes first wins, and the late start does nothing.
  std::mutex cameraMutex_;
  uint64_t cameraGeneration_ = 0;
};

}  // namespace norvale
