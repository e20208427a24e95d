// The demo's live view: while a check runs, draws the screen from memory (no files) into an
// OpenCV highgui window 20 times a second, so that the person in front of the camera sees their
// face move in the circle. Active only when asked for (--show) and a display is present.
// Context: main thread (the screen's window is drawn on the main queue).
#pragma once

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include <norvale/Window.h>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

namespace norvale::tools {

class LiveView {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::milliseconds(50);

  LiveView(bool wanted, std::string title) : title_(std::move(title)) {
    active_ = wanted && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"));
    if (wanted && !active_) std::cout << "demo: no display, --show draws nothing" << std::endl;
  }

  bool active() const { return active_; }

  // How long the main loop may run before the next picture is due.
  Clock::duration untilNextPicture() const {
    const auto now = Clock::now();
    return next_ > now ? next_ - now : Clock::duration::zero();
  }

  // Draws the next picture when it is due, or at once with `now`.
  void show(const Window& window, bool now = false) {
    if (!active_ || (!now && Clock::now() < next_)) return;
    next_ = Clock::now() + kInterval;
    if (!window.renderToPixels(pixels_)) return;
    const cv::Mat bgra(pixels_.height, pixels_.width, CV_8UC4, pixels_.bgra.data());
    cv::cvtColor(bgra, bgr_, cv::COLOR_BGRA2BGR);
    try {
      if (pictures_ > 0 && cv::getWindowProperty(title_, cv::WND_PROP_VISIBLE) < 1) {
        active_ = false;  // the person closed the window
        return;
      }
      cv::imshow(title_, bgr_);
      cv::waitKey(1);
    } catch (const cv::Exception& e) {
      std::cout << "demo: the live view cannot be shown: " << e.what() << std::endl;
      active_ = false;
      return;
    }
    if (pictures_++ == 0) first_ = Clock::now();
    last_ = Clock::now();
  }

  // One line: how many pictures the live view drew, and how many a second.
  void report() const {
    if (pictures_ < 2) return;
    const double seconds = std::chrono::duration<double>(last_ - first_).count();
    std::cout << "demo: live view drew " << pictures_ << " pictures, "
              << (seconds > 0 ? (pictures_ - 1) / seconds : 0.0) << " a second" << std::endl;
  }

 private:
  std::string title_;
  bool active_ = false;
  Clock::time_point next_ = Clock::now();
  Clock::time_point first_, last_;
  long pictures_ = 0;
  Window::Pixels pixels_;
  cv::Mat bgr_;
};

}  // namespace norvale::tools
