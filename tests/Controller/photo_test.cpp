// The photo: the quarter turn onto an exact canvas, the mirrored attribute carried in the JPEG,
// the file's name, rights and diagnostics, and failures that leave the check going.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "support/check_fixture.h"

namespace norvale {
namespace {

using platform::ImageOrientation;
using testing::CheckFixture;

class PhotoTest : public CheckFixture {
 protected:
  void SetUp() override {
    CheckFixture::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("norvale-photo-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    env.temporaryDirectoryOverride = dir.string();
  }
  void TearDown() override {
    CheckFixture::TearDown();
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir);
  }

  // A 480x360 BGRA frame: the top row red, everything else blue-ish by column.
  void giveFrame() {
    auto buffer = std::make_shared<platform::PixelBuffer>(480, 360);
    buffer->lockBaseAddress(false);
    uint8_t* base = buffer->baseAddress();
    for (int y = 0; y < 360; ++y) {
      for (int x = 0; x < 480; ++x) {
        uint8_t* p = base + y * buffer->bytesPerRow() + x * 4;
        p[0] = static_cast<uint8_t>(x / 2);  // blue
        p[1] = 0;
        p[2] = y == 0 ? 255 : 0;  // red on the top row
        p[3] = 17;                // ignored
      }
    }
    buffer->unlockBaseAddress(false);
    screen->setLastFrame(std::make_shared<platform::SampleBuffer>(buffer));
  }

  static std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi,
                                                         int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
  }

  std::filesystem::path dir;
};

TEST_F(PhotoTest, FrameIsTurnedClockwiseOntoAnExactCanvasAndMarkedMirrored) {
  giveFrame();
  auto photo = screen->convertCMSampleBufferToUIImage();
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->pixelWidth(), 360);
  EXPECT_EQ(photo->pixelHeight(), 480);
  EXPECT_EQ(photo->orientation(), ImageOrientation::upMirrored);
  const auto& bitmap = *photo->bitmap();
  for (int v : {0, 100, 479}) {
    const uint8_t* p = bitmap.pixel(359, v);  // the right column holds the frame's top row
    EXPECT_EQ(p[2], 255) << v;
    EXPECT_EQ(p[0], v / 2) << v;
    EXPECT_EQ(bitmap.pixel(358, v)[2], 0) << v;
  }
  EXPECT_EQ(screen->lastFrame()->imageBuffer()->lockCount(), 0);
}

TEST_F(PhotoTest, NoFrameOrNoBufferGivesNoImage) {
  EXPECT_EQ(screen->convertCMSampleBufferToUIImage(), nullptr);
  screen->setLastFrame(std::make_shared<platform::SampleBuffer>(nullptr));
  EXPECT_EQ(screen->convertCMSampleBufferToUIImage(), nullptr);
}

TEST_F(PhotoTest, SavesANamedOwnerOnlyJpegWithItsOrientation) {
  giveFrame();
  env.fixedNow = localTime(2024, 1, 31, 23, 59, 59);
  ::testing::internal::CaptureStdout();
  screen->captureAndSaveImage();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Image saved as image_ekyc_20240131_235959.jpg\n");

  std::filesystem::path path = screen->imageUrl();
  EXPECT_EQ(path.parent_path(), dir);
  std::string name = path.filename().string();
  EXPECT_EQ(name.size(), 33u);
  EXPECT_TRUE(std::regex_match(name, std::regex("ekyc-[A-Za-z0-9]{8}-20240131_235959\\.jpg")))
      << name;

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);

  auto loaded = platform::Image::contentsOfFile(path);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->orientation(), ImageOrientation::upMirrored);
  EXPECT_EQ(loaded->pixelWidth(), 360);
  EXPECT_EQ(loaded->pixelHeight(), 480);

  // A second capture in the same second writes another file.
  screen->captureAndSaveImage();
  EXPECT_NE(screen->imageUrl(), path.string());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(PhotoTest, UnwritableDirectoryKeepsThePathAndTheCheckGoing) {
  if (::geteuid() == 0) {
    // root writes anywhere: point at a path that cannot be a directory instead.
    env.temporaryDirectoryOverride = "/proc/version/";
  } else {
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  giveFrame();
  screen->setImageUrl("");
  ::testing::internal::CaptureStdout();
  screen->captureAndSaveImage();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Error saving image: ", 0), 0u) << out;
  EXPECT_EQ(screen->imageUrl(), "");

  // Nothing to show afterwards.
  onFrameQueue([&] { screen->displayImageFromFile(); });
  EXPECT_TRUE(imageUser->isHidden());
  EXPECT_EQ(imageUser->image(), nullptr);
}

TEST_F(PhotoTest, CaptureWithoutAnImagePrintsAndKeepsThePath) {
  screen->setImageUrl("/earlier/photo.jpg");
  ::testing::internal::CaptureStdout();
  screen->captureAndSaveImage();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Failed to convert UIImage to jpg data\n");
  EXPECT_EQ(screen->imageUrl(), "/earlier/photo.jpg");
}

TEST_F(PhotoTest, SymbolicLinkAtTheTargetIsRefused) {
  auto target = dir / "elsewhere.txt";
  { std::ofstream(target) << "keep"; }
  auto link = dir / "ekyc-link.jpg";
  std::filesystem::create_symlink(target, link);
  std::string error;
  EXPECT_FALSE(platform::Env::Default()->writeFile(link, {1, 2, 3}, &error));
  EXPECT_FALSE(error.empty());
  std::ifstream in(target);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");

  // A regular file of the same name is replaced.
  auto existing = dir / "ekyc-existing.jpg";
  { std::ofstream(existing) << "old content"; }
  EXPECT_TRUE(platform::Env::Default()->writeFile(existing, {1, 2, 3}, &error));
  EXPECT_EQ(std::filesystem::file_size(existing), 3u);
}

// Plants something at the photo's name just before the screen writes it, as another user of a
// shared temporary directory could.
class PlantingEnv : public platform::EnvWrapper {
 public:
  explicit PlantingEnv(std::function<void(const std::string& path)> plant)
      : EnvWrapper(platform::Env::current()), plant_(std::move(plant)) {
    platform::Env::setCurrent(this);
  }
  ~PlantingEnv() override { platform::Env::setCurrent(target()); }
  bool writeFile(const std::string& path, const std::vector<uint8_t>& data,
                 std::string* error) override {
    plant_(path);
    return EnvWrapper::writeFile(path, data, error);
  }

 private:
  std::function<void(const std::string&)> plant_;
};

TEST_F(PhotoTest, APhotoNeverGoesThroughWhatIsPlantedAtItsName) {
  giveFrame();
  const auto elsewhere = dir / "elsewhere";
  { std::ofstream(elsewhere) << "keep"; }
  struct stat before {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &before), 0);

  // A hard link to another file: the name gets a new file of ours, the other file stays as is.
  {
    PlantingEnv planting(
        [&](const std::string& path) { std::filesystem::create_hard_link(elsewhere, path); });
    ::testing::internal::CaptureStdout();
    screen->captureAndSaveImage();
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Image saved as image_ekyc_", 0), 0u);
  }
  const std::string saved = screen->imageUrl();
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, before.st_ino);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_NE(platform::Image::contentsOfFile(saved), nullptr);
  std::string content;
  std::ifstream(elsewhere) >> content;
  EXPECT_EQ(content, "keep");

  // A directory: the write fails, the line says so, the earlier photo's path stays and no file
  // is left behind.
  {
    PlantingEnv planting([](const std::string& path) { std::filesystem::create_directory(path); });
    ::testing::internal::CaptureStdout();
    screen->captureAndSaveImage();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error saving image: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  EXPECT_EQ(screen->imageUrl(), saved);
  size_t files = 0, directories = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (entry.is_directory() ? directories : files) += 1;
  }
  EXPECT_EQ(files, 2u);  // elsewhere and the first photo
  EXPECT_EQ(directories, 1u);
}

TEST_F(PhotoTest, RandomStringUsesTheAlphabet) {
  EXPECT_EQ(screen->randomString(0), "");
  EXPECT_EQ(screen->randomString(-1), "");
  // 2000 names: every character of the alphabet shows (missing one has odds of about e^-260),
  // and no name repeats (odds about 1e-8).
  std::set<std::string> names;
  std::set<char> seen;
  for (int i = 0; i < 2000; ++i) {
    auto text = screen->randomString(8);
    ASSERT_TRUE(std::regex_match(text, std::regex("[A-Za-z0-9]{8}"))) << text;
    names.insert(text);
    seen.insert(text.begin(), text.end());
  }
  EXPECT_EQ(names.size(), 2000u);
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_EQ(screen->randomString(300).size(), 300u);
}

// Nothing the process holds decides the next name: a forked child, which inherits all of it,
// draws other names than its parent.
TEST_F(PhotoTest, RandomStringDoesNotRepeatInAForkedChild) {
  (void)screen->randomString(8);  // whatever a draw sets up is set up before the fork
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string text = screen->randomString(16);
    const ssize_t ignored = ::write(fds[1], text.data(), text.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  const std::string mine = screen->randomString(16);
  char buffer[16];
  size_t got = 0;
  ssize_t n;
  while (got < sizeof buffer && (n = ::read(fds[0], buffer + got, sizeof buffer - got)) > 0) {
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, sizeof buffer);
  EXPECT_NE(std::string(buffer, got), mine);
}

TEST_F(PhotoTest, DisplayWithoutAPathChangesNothing) {
  screen->setImageUrl("");
  onFrameQueue([&] { screen->displayImageFromFile(); });
  EXPECT_TRUE(imageUser->isHidden());
}

}  // namespace
}  // namespace norvale
