// The capture session: delivery modes, stopping from any thread without deadlock, restarting,
// replacing the input, the preview layer, and devices that cannot open.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "platform/capture/capture.h"
#include "platform/capture/frame_generator.h"
#include "platform/capture/sensor.h"
#include "platform/capture/still_image_device.h"
#include "platform/capture/video_file_device.h"
#include "platform/capture/webcam_device.h"
#include "platform/foundation/files.h"
#include "support/watchdog.h"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;
using norvale::testing::Watchdog;

// Records the frames it is given; `onFrame` runs first, inside the delivery.
class Recorder : public CaptureVideoDataOutputSampleBufferDelegate {
 public:
  // Optional hook that runs on the delivery queue before the frame is stored. Tests use it to
  // block a delivery or to stop the session from inside one. When it is empty, it is skipped.
  std::function<void(const std::shared_ptr<SampleBuffer>&)> onFrame;

  void captureOutput(CaptureOutput&, const std::shared_ptr<SampleBuffer>& frame,
                     CaptureConnection&) override {
    // inside_ counts the deliveries in progress. The loop raises maxInside_ to that count and
    // retries when another thread updated it first. For example, two overlapping deliveries make
    // inside 2, and maxInside_ becomes 2.
    const int inside = ++inside_;
    int seen = maxInside_.load();
    while (inside > seen && !maxInside_.compare_exchange_weak(seen, inside)) {
    }
    // The hook runs before the frame is recorded, so a frame whose hook is still blocked cannot
    // satisfy waitFor.
    if (onFrame) onFrame(frame);
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(frame);
    }
    --inside_;
    // The notify comes after the frame is stored. waitFor rechecks the size under the mutex, so no
    // wake-up is lost.
    changed_.notify_all();
  }

  // Blocks for up to 20 seconds until at least count frames are recorded. It returns false on
  // timeout, so tests ASSERT on it instead of hanging.
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return frames_.size() >= count; });
  }
  // Returns a copy taken under the lock, so callers can iterate while deliveries keep appending.
  std::vector<std::shared_ptr<SampleBuffer>> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Reads back the index the generator put into each frame's pixels, in delivery order.
  std::vector<uint64_t> indices() const {
    std::vector<uint64_t> out;
    for (const auto& frame : frames())
      out.push_back(FrameGenerator::patternIndex(*frame->imageBuffer()));
    return out;
  }
  int maxConcurrent() const { return maxInside_.load(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<SampleBuffer>> frames_;
  // inside_ is the number of deliveries running now, and maxInside_ is its highest value so far.
  std::atomic<int> inside_{0}, maxInside_{0};
};

// One input from the given device and one video data output that delivers to a Recorder on its own
// serial queue, all set inside a single begin/commit pair.
struct Rig {
  std::shared_ptr<CaptureSession> session = std::make_shared<CaptureSession>();
  std::shared_ptr<CaptureVideoDataOutput> output = std::make_shared<CaptureVideoDataOutput>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::makeSerial("frame_each_secd");

  explicit Rig(const std::shared_ptr<CaptureDevice>& device, bool lockstep = false) {
    std::string error;
    auto input = CaptureDeviceInput::make(device, &error);
    // This is EXPECT rather than ASSERT because a constructor cannot return from the test; on
    // failure the error text is printed.
    EXPECT_TRUE(input) << error;
    session->beginConfiguration();
    session->setSessionPreset(AVCaptureSessionPresetMedium);
    session->addInput(input);
    output->lockstep = lockstep;
    output->setSampleBufferDelegate(recorder, queue);
    session->addOutput(output);
    session->commitConfiguration();
  }
  // Waits until every delivery already posted has run.
  void drainQueue() {
    // Tests call this after stopRunning, so the Recorder is not read while a delivery is still
    // running.
    queue->sync([] {});
  }
};

// Only the rate and count are set; every other generator option keeps its default.
std::shared_ptr<FrameGenerator> generator(double rate, uint64_t count = 0) {
  FrameGeneratorOptions options;
  options.frameRate = rate;
  options.frameCount = count;
  return FrameGenerator::make(options);
}

// In lockstep, a rate-0 source of 40 frames must deliver all of them, numbered 0 to 39, with no
// drops and never two deliveries at once.
TEST(CaptureSession, LockstepDeliversEveryFrameInOrder) {
  Watchdog watchdog;
  auto device = generator(0, 40);
  Rig rig(device, /*lockstep=*/true);
  rig.session->startRunning();
  EXPECT_TRUE(rig.session->isRunning());
  ASSERT_TRUE(rig.recorder->waitFor(40));
  rig.session->stopRunning();
  rig.drainQueue();

  std::vector<uint64_t> expected(40);
  for (uint64_t i = 0; i < 40; ++i) expected[i] = i;
  EXPECT_EQ(rig.recorder->indices(), expected);
  EXPECT_EQ(rig.output->droppedFrameCount(), 0u);
  EXPECT_EQ(rig.recorder->maxConcurrent(), 1);
  const auto& buffer = rig.recorder->frames().front()->imageBuffer();
  EXPECT_EQ(buffer->width(), 480);  // medium preset
  EXPECT_EQ(buffer->height(), 360);
  // Compared by pointer: the session's latest frame must be the same object as the last one
  // delivered.
  EXPECT_EQ(rig.session->latestFrame(), rig.recorder->frames().back());
}

// Frame 0's hook holds the delivery queue busy until it is released, while a 500 fps source keeps
// producing.
TEST(CaptureSession, DropsFramesThatArriveWhileTheDelegateIsBusy) {
  Watchdog watchdog;
  auto device = generator(500);
  Rig rig(device);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  rig.recorder->onFrame = [&](const std::shared_ptr<SampleBuffer>& frame) {
    // Only frame 0 blocks; every later frame passes straight through.
    if (FrameGenerator::patternIndex(*frame->imageBuffer()) != 0) return;
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
  };
  rig.session->startRunning();
  // The source counts a frame when it hands it over, before the session decides to drop it,
  // so wait on the drops themselves.
  while (rig.output->droppedFrameCount() < 10) std::this_thread::sleep_for(1ms);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  // Three frames means frame 0 plus two delivered after the backlog was dropped.
  ASSERT_TRUE(rig.recorder->waitFor(3));
  rig.session->stopRunning();
  rig.drainQueue();

  // Frames 1 to 10 came while frame 0 was still being handled: dropped, not queued.
  const auto indices = rig.recorder->indices();
  EXPECT_EQ(indices.front(), 0u);
  // Frame 0 came first and at least 10 frames were dropped, so the second frame delivered must
  // carry an index above 10.
  EXPECT_GT(indices[1], 10u);
  EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
  EXPECT_GE(rig.output->droppedFrameCount(), 10u);
  // Every pulled frame was delivered or counted as dropped (but one pulled as the stop came).
  EXPECT_LE(device->framesDelivered() - indices.size() - rig.output->droppedFrameCount(), 1u);
  EXPECT_EQ(rig.recorder->maxConcurrent(), 1);
}

// With alwaysDiscardsLateVideoFrames off, a 1 ms hook slows each delivery, yet all 30 frames are
// queued and delivered instead of dropped.
TEST(CaptureSession, KeepsLateFramesWhenAskedTo) {
  Watchdog watchdog;
  auto device = generator(0, 30);
  Rig rig(device);
  rig.output->alwaysDiscardsLateVideoFrames = false;
  rig.recorder->onFrame = [](const std::shared_ptr<SampleBuffer>&) {
    std::this_thread::sleep_for(1ms);
  };
  rig.session->startRunning();
  ASSERT_TRUE(rig.recorder->waitFor(30));
  rig.session->stopRunning();
  rig.drainQueue();
  EXPECT_EQ(rig.recorder->frames().size(), 30u);
  EXPECT_EQ(rig.output->droppedFrameCount(), 0u);
}

// The frame queue waits on the main queue; the main thread stops the camera meanwhile and must
// not wait for that delivery.
TEST(CaptureSession, StopsFromTheMainThreadWhileADeliveryWaitsOnTheMainQueue) {
  // The test runs once dropping frames from a 200 fps source and once in lockstep.
  for (bool lockstep : {false, true}) {
    SCOPED_TRACE(lockstep ? "lockstep" : "discarding");
    Watchdog watchdog;
    Rig rig(generator(lockstep ? 0 : 200), lockstep);
    std::atomic<bool> entered{false}, finished{false};
    rig.recorder->onFrame = [&](const std::shared_ptr<SampleBuffer>&) {
      // exchange lets only the first delivery wait on the main queue; later ones return at once.
      if (entered.exchange(true)) return;
      // This sync cannot finish until the main thread runs its loop, and that happens only after
      // stopRunning below.
      DispatchQueue::main()->sync([] {});
      finished = true;
    };
    rig.session->startRunning();
    while (!entered) std::this_thread::sleep_for(1ms);
    rig.session->stopRunning();
    EXPECT_FALSE(rig.session->isRunning());
    // finished is still false, which proves stopRunning returned while the delivery was blocked
    // instead of waiting for it.
    EXPECT_FALSE(finished);
    // Serving the main loop lets the pending sync complete, so the blocked delivery can finish
    // before the rig is destroyed.
    ASSERT_TRUE(MainLoop::runUntil([&] { return finished.load(); }, 20s));
    rig.drainQueue();
  }
}

// stopRunning is called on the delivery queue itself, and then the session is started again.
TEST(CaptureSession, StopsFromInsideADeliveryAndStartsAgain) {
  Watchdog watchdog;
  auto device = generator(0);
  Rig rig(device, /*lockstep=*/true);
  std::atomic<int> calls{0};
  rig.recorder->onFrame = [&](const std::shared_ptr<SampleBuffer>&) {
    // Only the first delivery stops the session.
    if (++calls == 1) rig.session->stopRunning();
  };
  rig.session->startRunning();
  ASSERT_TRUE(rig.recorder->waitFor(1));
  rig.drainQueue();
  EXPECT_FALSE(rig.session->isRunning());
  EXPECT_EQ(rig.recorder->frames().size(), 1u);  // nothing was posted after the stop

  rig.session->startRunning();
  ASSERT_TRUE(rig.recorder->waitFor(5));
  rig.session->stopRunning();
  rig.drainQueue();
  const auto indices = rig.recorder->indices();
  // Indices run 0, 1, 2 and so on across both runs: after the restart the source continues from
  // its next frame, with none skipped or repeated.
  for (size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], i);
}

// The watchdog's 10 s is far below the gap between frames, so stopRunning must return without
// waiting for the next frame.
TEST(CaptureSession, StopDoesNotWaitForASlowSource) {
  Watchdog watchdog(10s);
  Rig rig(generator(0.02));  // one frame every 50 s
  rig.session->startRunning();
  ASSERT_TRUE(rig.recorder->waitFor(1));
  rig.session->stopRunning();  // the delivery thread is waiting for frame 2
  EXPECT_FALSE(rig.session->isRunning());
}

// The two sources differ in size, so the width of a frame shows which device produced it.
TEST(CaptureSession, ReplacedInputFeedsTheOutputAndTheOldDeviceCloses) {
  Watchdog watchdog;
  auto sized = [](int width, int height) {
    FrameGeneratorOptions options;
    options.width = width;
    options.height = height;
    options.frameRate = 200;
    return FrameGenerator::make(options);
  };
  auto first = sized(64, 48);
  auto second = sized(32, 24);
  Rig rig(first);
  rig.session->startRunning();
  ASSERT_TRUE(rig.recorder->waitFor(1));

  std::string error;
  auto input = CaptureDeviceInput::make(second, &error);
  ASSERT_TRUE(input) << error;
  rig.session->beginConfiguration();
  EXPECT_FALSE(rig.session->canAddInput(input));  // one camera at a time
  // Every existing input is removed inside the same configuration, and then the new one is
  // accepted.
  for (const auto& old : rig.session->inputs()) rig.session->removeInput(old);
  ASSERT_TRUE(rig.session->canAddInput(input));
  rig.session->addInput(input);
  rig.session->commitConfiguration();
  // The second device is expected to stay open after this reset, so the session keeps the input it
  // was given.
  input.reset();

  const size_t before = rig.recorder->frames().size();
  // Waiting for three frames beyond the count at the swap makes the last frames come from the new
  // device.
  ASSERT_TRUE(rig.recorder->waitFor(before + 3));
  rig.session->stopRunning();
  rig.drainQueue();
  EXPECT_EQ(rig.recorder->frames().back()->imageBuffer()->width(), 32);
  // The removed input's device is expected to be closed once the session lets go of it.
  EXPECT_FALSE(first->isOpen());
  EXPECT_TRUE(second->isOpen());
  ASSERT_EQ(rig.session->inputs().size(), 1u);
}

// The 3-frame source runs out, but isRunning stays true until stopRunning is called.
TEST(CaptureSession, EndedSourceStopsTheFramesButNotTheSession) {
  Watchdog watchdog;
  Rig rig(generator(0, 3), /*lockstep=*/true);
  rig.session->startRunning();
  ASSERT_TRUE(rig.recorder->waitFor(3));
  EXPECT_TRUE(rig.session->isRunning());
  rig.session->stopRunning();
  rig.drainQueue();
  EXPECT_EQ(rig.recorder->frames().size(), 3u);
}

// Configurations nest: two begins need two commits, an extra commit is ignored, and
// configurationsBegun counts every begin, nested ones included.
TEST(CaptureSession, ConfigurationBookkeeping) {
  CaptureSession session;
  EXPECT_EQ(session.sessionPreset(), AVCaptureSessionPresetHigh);
  EXPECT_FALSE(session.isConfiguring());
  session.beginConfiguration();
  session.beginConfiguration();
  session.commitConfiguration();
  EXPECT_TRUE(session.isConfiguring());
  session.commitConfiguration();
  session.commitConfiguration();  // an extra commit changes nothing
  EXPECT_FALSE(session.isConfiguring());
  EXPECT_EQ(session.configurationsBegun(), 2u);

  EXPECT_FALSE(session.canAddInput(nullptr));
  EXPECT_FALSE(session.canAddOutput(nullptr));
  auto output = std::make_shared<CaptureVideoDataOutput>();
  session.addOutput(output);
  // The same output cannot be added twice; the second addOutput leaves the list at one.
  EXPECT_FALSE(session.canAddOutput(output));
  session.addOutput(output);
  EXPECT_EQ(session.outputs().size(), 1u);
  session.stopRunning();  // stopping a session that never ran is harmless
}

// Each kind of device that fails to open yields a null input and an error text that contains the
// expected part.
TEST(CaptureDeviceInput, DevicesThatCannotOpenGiveNoInputAndADescription) {
  FrameGeneratorOptions busy;
  busy.openError = "The camera is in use by another application.";
  struct Case {
    std::shared_ptr<CaptureDevice> device;
    std::string expectedInError;
  };
  const Case cases[] = {
      {FrameGenerator::make(busy), "The camera is in use by another application."},
      {std::make_shared<VideoFileDevice>("/nonexistent/clip.avi"), "/nonexistent/clip.avi"},
      {std::make_shared<StillImageDevice>("/nonexistent/face.png"), "/nonexistent/face.png"},
      {std::make_shared<WebcamDevice>(97), "/dev/video97"},
      {nullptr, "No capture device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedInError);
    std::string error;
    EXPECT_EQ(CaptureDeviceInput::make(c.device, &error), nullptr);
    EXPECT_NE(error.find(c.expectedInError), std::string::npos) << error;
  }
}

// Both inputs share one opening of the device. It stays open until the last input goes, and after
// that nextFrame yields null.
TEST(CaptureDeviceInput, TwoInputsShareTheirDevice) {
  auto device = generator(0);
  std::string error;
  auto first = CaptureDeviceInput::make(device, &error);
  auto second = CaptureDeviceInput::make(device, &error);
  ASSERT_TRUE(first && second);
  first.reset();
  EXPECT_TRUE(device->isOpen());
  EXPECT_NE(device->nextFrame(), nullptr);
  second.reset();
  EXPECT_FALSE(device->isOpen());
  EXPECT_EQ(device->nextFrame(), nullptr);
  EXPECT_EQ(device->openings(), 1u);
}

// In portrait, the layer must show the picture mirrored left to right at its own 360 by 480 size,
// matching exactly (NORM_INF 0).
TEST(CaptureVideoPreviewLayer, ShowsTheLatestFrameUprightAndMirrored) {
  Watchdog watchdog;
  Device::current().setOrientation(DeviceOrientation::portrait);
  cv::Mat picture(480, 360, CV_8UC4, cv::Scalar(20, 40, 60, 255));
  // The rectangle sits off centre, so a wrong flip or rotation shows up; a uniform picture would
  // match any of them.
  cv::rectangle(picture, cv::Rect(10, 20, 50, 30), cv::Scalar(200, 0, 0, 255), cv::FILLED);
  auto device = std::make_shared<StillImageDevice>(bitmapOf(picture), 100);
  auto session = std::make_shared<CaptureSession>();
  session->setSessionPreset(AVCaptureSessionPresetMedium);
  std::string error;
  session->addInput(CaptureDeviceInput::make(device, &error));
  CaptureVideoPreviewLayer layer(session);
  EXPECT_EQ(layer.currentContents(), nullptr);  // nothing delivered yet

  session->startRunning();  // no output: the preview still shows the camera
  while (!session->latestFrame()) std::this_thread::sleep_for(1ms);
  session->stopRunning();

  auto contents = layer.currentContents();
  ASSERT_TRUE(contents && contents->bitmap());
  cv::Mat mirrored;
  cv::flip(picture, mirrored, 1);
  const auto& bitmap = *contents->bitmap();
  ASSERT_EQ(bitmap.width, 360);
  ASSERT_EQ(bitmap.height, 480);
  // This wraps the bitmap's bytes without copying, honouring its row stride, so cv::norm compares
  // pixel by pixel.
  cv::Mat shown(bitmap.height, bitmap.width, CV_8UC4, const_cast<uint8_t*>(bitmap.data.data()),
                static_cast<size_t>(bitmap.bytesPerRow));
  EXPECT_EQ(cv::norm(shown, mirrored, cv::NORM_INF), 0);

  // resizeAspect is the default, and each video gravity maps to the contents gravity of the same
  // name.
  EXPECT_EQ(layer.currentGravity(), ContentsGravity::resizeAspect);
  layer.videoGravity = VideoGravity::resizeAspectFill;
  EXPECT_EQ(layer.currentGravity(), ContentsGravity::resizeAspectFill);
  layer.videoGravity = VideoGravity::resize;
  EXPECT_EQ(layer.currentGravity(), ContentsGravity::resize);
}

// Writes five solid red 320 by 240 MJPG frames, then plays them in lockstep through a session.
TEST(VideoFileDevice, PlaysTheFileAsSensorFramesAndEnds) {
  Watchdog watchdog;
  const std::string path =
      temporaryDirectory() + "norvale_capture_test_" + std::to_string(::getpid()) + ".avi";
  {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(320, 240));
    // Some OpenCV builds cannot write this codec, so the test is skipped instead of failing.
    if (!writer.isOpened()) GTEST_SKIP() << "no video encoder available";
    for (int i = 0; i < 5; ++i) writer.write(cv::Mat(240, 320, CV_8UC3, cv::Scalar(0, 0, 200)));
  }
  Rig rig(std::make_shared<VideoFileDevice>(path, false, 1000), /*lockstep=*/true);
  rig.session->startRunning();
  ASSERT_TRUE(rig.recorder->waitFor(5));
  rig.session->stopRunning();
  rig.drainQueue();
  // The file is removed before the checks below, so a failing check does not leave it behind.
  std::remove(path.c_str());
  ASSERT_EQ(rig.recorder->frames().size(), 5u);
  const auto& buffer = rig.recorder->frames().back()->imageBuffer();
  // Frames come out at the medium preset's 480 by 360, not at the file's 320 by 240.
  EXPECT_EQ(buffer->width(), 480);
  EXPECT_EQ(buffer->height(), 360);
  const cv::Mat frame = bgraCopy(*buffer);
  // (180, 240) is the centre pixel. Channel 2 of a BGRA copy is red: 200 was written, and anything
  // above 150 allows for codec loss.
  EXPECT_GT(frame.at<cv::Vec4b>(180, 240)[2], 150);  // red survives the codec
}

}  // namespace
}  // namespace norvale::platform
