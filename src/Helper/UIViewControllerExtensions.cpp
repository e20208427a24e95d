// The view-controller extension: the framework's bundle, class names and keyboard conveniences.
#include "Helper/UIViewControllerExtensions.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ui/view.h"

namespace norvale {

std::shared_ptr<platform::Bundle> frameworkBundle() {
  // May be null when no bundle has this identifier; instance() then makes the controller without
  // one.
  return platform::Bundle::withIdentifier(kFrameworkBundleIdentifier);
}

void printBundleLine(const std::shared_ptr<platform::Bundle>& bundle) {
  // An absent bundle still prints the line, as "Bundle: " with nothing after it.
  std::string line = "Bundle: " + (bundle ? bundle->description() : std::string());
  line += '\n';
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

std::string unqualifiedClassName(const std::type_info& type) {
  int status = 0;
  // When demangling fails, the raw type name is used; freeing a null result does nothing.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  // Drop the namespaces, and any template arguments' namespaces are not expected here.
  auto colon = name.rfind("::");
  // "norvale::MainSDKViewController" becomes "MainSDKViewController"; a name with no "::" stays
  // whole.
  if (colon != std::string::npos) name = name.substr(colon + 2);
  return name;
}

void addDismissKeyboardGesture(platform::ViewController& controller) {
  // A controller not owned by a shared pointer yields an empty weak pointer, so the tap then does
  // nothing.
  std::weak_ptr<platform::ViewController> weak = controller.weak_from_this();
  auto recognizer = std::make_shared<platform::TapGestureRecognizer>(weak, [weak] {
    if (auto target = weak.lock()) dismissKeyboard(*target);
  });
  controller.view()->addGestureRecognizer(std::move(recognizer));
}

void dismissKeyboard(platform::ViewController& controller) {
  controller.view()->endEditing(true);
}

}  // namespace norvale
