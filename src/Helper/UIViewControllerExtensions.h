// The view-controller extension: make a controller of a given class from the interface file named
// after the class in the framework's bundle, and the keyboard conveniences.
// Context: any thread for instance() (nothing loads then); main queue for the keyboard helpers.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/ui/view_controller.h"

namespace norvale {

// The framework's bundle identifier: a reverse-domain prefix, a dot and "Norvale".
inline constexpr const char* kFrameworkBundleIdentifier = "org.norvale.Norvale";

// Prints "Bundle: " with the framework bundle's description ("" when absent) and makes a
// controller of class T (which names its interface file through T::nibNameForClass()).
template <typename T>
std::shared_ptr<T> instance();

std::shared_ptr<platform::Bundle> frameworkBundle();
// Adds a tap recogniser whose action is dismissKeyboard (loads the view if needed).
void addDismissKeyboardGesture(platform::ViewController& controller);
void dismissKeyboard(platform::ViewController& controller);

}  // namespace norvale
