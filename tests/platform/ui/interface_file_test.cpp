/*
 * Loads the check screen's interface file from the framework bundle into an OutletController and
 * checks the tree it builds. Every declared outlet must connect to a view of the declared class
 * that lies within a 390×844 screen, and the starting visibility, images and square frames must
 * match the screen's design. Mismatches and bad files must each give one stdout diagnostic while
 * the rest still loads. The owner holds outlets weakly, so each test keeps the returned root alive
 * while it inspects them.
 */
#include "platform/foundation/interface_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "outlet_controller.h"
#include "platform/foundation/bundle.h"
#include "temp_bundle.h"

namespace norvale::platform {
namespace {

using test::OutletController;
using test::TempFolder;

std::shared_ptr<Bundle> frameworkBundle() {
  return Bundle::withIdentifier("org.norvale.Norvale");
}

// The frame of `view` in the coordinates of the tree's root.
Rect frameInRoot(const View& view) {
  // Adds the origin of each ancestor except the root, since the loop stops before it. A view at
  // (5, 5) in a parent at (10, 20) directly under the root comes out at (15, 25).
  Rect frame = view.frame();
  for (auto parent = view.superview(); parent && parent->superview();
       parent = parent->superview()) {
    frame.origin.x += parent->frame().origin.x;
    frame.origin.y += parent->frame().origin.y;
  }
  return frame;
}

TEST(InterfaceFileTest, CheckScreenConnectsAllTwelveOutlets) {
  auto bundle = frameworkBundle();
  ASSERT_NE(bundle, nullptr);
  OutletController owner;
  ::testing::internal::CaptureStdout();
  auto root = loadInterfaceFile("MainSDKViewController", bundle, owner);
  // Empty output means the load printed no diagnostic at all.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(root, nullptr);

  const Rect screen(0, 0, 390, 844);
  for (const auto& [name, cls] : test::screenOutletClasses()) {
    auto view = owner.outlet(name);
    ASSERT_NE(view, nullptr) << name;
    EXPECT_EQ(view->className(), cls) << name;
    EXPECT_EQ(view->name, name);
    // Checks identity, not just a match by name: the outlet must be the very view found in this
    // tree.
    EXPECT_EQ(root->findByName(name), view) << name << " is not in the loaded tree";
    Rect frame = frameInRoot(*view);
    EXPECT_GT(frame.width(), 0) << name;
    EXPECT_TRUE(frame.minX() >= 0 && frame.minY() >= 0 && frame.maxX() <= screen.maxX() &&
                frame.maxY() <= screen.maxY())
        << name << " lies off the screen";
  }
  // What the screen starts with: only the face, the preview and the label are showing.
  for (const char* hidden : {"imageUser", "imageError", "imgMoveLeft", "imgMoveRight", "imgMoveUp",
                             "imgMoveDown", "progressView"}) {
    EXPECT_TRUE(owner.outlet(hidden)->isHidden()) << hidden;
  }
  for (const char* shown :
       {"containerView", "viewFace", "previewView", "imagePreview", "lblLivenessStep"}) {
    EXPECT_FALSE(owner.outlet(shown)->isHidden()) << shown;
  }
  for (const char* withImage :
       {"imageError", "imgMoveLeft", "imgMoveRight", "imgMoveUp", "imgMoveDown"}) {
    // Only image views carry an image, hence the cast; a nonzero pixel width shows that real
    // pixels were loaded.
    auto view = std::dynamic_pointer_cast<ImageView>(owner.outlet(withImage));
    ASSERT_NE(view->image(), nullptr) << withImage;
    EXPECT_GT(view->image()->pixelWidth(), 0) << withImage;
  }
  // The preview, its overlay and the photo share one square so that halving the width rounds them.
  auto preview = owner.outlet("previewView");
  EXPECT_EQ(preview->frame().width(), preview->frame().height());
  EXPECT_EQ(owner.outlet("imageUser")->frame(), preview->frame());
  EXPECT_EQ(owner.outlet("imagePreview")->frame(), preview->bounds());
  auto label = std::dynamic_pointer_cast<Label>(owner.outlet("lblLivenessStep"));
  EXPECT_EQ(label->textColor, Color::whiteColor());
}

// Each case gives the outlet set the owner declares and a fragment the diagnostic must contain.
struct DiagnosticCase {
  const char* title;
  std::map<std::string, std::string> declared;
  const char* expectedText;
};

TEST(InterfaceFileTest, OutletMismatchesAreDiagnosed) {
  auto withExtra = test::screenOutletClasses();
  withExtra["lblTitle"] = "UILabel";
  auto withoutError = test::screenOutletClasses();
  withoutError.erase("imageError");
  auto wrongClass = test::screenOutletClasses();
  wrongClass["lblLivenessStep"] = "UIImageView";

  // Each set differs from the screen's set by one outlet. One adds an extra outlet, one drops an
  // outlet, and one declares a class the file's view does not have, which connectOutlet refuses.
  const DiagnosticCase cases[] = {
      {"owner outlet the file lacks", withExtra, "no view for outlet \"lblTitle\""},
      {"file outlet the owner lacks", withoutError, "has no outlet \"imageError\""},
      {"outlet of the wrong class", wrongClass,
       "outlet \"lblLivenessStep\" of OutletController does not take a UILabel"},
  };
  for (const auto& c : cases) {
    OutletController owner(std::nullopt, nullptr, c.declared);
    ::testing::internal::CaptureStdout();
    auto root = loadInterfaceFile("MainSDKViewController", frameworkBundle(), owner);
    auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(root, nullptr) << c.title;
    EXPECT_NE(out.find(c.expectedText), std::string::npos) << c.title << ": " << out;
    // The diagnostic must name the file it came from.
    EXPECT_NE(out.find("MainSDKViewController"), std::string::npos) << c.title;
    // Exactly one line: the other outlets still connect quietly.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.title << ": " << out;
    EXPECT_NE(owner.outlet("viewFace"), nullptr) << c.title;
  }
}

TEST(InterfaceFileTest, UnreadableFilesGiveNullAndADiagnostic) {
  TempFolder folder;
  auto path = folder.makeBundle("Test.bundle", "org.example.Test");
  // Broken is cut off mid-object, and NoRoot parses but is an array rather than an object with a
  // root; Missing has no file at all.
  folder.write("Test.bundle/Broken.ui.json", "{\"root\": {\"class\": ");
  folder.write("Test.bundle/NoRoot.ui.json", "[1, 2]");
  auto bundle = Bundle::atPath(path);
  for (const char* name : {"Missing", "Broken", "NoRoot"}) {
    OutletController owner;
    ::testing::internal::CaptureStdout();
    auto root = loadInterfaceFile(name, bundle, owner);
    auto out = ::testing::internal::GetCapturedStdout();
    // Each failure gives a null root and a line naming the file, and no outlet is connected.
    EXPECT_EQ(root, nullptr) << name;
    EXPECT_NE(out.find(name), std::string::npos) << out;
    EXPECT_EQ(owner.outlet("viewFace"), nullptr);
  }
}

TEST(InterfaceFileTest, BadEntriesAreSkippedWithTheRestLoaded) {
  TempFolder folder;
  auto path = folder.makeBundle("Test.bundle", "org.example.Test");
  // The root has no class. Among its six entries, the slider's class is unknown, several
  // properties have the wrong type or are out of range, outlet b appears twice, and the last entry
  // is a bare number.
  folder.write("Test.bundle/Screen.ui.json", R"({"root": {"frame": [0, 0, 10, 10], "subviews": [
      {"class": "UISlider", "outlet": "a", "frame": "wide"},
      {"class": "UILabel", "outlet": "b", "text": "hi", "fontSize": 30, "backgroundColor": [0, 0, 2]},
      {"class": "UIImageView", "outlet": "c", "image": "absent"},
      {"class": "UIProgressView", "outlet": "d", "progress": 7},
      {"class": "UIView", "outlet": "b"},
      42]}})");
  std::map<std::string, std::string> declared = {
      {"a", "UIView"}, {"b", "UILabel"}, {"c", "UIImageView"}, {"d", "UIProgressView"}};
  OutletController owner(std::nullopt, nullptr, declared);
  ::testing::internal::CaptureStdout();
  auto root = loadInterfaceFile("Screen", Bundle::atPath(path), owner);
  auto out = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(root, nullptr);
  // The unknown class still yields a view, which connects as the declared UIView. The second b
  // view stays in the tree even though its outlet is refused.
  EXPECT_EQ(root->subviews().size(), 5u);  // the number is skipped
  for (const char* expected :
       {"unknown class \"UISlider\"", "\"frame\" is not", "\"absent\" not found",
        "\"b\" is given twice", "is not an object"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in:\n" << out;
  }
  ASSERT_NE(owner.outlet("a"), nullptr);
  // The first view for b keeps the outlet, since the cast to Label succeeds.
  auto label = std::dynamic_pointer_cast<Label>(owner.outlet("b"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "hi");
  EXPECT_EQ(label->fontSize, 30);
  // The blue component 2 is clamped to 1, and below, the progress of 7 is clamped to 1.0.
  EXPECT_EQ(label->backgroundColor, Color(0, 0, 1));
  auto progress = std::dynamic_pointer_cast<ProgressView>(owner.outlet("d"));
  EXPECT_EQ(progress->progress(), 1.0f);
}

}  // namespace
}  // namespace norvale::platform
