// Points, sizes, rectangles and affine transforms in points (one point is one pixel here).
// Context: any thread (plain values).
#pragma once

namespace norvale::platform {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;
  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  bool operator==(const Rect&) const = default;
};

// [a b 0; c d 0; tx ty 1], as in the usual 2-D graphics convention.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  static AffineTransform identity() { return {}; }
  AffineTransform scaledBy(double sx, double sy) const {
    return {a * sx, b * sx, c * sy, d * sy, tx, ty};
  }
  bool isIdentity() const { return *this == AffineTransform{}; }
  bool operator==(const AffineTransform&) const = default;
};

}  // namespace norvale::platform
