/*
 * Reads and writes the EXIF orientation tag of JPEG bytes. orientationOfJpeg walks the marker
 * segments after SOI until it meets an APP1 segment that starts with the Exif header. It passes
 * that segment's payload to orientationOfTiff, which takes the byte order from the TIFF header,
 * follows the offset of the first directory and scans its entries for the orientation tag, reading
 * every integer through a bounds-checked TiffReader. insertOrientation parses nothing: it puts a
 * fixed one-entry APP1 segment right after SOI.
 */
#include "platform/ui/exif.h"

#include <array>
#include <cstring>

namespace norvale::platform::exif {

namespace {

constexpr uint8_t kMarkerStart = 0xFF;
constexpr uint8_t kSOI = 0xD8;
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kSOS = 0xDA;
constexpr uint8_t kAPP1 = 0xE1;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr std::array<uint8_t, 6> kExifHeader = {'E', 'x', 'i', 'f', 0, 0};

// Reads integers from a TIFF block in its byte order; every read checks the bounds.
class TiffReader {
 public:
  TiffReader(const uint8_t* data, size_t size, bool bigEndian)
      : data_(data), size_(size), bigEndian_(bigEndian) {}

  std::optional<uint16_t> u16(size_t offset) const {
    // Two comparisons keep offset + 2 from overflowing: at offset 9 of a 10-byte block the first
    // test passes and the second fails (1 < 2).
    if (offset > size_ || size_ - offset < 2) return std::nullopt;
    const uint8_t* p = data_ + offset;
    return bigEndian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                      : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  std::optional<uint32_t> u32(size_t offset) const {
    // Big-endian data holds the high half first, little-endian data second. For "II" bytes 78 56
    // 34 12, low = 0x5678 and high = 0x1234, giving 0x12345678.
    auto high = u16(bigEndian_ ? offset : offset + 2);
    auto low = u16(bigEndian_ ? offset + 2 : offset);
    if (!high || !low) return std::nullopt;
    return static_cast<uint32_t>(*high) << 16 | *low;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool bigEndian_;
};

std::optional<int> orientationOfTiff(const uint8_t* tiff, size_t size) {
  // Eight bytes cover the byte-order mark, the value 42 and the offset of the first directory.
  if (size < 8) return std::nullopt;
  bool bigEndian;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    bigEndian = true;
  } else if (tiff[0] == 'I' && tiff[1] == 'I') {
    bigEndian = false;
  } else {
    return std::nullopt;
  }
  TiffReader reader(tiff, size, bigEndian);
  if (reader.u16(2) != 42) return std::nullopt;
  auto ifd = reader.u32(4);
  if (!ifd) return std::nullopt;
  auto count = reader.u16(*ifd);
  if (!count) return std::nullopt;
  for (size_t i = 0; i < *count; ++i) {
    // Each 12-byte entry follows the directory's 2-byte count. With the directory at 8, entry 0
    // starts at 10 and entry 1 at 22.
    const size_t entry = static_cast<size_t>(*ifd) + 2 + i * 12;
    auto tag = reader.u16(entry);
    if (!tag) return std::nullopt;  // entry past the end: the directory is truncated
    if (*tag != kOrientationTag) continue;
    auto type = reader.u16(entry + 2);
    auto valueCount = reader.u32(entry + 4);
    // An absent type compares unequal to SHORT. A tag of another type ends the search instead of
    // letting it look further.
    if (type != kTypeShort || !valueCount || *valueCount < 1) return std::nullopt;
    auto value = reader.u16(entry + 8);  // one SHORT fits in the entry itself
    if (!value) return std::nullopt;
    return *value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> orientationOfJpeg(const uint8_t* bytes, size_t size) {
  if (!bytes || size < 4 || bytes[0] != kMarkerStart || bytes[1] != kSOI) return std::nullopt;
  size_t pos = 2;
  // Four bytes are needed for a marker and its length. A shorter tail ends the search with
  // nothing.
  while (pos + 4 <= size) {
    if (bytes[pos] != kMarkerStart) return std::nullopt;
    uint8_t marker = bytes[pos + 1];
    if (marker == kMarkerStart) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == kSOS || marker == kEOI) return std::nullopt;   // image data: no more metadata
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      pos += 2;
      continue;
    }
    const size_t length = static_cast<size_t>(bytes[pos + 2]) << 8 | bytes[pos + 3];
    // Since pos + 4 <= size, size - pos - 2 cannot underflow. The length counts its own two bytes,
    // so 2 means an empty payload.
    if (length < 2 || length > size - pos - 2) return std::nullopt;
    const uint8_t* payload = bytes + pos + 4;
    const size_t payloadSize = length - 2;
    if (marker == kAPP1 && payloadSize >= kExifHeader.size() &&
        std::memcmp(payload, kExifHeader.data(), kExifHeader.size()) == 0) {
      return orientationOfTiff(payload + kExifHeader.size(), payloadSize - kExifHeader.size());
    }
    // Skips the two marker bytes plus the length. A segment at 2 with length 16 puts the next
    // marker at 20.
    pos += 2 + length;
  }
  return std::nullopt;
}

bool insertOrientation(std::vector<uint8_t>& jpeg, int orientation) {
  if (jpeg.size() < 2 || jpeg[0] != kMarkerStart || jpeg[1] != kSOI) return false;
  // Only the low byte is kept, so values outside 0 to 255 wrap.
  const auto value = static_cast<uint8_t>(orientation);
  // Big-endian TIFF: header, IFD0 at offset 8 with one SHORT entry, no next IFD.
  const std::vector<uint8_t> segment = {
      kMarkerStart, kAPP1, 0x00, 34,                            // APP1, length 2 + 6 + 26
      'E',          'x',   'i',  'f',  0x00, 0x00,              // EXIF header
      'M',          'M',   0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,  // TIFF header, IFD0 at 8
      0x00,         0x01,                                       // one entry
      0x01,         0x12,  0x00, 0x03, 0x00, 0x00, 0x00, 0x01,  // Orientation, SHORT, count 1
      0x00,         value, 0x00, 0x00,                          // value, padding
      0x00,         0x00,  0x00, 0x00,                          // no next IFD
  };
  // Goes before every existing segment, and an existing Exif segment stays in place.
  // orientationOfJpeg returns at the first Exif APP1 it meets, so it reads this one.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return true;
}

}  // namespace norvale::platform::exif
