// UIUtilities: a frame's image orientation (with the status-bar fallback and its hop to the main
// queue), the text fallback, and pixel buffer <-> image conversion.
#include "Helper/UIUtilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

using namespace std::chrono_literals;
using platform::Application;
using platform::CaptureDevicePosition;
using platform::Device;
using platform::DeviceOrientation;
using platform::ImageOrientation;
using platform::InterfaceOrientation;

constexpr CaptureDevicePosition kPositions[] = {
    CaptureDevicePosition::unspecified, CaptureDevicePosition::back, CaptureDevicePosition::front};

// Leaves the shared device and status-bar orientations as it found them.
class Orientation : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDevice_ = Device::current().orientation();
    savedStatusBar_ = Application::shared().statusBarOrientation();
  }
  void TearDown() override {
    Device::current().setOrientation(savedDevice_);
    Application::shared().setStatusBarOrientation(savedStatusBar_);
  }

 private:
  DeviceOrientation savedDevice_{};
  InterfaceOrientation savedStatusBar_{};
};

TEST_F(Orientation, DeviceOrientationAndPositionGiveTheImageOrientation) {
  // Expected per position: unspecified, back, front.
  const struct {
    DeviceOrientation device;
    ImageOrientation expected[3];
  } table[] = {
      {DeviceOrientation::portrait,
       {ImageOrientation::right, ImageOrientation::right, ImageOrientation::leftMirrored}},
      {DeviceOrientation::portraitUpsideDown,
       {ImageOrientation::left, ImageOrientation::left, ImageOrientation::rightMirrored}},
      {DeviceOrientation::landscapeLeft,
       {ImageOrientation::up, ImageOrientation::up, ImageOrientation::downMirrored}},
      {DeviceOrientation::landscapeRight,
       {ImageOrientation::down, ImageOrientation::down, ImageOrientation::upMirrored}},
  };
  // A status bar that disagrees shows the device's own orientation wins.
  Application::shared().setStatusBarOrientation(InterfaceOrientation::portraitUpsideDown);
  for (const auto& row : table) {
    Device::current().setOrientation(row.device);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(UIUtilities::imageOrientation(kPositions[p]), row.expected[p])
          << "device " << static_cast<int>(row.device) << " position " << p;
    }
  }
}

TEST_F(Orientation, FlatOrUnknownDeviceFollowsTheStatusBar) {
  // The interface's landscape right is the device's landscape left, and the other way round.
  const struct {
    InterfaceOrientation statusBar;
    ImageOrientation back, front;
  } table[] = {
      {InterfaceOrientation::unknown, ImageOrientation::right, ImageOrientation::leftMirrored},
      {InterfaceOrientation::portrait, ImageOrientation::right, ImageOrientation::leftMirrored},
      {InterfaceOrientation::portraitUpsideDown, ImageOrientation::left,
       ImageOrientation::rightMirrored},
      {InterfaceOrientation::landscapeRight, ImageOrientation::up, ImageOrientation::downMirrored},
      {InterfaceOrientation::landscapeLeft, ImageOrientation::down, ImageOrientation::upMirrored},
  };
  for (DeviceOrientation device :
       {DeviceOrientation::unknown, DeviceOrientation::faceUp, DeviceOrientation::faceDown}) {
    Device::current().setOrientation(device);
    for (const auto& row : table) {
      Application::shared().setStatusBarOrientation(row.statusBar);
      const std::string label = "device " + std::to_string(static_cast<int>(device)) +
                                " status bar " + std::to_string(static_cast<int>(row.statusBar));
      EXPECT_EQ(UIUtilities::imageOrientation(CaptureDevicePosition::back), row.back) << label;
      EXPECT_EQ(UIUtilities::imageOrientation(CaptureDevicePosition::unspecified), row.back)
          << label;
      EXPECT_EQ(UIUtilities::imageOrientation(CaptureDevicePosition::front), row.front) << label;
    }
  }
}

// On the main thread the status bar is read in place: no main loop runs here, so a hop to the
// main queue would never return.
TEST_F(Orientation, MainThreadReadsTheStatusBarInPlace) {
  testing::Watchdog watchdog(10s);
  ASSERT_TRUE(platform::isMainThread());
  Device::current().setOrientation(DeviceOrientation::faceUp);
  Application::shared().setStatusBarOrientation(InterfaceOrientation::landscapeRight);
  EXPECT_EQ(UIUtilities::imageOrientation(CaptureDevicePosition::front),
            ImageOrientation::downMirrored);
}

// Off the main thread the caller waits until the main loop has read the status bar.
TEST_F(Orientation, OtherThreadHopsToTheMainQueue) {
  testing::Watchdog watchdog(20s);
  Device::current().setOrientation(DeviceOrientation::faceDown);
  Application::shared().setStatusBarOrientation(InterfaceOrientation::portrait);

  std::atomic<bool> done{false};
  std::atomic<ImageOrientation> result{ImageOrientation::up};
  std::thread caller([&] {
    result = UIUtilities::imageOrientation(CaptureDevicePosition::back);
    done = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(done) << "finished without the main loop running";
  // The read happens when the main loop runs the hop, so it sees this value.
  Application::shared().setStatusBarOrientation(InterfaceOrientation::landscapeLeft);
  EXPECT_TRUE(platform::MainLoop::runUntil([&] { return done.load(); }, 10s));
  caller.join();
  EXPECT_EQ(result.load(), ImageOrientation::down);
}

// A device that reports its orientation needs no main loop, whatever the thread.
TEST_F(Orientation, OtherThreadWithUprightDeviceDoesNotHop) {
  testing::Watchdog watchdog(10s);
  Device::current().setOrientation(DeviceOrientation::landscapeRight);
  ImageOrientation result = ImageOrientation::up;
  std::thread caller([&] { result = UIUtilities::imageOrientation(CaptureDevicePosition::front); });
  caller.join();
  EXPECT_EQ(result, ImageOrientation::upMirrored);
}

TEST(GetStringAvailable, BlankTextFallsBack) {
  const struct {
    std::optional<std::string> string1;
    std::string string2;
    std::string expected;
  } table[] = {
      {std::nullopt, "fallback", "fallback"},
      {"", "fallback", "fallback"},
      {" \t\r\n\v\f ", "fallback", "fallback"},
      {"\u00A0\u2028\u0085\u3000\u1680\u2000\u200A\u2029\u202F\u205F", "fallback", "fallback"},
      {"  word  ", "fallback", "  word  "},
      {"\n\u00A0word\u3000\n", "fallback", "\n\u00A0word\u3000\n"},
      {"word", "", "word"},
      {"   ", "  ", "  "},
      {std::nullopt, "", ""},
      // Each White_Space character alone: no-break space, em space, ideographic space, next line.
      {"\u00A0", "fallback", "fallback"},
      {"\u2003", "fallback", "fallback"},
      {"\u3000", "fallback", "fallback"},
      {"\u0085", "fallback", "fallback"},
      {"\u2003word\u0085", "fallback", "\u2003word\u0085"},
      // Not white space: zero-width space (also between blanks), Mongolian vowel separator, word
      // joiner, byte-order mark, a blank carrying a combining mark, an ill-formed byte, a lone NUL.
      {"\u200B", "fallback", "\u200B"},
      {" \u200B\u3000", "fallback", " \u200B\u3000"},
      {"\u180E", "fallback", "\u180E"},
      {"\u2060", "fallback", "\u2060"},
      {"\uFEFF", "fallback", "\uFEFF"},
      {" \u0301", "fallback", " \u0301"},
      {" \xA0 ", "fallback", " \xA0 "},
      {std::string(1, '\0'), "fallback", std::string(1, '\0')},
      // Ill-formed encodings of white space stay what they are: an overlong space, a surrogate.
      {"\xC0\xA0", "fallback", "\xC0\xA0"},
      {"\xED\xA0\x80", "fallback", "\xED\xA0\x80"},
      {"\xE2\x80", "fallback", "\xE2\x80"},  // an em space cut short
  };
  for (const auto& row : table) {
    EXPECT_EQ(UIUtilities::getStringAvailable(row.string1, row.string2), row.expected)
        << (row.string1 ? "\"" + *row.string1 + "\"" : "absent");
  }
}

// A 3 x 2 BGRA buffer whose every byte differs.
std::shared_ptr<platform::PixelBuffer> makeBuffer() {
  auto buffer = std::make_shared<platform::PixelBuffer>(3, 2);
  buffer->lockBaseAddress(false);
  uint8_t* base = buffer->baseAddress();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = base + y * buffer->bytesPerRow() + x * 4;
      for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(10 + 40 * y + 12 * x + 3 * c);
    }
  }
  buffer->unlockBaseAddress(false);
  return buffer;
}

TEST(ImageConversion, BufferToImageToBufferKeepsThePixels) {
  auto source = makeBuffer();
  auto image = UIUtilities::createUIImage(source, ImageOrientation::leftMirrored);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->orientation(), ImageOrientation::up);
  EXPECT_EQ(image->scale(), 1.0);
  ASSERT_NE(image->bitmap(), nullptr);
  EXPECT_EQ(image->pixelWidth(), 3);
  EXPECT_EQ(image->pixelHeight(), 2);

  auto buffer = UIUtilities::createImageBuffer(*image);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->width(), 3);
  EXPECT_EQ(buffer->height(), 2);
  EXPECT_EQ(buffer->pixelFormat(), platform::kCVPixelFormatType_32BGRA);
  EXPECT_EQ(buffer->lockCount(), 0);
  auto expected = source->copyBitmap();
  auto actual = buffer->copyBitmap();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(std::memcmp(actual->pixel(x, y), expected->pixel(x, y), 4), 0)
          << "pixel " << x << "," << y;
    }
  }
}

TEST(ImageConversion, NothingToConvertGivesAbsent) {
  EXPECT_EQ(UIUtilities::createUIImage(nullptr, ImageOrientation::up), nullptr);
  EXPECT_EQ(UIUtilities::createUIImage(std::make_shared<platform::PixelBuffer>(0, 0),
                                       ImageOrientation::up),
            nullptr);
  const platform::Image withoutBitmap(nullptr, 1.0, ImageOrientation::up, {3, 2});
  EXPECT_EQ(UIUtilities::createImageBuffer(withoutBitmap), nullptr);
  // A bitmap whose storage is shorter than its rows claim is not read past its end.
  auto broken = std::make_shared<platform::Bitmap>();
  broken->width = 3;
  broken->height = 2;
  broken->bytesPerRow = 12;
  broken->data.resize(12);
  EXPECT_EQ(UIUtilities::createImageBuffer(platform::Image(broken)), nullptr);
}

}  // namespace
}  // namespace norvale
