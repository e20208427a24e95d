// The demo host as a user runs it: a still: or video: input file it cannot read is refused at
// once with one line on stderr and exit status 66, before it starts the configuration service or
// writes a screen PNG (not after the check's time limit, as a failed check would end); a webcam
// that cannot be opened is left to the check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/config_service.h"
#include "support/watchdog.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ConfigServiceProcess;
using testing::Watchdog;

const std::string kDemo = std::string(NORVALE_BINARY_DIR) + "/tools/norvale-demo";

struct Finished {
  int status = -1;  // as waitpid reports it
  std::string out, err;
};

// Runs `program` to its end, collecting what it prints on stdout and stderr. No time bound of
// its own: the caller's watchdog is the bound.
Finished runToEnd(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // goes with an aborted test
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Finished finished;
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return finished;
  }
  pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[] = {&finished.out, &finished.err};
  for (int reading = 2; reading > 0;) {
    if (::poll(fds, 2, -1) < 0) continue;  // EINTR
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[512];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --reading;
      }
    }
  }
  ::waitpid(pid, &finished.status, 0);
  return finished;
}

// An empty folder of the test's own.
fs::path freshFolder() {
  const fs::path folder =
      fs::path(::testing::TempDir()) / ("norvale-demo-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(Demo, UnreadableInputFileEndsAtOnceWithNoInputStatus) {
  const fs::path folder = freshFolder();
  const std::string text = (folder / "notes.txt").string();
  std::ofstream(text) << "not a picture\n";
  const struct {
    std::string input, line;  // the line without its reason
  } cases[] = {
      {"still:" + (folder / "missing.jpg").string(),
       "demo: cannot read the still picture \"" + (folder / "missing.jpg").string() + "\": "},
      {"video:" + (folder / "missing.avi").string(),
       "demo: cannot read the video file \"" + (folder / "missing.avi").string() + "\": "},
      {"still:" + text, "demo: cannot read the still picture \"" + text + "\": "},
      // Present but not decodable as a video either: the check opens it, not just looks for it.
      {"video:" + text, "demo: cannot read the video file \"" + text + "\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Far beyond a refusal, and beyond the demo's time limit, so a wait for it fails on the
    // status below rather than here.
    Watchdog watchdog(120s);
    const fs::path out = folder / "out";
    const Finished run = runToEnd(kDemo, {"--input", c.input, "--out", out.string()});
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 66) << run.err;
    // One line: the path and a reason after it.
    EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
    EXPECT_GT(run.err.size(), c.line.size() + 1) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // Nothing started: no service announced, no screen written.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << out;
    fs::remove_all(out);
  }
  fs::remove_all(folder);
}

// A camera can come and go, so one that cannot be opened now is not refused up front: the check
// starts, says so itself, and ends by its time limit.
TEST(Demo, WebcamThatCannotBeOpenedIsLeftToTheCheck) {
  Watchdog watchdog(150s);
  // A configuration keeps the check running (to its time limit) past the camera's set-up; the
  // demo's own record, with its short time limit.
  ConfigServiceProcess service(
      NORVALE_CONFIG_SERVICE,
      {"--record", std::string(NORVALE_SOURCE_DIR) + "/tools/demo/demo_record.json"},
      ConfigServiceProcess::OnBuiltInPort{});
  ASSERT_TRUE(service.listening()) << service.output();
  const fs::path folder = freshFolder();
  const Finished run = runToEnd(
      kDemo, {"--input", "webcam:4095", "--no-service", "--out", (folder / "out").string()});
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 4) << run.out << run.err;
  EXPECT_NE(run.out.find("The camera /dev/video4095 could not be opened."), std::string::npos)
      << run.out;
  EXPECT_EQ(run.err.find("demo: cannot read"), std::string::npos) << run.err;
  fs::remove_all(folder);
}

}  // namespace
}  // namespace norvale
