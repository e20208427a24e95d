// A view controller: owns a view tree that loads from its interface file in its bundle the first
// time the view is needed, connects the file's outlets by name, and receives the view events.
// Context: main queue (construction may happen on any thread; nothing is loaded then).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/device.h"
#include "platform/ui/view.h"

namespace norvale::platform {

class Bundle;

// A minimal archive for the archive initialiser: it names the interface file and bundle the
// controller would have been archived with. An invalid archive cannot make a controller.
struct Coder {
  bool valid = true;
  std::optional<std::string> nibName;
  std::shared_ptr<Bundle> bundle;
};

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController(std::optional<std::string> nibName, std::shared_ptr<Bundle> bundle);
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The class's own name; the view-controller extension names interface files after it.
  virtual std::string className() const { return "UIViewController"; }

  // Loads the view when it is not loaded yet (then calls viewDidLoad).
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  const std::optional<std::string>& nibName() const { return nibName_; }
  const std::shared_ptr<Bundle>& nibBundle() const { return nibBundle_; }

  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewDidLayoutSubviews() {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }

  // Outlets the interface file may connect, and the connection itself. A subclass answers the
  // names it declares and stores the view (weakly) when the name and the view's class fit.
  virtual std::vector<std::string> outletNames() const { return {}; }
  virtual bool connectOutlet(const std::string& name, const std::shared_ptr<View>& view) {
    return false;
  }

  // Gives the controller a view tree made elsewhere (tests, hosts without interface files).
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

 protected:
  // Loads the interface file (or makes an empty view when there is none) and connects outlets.
  virtual void loadView();

 private:
  std::optional<std::string> nibName_;
  std::shared_ptr<Bundle> nibBundle_;
  std::shared_ptr<View> view_;
};

}  // namespace norvale::platform
