// The EXIF orientation of a JPEG file: reading it from untrusted bytes and writing it as a
// minimal APP1 segment. Internal to the image code.
// Context: any thread (pure functions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvale::platform::exif {

// The Orientation tag (0x0112) of the first EXIF APP1 segment, or absent when the bytes are not a
// JPEG, have no EXIF, or the EXIF is malformed. Every read is bounds-checked.
std::optional<int> orientationOfJpeg(const uint8_t* bytes, size_t size);

// Inserts an APP1 segment carrying `orientation` (1-8) right after the SOI marker. Answers false
// when `jpeg` does not start with SOI.
bool insertOrientation(std::vector<uint8_t>& jpeg, int orientation);

}  // namespace norvale::platform::exif
