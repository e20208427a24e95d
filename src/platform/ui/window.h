// A window presents one view controller at a time on the main loop and can draw itself to a PNG
// file. Presenting runs, on the main queue: load the view if needed, size it to the window,
// viewWillAppear, a layout pass (viewDidLayoutSubviews), viewDidAppear. Dismissing runs
// viewWillDisappear and viewDidDisappear.
// Context: main queue (present and dismiss may be called from any thread: they post there).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/view_controller.h"

namespace cv {
class Mat;
}

namespace norvale::platform {

class Window {
 public:
  explicit Window(Size size = {390, 844});
  ~Window();

  Size size() const { return size_; }
  std::shared_ptr<ViewController> rootViewController() const { return root_; }

  // Called on the main thread the events run in place; from another thread they are posted to the
  // main queue and this returns at once. A controller already presented is dismissed first;
  // presenting the one on screen again changes nothing.
  void present(std::shared_ptr<ViewController> controller);
  void dismiss();
  // A layout pass: the presented controller's viewDidLayoutSubviews.
  void layoutIfNeeded();

  // Draws the presented view tree (main queue). Answers false when the file cannot be written.
  bool renderToPNG(const std::string& path) const;
  // Draws it into a BGRA canvas of the window's size (main queue), reusing the canvas's memory
  // when it has that size already.
  bool render(cv::Mat& canvas) const;

 private:
  // The presented view tree, or an empty view: an empty window draws as an empty screen.
  std::shared_ptr<View> viewToDraw() const;
  void presentNow(std::shared_ptr<ViewController> controller);
  void dismissNow();

  Size size_;
  std::shared_ptr<ViewController> root_;
  // Lets blocks posted from other threads see whether the window still exists.
  std::shared_ptr<Window*> token_;
};

// Draws a view tree at the given size: frames, background colours, corner radii and clipping,
// images with their gravity, label text, progress bars; hidden views are skipped. Into a BGRA
// canvas (its memory kept when it has that size already), or to a PNG file. Both answer false for
// a size under 1 or over 16384 points; the file, also when it cannot be written.
bool renderViewTree(const View& root, Size size, cv::Mat& canvas);
bool renderViewTreeToPNG(const View& root, Size size, const std::string& path);

}  // namespace norvale::platform
