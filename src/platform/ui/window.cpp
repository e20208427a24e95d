#include "platform/ui/window.h"

#include <functional>

#include "platform/dispatch/dispatch.h"

namespace norvale::platform {

namespace {

// Runs `work` on the main thread: in place when already there, else posted to the main queue.
// A posted block does nothing once the window it was meant for is gone.
void onMain(const std::shared_ptr<Window*>& token, std::function<void(Window&)> work) {
  if (isMainThread()) {
    work(**token);
    return;
  }
  DispatchQueue::main()->async([weak = std::weak_ptr<Window*>(token), work = std::move(work)] {
    if (auto alive = weak.lock()) work(**alive);
  });
}

}  // namespace

Window::Window(Size size) : size_(size), token_(std::make_shared<Window*>(this)) {}

Window::~Window() = default;

void Window::present(std::shared_ptr<ViewController> controller) {
  onMain(token_, [controller](Window& window) { window.presentNow(controller); });
}

void Window::dismiss() {
  onMain(token_, [](Window& window) { window.dismissNow(); });
}

void Window::layoutIfNeeded() {
  onMain(token_, [](Window& window) {
    if (window.root_ && window.root_->isViewLoaded()) window.root_->viewDidLayoutSubviews();
  });
}

void Window::presentNow(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;  // already on screen
  dismissNow();
  if (!controller) return;
  root_ = controller;
  auto view = controller->view();
  view->setFrame(Rect(0, 0, size_.width, size_.height));
  controller->viewWillAppear(false);
  controller->viewDidLayoutSubviews();
  controller->viewDidAppear(false);
}

void Window::dismissNow() {
  if (!root_) return;
  // Keep the controller alive through its events; it leaves the window afterwards.
  auto controller = root_;
  controller->viewWillDisappear(false);
  controller->viewDidDisappear(false);
  if (root_ == controller) root_.reset();
}

std::shared_ptr<View> Window::viewToDraw() const {
  auto view = root_ ? root_->viewIfLoaded() : nullptr;
  return view ? view : std::make_shared<View>();
}

bool Window::renderToPNG(const std::string& path) const {
  return renderViewTreeToPNG(*viewToDraw(), size_, path);
}

bool Window::render(cv::Mat& canvas) const {
  return renderViewTree(*viewToDraw(), size_, canvas);
}

}  // namespace norvale::platform
