/*
 * Checks that a view controller loads its view lazily, using the test's OutletController, whose
 * events list holds the names of the lifecycle calls it receives. The view loads on the first
 * view() call only, and neither reading an outlet nor viewIfLoaded starts a load. A missing
 * interface file still yields a view and prints a diagnostic. A view set from outside is used as
 * it is, without loading.
 */
#include "platform/ui/view_controller.h"

#include <gtest/gtest.h>

#include "outlet_controller.h"
#include "platform/foundation/bundle.h"

namespace norvale::platform {
namespace {

using test::OutletController;

TEST(ViewControllerTest, ViewLoadsOnceOnFirstAccessOnly) {
  auto bundle = Bundle::withIdentifier("org.norvale.Norvale");
  ASSERT_NE(bundle, nullptr);
  // The controller is named after an interface file found through the bundle. The "viewFace"
  // outlet stays null until that file has been loaded.
  OutletController controller("MainSDKViewController", bundle);
  EXPECT_FALSE(controller.isViewLoaded());
  EXPECT_EQ(controller.outlet("viewFace"), nullptr);  // reading an outlet loads nothing
  EXPECT_EQ(controller.viewIfLoaded(), nullptr);
  EXPECT_FALSE(controller.isViewLoaded());
  EXPECT_TRUE(controller.events.empty());

  auto view = controller.view();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(controller.isViewLoaded());
  EXPECT_NE(controller.outlet("viewFace"), nullptr);
  // A second view() returns the same object, and events still hold a single viewDidLoad, so the
  // load ran exactly once.
  EXPECT_EQ(controller.view(), view);
  EXPECT_EQ(controller.events, std::vector<std::string>{"viewDidLoad"});
}

TEST(ViewControllerTest, WithoutAnInterfaceFileTheViewIsEmpty) {
  OutletController plain;
  EXPECT_TRUE(plain.view()->subviews().empty());
  EXPECT_EQ(plain.events, std::vector<std::string>{"viewDidLoad"});

  // A named file that is not there still gives a view (and a diagnostic).
  OutletController missing("NoSuchScreen", Bundle::withIdentifier("org.norvale.Norvale"));
  ::testing::internal::CaptureStdout();
  auto view = missing.view();
  // The diagnostic goes to standard output, and it must name the file that was not found.
  auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(view, nullptr);
  EXPECT_NE(out.find("NoSuchScreen"), std::string::npos);
  EXPECT_EQ(missing.events, std::vector<std::string>{"viewDidLoad"});
}

TEST(ViewControllerTest, AGivenViewIsNotReloaded) {
  OutletController controller("MainSDKViewController",
                              Bundle::withIdentifier("org.norvale.Norvale"));
  auto view = std::make_shared<View>();
  // With a view set before any access, view() hands it back and no viewDidLoad is recorded, so no
  // interface file is read.
  controller.setView(view);
  EXPECT_EQ(controller.view(), view);
  EXPECT_TRUE(controller.events.empty());
}

}  // namespace
}  // namespace norvale::platform
