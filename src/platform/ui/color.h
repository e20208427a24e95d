// A colour as red, green, blue and alpha components from 0 to 1.
// Context: any thread (plain value).
#pragma once

namespace norvale::platform {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;

  Color() = default;
  Color(double r, double g, double b, double a = 1.0) : red(r), green(g), blue(b), alpha(a) {}

  static Color whiteColor() { return {1, 1, 1, 1}; }
  static Color blackColor() { return {0, 0, 0, 1}; }
  static Color greenColor() { return {0, 1, 0, 1}; }
  static Color clearColor() { return {0, 0, 0, 0}; }
  bool operator==(const Color&) const = default;
};

}  // namespace norvale::platform
