// Images: a BGRA bitmap (the counterpart of a Core Graphics image) with a scale and an
// orientation attribute, loadable from PNG/JPEG and encodable as JPEG (the orientation travels
// in the file as its EXIF orientation) or PNG.
// Context: any thread; an Image is immutable once made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace norvale::platform {

// Raw values as the platform numbers them.
enum class ImageOrientation : int {
  up = 0,
  down = 1,
  left = 2,
  right = 3,
  upMirrored = 4,
  downMirrored = 5,
  leftMirrored = 6,
  rightMirrored = 7,
};

// Pixels in memory order blue, green, red, alpha (alpha may be ignored by the maker).
struct Bitmap {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  std::vector<uint8_t> data;

  static std::shared_ptr<Bitmap> make(int width, int height);
  const uint8_t* pixel(int x, int y) const { return data.data() + y * bytesPerRow + x * 4; }
  uint8_t* pixel(int x, int y) { return data.data() + y * bytesPerRow + x * 4; }
};

class Image {
 public:
  // An image of a bitmap; `bitmap` may be null for an image backed by no bitmap (it then has a
  // size but no pixels, like an image made only from a Core Image recipe).
  Image(std::shared_ptr<const Bitmap> bitmap, double scale = 1.0,
        ImageOrientation orientation = ImageOrientation::up, Size sizeWithoutBitmap = {});

  static std::shared_ptr<Image> make(std::shared_ptr<const Bitmap> bitmap, double scale = 1.0,
                                     ImageOrientation orientation = ImageOrientation::up);
  // Loads a PNG or JPEG file; a JPEG's EXIF orientation becomes the orientation attribute and the
  // pixels stay as stored. Absent when the file is missing or not an image.
  static std::shared_ptr<Image> contentsOfFile(const std::string& path);

  const std::shared_ptr<const Bitmap>& bitmap() const { return bitmap_; }
  double scale() const { return scale_; }
  ImageOrientation orientation() const { return orientation_; }
  // Size in points as displayed: width and height swap for the left/right orientations.
  Size size() const;
  int pixelWidth() const;
  int pixelHeight() const;

  // The same pixels with the orientation attribute mirrored horizontally.
  std::shared_ptr<Image> withHorizontallyFlippedOrientation() const;

  // JPEG at quality 0..1, orientation written as EXIF; absent when there is no bitmap.
  std::optional<std::vector<uint8_t>> jpegRepresentation(double quality) const;
  std::optional<std::vector<uint8_t>> pngRepresentation() const;

 private:
  std::shared_ptr<const Bitmap> bitmap_;
  double scale_;
  ImageOrientation orientation_;
  Size sizeWithoutBitmap_;
};

// Mirrored counterpart of an orientation (up <-> upMirrored, left <-> rightMirrored, ...), as the
// horizontally flipped orientation of an image.
ImageOrientation horizontallyFlipped(ImageOrientation orientation);
// The EXIF orientation tag value (1-8) of an orientation, and back.
int exifOrientation(ImageOrientation orientation);
std::optional<ImageOrientation> orientationFromExif(int exif);

}  // namespace norvale::platform
