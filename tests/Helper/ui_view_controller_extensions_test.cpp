// The view-controller extension: controllers made from the framework's bundle, named after their
// class, and the keyboard conveniences.
#include "Helper/UIViewControllerExtensions.h"

#include <gtest/gtest.h>

#include "Controller/MainSDKViewController.h"
#include "platform/ui/view.h"

namespace norvale {
namespace {

// A controller class of the host's kind: made through its (name, bundle) constructor.
class OtherController : public platform::ViewController {
 public:
  using platform::ViewController::ViewController;
  // The test that follows expects `instance<OtherController>()` to produce exactly this string as
  // the nib name.
  std::string className() const override { return "OtherController"; }
};

TEST(ViewControllerExtensionsTest, InstanceNamesTheInterfaceFileAfterTheClass) {
  ::testing::internal::CaptureStdout();
  // `instance` prints one "Bundle: " line holding the bundle's description. Standard output is
  // captured around the call so the test can compare that line exactly.
  auto other = instance<OtherController>();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->nibName(), "OtherController");
  ASSERT_NE(other->nibBundle(), nullptr);
  EXPECT_EQ(other->nibBundle()->identifier(), kFrameworkBundleIdentifier);
  EXPECT_EQ(printed, "Bundle: " + other->nibBundle()->description() + "\n");
  EXPECT_FALSE(other->isViewLoaded());
}

TEST(ViewControllerExtensionsTest, InstanceMakesTheScreenThroughItsOwnMaker) {
  ::testing::internal::CaptureStdout();
  std::shared_ptr<MainSDKViewController> screen = instance<MainSDKViewController>();
  ::testing::internal::GetCapturedStdout();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->nibName(), "MainSDKViewController");
  // Given the type's `typeid`, `unqualifiedClassName` returns the bare class name with no
  // namespace in front.
  EXPECT_EQ(unqualifiedClassName(typeid(MainSDKViewController)), "MainSDKViewController");
}

TEST(ViewControllerExtensionsTest, FrameworkBundleIdentifierEndsInNorvale) {
  const std::string id = kFrameworkBundleIdentifier;
  // ".Norvale" is eight characters, so this compares the identifier's tail. An identifier shorter
  // than eight characters would make `size() - 8` wrap around, and `substr` would throw
  // `std::out_of_range`.
  EXPECT_EQ(id.substr(id.size() - 8), ".Norvale");
  auto bundle = frameworkBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_TRUE(bundle->pathForInterfaceFile("MainSDKViewController").has_value());
}

TEST(ViewControllerExtensionsTest, TapEndsEditingWhileTheControllerLives) {
  // The controller is built with no nib name and a null bundle. The later check shows that
  // `addDismissKeyboardGesture` loads the view itself.
  auto controller = std::make_shared<OtherController>(std::nullopt, nullptr);
  addDismissKeyboardGesture(*controller);
  ASSERT_TRUE(controller->isViewLoaded());
  auto view = controller->view();
  ASSERT_EQ(view->gestureRecognizers().size(), 1u);
  auto tap = view->gestureRecognizers()[0];
  // `fire()` stands in for a tap. The tap and a direct `dismissKeyboard` call each raise
  // `endEditingCount` by one, giving 1 and then 2.
  tap->fire();
  EXPECT_EQ(view->endEditingCount(), 1);
  dismissKeyboard(*controller);
  EXPECT_EQ(view->endEditingCount(), 2);

  // The recogniser does not keep its controller alive.
  controller.reset();
  // `view` still holds the view, so its count can be read after the controller is gone. The count
  // stays at 2 because firing the recogniser with a dead target ends no editing.
  EXPECT_FALSE(tap->targetAlive());
  tap->fire();
  EXPECT_EQ(view->endEditingCount(), 2);
}

}  // namespace
}  // namespace norvale
