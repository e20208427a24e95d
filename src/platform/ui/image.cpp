/*
 * Decodes PNG and JPEG files through OpenCV into 8-bit BGRA bitmaps, and encodes bitmaps back to
 * JPEG or PNG. A JPEG's EXIF orientation becomes the image's orientation attribute, and the pixels
 * are not turned. Loading reads the file whole, decodes it unchanged, converts it with
 * bitmapFromMat and then asks exif::orientationOfJpeg for the tag. JPEG encoding drops alpha, then
 * splices the orientation back in with exif::insertOrientation. Size in points divides the pixel
 * size by the scale and swaps the sides for the four quarter-turned orientations.
 */
#include "platform/ui/image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ui/exif.h"

namespace norvale::platform {

namespace {

// True for the four orientations whose display turns the stored pixels by a quarter, so the
// displayed width and height are swapped.
bool isQuarterTurned(ImageOrientation orientation) {
  switch (orientation) {
    case ImageOrientation::left:
    case ImageOrientation::right:
    case ImageOrientation::leftMirrored:
    case ImageOrientation::rightMirrored:
      return true;
    default:
      return false;
  }
}

// Any decoded image (grey, BGR, BGRA, 8 or 16 bits) as an 8-bit BGRA bitmap.
std::shared_ptr<Bitmap> bitmapFromMat(const cv::Mat& decoded) {
  // Starts as a header on the decoded data; only the 16-bit case replaces it with converted
  // pixels.
  cv::Mat eightBit = decoded;
  if (decoded.depth() == CV_16U) {
    // Dividing by 257 maps 65535 to 255 and 257 to 1, so the full 16-bit range spans the 8-bit
    // one.
    decoded.convertTo(eightBit, CV_8U, 1.0 / 257.0);
  } else if (decoded.depth() != CV_8U) {
    // Float and signed depths are refused rather than converted.
    return nullptr;
  }
  cv::Mat bgra;
  // Grey and BGR gain an opaque alpha channel and BGRA is taken as is; any other channel count,
  // such as two, yields no bitmap.
  switch (eightBit.channels()) {
    case 1:
      cv::cvtColor(eightBit, bgra, cv::COLOR_GRAY2BGRA);
      break;
    case 3:
      cv::cvtColor(eightBit, bgra, cv::COLOR_BGR2BGRA);
      break;
    case 4:
      bgra = eightBit;
      break;
    default:
      return nullptr;
  }
  // Copies row by row because the matrix's row stride need not equal the packed width * 4 bytes of
  // Bitmap::make.
  auto bitmap = Bitmap::make(bgra.cols, bgra.rows);
  for (int y = 0; y < bgra.rows; ++y) {
    std::copy_n(bgra.ptr<uint8_t>(y), bgra.cols * 4, bitmap->pixel(0, y));
  }
  return bitmap;
}

// A view of the bitmap's memory as a BGRA matrix (no copy).
cv::Mat matOf(const Bitmap& bitmap) {
  // The const_cast only lets cv::Mat wrap the bytes; the callers here read from it as a conversion
  // or encoding source. The matrix is valid only while the bitmap lives.
  return cv::Mat(bitmap.height, bitmap.width, CV_8UC4, const_cast<uint8_t*>(bitmap.data.data()),
                 static_cast<size_t>(bitmap.bytesPerRow));
}

// The whole file, or nothing when it is missing, not a regular file or unreadable.
std::vector<uint8_t> readRegularFile(const std::string& path) {
  // The error_code overload keeps a missing path or a permission failure from throwing; either
  // counts as not a regular file.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  // fclose runs on every return path once the file has opened.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {};
  std::vector<uint8_t> bytes;
  // A 64 KiB buffer is refilled until fread returns 0, at end of file or on an error.
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // A read error discards the partial bytes, so a truncated read is not decoded.
  if (std::ferror(file.get())) return {};
  return bytes;
}

// Requires a non-null, non-empty bitmap whose rows are at least width * 4 bytes and whose data
// holds all of them, so matOf never views past the vector's end.
bool hasPixels(const std::shared_ptr<const Bitmap>& bitmap) {
  return bitmap && bitmap->width > 0 && bitmap->height > 0 &&
         bitmap->bytesPerRow >= bitmap->width * 4 &&
         bitmap->data.size() >= static_cast<size_t>(bitmap->bytesPerRow) * bitmap->height;
}

}  // namespace

// Negative sizes clamp to 0, giving an empty bitmap; the pixels start all zero, alpha included.
std::shared_ptr<Bitmap> Bitmap::make(int width, int height) {
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = std::max(width, 0);
  bitmap->height = std::max(height, 0);
  bitmap->bytesPerRow = bitmap->width * 4;
  bitmap->data.assign(static_cast<size_t>(bitmap->bytesPerRow) * bitmap->height, 0);
  return bitmap;
}

// A zero, negative or NaN scale becomes 1, so size() never divides by zero.
Image::Image(std::shared_ptr<const Bitmap> bitmap, double scale, ImageOrientation orientation,
             Size sizeWithoutBitmap)
    : bitmap_(std::move(bitmap)),
      scale_(scale > 0 ? scale : 1.0),
      orientation_(orientation),
      sizeWithoutBitmap_(sizeWithoutBitmap) {}

// sizeWithoutBitmap stays empty, so an image made here without a bitmap measures 0 x 0.
std::shared_ptr<Image> Image::make(std::shared_ptr<const Bitmap> bitmap, double scale,
                                   ImageOrientation orientation) {
  return std::make_shared<Image>(std::move(bitmap), scale, orientation);
}

// Empty bytes cover missing, unreadable and zero-length files alike.
std::shared_ptr<Image> Image::contentsOfFile(const std::string& path) {
  const auto bytes = readRegularFile(path);
  if (bytes.empty()) return nullptr;

  cv::Mat decoded;
  try {
    // IMREAD_UNCHANGED keeps the pixels as stored: the decoder does not apply EXIF orientation.
    decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    // A decoder exception becomes no image, as does an empty decode result below.
    return nullptr;
  }
  if (decoded.empty()) return nullptr;
  auto bitmap = bitmapFromMat(decoded);
  if (!bitmap) return nullptr;

  ImageOrientation orientation = ImageOrientation::up;
  // Runs on every decoded file; for PNG bytes the JPEG check fails and the orientation stays up. A
  // tag outside 1-8 also leaves it up.
  if (auto exif = exif::orientationOfJpeg(bytes.data(), bytes.size())) {
    orientation = orientationFromExif(*exif).value_or(ImageOrientation::up);
  }
  return make(std::move(bitmap), 1.0, orientation);
}

// Example: a 400 x 300 bitmap at scale 2 with orientation right gives 150 x 200 points.
Size Image::size() const {
  if (!bitmap_) return sizeWithoutBitmap_;
  double width = bitmap_->width / scale_;
  double height = bitmap_->height / scale_;
  if (isQuarterTurned(orientation_)) std::swap(width, height);
  return {width, height};
}

int Image::pixelWidth() const {
  return bitmap_ ? bitmap_->width : 0;
}

int Image::pixelHeight() const {
  return bitmap_ ? bitmap_->height : 0;
}

// Shares the bitmap rather than copying pixels; only the attribute changes, so both images view
// the same bitmap.
std::shared_ptr<Image> Image::withHorizontallyFlippedOrientation() const {
  return std::make_shared<Image>(bitmap_, scale_, horizontallyFlipped(orientation_),
                                 sizeWithoutBitmap_);
}

std::optional<std::vector<uint8_t>> Image::jpegRepresentation(double quality) const {
  if (!hasPixels(bitmap_)) return std::nullopt;
  // Negative quality clamps to 0 and values above 1 to 1; 0.85 becomes OpenCV quality 85.
  if (!(quality >= 0)) quality = 0;  // NaN too
  const int cvQuality = static_cast<int>(std::lround(std::min(quality, 1.0) * 100));
  std::vector<uint8_t> encoded;
  try {
    cv::Mat bgr;
    // JPEG has no alpha, so the fourth channel is dropped before encoding.
    cv::cvtColor(matOf(*bitmap_), bgr, cv::COLOR_BGRA2BGR);
    if (!cv::imencode(".jpg", bgr, encoded, {cv::IMWRITE_JPEG_QUALITY, cvQuality})) {
      return std::nullopt;
    }
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  // The orientation is written even when it is up (EXIF 1); if the encoder output does not start
  // with SOI, the insert fails and nothing is returned.
  if (!exif::insertOrientation(encoded, exifOrientation(orientation_))) return std::nullopt;
  return encoded;
}

std::optional<std::vector<uint8_t>> Image::pngRepresentation() const {
  if (!hasPixels(bitmap_)) return std::nullopt;
  std::vector<uint8_t> encoded;
  try {
    // PNG keeps all four channels, alpha included, and carries no orientation.
    if (!cv::imencode(".png", matOf(*bitmap_), encoded)) return std::nullopt;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  return encoded;
}

// Quarter turns pair crosswise (left with rightMirrored, right with leftMirrored); every pair maps
// both ways, so two flips restore the original.
ImageOrientation horizontallyFlipped(ImageOrientation orientation) {
  switch (orientation) {
    case ImageOrientation::up:
      return ImageOrientation::upMirrored;
    case ImageOrientation::upMirrored:
      return ImageOrientation::up;
    case ImageOrientation::down:
      return ImageOrientation::downMirrored;
    case ImageOrientation::downMirrored:
      return ImageOrientation::down;
    case ImageOrientation::left:
      return ImageOrientation::rightMirrored;
    case ImageOrientation::rightMirrored:
      return ImageOrientation::left;
    case ImageOrientation::right:
      return ImageOrientation::leftMirrored;
    case ImageOrientation::leftMirrored:
      return ImageOrientation::right;
  }
  // Reached only for a value outside the eight enumerators, which comes back unchanged.
  return orientation;
}

// The enum's raw values differ from the EXIF numbers, so each is mapped explicitly; for example
// right (raw 3) is EXIF 6.
int exifOrientation(ImageOrientation orientation) {
  switch (orientation) {
    case ImageOrientation::up:
      return 1;
    case ImageOrientation::upMirrored:
      return 2;
    case ImageOrientation::down:
      return 3;
    case ImageOrientation::downMirrored:
      return 4;
    case ImageOrientation::leftMirrored:
      return 5;
    case ImageOrientation::right:
      return 6;
    case ImageOrientation::rightMirrored:
      return 7;
    case ImageOrientation::left:
      return 8;
  }
  // A value outside the enumerators is written as 1, up.
  return 1;
}

// Inverse of exifOrientation for 1-8; anything else, 0 included, is absent.
std::optional<ImageOrientation> orientationFromExif(int exif) {
  switch (exif) {
    case 1:
      return ImageOrientation::up;
    case 2:
      return ImageOrientation::upMirrored;
    case 3:
      return ImageOrientation::down;
    case 4:
      return ImageOrientation::downMirrored;
    case 5:
      return ImageOrientation::leftMirrored;
    case 6:
      return ImageOrientation::right;
    case 7:
      return ImageOrientation::rightMirrored;
    case 8:
      return ImageOrientation::left;
    default:
      return std::nullopt;
  }
}

}  // namespace norvale::platform
