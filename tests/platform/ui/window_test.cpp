/*
 * Checks how a window presents and dismisses its root view controller. On the main thread the
 * lifecycle calls run at once, in the order load, will-appear, layout, did-appear. Presenting a
 * second controller first takes the old one through will-disappear and did-disappear. From another
 * thread, present and dismiss are posted to the main queue and run only when MainLoop runs. A
 * posted present does nothing once its window has been destroyed.
 */
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <thread>

#include "outlet_controller.h"
#include "platform/dispatch/dispatch.h"
#include "support/watchdog.h"

namespace norvale::platform {
namespace {

using test::OutletController;
using Events = std::vector<std::string>;

const Events kAppear = {"viewDidLoad", "viewWillAppear", "viewDidLayoutSubviews", "viewDidAppear"};

TEST(WindowTest, PresentOnTheMainThreadRunsTheEventsInPlaceAndInOrder) {
  ASSERT_TRUE(isMainThread());
  Window window({320, 480});
  auto controller = std::make_shared<OutletController>();
  window.present(controller);
  EXPECT_EQ(controller->events, kAppear);
  EXPECT_EQ(window.rootViewController(), controller);
  // The presented view is given the window's whole area, with its origin at zero.
  EXPECT_EQ(controller->view()->frame(), Rect(0, 0, 320, 480));

  window.layoutIfNeeded();
  window.present(controller);  // already on screen: nothing repeats
  // Five events: the four from appearing plus one viewDidLayoutSubviews from layoutIfNeeded. The
  // second present on the same controller adds none.
  EXPECT_EQ(controller->events.size(), 5u);
  EXPECT_EQ(controller->events.back(), "viewDidLayoutSubviews");

  controller->events.clear();
  window.dismiss();
  EXPECT_EQ(controller->events, (Events{"viewWillDisappear", "viewDidDisappear"}));
  EXPECT_EQ(window.rootViewController(), nullptr);
  window.dismiss();  // nothing presented: no events
  EXPECT_EQ(controller->events.size(), 2u);
}

TEST(WindowTest, PresentingAnotherControllerDismissesTheFirst) {
  Window window;
  auto first = std::make_shared<OutletController>();
  auto second = std::make_shared<OutletController>();
  window.present(first);
  first->events.clear();
  window.present(second);
  // The first controller gets only the disappearing pair, with no extra layout or load.
  EXPECT_EQ(first->events, (Events{"viewWillDisappear", "viewDidDisappear"}));
  EXPECT_EQ(second->events, kAppear);
  EXPECT_EQ(window.rootViewController(), second);
}

TEST(WindowTest, PresentFromAnotherThreadIsPostedToTheMainQueue) {
  norvale::testing::Watchdog watchdog;
  Window window;
  auto controller = std::make_shared<OutletController>();
  // join makes sure the call has returned before the checks. Empty events then show that it was
  // queued, not run on that thread.
  std::thread([&] { window.present(controller); }).join();
  // Nothing runs until the main loop does.
  EXPECT_TRUE(controller->events.empty());
  EXPECT_FALSE(controller->isViewLoaded());
  // runUntil turns the main loop until the four appearance events have arrived, giving up after
  // ten seconds.
  ASSERT_TRUE(
      MainLoop::runUntil([&] { return controller->events.size() == 4; }, std::chrono::seconds(10)));
  EXPECT_EQ(controller->events, kAppear);

  controller->events.clear();
  std::thread([&] { window.dismiss(); }).join();
  ASSERT_TRUE(MainLoop::runUntil([&] { return window.rootViewController() == nullptr; },
                                 std::chrono::seconds(10)));
  EXPECT_EQ(controller->events, (Events{"viewWillDisappear", "viewDidDisappear"}));
}

TEST(WindowTest, APostedPresentIsDroppedWhenTheWindowIsGone) {
  norvale::testing::Watchdog watchdog;
  auto controller = std::make_shared<OutletController>();
  {
    Window window;
    // The window is destroyed at the end of this block while its posted present is still waiting
    // in the queue.
    std::thread([&] { window.present(controller); }).join();
  }
  // Running what was queued must not touch the controller, because the window that posted the
  // present is gone.
  MainLoop::drain();
  EXPECT_TRUE(controller->events.empty());
  EXPECT_FALSE(controller->isViewLoaded());
}

}  // namespace
}  // namespace norvale::platform
