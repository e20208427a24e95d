// The view-controller extension: make a controller of a given class from the interface file named
// after the class in the framework's bundle, and the keyboard conveniences.
// Context: any thread for instance() (nothing loads then); main queue for the keyboard helpers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "platform/foundation/bundle.h"
#include "platform/ui/view_controller.h"

namespace norvale {

// The framework's bundle identifier: a reverse-domain prefix, a dot and "Norvale".
inline constexpr const char* kFrameworkBundleIdentifier = "org.norvale.Norvale";

std::shared_ptr<platform::Bundle> frameworkBundle();
// Prints the "Bundle: " line with the bundle's description, or nothing after the label when absent.
void printBundleLine(const std::shared_ptr<platform::Bundle>& bundle);
// A class's own name without its namespaces ("MainSDKViewController"), from its type name.
std::string unqualifiedClassName(const std::type_info& type);

// Makes a controller of class T (not of its base) tied to the interface file named after T in the
// framework's bundle, or with no bundle when that is not found. Prints the "Bundle: " line. T is
// made through T::make(name, bundle) when it has one, else through its (name, bundle) constructor.
template <typename T>
std::shared_ptr<T> instance() {
  auto bundle = frameworkBundle();
  printBundleLine(bundle);
  std::optional<std::string> name = unqualifiedClassName(typeid(T));
  if constexpr (requires { T::make(name, bundle); }) {
    return T::make(name, bundle);
  } else {
    return std::make_shared<T>(name, bundle);
  }
}

// Adds a tap recogniser whose action is dismissKeyboard (loads the view if needed). The
// recogniser holds the controller weakly; the controller must be held by a shared pointer.
void addDismissKeyboardGesture(platform::ViewController& controller);
// Tells the controller's view to end editing with force.
void dismissKeyboard(platform::ViewController& controller);

}  // namespace norvale
