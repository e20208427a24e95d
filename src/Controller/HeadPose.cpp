// The head-pose classifier: the detector's angles and eye probabilities of one face become a
// pose class (a step name, "eye-open", or "" when no rule holds).
#include <cstdio>
#include <string>

#include "Controller/MainSDKViewController.h"
#include "Helper/NumberFormat.h"

namespace norvale {

namespace {

// The inclusive range from -limit to limit. A negative limit makes the range empty, so a
// configuration with straightThreshold < 0 or commonThreshold < 5 simply leaves the affected rules
// without a match instead of failing.
bool within(double value, double limit) {
  return -limit <= value && value <= limit;
}

// Degrees by which the nod range is narrower than the turn range.
constexpr double kNodMargin = 5;

void writeDiagnosticLine(double x, double y, double z) {
  const std::string line = "X: " + formatDouble(x) + " --------- Y: " + formatDouble(y) +
                           " -------- Z: " + formatDouble(z) + "\n";
  // One write per line, so lines of concurrent callers never interleave.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string MainSDKViewController::checkHeadPose(double x, double y, double z, double left,
                                                 double right, bool eye) {
  writeDiagnosticLine(x, y, z);

  const double blink = blinkThreshold();
  if (left < blink && right < blink) return Constant::BLINK;
  if (left > blink && right > blink && eye) return Constant::EYEOPEN;

  const double straight = straightThreshold();
  if (within(x, straight) && within(y, straight) && within(z, straight)) return Constant::STRAIGHT;

  const double common = commonThreshold();
  const double horizontal = horizontalThreshold();
  if (y > horizontal && within(x, common) && within(z, common)) return Constant::RIGHT;
  if (y < -horizontal && within(x, common) && within(z, common)) return Constant::LEFT;

  const double nod = common - kNodMargin;
  if (x < downThreshold() && within(y, nod) && within(z, nod)) return Constant::DOWN;
  if (x > upThreshold() && within(y, nod) && within(z, nod)) return Constant::UP;
  return "";
}

}  // namespace norvale
