/*
 * Checks the layer and view trees. A layer or view added under a new parent leaves its old one
 * rather than sitting in two lists. Each view's layer follows the view through the layer tree.
 * Frame and hidden state are stored on the layer. Progress is kept inside [0, 1]. A tap recognizer
 * does not keep its target alive.
 */
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvale::platform {
namespace {

TEST(LayerTest, SublayersMoveBetweenParentsAndLeave) {
  auto a = Layer::make(), b = Layer::make(), child = Layer::make(), other = Layer::make();
  a->addSublayer(child);
  a->addSublayer(other);
  EXPECT_EQ(child->superlayer(), a);
  b->addSublayer(child);  // moves: a keeps only `other`
  ASSERT_EQ(a->sublayers().size(), 1u);
  EXPECT_EQ(a->sublayers()[0], other);
  EXPECT_EQ(child->superlayer(), b);
  a->addSublayer(other);  // re-adding puts it on top once, not twice
  EXPECT_EQ(a->sublayers().size(), 1u);
  child->removeFromSuperlayer();
  EXPECT_TRUE(b->sublayers().empty());
  EXPECT_EQ(child->superlayer(), nullptr);
  child->removeFromSuperlayer();  // no superlayer: nothing happens
  a->addSublayer(a);              // a layer cannot hold itself
  // The count is still 1 after the self-add, so the call was refused and `other` was left where it
  // was.
  EXPECT_EQ(a->sublayers().size(), 1u);
}

TEST(ViewTest, SubviewsCarryTheirLayers) {
  auto root = std::make_shared<View>();
  auto first = std::make_shared<ImageView>();
  auto second = std::make_shared<Label>();
  first->name = "first";
  second->name = "second";
  root->addSubview(first);
  first->addSubview(second);
  EXPECT_EQ(second->superview(), first);
  // Adding a subview also puts its layer under the parent view's layer, so the two trees move
  // together.
  EXPECT_EQ(second->layer()->superlayer(), first->layer());
  // findByName searches below the root, so it finds `second` two levels down and returns null for
  // an unknown name.
  EXPECT_EQ(root->findByName("second"), second);
  EXPECT_EQ(root->findByName("none"), nullptr);

  root->addSubview(second);  // moves up to the root, on top
  EXPECT_TRUE(first->subviews().empty());
  EXPECT_TRUE(first->layer()->sublayers().empty());
  ASSERT_EQ(root->layer()->sublayers().size(), 2u);
  // Index 1 is the last and topmost sublayer, because `second` was appended after `first`.
  EXPECT_EQ(root->layer()->sublayers()[1], second->layer());

  second->removeFromSuperview();
  EXPECT_EQ(root->subviews().size(), 1u);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(second->layer()->superlayer(), nullptr);

  // endEditing on the root also reaches `first`, which is still attached, so each count becomes 1.
  root->endEditing(true);
  EXPECT_EQ(root->endEditingCount(), 1);
  EXPECT_EQ(first->endEditingCount(), 1);
}

TEST(ViewTest, FrameHiddenAndBoundsLiveOnTheLayer) {
  View view;
  view.setFrame(Rect(10, 20, 30, 40));
  view.setHidden(true);
  EXPECT_EQ(view.layer()->frame, Rect(10, 20, 30, 40));
  // bounds keeps the frame's size but puts its origin at zero: a 30x40 frame at (10, 20) gives (0,
  // 0, 30, 40).
  EXPECT_EQ(view.bounds(), Rect(0, 0, 30, 40));
  EXPECT_TRUE(view.layer()->hidden);
}

TEST(ProgressViewTest, ProgressIsClampedToZeroOne) {
  // Each case first sets 0.3, so a rejected value would read back as 0.3 instead of landing on a
  // default by chance. NaN maps to 0, and infinity to 1.
  struct Case {
    float given, expected;
  } cases[] = {{0.5f, 0.5f}, {-0.2f, 0}, {1.7f, 1}, {1, 1}, {0, 0}, {NAN, 0}, {INFINITY, 1}};
  for (const auto& c : cases) {
    ProgressView view;
    view.setProgress(0.3f);
    view.setProgress(c.given, true);
    EXPECT_EQ(view.progress(), c.expected) << c.given;
  }
}

TEST(TapGestureRecognizerTest, FiresOnlyWhileTheTargetLives) {
  int taps = 0;
  auto target = std::make_shared<int>(0);
  // The recognizer holds the target without keeping it alive. Once the last shared_ptr is reset,
  // fire() no longer calls the action.
  TapGestureRecognizer recognizer(target, [&] { ++taps; });
  recognizer.fire();
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(recognizer.targetAlive());
  target.reset();
  recognizer.fire();
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(recognizer.targetAlive());
}

}  // namespace
}  // namespace norvale::platform
