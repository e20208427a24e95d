// A view controller for tests that declares the check screen's twelve outlets (or a chosen set)
// and records its view events in order.
// Context: main queue.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace norvale::platform::test {

// Built once on first use. std::map keeps the names sorted, which fixes the order outletNames
// returns.
inline const std::map<std::string, std::string>& screenOutletClasses() {
  static const std::map<std::string, std::string> classes = {
      {"viewFace", "UIView"},          {"previewView", "UIView"},
      {"imagePreview", "UIImageView"}, {"imageUser", "UIImageView"},
      {"containerView", "UIView"},     {"progressView", "UIProgressView"},
      {"imgMoveLeft", "UIImageView"},  {"imgMoveRight", "UIImageView"},
      {"imgMoveUp", "UIImageView"},    {"imgMoveDown", "UIImageView"},
      {"lblLivenessStep", "UILabel"},  {"imageError", "UIImageView"}};
  return classes;
}

class OutletController : public ViewController {
 public:
  // Declares `classes` (outlet name -> class it accepts); the screen's twelve by default.
  explicit OutletController(std::optional<std::string> nibName = std::nullopt,
                            std::shared_ptr<Bundle> bundle = nullptr,
                            std::map<std::string, std::string> classes = screenOutletClasses())
      : ViewController(std::move(nibName), std::move(bundle)), classes_(std::move(classes)) {}

  std::string className() const override { return "OutletController"; }

  // Names come out in the map's sorted order, not in the order they were declared.
  std::vector<std::string> outletNames() const override {
    std::vector<std::string> names;
    for (const auto& [name, cls] : classes_) names.push_back(name);
    return names;
  }
  // Refuses a name that was not declared, a null view, or a view whose className differs from the
  // declared class. A later connection under the same name replaces the earlier one.
  bool connectOutlet(const std::string& name, const std::shared_ptr<View>& view) override {
    auto it = classes_.find(name);
    if (it == classes_.end() || !view || view->className() != it->second) return false;
    outlets_[name] = view;
    return true;
  }
  // Returns null when the outlet was never connected or its view has since been destroyed.
  std::shared_ptr<View> outlet(const std::string& name) const {
    auto it = outlets_.find(name);
    return it == outlets_.end() ? nullptr : it->second.lock();
  }

  void viewDidLoad() override { events.push_back("viewDidLoad"); }
  void viewWillAppear(bool animated) override { events.push_back("viewWillAppear"); }
  void viewDidAppear(bool animated) override { events.push_back("viewDidAppear"); }
  void viewDidLayoutSubviews() override { events.push_back("viewDidLayoutSubviews"); }
  void viewWillDisappear(bool animated) override { events.push_back("viewWillDisappear"); }
  void viewDidDisappear(bool animated) override { events.push_back("viewDidDisappear"); }

  // Lifecycle callbacks are appended in arrival order, so tests can compare them with an expected
  // sequence.
  std::vector<std::string> events;

 private:
  std::map<std::string, std::string> classes_;
  // Views are held weakly, so the controller does not keep the view tree alive; whoever loaded the
  // tree must keep its root.
  std::map<std::string, std::weak_ptr<View>> outlets_;
};

}  // namespace norvale::platform::test
