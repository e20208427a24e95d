// A window presents one check screen at a time on the main loop and draws it, to a PNG file or to
// pixels in memory for a host's own live view. The screen is drawn headless: the window is an
// image, shown wherever the host puts it. Presenting loads the screen's view (and fetches its
// configuration) and makes it appear; dismissing makes it disappear, which ends its check.
// Context: main queue. present, dismiss and layoutIfNeeded may be called from any thread: they
// then post their work to the main queue and return at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvale {

class Screen;

class Window {
 public:
  // One point is one pixel.
  explicit Window(double width = 390, double height = 844);
  // On the main thread, dismisses the screen on display first.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  double width() const;
  double height() const;

  // A screen already presented is dismissed first; presenting the one on display again changes
  // nothing; null dismisses. Only screens made by openSDKin() can be presented (another is
  // refused with a diagnostic line).
  void present(std::shared_ptr<Screen> screen);
  void dismiss();
  // A layout pass of the screen on display.
  void layoutIfNeeded();
  // The screen on display, or null.
  std::shared_ptr<Screen> screen() const;

  // The window's picture: BGRA, 4 bytes a pixel, rows top to bottom with no padding.
  struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
  };
  // Draws the screen on display (an empty window draws black) into `pixels`, whose storage is
  // reused from call to call. Answers false off the main thread (`pixels` untouched) and for a
  // window too large to draw, over 16384 points a side (`pixels` then empty).
  bool renderToPixels(Pixels& pixels) const;
  // Draws to a PNG file. Answers false off the main thread or when the file cannot be written.
  bool renderToPNG(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvale
