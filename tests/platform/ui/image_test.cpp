/*
 * Tests Image and the EXIF helpers. The eight orientations must map to and from EXIF values 1–8
 * and to their horizontal mirror. The displayed size is the pixel size divided by the scale,
 * swapped for quarter turns. JPEG output must carry the orientation while keeping the stored
 * pixels, PNG must round-trip every byte, and damaged files or EXIF data must load as nothing or
 * as upright. Encoded bytes are written to a TempFolder and read back through
 * Image::contentsOfFile, and OpenCV's decoder serves as an outside check that the JPEG orientation
 * is honoured.
 */
#include "platform/ui/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "platform/ui/exif.h"
#include "temp_bundle.h"

namespace norvale::platform {
namespace {

using test::TempFolder;

// Left half red, right half blue: any turn or mirror of the pixels shows.
std::shared_ptr<Bitmap> halvesBitmap(int width = 16, int height = 8) {
  // With the default 16×8, columns 0–7 form the left half and 8–15 the right; alpha is opaque
  // everywhere.
  auto bitmap = Bitmap::make(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      const bool left = x < width / 2;
      p[0] = left ? 0 : 255;
      p[1] = 0;
      p[2] = left ? 255 : 0;
      p[3] = 255;
    }
  }
  return bitmap;
}

std::string writeFile(const TempFolder& folder, const std::string& name,
                      const std::vector<uint8_t>& bytes) {
  // The ofstream is a temporary, so it is flushed and closed at the end of this statement, before
  // the caller reads the path. Reusing a name overwrites the earlier file.
  const std::string path = folder.path() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// One row per orientation: its EXIF value, its horizontal mirror, and whether it is a quarter turn
// that swaps width and height.
struct OrientationCase {
  ImageOrientation orientation;
  int exif;
  ImageOrientation flipped;
  bool quarterTurned;
};

const OrientationCase kOrientations[] = {
    {ImageOrientation::up, 1, ImageOrientation::upMirrored, false},
    {ImageOrientation::upMirrored, 2, ImageOrientation::up, false},
    {ImageOrientation::down, 3, ImageOrientation::downMirrored, false},
    {ImageOrientation::downMirrored, 4, ImageOrientation::down, false},
    {ImageOrientation::leftMirrored, 5, ImageOrientation::right, true},
    {ImageOrientation::right, 6, ImageOrientation::leftMirrored, true},
    {ImageOrientation::rightMirrored, 7, ImageOrientation::left, true},
    {ImageOrientation::left, 8, ImageOrientation::rightMirrored, true},
};

TEST(ImageOrientationTest, MappingsFlipsAndDisplayedSize) {
  auto bitmap = Bitmap::make(30, 20);
  for (const auto& c : kOrientations) {
    SCOPED_TRACE(c.exif);
    EXPECT_EQ(exifOrientation(c.orientation), c.exif);
    EXPECT_EQ(orientationFromExif(c.exif), c.orientation);
    // Checking the mirror in both directions shows that flipping twice returns the starting
    // orientation.
    EXPECT_EQ(horizontallyFlipped(c.orientation), c.flipped);
    EXPECT_EQ(horizontallyFlipped(c.flipped), c.orientation);

    // At scale 2 the 30×20 bitmap displays as 15×10 points, or as 10×15 when quarter-turned; the
    // pixel sizes stay as stored.
    Image image(bitmap, 2.0, c.orientation);
    EXPECT_EQ(image.size(), (c.quarterTurned ? Size{10, 15} : Size{15, 10}));
    EXPECT_EQ(image.pixelWidth(), 30);
    EXPECT_EQ(image.pixelHeight(), 20);

    auto flipped = image.withHorizontallyFlippedOrientation();
    EXPECT_EQ(flipped->orientation(), c.flipped);
    EXPECT_EQ(flipped->bitmap(), image.bitmap());  // the pixels are shared, not mirrored
    EXPECT_EQ(flipped->scale(), 2.0);
  }
  // Values outside 1–8 map to no orientation.
  EXPECT_EQ(orientationFromExif(0), std::nullopt);
  EXPECT_EQ(orientationFromExif(9), std::nullopt);
}

TEST(ImageTest, ImageWithoutBitmapHasSizeButNoEncoding) {
  // With no bitmap, the given size is used as is and the pixel sizes are 0, so neither encoder has
  // anything to write.
  Image image(nullptr, 1.0, ImageOrientation::right, Size{40, 30});
  EXPECT_EQ(image.size(), (Size{40, 30}));
  EXPECT_EQ(image.pixelWidth(), 0);
  EXPECT_FALSE(image.jpegRepresentation(1.0));
  EXPECT_FALSE(image.pngRepresentation());
}

TEST(ImageTest, JpegCarriesEachOrientationAndKeepsPixelsAsStored) {
  TempFolder folder;
  for (const auto& c : kOrientations) {
    SCOPED_TRACE(c.exif);
    auto jpeg = Image::make(halvesBitmap(), 1.0, c.orientation)->jpegRepresentation(1.0);
    ASSERT_TRUE(jpeg);
    // The EXIF segment sits right after SOI; its Orientation value is byte 31.
    ASSERT_GT(jpeg->size(), 32u);
    EXPECT_EQ((*jpeg)[2], 0xFF);
    EXPECT_EQ((*jpeg)[3], 0xE1);
    EXPECT_EQ((*jpeg)[31], c.exif);

    // An independent EXIF reader turns the pixels by it.
    cv::Mat shown = cv::imdecode(*jpeg, cv::IMREAD_COLOR);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.cols, c.quarterTurned ? 8 : 16);

    // Loading does not turn the pixels. The orientation is reported separately and the bitmap
    // stays 16×8 as stored.
    auto loaded = Image::contentsOfFile(writeFile(folder, "photo.jpg", *jpeg));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->orientation(), c.orientation);
    EXPECT_EQ(loaded->pixelWidth(), 16);
    EXPECT_EQ(loaded->pixelHeight(), 8);
    // The probes sit well inside each half and use loose thresholds, so JPEG loss near the seam
    // does not fail the test.
    const uint8_t* leftPixel = loaded->bitmap()->pixel(1, 4);
    const uint8_t* rightPixel = loaded->bitmap()->pixel(14, 4);
    EXPECT_GT(leftPixel[2], 200);
    EXPECT_LT(leftPixel[0], 60);
    EXPECT_GT(rightPixel[0], 200);
    EXPECT_LT(rightPixel[2], 60);
  }
}

TEST(ImageTest, JpegQualityIsClampedToZeroToOne) {
  // At 64×64 there is enough data for the quality setting to change the encoded size.
  auto image = Image::make(halvesBitmap(64, 64));
  auto best = image->jpegRepresentation(1.0);
  auto worst = image->jpegRepresentation(0.0);
  ASSERT_TRUE(best && worst);
  EXPECT_GT(best->size(), worst->size());
  // Equal bytes show that 7.5 is clamped to 1, and that both -1 and NaN are clamped to 0; this
  // also needs the encoder to give the same bytes for the same input.
  EXPECT_EQ(image->jpegRepresentation(7.5), best);
  EXPECT_EQ(image->jpegRepresentation(-1), worst);
  EXPECT_EQ(image->jpegRepresentation(std::nan("")), worst);
}

TEST(ImageTest, PngRoundTripKeepsEveryByte) {
  auto bitmap = Bitmap::make(7, 5);
  // Each byte is the low 8 bits of i*37; for example, i = 7 gives 259, stored as 3. Neighbouring
  // bytes therefore differ, and any loss or reordering shows.
  for (size_t i = 0; i < bitmap->data.size(); ++i) bitmap->data[i] = static_cast<uint8_t>(i * 37);
  auto png = Image::make(bitmap, 1.0, ImageOrientation::left)->pngRepresentation();
  ASSERT_TRUE(png);

  TempFolder folder;
  auto loaded = Image::contentsOfFile(writeFile(folder, "pixels.png", *png));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->pixelWidth(), 7);
  EXPECT_EQ(loaded->pixelHeight(), 5);
  EXPECT_EQ(loaded->bitmap()->data, bitmap->data);
  EXPECT_EQ(loaded->orientation(), ImageOrientation::up);  // PNG carries no orientation here
}

TEST(ImageTest, NonImagesLoadAsNothing) {
  TempFolder folder;
  // A missing file, a text file, an empty file and a directory each load as nothing rather than as
  // an empty image.
  EXPECT_FALSE(Image::contentsOfFile(folder.path() + "/missing.jpg"));
  EXPECT_FALSE(Image::contentsOfFile(folder.write("notes.jpg", "just some text\n")));
  EXPECT_FALSE(Image::contentsOfFile(folder.write("empty.png", "")));
  EXPECT_FALSE(Image::contentsOfFile(folder.path()));  // a directory
}

// A JPEG whose EXIF segment (right after SOI) is replaced by `tiff` behind "Exif\0\0".
std::vector<uint8_t> jpegWithTiff(const std::vector<uint8_t>& tiff) {
  // Relies on the encoder putting the EXIF APP1 segment right after SOI. Its big-endian length at
  // bytes 4–5 counts itself but not the marker, so for a length of 34 the erase removes bytes 2
  // through 37.
  auto jpeg = *Image::make(halvesBitmap())->jpegRepresentation(0.9);
  const size_t oldLength = static_cast<size_t>(jpeg[4]) << 8 | jpeg[5];
  jpeg.erase(jpeg.begin() + 2, jpeg.begin() + 4 + static_cast<long>(oldLength));
  std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  // The new length excludes the two marker bytes; an empty tiff gives a 10-byte segment with
  // length 8.
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length & 0xFF);
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// Each case replaces the EXIF payload. The pixels must still decode at full width, and only the
// first case expects an orientation other than up.
TEST(ImageTest, HostileExifLoadsUprightWithoutCrashing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tiff;
    ImageOrientation expected;
  };
  const Case cases[] = {
      {"little-endian, valid",
       {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0},
       ImageOrientation::right},
      {"truncated header", {'M', 'M', 0}, ImageOrientation::up},
      {"bad byte order", {'X', 'X', 0, 42, 0, 0, 0, 8}, ImageOrientation::up},
      {"IFD offset past the end", {'M', 'M', 0, 42, 0x7F, 0xFF, 0xFF, 0xF0}, ImageOrientation::up},
      {"IFD offset wraps", {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF}, ImageOrientation::up},
      {"entry count past the end",
       {'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF, 0x01, 0x00, 0, 3, 0, 0, 0, 1, 0, 6},
       ImageOrientation::up},
      {"entry cut short",
       {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0},
       ImageOrientation::up},
      {"wrong type",
       {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 4, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0},
       ImageOrientation::up},
      {"value out of range",
       {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 9, 0, 0, 0, 0, 0, 0},
       ImageOrientation::up},
      {"empty", {}, ImageOrientation::up},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = Image::contentsOfFile(writeFile(folder, "hostile.jpg", jpegWithTiff(c.tiff)));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->orientation(), c.expected);
    EXPECT_EQ(loaded->pixelWidth(), 16);
  }
}

TEST(ExifTest, SegmentLengthsThatLieAreRejected) {
  const std::vector<std::vector<uint8_t>> files = {
      {0xFF, 0xD8},                                              // SOI only
      {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'},            // length past the end
      {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01},                      // length below its own size
      {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x06, 'E', 'x', 'i', 'f'},  // header cut by the length
      {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},          // fill bytes to the end
      {0x89, 'P', 'N', 'G'},                                     // not a JPEG
  };
  // Every malformed layout, and a null pointer with size 0, gives no orientation.
  for (const auto& bytes : files)
    EXPECT_EQ(exif::orientationOfJpeg(bytes.data(), bytes.size()), std::nullopt);
  EXPECT_EQ(exif::orientationOfJpeg(nullptr, 0), std::nullopt);
}

}  // namespace
}  // namespace norvale::platform
