#include "platform/ui/view_controller.h"

#include "platform/foundation/interface_file.h"

namespace norvale::platform {

ViewController::ViewController(std::optional<std::string> nibName, std::shared_ptr<Bundle> bundle)
    : nibName_(std::move(nibName)), nibBundle_(std::move(bundle)) {}

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    loadView();
    // A loader that could make nothing still leaves the controller with a view to show.
    if (!view_) view_ = std::make_shared<View>();
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() {
  if (nibName_) {
    view_ = loadInterfaceFile(*nibName_, nibBundle_, *this);
  } else {
    view_ = std::make_shared<View>();
  }
}

}  // namespace norvale::platform
