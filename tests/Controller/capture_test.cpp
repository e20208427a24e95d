// The check screen's camera set-up and frame intake: the crop square, what the face check gets,
// the set-up's failure lines, and a whole run from a virtual front camera.
#include <gtest/gtest.h>

#include <condition_variable>
#include <opencv2/core.hpp>

#include "Controller/MainSDKViewController.h"
#include "Helper/UIUtilities.h"
#include "platform/capture/frame_generator.h"
#include "platform/capture/sensor.h"
#include "support/camera_env.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

using namespace std::chrono_literals;
using platform::CaptureDevicePosition;
using platform::FrameGenerator;
using platform::FrameGeneratorOptions;
using platform::ImageOrientation;
using platform::PixelBuffer;
using platform::Rect;
using testing::CameraEnv;
using testing::Watchdog;

// Records what reaches the face check instead of running it.
class RecordingScreen : public MainSDKViewController {
 public:
  using MainSDKViewController::MainSDKViewController;

  // What reached the face check on one call. The frame the screen held as its last frame is read
  // inside the call, so tests can show it was stored before the check ran.
  struct Call {
    std::shared_ptr<const platform::Image> image;
    ImageOrientation orientation;
    double width, height;
    Rect rect;
    std::shared_ptr<SampleBuffer> lastFrameDuringCheck;
  };

  // Records under the lock and notifies only after releasing it, so a woken waiter can take the
  // lock at once; the face check itself never runs.
  void detectFacesOnDevice(const platform::VisionImage& in, double width, double height,
                           const Rect& rect) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({in.image(), in.orientation, width, height, rect, lastFrame()});
    }
    changed_.notify_all();
  }
  // Returns a copy taken under the lock, so a test can walk the calls while the capture queue
  // keeps appending.
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // False when fewer than `count` calls arrive within 20 seconds, so a stalled capture fails the
  // assertion instead of hanging the test.
  bool waitForCalls(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return calls_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

// A generated camera at `position`, named after it. With `openError` set, opening it fails with
// that text, which the set-up prints.
std::shared_ptr<FrameGenerator> camera(CaptureDevicePosition position,
                                       std::optional<std::string> openError = std::nullopt) {
  FrameGeneratorOptions options;
  options.position = position;
  options.uniqueID = platform::toString(position);
  options.openError = std::move(openError);
  return FrameGenerator::make(options);
}

// A test-pattern frame of the given size; `index` picks the pattern's frame number.
std::shared_ptr<SampleBuffer> patternSample(int width, int height, uint64_t index = 0) {
  return std::make_shared<SampleBuffer>(FrameGenerator::patternFrame(index, width, height));
}

// A view on the bitmap's own bytes that follows its row stride, without copying. It is valid only
// while the bitmap lives.
cv::Mat matOf(const platform::Bitmap& bitmap) {
  return cv::Mat(bitmap.height, bitmap.width, CV_8UC4, const_cast<uint8_t*>(bitmap.data.data()),
                 static_cast<size_t>(bitmap.bytesPerRow));
}

class CaptureIntake : public ::testing::Test {
 protected:
  // Portrait is the device orientation under which frames from the front camera are expected to
  // reach the check as leftMirrored.
  void SetUp() override {
    platform::Device::current().setOrientation(platform::DeviceOrientation::portrait);
  }

  // Calls the delegate method directly on the test thread, so any face check it triggers has been
  // recorded by the time this returns.
  void deliver(const std::shared_ptr<SampleBuffer>& sample) {
    platform::CaptureVideoDataOutput output;
    platform::CaptureConnection connection;
    screen->captureOutput(output, sample, connection);
  }
  // Runs the screen's queued set-up blocks and answers what they printed.
  std::string runSetUp(bool input, bool output) {
    ::testing::internal::CaptureStdout();
    // Both set-up methods only queue blocks on the session queue. Stdout is captured first, so
    // lines printed by those blocks are caught.
    if (input) screen->setUpCaptureSessionInput();
    if (output) screen->setUpCaptureSessionOutput();
    // An empty sync block returns only after the blocks queued before it have run.
    screen->sessionQueue()->sync([] {});
    return ::testing::internal::GetCapturedStdout();
  }

  CameraEnv env;
  std::shared_ptr<RecordingScreen> screen =
      std::make_shared<RecordingScreen>(std::nullopt, nullptr);
};

TEST_F(CaptureIntake, CutsTheCentredSquareAndHandsTheWholeFrameSizeToTheFaceCheck) {
  struct Case {
    int width, height;
    double x, y, side;
    Rect exact;  // the arithmetic in its order of operations
    int pixelSide;
  };
  // Landscape 480x360: side = 360*0.82 = 295.2, x = (480-295.2)/2 = 92.4, y = 360*0.09 = 32.4.
  // Portrait swaps the roles: x = 32.4, y = 92.4. Square 480: side 393.6 and both origins 43.2.
  const Case cases[] = {
      {480, 360, 92.4, 32.4, 295.2,
       Rect((480.0 - 360.0 * 0.82) * 0.5, 360.0 * 0.09, 360.0 * 0.82, 360.0 * 0.82), 295},
      {360, 480, 32.4, 92.4, 295.2,
       Rect(360.0 * 0.09, (480.0 - 360.0 * 0.82) * 0.5, 360.0 * 0.82, 360.0 * 0.82), 295},
      // A square frame takes the second branch.
      {480, 480, 43.2, 43.2, 393.6,
       Rect(480.0 * 0.09, (480.0 - 480.0 * 0.82) * 0.5, 480.0 * 0.82, 480.0 * 0.82), 394},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    auto before = screen->calls().size();
    auto sample = patternSample(c.width, c.height);
    deliver(sample);
    ASSERT_EQ(screen->calls().size(), before + 1);
    const auto call = screen->calls().back();
    // Exact equality holds only if the screen computes in this same order. The near checks below
    // give the intended values in readable form.
    EXPECT_EQ(call.rect, c.exact);
    EXPECT_NEAR(call.rect.origin.x, c.x, 1e-9);
    EXPECT_NEAR(call.rect.origin.y, c.y, 1e-9);
    EXPECT_NEAR(call.rect.size.width, c.side, 1e-9);
    EXPECT_EQ(call.rect.size.height, call.rect.size.width);
    EXPECT_EQ(call.width, c.width);
    EXPECT_EQ(call.height, c.height);
    EXPECT_EQ(call.orientation, ImageOrientation::leftMirrored);  // portrait, front camera
    EXPECT_EQ(call.lastFrameDuringCheck, sample);                 // stored before the check runs
    EXPECT_EQ(screen->lastFrame(), sample);                       // the whole frame, not the square

    // The square's pixels: origin floored, side rounded, no turn or mirror.
    ASSERT_TRUE(call.image && call.image->bitmap());
    EXPECT_EQ(call.image->orientation(), ImageOrientation::up);
    EXPECT_EQ(call.image->scale(), 1.0);
    const auto& bitmap = *call.image->bitmap();
    // The pixel side rounds the rect's side: 295.2 gives 295 and 393.6 gives 394.
    ASSERT_EQ(bitmap.width, c.pixelSide);
    ASSERT_EQ(bitmap.height, c.pixelSide);
    const cv::Mat whole = platform::bgraCopy(*sample->imageBuffer());
    // The int cast floors the origin, for example 92.4 to 92 and 43.2 to 43. A zero infinity norm
    // means every byte of the square matches the frame.
    const cv::Rect region(static_cast<int>(c.x), static_cast<int>(c.y), c.pixelSide, c.pixelSide);
    EXPECT_EQ(cv::norm(matOf(bitmap), whole(region), cv::NORM_INF), 0);
  }
}

TEST_F(CaptureIntake, FrameWithoutImageBufferPrintsItsLineAndChangesNothing) {
  auto earlier = patternSample(480, 360);
  screen->setLastFrame(earlier);
  ::testing::internal::CaptureStdout();
  // A sample with no image buffer prints its line, leaves the stored frame alone and never reaches
  // the check.
  deliver(std::make_shared<SampleBuffer>(nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to get image buffer from sample buffer.\n");
  EXPECT_EQ(screen->lastFrame(), earlier);
  EXPECT_TRUE(screen->calls().empty());
}

TEST_F(CaptureIntake, FailedCropIsSilentAndChangesNothing) {
  auto earlier = patternSample(480, 360);
  screen->setLastFrame(earlier);
  // Both samples fail the crop without printing: a 0x0 frame has nothing to cut, and the other
  // buffer is not in the BGRA layout.
  const std::shared_ptr<SampleBuffer> unusable[] = {
      patternSample(0, 0),  // nothing to cut
      std::make_shared<SampleBuffer>(
          std::make_shared<PixelBuffer>(480, 360, 0x34323076 /* '420v', not BGRA */)),
  };
  for (const auto& sample : unusable) {
    ::testing::internal::CaptureStdout();
    deliver(sample);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(screen->lastFrame(), earlier);
    EXPECT_TRUE(screen->calls().empty());
  }
}

TEST_F(CaptureIntake, CropKeepsToTheBuffer) {
  // Each row is 360*4 = 1440 bytes of pixels plus 32 of padding, so a crop that ignored the stride
  // would drift row by row.
  auto sample = patternSample(360, 480);  // rows padded to 1472 bytes
  const cv::Mat whole = platform::bgraCopy(*sample->imageBuffer());
  struct Case {
    Rect rect;
    std::optional<cv::Rect> expected;
  };
  // Origin and side are floored, then clipped to the 360x480 frame. For example 340+50 is cut at
  // 360, leaving 20 wide, and 470+50 at 480, leaving 10 high. An x of 400 lies past the width, and
  // a zero or NaN rect gives no image.
  const Case cases[] = {
      {Rect(10.7, 20.2, 30.4, 30.4), cv::Rect(10, 20, 30, 30)},
      {Rect(340, 470, 50, 50), cv::Rect(340, 470, 20, 10)},  // only the part inside
      {Rect(-10, -10, 20, 20), cv::Rect(0, 0, 10, 10)},
      {Rect(400, 10, 50, 50), std::nullopt},  // wholly outside
      {Rect(10, 10, 0, 0), std::nullopt},
      {Rect(std::nan(""), 10, 50, 50), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.origin.x << "," << c.rect.origin.y);
    auto image = screen->cropSampleBuffer(sample, c.rect);
    if (!c.expected) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_TRUE(image && image->bitmap());
    EXPECT_EQ(cv::norm(matOf(*image->bitmap()), whole(*c.expected), cv::NORM_INF), 0);
  }
  // Holds for the null results too, so each return path gives up the buffer lock it took.
  EXPECT_EQ(sample->imageBuffer()->lockCount(), 0);  // every lock was undone
  EXPECT_EQ(screen->cropSampleBuffer(std::make_shared<SampleBuffer>(nullptr), Rect(0, 0, 5, 5)),
            nullptr);
}

TEST_F(CaptureIntake, InputSetUpMakesTheFrontCameraTheOnlyInput) {
  Watchdog watchdog;
  auto back = camera(CaptureDevicePosition::back);
  auto front = camera(CaptureDevicePosition::front);
  env.setDevices({back, front});
  {
    // An input for the back camera already in the session, which the set-up must replace.
    std::string error;
    auto existing = platform::CaptureDeviceInput::make(back, &error);
    screen->captureSession()->addInput(existing);
  }
  EXPECT_EQ(runSetUp(true, false), "");
  auto session = screen->captureSession();
  const auto inputs = session->inputs();
  ASSERT_EQ(inputs.size(), 1u);
  auto input = std::dynamic_pointer_cast<platform::CaptureDeviceInput>(inputs.front());
  ASSERT_TRUE(input);
  EXPECT_EQ(input->device(), front);
  // The replaced camera is closed. Set-up opens exactly one configuration and commits it.
  EXPECT_FALSE(back->isOpen());
  EXPECT_EQ(session->configurationsBegun(), 1u);
  EXPECT_FALSE(session->isConfiguring());
}

TEST_F(CaptureIntake, WithoutAFrontCameraOnlyTheOutputIsSetUp) {
  Watchdog watchdog;
  env.setDevices({camera(CaptureDevicePosition::back)});
  EXPECT_EQ(runSetUp(true, false), "Failed to get capture device for camera position: front\n");
  // Without a front camera the input block returns before it begins any configuration.
  EXPECT_EQ(screen->captureSession()->configurationsBegun(), 0u);

  EXPECT_EQ(runSetUp(false, true), "");
  auto session = screen->captureSession();
  EXPECT_TRUE(session->inputs().empty());
  ASSERT_EQ(session->outputs().size(), 1u);
  auto output = std::dynamic_pointer_cast<platform::CaptureVideoDataOutput>(session->outputs()[0]);
  ASSERT_TRUE(output);
  EXPECT_EQ(
      output->videoSettings,
      (std::map<std::string, uint32_t>{{platform::kCVPixelBufferPixelFormatTypeKey, 0x42475241}}));
  EXPECT_TRUE(output->alwaysDiscardsLateVideoFrames);
  // Lockstep is off by default. The full run below turns it on by hand.
  EXPECT_FALSE(output->lockstep);
  EXPECT_EQ(output->sampleBufferDelegate(), screen);
  ASSERT_TRUE(output->sampleBufferCallbackQueue());
  EXPECT_EQ(output->sampleBufferCallbackQueue()->label(), "frame_each_secd");
  EXPECT_EQ(session->sessionPreset(), platform::AVCaptureSessionPresetMedium);
  EXPECT_EQ(session->configurationsBegun(), 1u);
  EXPECT_FALSE(session->isConfiguring());
}

TEST_F(CaptureIntake, CameraThatCannotOpenPrintsThePlatformsDescription) {
  Watchdog watchdog;
  env.setDevices({camera(CaptureDevicePosition::front, "The camera is in use.")});
  EXPECT_EQ(runSetUp(true, false),
            "Failed to create capture device input: The camera is in use.\n");
  // The failed open adds no input and leaves no configuration open.
  EXPECT_TRUE(screen->captureSession()->inputs().empty());
  EXPECT_FALSE(screen->captureSession()->isConfiguring());
}

TEST_F(CaptureIntake, ScreenReleasedBeforeItsSetUpRunsPrintsSelfIsNilTwice) {
  Watchdog watchdog;
  env.setDevices({camera(CaptureDevicePosition::front)});
  auto queue = screen->sessionQueue();
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  // Keeps the session queue busy, so both set-up blocks queued after it can run only once the
  // screen is gone.
  queue->async([&] {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  });
  ::testing::internal::CaptureStdout();
  screen->setUpCaptureSessionInput();
  screen->setUpCaptureSessionOutput();
  std::weak_ptr<RecordingScreen> weak = screen;
  screen.reset();
  // The queued blocks must not keep the screen alive. Each one finds it released and prints its
  // line.
  EXPECT_TRUE(weak.expired());
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  opened.notify_all();
  queue->sync([] {});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Self is nil!\nSelf is nil!\n");
}

// A whole run: a front camera seeing an upright picture, set up by the screen, running in
// lockstep. The face check sees the selfie view once it applies the orientation it was given.
TEST_F(CaptureIntake, FramesFromTheFrontCameraReachTheFaceCheckAsTheSelfieView) {
  Watchdog watchdog;
  cv::Mat picture(480, 360, CV_8UC4);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
  auto bitmap = platform::bitmapOf(picture);
  FrameGeneratorOptions options;
  // Every frame shows the same 480-row, 360-column upright picture.
  options.frameRate = 0;
  options.pictures = [bitmap](uint64_t) { return bitmap; };
  env.setDevices({FrameGenerator::make(options)});

  EXPECT_EQ(runSetUp(true, true), "");
  auto session = screen->captureSession();
  ASSERT_EQ(session->outputs().size(), 1u);
  auto output = std::dynamic_pointer_cast<platform::CaptureVideoDataOutput>(session->outputs()[0]);
  // Turned on after set-up, which leaves it off.
  output->lockstep = true;
  session->startRunning();
  ASSERT_TRUE(screen->waitForCalls(3));
  // Stopping and then draining the callback queue ensures no delivery is still appending while the
  // calls are checked below.
  session->stopRunning();
  output->sampleBufferCallbackQueue()->sync([] {});

  cv::Mat selfie;
  cv::flip(picture, selfie, 1);
  for (const auto& call : screen->calls()) {
    // The sensor frame is landscape 480x360, though the picture is portrait.
    EXPECT_EQ(call.width, 480);
    EXPECT_EQ(call.height, 360);
    EXPECT_EQ(call.orientation, ImageOrientation::leftMirrored);
    ASSERT_TRUE(call.lastFrameDuringCheck);
    EXPECT_EQ(call.lastFrameDuringCheck->imageBuffer()->width(), 480);
    const cv::Mat shown =
        platform::applyOrientation(matOf(*call.image->bitmap()), call.orientation);
    // The sensor square at (92, 32) is the selfie's square at (32, 92).
    EXPECT_EQ(cv::norm(shown, selfie(cv::Rect(32, 92, 295, 295)), cv::NORM_INF), 0);
  }
}

// The capture layer turns pictures into sensor frames with the same table that tells the face
// check how frames lie; if they disagreed, the check would see the faces turned.
TEST(SensorFrameOrientation, AgreesWithTheFrameOrientationOfTheScreen) {
  using platform::DeviceOrientation;
  // Walks raw device orientations 0 to 6, two status-bar orientations and three camera positions,
  // comparing both tables at each combination.
  for (int device = 0; device <= 6; ++device) {
    for (auto status : {platform::InterfaceOrientation::landscapeRight,
                        platform::InterfaceOrientation::portraitUpsideDown}) {
      platform::Device::current().setOrientation(static_cast<DeviceOrientation>(device));
      platform::Application::shared().setStatusBarOrientation(status);
      for (auto position : {CaptureDevicePosition::front, CaptureDevicePosition::back,
                            CaptureDevicePosition::unspecified}) {
        SCOPED_TRACE(::testing::Message() << device << "/" << static_cast<int>(status) << "/"
                                          << platform::toString(position));
        EXPECT_EQ(platform::currentSensorFrameOrientation(position),
                  UIUtilities::imageOrientation(position));
      }
    }
  }
  // Device and application orientation are process-wide, so they are put back to portrait for the
  // tests that follow.
  platform::Device::current().setOrientation(DeviceOrientation::portrait);
  platform::Application::shared().setStatusBarOrientation(platform::InterfaceOrientation::portrait);
}

}  // namespace
}  // namespace norvale
