// The public window: a platform window that presents the framework's screens and draws them.
#include "norvale/Window.h"

#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>

#include "norvale/Screen.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/window.h"

namespace norvale {

struct Window::Impl {
  explicit Impl(platform::Size size) : window(size) {}
  platform::Window window;
};

Window::Window(double width, double height)
    : impl_(std::make_unique<Impl>(platform::Size{width, height})) {}

Window::~Window() {
  // Off the main thread the screen's events cannot run here; the host dismisses it itself.
  if (isMainThread()) impl_->window.dismiss();
}

double Window::width() const {
  return impl_->window.size().width;
}

double Window::height() const {
  return impl_->window.size().height;
}

void Window::present(std::shared_ptr<Screen> screen) {
  // Every screen of the framework is a view controller; a host's own Screen is not.
  auto controller = std::dynamic_pointer_cast<platform::ViewController>(screen);
  if (screen && !controller) {
    std::fputs("Window: only screens made by openSDKin() can be presented\n", stdout);
    std::fflush(stdout);
    return;
  }
  impl_->window.present(std::move(controller));
}

void Window::dismiss() {
  impl_->window.dismiss();
}

void Window::layoutIfNeeded() {
  impl_->window.layoutIfNeeded();
}

std::shared_ptr<Screen> Window::screen() const {
  return std::dynamic_pointer_cast<Screen>(impl_->window.rootViewController());
}

bool Window::renderToPixels(Pixels& pixels) const {
  if (!isMainThread()) return false;
  const int width = static_cast<int>(std::lround(impl_->window.size().width));
  const int height = static_cast<int>(std::lround(impl_->window.size().height));
  Pixels drawn{width, height, std::move(pixels.bgra)};
  pixels = Pixels{};
  if (width < 1 || height < 1) return false;
  drawn.bgra.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // The canvas is drawn straight into the host's storage.
  cv::Mat canvas(height, width, CV_8UC4, drawn.bgra.data());
  if (!impl_->window.render(canvas) || canvas.data != drawn.bgra.data()) return false;
  pixels = std::move(drawn);
  return true;
}

bool Window::renderToPNG(const std::string& path) const {
  return isMainThread() && impl_->window.renderToPNG(path);
}

}  // namespace norvale
