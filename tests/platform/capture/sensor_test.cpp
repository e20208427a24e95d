// Sensor frame geometry: the orientation table, what each orientation displays, and the frames
// that picture-fed devices hand out.
#include "platform/capture/sensor.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "platform/capture/still_image_device.h"

namespace norvale::platform {
namespace {

// A picture whose every pixel differs from every other, so any wrong turn shows.
cv::Mat uniquePicture(int width, int height) {
  // Each pixel stores its x in bytes 0 and 1 and its y in bytes 2 and 3, with the top four bits of
  // byte 3 set, so for sides under 256 × 256 no two pixels match. For example, (x 300, y 260) is
  // {44, 1, 4, 0xf1}.
  cv::Mat picture(height, width, CV_8UC4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.at<cv::Vec4b>(y, x) = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                     static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8 | 0xf0)};
    }
  }
  return picture;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  // The size and type checks come first because cv::norm needs matching inputs. An infinity-norm
  // difference of zero then means every element is equal.
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Puts both the device and the status bar back to portrait when a test leaves scope, even after a
// failed ASSERT returns early, so later tests start from the default orientation.
class OrientationGuard {
 public:
  ~OrientationGuard() {
    Device::current().setOrientation(DeviceOrientation::portrait);
    Application::shared().setStatusBarOrientation(InterfaceOrientation::portrait);
  }
};

TEST(SensorOrientation, FollowsTheCameraFrameTable) {
  OrientationGuard guard;
  struct Case {
    DeviceOrientation device;
    InterfaceOrientation statusBar;
    ImageOrientation front, back;
  };
  // Each row gives the expected result for the front and back cameras. The unspecified position is
  // checked against the back column in the loop below.
  const Case cases[] = {
      {DeviceOrientation::portrait, InterfaceOrientation::portrait, ImageOrientation::leftMirrored,
       ImageOrientation::right},
      {DeviceOrientation::portraitUpsideDown, InterfaceOrientation::portrait,
       ImageOrientation::rightMirrored, ImageOrientation::left},
      {DeviceOrientation::landscapeLeft, InterfaceOrientation::portrait,
       ImageOrientation::downMirrored, ImageOrientation::up},
      {DeviceOrientation::landscapeRight, InterfaceOrientation::portrait,
       ImageOrientation::upMirrored, ImageOrientation::down},
      // Lying flat or unknown: the status bar decides (its landscape right is the device's left).
      {DeviceOrientation::faceUp, InterfaceOrientation::landscapeRight,
       ImageOrientation::downMirrored, ImageOrientation::up},
      {DeviceOrientation::faceDown, InterfaceOrientation::landscapeLeft,
       ImageOrientation::upMirrored, ImageOrientation::down},
      {DeviceOrientation::unknown, InterfaceOrientation::unknown, ImageOrientation::leftMirrored,
       ImageOrientation::right},
  };
  for (const auto& c : cases) {
    // The status bar is set before each query because the flat and unknown device orientations
    // take their answer from it.
    Application::shared().setStatusBarOrientation(c.statusBar);
    SCOPED_TRACE(static_cast<int>(c.device));
    EXPECT_EQ(sensorFrameOrientation(CaptureDevicePosition::front, c.device), c.front);
    EXPECT_EQ(sensorFrameOrientation(CaptureDevicePosition::back, c.device), c.back);
    EXPECT_EQ(sensorFrameOrientation(CaptureDevicePosition::unspecified, c.device), c.back);
  }
}

TEST(SensorOrientation, DisplaysPixelsWithExifSemantics) {
  // Stored pixels (3 wide, 2 high):  a b c / d e f.
  cv::Mat stored = (cv::Mat_<uint8_t>(2, 3) << 'a', 'b', 'c', 'd', 'e', 'f');
  // Builds an 8-bit matrix from text rows, one character per pixel. The width comes from the first
  // line, so every line must be that long.
  auto rows = [](std::initializer_list<std::string> lines) {
    cv::Mat m(static_cast<int>(lines.size()), static_cast<int>(lines.begin()->size()), CV_8U);
    int y = 0;
    for (const auto& line : lines) {
      for (int x = 0; x < m.cols; ++x) m.at<uint8_t>(y, x) = line[x];
      ++y;
    }
    return m;
  };
  struct Case {
    ImageOrientation orientation;
    cv::Mat shown;
  };
  // Each case is the stored picture as displayed under that orientation. For example, left shows
  // column c as the top row, which is the stored picture turned a quarter turn anticlockwise.
  const Case cases[] = {
      {ImageOrientation::up, rows({"abc", "def"})},
      {ImageOrientation::upMirrored, rows({"cba", "fed"})},
      {ImageOrientation::down, rows({"fed", "cba"})},
      {ImageOrientation::downMirrored, rows({"def", "abc"})},
      {ImageOrientation::left, rows({"cf", "be", "ad"})},
      {ImageOrientation::right, rows({"da", "eb", "fc"})},
      {ImageOrientation::leftMirrored, rows({"ad", "be", "cf"})},
      {ImageOrientation::rightMirrored, rows({"fc", "eb", "da"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    EXPECT_TRUE(same(applyOrientation(stored, c.orientation), c.shown));
    // removeOrientation must undo applyOrientation exactly, so going from the displayed form back
    // to stored is checked for every case too.
    EXPECT_TRUE(same(removeOrientation(c.shown, c.orientation), stored));
  }
}

TEST(SensorFrame, PortraitFrontCameraDeliversTheTransposeOfTheMirroredPicture) {
  // The picture is portrait at 360 wide and 480 high, while the preset asks for a landscape 480 ×
  // 360 frame.
  const cv::Mat picture = uniquePicture(360, 480);
  auto frame = makeSensorFrame(picture, CaptureDevicePosition::front,
                               ImageOrientation::leftMirrored, 480, 360);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 480);
  EXPECT_EQ(frame->height(), 360);
  EXPECT_EQ(frame->pixelFormat(), kCVPixelFormatType_32BGRA);
  cv::Mat mirrored, expected;
  cv::flip(picture, mirrored, 1);
  cv::transpose(mirrored, expected);
  const cv::Mat delivered = bgraCopy(*frame);
  EXPECT_TRUE(same(delivered, expected));
  // Pixel by pixel: frame (x, y) is picture (359 - y, x).
  EXPECT_EQ(delivered.at<cv::Vec4b>(0, 0), picture.at<cv::Vec4b>(0, 359));
  EXPECT_EQ(delivered.at<cv::Vec4b>(10, 200), picture.at<cv::Vec4b>(200, 349));
  // And the orientation that goes with it turns it back into the selfie view.
  EXPECT_TRUE(same(applyOrientation(delivered, ImageOrientation::leftMirrored), mirrored));
}

TEST(SensorFrame, EveryDeviceOrientationTurnsBackIntoWhatTheUserSees) {
  OrientationGuard guard;
  for (auto device : {DeviceOrientation::portrait, DeviceOrientation::portraitUpsideDown,
                      DeviceOrientation::landscapeLeft, DeviceOrientation::landscapeRight}) {
    for (auto position : {CaptureDevicePosition::front, CaptureDevicePosition::back}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(device) << "/" << toString(position));
      const auto orientation = sensorFrameOrientation(position, device);
      // Portrait holds deliver a transposed frame, so they need a 360 × 480 picture to end up 480
      // × 360. Landscape holds use a 480 × 360 picture as it is.
      const bool sideways =
          device == DeviceOrientation::portrait || device == DeviceOrientation::portraitUpsideDown;
      const cv::Mat picture = sideways ? uniquePicture(360, 480) : uniquePicture(480, 360);
      auto frame = makeSensorFrame(picture, position, orientation, 480, 360);
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->width(), 480);
      EXPECT_EQ(frame->height(), 360);
      cv::Mat seen = picture.clone();
      // The front camera's view is what the user sees, which is mirrored, so only that position
      // flips the expected picture.
      if (position == CaptureDevicePosition::front) cv::flip(picture, seen, 1);
      EXPECT_TRUE(same(applyOrientation(bgraCopy(*frame), orientation), seen));
    }
  }
}

TEST(SensorFrame, PicturesOfAnotherShapeAreScaledAndCutToFill) {
  // A landscape 640x480 picture seen in portrait: its centre 360x480 is cut out, so the frame is
  // still the preset's 480x360 and the picture's centre stays the frame's centre.
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(0, 0, 255));
  // The green square spans columns 300 to 340 and rows 220 to 260, so it sits at the picture's
  // centre (320, 240). After the fill and cut, that centre should land on the frame's centre, row
  // 180, column 240.
  cv::rectangle(picture, cv::Rect(300, 220, 40, 40), cv::Scalar(0, 255, 0), cv::FILLED);
  auto frame = makeSensorFrame(picture, CaptureDevicePosition::front,
                               ImageOrientation::leftMirrored, 480, 360);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 480);
  EXPECT_EQ(frame->height(), 360);
  const cv::Mat delivered = bgraCopy(*frame);
  EXPECT_EQ(delivered.at<cv::Vec4b>(180, 240), cv::Vec4b(0, 255, 0, 255));
  // A corner pixel must still be the red background, showing that no padding colour was added
  // where the picture was cut to fill.
  EXPECT_EQ(delivered.at<cv::Vec4b>(5, 5), cv::Vec4b(0, 0, 255, 255));
  // An empty picture yields no frame rather than an empty one.
  EXPECT_EQ(
      makeSensorFrame(cv::Mat(), CaptureDevicePosition::front, ImageOrientation::up, 480, 360),
      nullptr);
}

TEST(SensorFrame, StillImageDeviceFollowsTheDeviceOrientationAndPreset) {
  OrientationGuard guard;
  const cv::Mat picture = uniquePicture(360, 480);
  auto bitmap = bitmapOf(picture);
  // The device is built to hand out two frames; the last check confirms that.
  StillImageDevice device(bitmap, 0, 2);
  std::string error;
  ASSERT_TRUE(device.open(&error)) << error;

  // The orientation is set before each nextFrame, because the device reads it per frame.
  Device::current().setOrientation(DeviceOrientation::portrait);
  auto frame = device.nextFrame();
  ASSERT_TRUE(frame && frame->imageBuffer());
  cv::Mat mirrored, expected;
  cv::flip(picture, mirrored, 1);
  cv::transpose(mirrored, expected);
  EXPECT_TRUE(same(bgraCopy(*frame->imageBuffer()), expected));

  // Held in landscape with the low preset: the picture is fitted to 192x144 and not turned.
  Device::current().setOrientation(DeviceOrientation::landscapeRight);
  // This switches the device to the smaller 192 × 144 preset before the second frame is asked for.
  device.setActiveFormat(192, 144);
  frame = device.nextFrame();
  ASSERT_TRUE(frame && frame->imageBuffer());
  EXPECT_EQ(frame->imageBuffer()->width(), 192);
  EXPECT_EQ(frame->imageBuffer()->height(), 144);
  EXPECT_EQ(device.nextFrame(), nullptr);  // two frames, then the source has ended
  device.close();
}

TEST(PixelBuffer, RowsArePaddedAndPixelsOnlyReachableWhileLocked) {
  PixelBuffer buffer(360, 2);
  // 360 pixels at 4 bytes each is 1440 bytes, and the next multiple of 64 is 1472 (23 × 64).
  EXPECT_EQ(buffer.bytesPerRow(), 1472);  // 1440 rounded up to 64 bytes
  // The pixels have no address until the buffer is locked.
  EXPECT_EQ(buffer.baseAddress(), nullptr);
  buffer.lockBaseAddress(true);
  ASSERT_NE(buffer.baseAddress(), nullptr);
  // An offset of one row plus 4 bytes is pixel (1, 1), byte 0, which is blue in BGRA order.
  buffer.baseAddress()[buffer.bytesPerRow() + 4] = 7;  // pixel (1, 1), blue
  buffer.unlockBaseAddress(true);
  buffer.unlockBaseAddress(true);  // unbalanced unlocks do not go below zero
  EXPECT_EQ(buffer.lockCount(), 0);
  auto bitmap = buffer.copyBitmap();
  // copyBitmap packs rows tightly, dropping the padding, so its stride is the bare 1440 bytes.
  EXPECT_EQ(bitmap->bytesPerRow, 1440);
  EXPECT_EQ(bitmap->pixel(1, 1)[0], 7);
  auto back = PixelBuffer::fromBitmap(*bitmap);
  ASSERT_TRUE(back);
  // Converting to a buffer and back must keep the pixel bytes unchanged.
  EXPECT_EQ(back->copyBitmap()->data, bitmap->data);
  Bitmap broken;
  broken.width = 10;
  broken.height = 10;
  broken.bytesPerRow = 40;
  // This bitmap has a width, height and stride set but no pixel data, so no buffer is made from
  // it.
  EXPECT_EQ(PixelBuffer::fromBitmap(broken), nullptr);  // no pixels behind the size
}

}  // namespace
}  // namespace norvale::platform
