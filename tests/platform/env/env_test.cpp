// Env::writeFile on the real file system: the data goes to a new owner-only file of its own that
// replaces the name, whatever was planted there, and every failure leaves nothing behind.
#include "platform/env/env.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/watchdog.h"

namespace norvale::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty directory, plus helpers that read, write and list it.
class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs and tests apart, and remove_all clears anything
    // left from an earlier run under the same name.
    dir = fs::temp_directory_path() /
          ("norvale-env-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Owner permissions come back first, because a directory without write permission would stop
    // remove_all from deleting its entries.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // lstat reports a symbolic link as itself, not its target; if it fails, a test failure is
  // recorded and the zeroed struct is returned.
  static struct stat lstatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
  }
  // The names in the directory: a left-over temporary file shows here.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  fs::path dir;
  const std::vector<uint8_t> photo = {0xff, 0xd8, 'n', 'e', 'w', 0xff, 0xd9};
  const std::string photoText = std::string(photo.begin(), photo.end());
};

TEST_F(WriteFileTest, ReplacesTheNameWithAnOwnerOnlyFileOfItsOwn) {
  // plant puts something at the name before the write. Cases marked needsRoot are skipped unless
  // the effective user is root, because chown to another user needs it.
  struct Case {
    const char* name;
    std::function<void(const fs::path& at)> plant;
    bool needsRoot;
  };
  const fs::path elsewhere = dir / "elsewhere";
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"our file, readable by all",
       [](const fs::path& at) {
         write(at, "old content, longer than the photo");
         fs::permissions(at, fs::perms(0644));
       },
       false},
      {"a hard link to another file",
       [&](const fs::path& at) { fs::create_hard_link(elsewhere, at); }, false},
      {"another user's file, writable by all",
       [](const fs::path& at) {
         write(at, "theirs");
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
       },
       true},
  };
  // A umask that would leave the new file unreadable even to us: the mode is set, not inherited.
  const mode_t umask = ::umask(0277);
  // elsewhere is rewritten and its inode noted for each case, so the checks can tell whether the
  // write went through a hard link into it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    write(elsewhere, "keep");
    ::chmod(elsewhere.c_str(), 0644);
    const ino_t elsewhereInode = lstatOf(elsewhere).st_ino;
    const fs::path at = dir / "ekyc-photo.jpg";
    c.plant(at);

    std::string error;
    ASSERT_TRUE(Env::Default()->writeFile(at, photo, &error)) << error;
    EXPECT_EQ(read(at), photoText);
    const struct stat st = lstatOf(at);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // With umask 0277, an inherited mode of 0600 would come out as 0400, so exactly 0600 shows
    // that the mode was set outright.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // One link and an inode other than elsewhere's: the hard-link case got a new file instead of a
    // write into the shared one.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_NE(st.st_ino, elsewhereInode);
    // The other name still holds its own file, untouched.
    EXPECT_EQ(read(elsewhere), "keep");
    EXPECT_EQ(lstatOf(elsewhere).st_ino, elsewhereInode);
    EXPECT_EQ(lstatOf(elsewhere).st_mode & 07777, 0644u);
    // Exactly these two names: no temporary file is left next to the result.
    EXPECT_EQ(names(), (std::set<std::string>{"ekyc-photo.jpg", "elsewhere"}));
    // Frees the name so the next case plants on an empty spot.
    fs::remove(at);
  }
  ::umask(umask);
}

// Each case prepares a path that is not a regular file. The write must fail, name the path in its
// error, and leave the listing and the kind of entry at the path as they were.
TEST_F(WriteFileTest, RefusesWhatIsNoRegularFileAndLeavesNothingBehind) {
  norvale::testing::Watchdog watchdog;  // opening a pipe for writing would wait for a reader
  struct Case {
    const char* name;
    std::function<fs::path()> prepare;  // answers the path to write
  };
  const fs::path elsewhere = dir / "elsewhere";
  const Case cases[] = {
      {"a symbolic link to a file",
       [&] {
         fs::create_symlink(elsewhere, dir / "at");
         return dir / "at";
       }},
      {"a dangling symbolic link",
       [&] {
         fs::create_symlink(dir / "missing", dir / "at");
         return dir / "at";
       }},
      {"a directory",
       [&] {
         fs::create_directory(dir / "at");
         return dir / "at";
       }},
      {"a named pipe",
       [&] {
         EXPECT_EQ(::mkfifo((dir / "at").c_str(), 0600), 0);
         return dir / "at";
       }},
      {"a missing directory", [&] { return dir / "missing" / "at"; }},
      {"a file taken for a directory", [&] { return elsewhere / "at"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(elsewhere, "keep");
    const fs::path at = c.prepare();
    // Both are taken before the write, so a left-over temporary file or a replaced link shows up
    // in the comparison.
    const auto before = names();
    const auto kind = fs::symlink_status(at).type();

    std::string error;
    EXPECT_FALSE(Env::Default()->writeFile(at, photo, &error));
    EXPECT_NE(error.find(at.string()), std::string::npos) << error;
    EXPECT_EQ(names(), before);
    EXPECT_EQ(fs::symlink_status(at).type(), kind);
    EXPECT_EQ(read(elsewhere), "keep");
    // The missing parent is never created, and the dangling link's target is never created either.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    std::error_code ignored;
    // The error_code overload keeps cases that created nothing at the path from throwing.
    fs::remove(at, ignored);
  }
}

TEST_F(WriteFileTest, AnUnwritableDirectoryIsAFailure) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes to any directory";
  // With read and execute only, the directory can still be listed, but no entry can be created in
  // it.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  std::string error;
  EXPECT_FALSE(Env::Default()->writeFile(dir / "at", photo, &error));
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  fs::permissions(dir, fs::perms::owner_all);
  // An empty listing shows that the failed write left no temporary file.
  EXPECT_TRUE(names().empty());
}

// A file-size limit makes the data's write fail half-way (after a short write), in a child
// process so that the limit stays there.
TEST_F(WriteFileTest, AFailedWriteRemovesTheNewFileAndKeepsTheOldOne) {
  const fs::path at = dir / "at";
  write(at, "old");
  // Runs in the death test's child process, so the lowered limit never reaches the test process.
  auto writeOverTheLimit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    // With a 4-byte limit, the 100-byte write gets at most 4 bytes through, and then fails with
    // SIGXFSZ ignored instead of ending the process.
    limit.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool written = Env::Default()->writeFile(at, std::vector<uint8_t>(100, 'x'), &error);
    limit.rlim_cur = unlimited;  // the report below is written to a file too
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::fprintf(stderr, "%s: %s\n", written ? "written" : "failed", error.c_str());
    // _Exit ends the child at once with code 0, so the exit code and stderr are all the parent
    // sees.
    std::_Exit(0);
  };
  EXPECT_EXIT(writeOverTheLimit(), ::testing::ExitedWithCode(0),
              "failed: Could not write \".*\": File too large");
  // The old content under the name survives, and the new file is gone.
  EXPECT_EQ(read(at), "old");
  EXPECT_EQ(names(), (std::set<std::string>{"at"}));
}

}  // namespace
}  // namespace norvale::platform
