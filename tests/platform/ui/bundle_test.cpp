/*
 * Checks how Bundle is found by identifier and by path, how it resolves resource paths, and two
 * helpers from files.h. By default withIdentifier finds the build's framework bundle. The
 * colon-separated NORVALE_BUNDLE_PATH entries are searched ahead of it, and each entry is either a
 * folder of bundles or a bundle itself. Resource lookups answer a path only for a file that exists
 * inside the bundle, and nothing for names that climb out of it.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "temp_bundle.h"

namespace norvale::platform {
namespace {

using test::ScopedEnv;
using test::TempFolder;

constexpr const char* kFrameworkId = "org.norvale.Norvale";

TEST(BundleTest, FindsTheFrameworkBundleWithItsResources) {
  auto bundle = Bundle::withIdentifier(kFrameworkId);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->identifier(), kFrameworkId);
  EXPECT_TRUE(bundle->path().ends_with("Norvale.bundle")) << bundle->path();
  EXPECT_NE(bundle->description().find(bundle->path()), std::string::npos);
  EXPECT_NE(bundle->description().find(kFrameworkId), std::string::npos);

  auto file = bundle->pathForInterfaceFile("MainSDKViewController");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, bundle->path() + "/MainSDKViewController.ui.json");
  // Names with a space and parentheses must map to their file unchanged.
  for (const char* asset : {"close (1)", "ic_arrow", "ic_arrow_down", "ic_arrow_left",
                            "ic_arrow_right", "ic_arrow_up"}) {
    auto path = bundle->pathForImageAsset(asset);
    ASSERT_TRUE(path) << asset;
    EXPECT_EQ(*path, bundle->path() + "/Assets/" + asset + ".png");
  }
  EXPECT_FALSE(bundle->pathForInterfaceFile("NoSuchScreen"));
  EXPECT_FALSE(bundle->pathForImageAsset("no_such_image"));
}

TEST(BundleTest, UnknownIdentifierAnswersNull) {
  EXPECT_EQ(Bundle::withIdentifier("org.example.Missing"), nullptr);
  EXPECT_EQ(Bundle::withIdentifier(""), nullptr);
}

TEST(BundleTest, SearchPathVariableComesFirst) {
  TempFolder folder;
  // A folder of bundles, and a bundle named directly; a missing entry is skipped.
  folder.makeBundle("lib/Other.bundle", "org.example.Other");
  auto direct = folder.makeBundle("Direct", "org.example.Direct");
  // Shadows the build tree's framework bundle.
  auto shadow = folder.makeBundle("lib/Shadow.bundle", kFrameworkId);
  // The missing folder comes first, so finding the later entries shows that it is skipped, not
  // fatal.
  ScopedEnv env("NORVALE_BUNDLE_PATH",
                folder.path() + "/missing:" + folder.path() + "/lib:" + direct);

  auto other = Bundle::withIdentifier("org.example.Other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->path(), folder.path() + "/lib/Other.bundle");
  auto found = Bundle::withIdentifier("org.example.Direct");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->path(), direct);
  auto framework = Bundle::withIdentifier(kFrameworkId);
  ASSERT_NE(framework, nullptr);
  // The bundle from the variable wins over the build tree's bundle with the same identifier.
  EXPECT_EQ(framework->path(), shadow);
}

TEST(BundleTest, ResourceNamesCannotLeaveTheBundle) {
  TempFolder folder;
  auto path = folder.makeBundle("Outer/Inner.bundle", "org.example.Inner");
  folder.write("Outer/Escape.ui.json", "{}");
  folder.write("Outer/Inner.bundle/Assets/ok.png", "x");
  auto bundle = Bundle::atPath(path);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->identifier(), "org.example.Inner");
  EXPECT_TRUE(bundle->pathForImageAsset("ok"));
  // Outer/Escape.ui.json exists, so this refusal comes from checking the name, not from the file
  // being absent.
  EXPECT_FALSE(bundle->pathForInterfaceFile("../Escape"));
  EXPECT_FALSE(bundle->pathForImageAsset("../../Outer/Escape"));
  EXPECT_FALSE(bundle->pathForImageAsset(""));
  EXPECT_EQ(Bundle::atPath(folder.path() + "/none"), nullptr);
}

TEST(FilesTest, TemporaryDirectoryFollowsTmpdir) {
  struct Case {
    const char* tmpdir;
    const char* expected;
  } cases[] = {
      {"", "/tmp/"}, {"/var/scratch", "/var/scratch/"}, {"/var/scratch/", "/var/scratch/"}};
  for (const auto& c : cases) {
    ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_EQ(temporaryDirectory(), c.expected) << "TMPDIR=" << c.tmpdir;
  }
  TempFolder folder;
  EXPECT_TRUE(fileExistsAtPath(folder.write("a.txt", "a")));
  EXPECT_FALSE(fileExistsAtPath(folder.path() + "/b.txt"));
  EXPECT_FALSE(fileExistsAtPath(""));
}

}  // namespace
}  // namespace norvale::platform
