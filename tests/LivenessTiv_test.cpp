// The entry object: options, openSDKin() with its step lists and diagnostic lines, the random step
// codes, and the result relay with the host's completion.
#include "norvale/LivenessTiv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "Controller/MainSDKViewController.h"
#include "norvale/Version.h"

namespace norvale {
namespace {

using StepList = std::vector<int64_t>;

// Splits the captured output with `getline`, so a final newline adds no empty element: "a\nb\n"
// gives {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& all,
                                           const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : all) {
    // `rfind(prefix, 0)` only searches from position 0, so a result of 0 means the line begins
    // with `prefix`.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

struct Opened {
  std::shared_ptr<MainSDKViewController> screen;
  std::vector<std::string> lines;
};

// Output is captured across `openSDKin` so the diagnostic lines can be checked.
// `dynamic_pointer_cast` gives null if the controller is not a `MainSDKViewController`.
Opened open(LivenessTiv& entry) {
  ::testing::internal::CaptureStdout();
  auto controller = entry.openSDKin();
  Opened opened{std::dynamic_pointer_cast<MainSDKViewController>(controller),
                lines(::testing::internal::GetCapturedStdout())};
  EXPECT_NE(opened.screen, nullptr);
  return opened;
}

// Four ordered pairs are barred, and each is the mirror of another: 1 before 2, 2 before 1, 3
// before 4, and 4 before 3. For example, (1, 3) and (0, 1) are allowed.
bool barredPair(int64_t previous, int64_t next) {
  return (previous == 1 && next == 2) || (previous == 2 && next == 1) ||
         (previous == 3 && next == 4) || (previous == 4 && next == 3);
}

// A random step list: 0, then `draws` distinct codes from 1 to 5, no barred pair adjacent.
void expectRandomList(const StepList& list, size_t draws) {
  // An `ASSERT` in a void helper returns on a wrong size, so the indexing below stays within the
  // list.
  ASSERT_EQ(list.size(), draws + 1);
  EXPECT_EQ(list[0], 0);
  std::set<int64_t> seen;
  for (size_t i = 1; i < list.size(); ++i) {
    EXPECT_GE(list[i], 1);
    EXPECT_LE(list[i], 5);
    // `insert(...).second` is false when the code was already present, which catches a repeated
    // draw.
    EXPECT_TRUE(seen.insert(list[i]).second) << "repeated " << list[i];
    // The pair check starts at `i = 1`, so it covers the leading 0 and the first drawn code. Pairs
    // with 0 are never barred.
    EXPECT_FALSE(barredPair(list[i - 1], list[i])) << list[i - 1] << " then " << list[i];
  }
}

std::string listForm(const StepList& list) {
  std::string out = "[";
  // Produces the form the diagnostic line uses: {0, 3, 1} becomes "[0, 3, 1]".
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + std::to_string(list[i]);
  return out + "]";
}

// The barrier releases all four threads together, so their first calls to `shared()` overlap. All
// four must get one object, and `make()` must give a different one.
TEST(LivenessTivTest, SharedIsOneObjectFromEveryThread) {
  std::array<std::shared_ptr<LivenessTiv>, 4> seen;
  std::barrier start(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = LivenessTiv::shared();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_NE(LivenessTiv::make(), seen[0]);
}

TEST(LivenessTivTest, NewEntryObjectHasEveryOptionAbsent) {
  auto entry = LivenessTiv::make();
  EXPECT_FALSE(entry->completion());
  // Each option is copied into `text`, and every one must start out absent.
  for (auto text :
       {entry->colorString(), entry->normalString(), entry->faceUpString(), entry->faceDownString(),
        entry->faceLeftString(), entry->faceRightString(), entry->blinkString(),
        entry->initString(), entry->urlConfig(), entry->sessionToken()}) {
    EXPECT_EQ(text, std::nullopt);
  }
  EXPECT_EQ(entry->stepActions(), std::nullopt);
}

// Each option gets its own value, so a getter that read the wrong option would show up.
TEST(LivenessTivTest, OpenSDKinCopiesTheOptionsIntoANewScreen) {
  auto entry = LivenessTiv::make();
  entry->setColorString("00FF00");
  entry->setNormalString("look here");
  entry->setFaceUpString("up please");
  entry->setFaceDownString("down please");
  entry->setFaceLeftString("left please");
  entry->setFaceRightString("right please");
  entry->setBlinkString("blink please");
  entry->setInitString("start");
  entry->setUrlConfig("https://host.example/cfg");
  entry->setSessionToken("tok");
  auto opened = open(*entry);
  auto& screen = *opened.screen;
  EXPECT_EQ(screen.colorString(), "00FF00");
  EXPECT_EQ(screen.normalString(), "look here");
  EXPECT_EQ(screen.faceUpString(), "up please");
  EXPECT_EQ(screen.faceDownString(), "down please");
  EXPECT_EQ(screen.faceLeftString(), "left please");
  EXPECT_EQ(screen.faceRightString(), "right please");
  EXPECT_EQ(screen.blinkString(), "blink please");
  EXPECT_EQ(screen.initString(), "start");
  EXPECT_EQ(screen.urlConfig(), "https://host.example/cfg");
  EXPECT_EQ(screen.sessionToken(), "tok");
  EXPECT_TRUE(screen.resultCallback());
  // Made from the interface file named after the class; nothing loaded, nothing made yet.
  EXPECT_EQ(screen.nibName(), "MainSDKViewController");
  EXPECT_FALSE(screen.isViewLoaded());
  EXPECT_FALSE(screen.hasCaptureSession());
  EXPECT_FALSE(screen.hasSessionQueue());
  // Option values are printed in an `Optional("...")` form: the URL config on the step1 line and
  // the session token on the step2 line.
  EXPECT_EQ(linesStartingWith(opened.lines, "auto random step1: "),
            std::vector<std::string>{"auto random step1: Optional(\"https://host.example/cfg\")"});
  EXPECT_EQ(linesStartingWith(opened.lines, "auto random step2: "),
            std::vector<std::string>{"auto random step2: Optional(\"tok\")"});

  // Later changes do not reach a screen already made.
  entry->setNormalString(std::nullopt);
  // The screen keeps its own copy of each option, so clearing one on the entry afterwards leaves
  // "look here" in place.
  EXPECT_EQ(screen.normalString(), "look here");
}

TEST(LivenessTivTest, AbsentOptionsStayAbsentAndUrlConfigGetsTheBuiltInAddress) {
  auto entry = LivenessTiv::make();
  auto opened = open(*entry);
  auto& screen = *opened.screen;
  // The getters are taken by address, so they must return lvalues. Every option left unset stays
  // absent on the screen.
  for (const auto* text :
       {&screen.colorString(), &screen.normalString(), &screen.faceUpString(),
        &screen.faceDownString(), &screen.faceLeftString(), &screen.faceRightString(),
        &screen.blinkString(), &screen.initString(), &screen.sessionToken()}) {
    EXPECT_EQ(*text, std::nullopt);
  }
  // When no URL config is set, the screen receives `kDefaultUrlConfig`. The printed line still
  // shows nil, and the check at 602 confirms the address appears in no line.
  EXPECT_EQ(screen.urlConfig(), kDefaultUrlConfig);
  EXPECT_EQ(screen.urlConfig().rfind("https://", 0), 0u);
  // The lines show the options as absent; the built-in address is never printed.
  EXPECT_EQ(linesStartingWith(opened.lines, "auto random step1: "),
            std::vector<std::string>{"auto random step1: nil"});
  EXPECT_EQ(linesStartingWith(opened.lines, "auto random step2: "),
            std::vector<std::string>{"auto random step2: nil"});
  for (const auto& line : opened.lines) EXPECT_EQ(line.find(kDefaultUrlConfig), std::string::npos);
}

TEST(LivenessTivTest, LinesComeInOrderBeginningWithTheBundle) {
  auto entry = LivenessTiv::make();
  auto opened = open(*entry);
  // With no options set, exactly four lines appear, in this order: bundle, step1, step2, then the
  // drawn list as the screen holds it.
  ASSERT_EQ(opened.lines.size(), 4u);
  EXPECT_EQ(opened.lines[0].rfind("Bundle: ", 0), 0u);
  EXPECT_NE(opened.lines[0].find("org.norvale.Norvale"), std::string::npos) << opened.lines[0];
  EXPECT_EQ(opened.lines[1], "auto random step1: nil");
  EXPECT_EQ(opened.lines[2], "auto random step2: nil");
  EXPECT_EQ(opened.lines[3], "auto random step: " + listForm(opened.screen->listStep()));
}

TEST(LivenessTivTest, NoStepActionsGivesZeroThenThreeRandomCodes) {
  auto entry = LivenessTiv::make();
  std::set<StepList> distinct;
  // The first failure ends the loop, so one fault does not repeat 300 times.
  for (int i = 0; i < 300; ++i) {
    auto opened = open(*entry);
    const auto& list = opened.screen->listStep();
    expectRandomList(list, 3);
    EXPECT_EQ(linesStartingWith(opened.lines, "auto random step: "),
              std::vector<std::string>{"auto random step: " + listForm(list)});
    distinct.insert(list);
    if (HasFailure()) return;
  }
  // Independently drawn: 300 draws do not all give one list.
  EXPECT_GT(distinct.size(), 10u);
}

TEST(LivenessTivTest, ShortStepActionsGiveZeroThenFourRandomCodes) {
  // These lists have lengths 0 to 3. Their contents are never used, even out-of-range codes such
  // as 9: each is replaced by 0 followed by four drawn codes.
  const StepList shortLists[] = {{}, {2}, {5, 5}, {9, 8, 7}};
  auto entry = LivenessTiv::make();
  for (const auto& given : shortLists) {
    SCOPED_TRACE(listForm(given));
    entry->setStepActions(given);
    for (int i = 0; i < 100; ++i) {
      auto opened = open(*entry);
      const auto& list = opened.screen->listStep();
      expectRandomList(list, 4);
      EXPECT_EQ(linesStartingWith(opened.lines, "auto random step: "),
                std::vector<std::string>{"auto random step: " + listForm(list)});
      if (HasFailure()) return;
    }
  }
}

TEST(LivenessTivTest, FourOrMoreStepActionsPassUnchangedWithoutALine) {
  // A list of four or more entries goes to the screen unchanged, even with repeats, a leading 0,
  // or codes outside 1 to 5. No "auto random step" line is printed for it.
  const StepList givenLists[] = {{3, 5, 1, 4}, {1, 1, 1, 1, 1}, {0, 2, 1, 4, 3, 5}, {-1, 6, 42, 7}};
  auto entry = LivenessTiv::make();
  for (const auto& given : givenLists) {
    SCOPED_TRACE(listForm(given));
    entry->setStepActions(given);
    auto opened = open(*entry);
    EXPECT_EQ(opened.screen->listStep(), given);
    EXPECT_TRUE(linesStartingWith(opened.lines, "auto random step: ").empty());
  }
}

TEST(LivenessTivTest, CheckNextStepBarsExactlyTheFourPairs) {
  auto entry = LivenessTiv::make();
  // Running from -1 to 6 reaches beyond the real codes, which shows that only the four barred
  // pairs are refused among all 64 combinations.
  for (int64_t a = -1; a <= 6; ++a) {
    for (int64_t b = -1; b <= 6; ++b) {
      EXPECT_EQ(entry->checkNextStep(a, b), !barredPair(a, b)) << a << ", " << b;
    }
  }
}

// Draws `n` codes from `list` and counts them.
std::map<int64_t, int> draw(LivenessTiv& entry, const StepList& list, int n) {
  std::map<int64_t, int> counts;
  for (int i = 0; i < n; ++i) {
    // An absent code ends the loop, so one failure is reported once rather than on every draw.
    auto code = entry.randomStepCode(list);
    if (!code) {
      ADD_FAILURE() << "no code for " << listForm(list);
      break;
    }
    ++counts[*code];
  }
  return counts;
}

TEST(LivenessTivTest, RandomStepCodeDrawsEachAcceptableCodeEvenly) {
  struct Case {
    StepList list;
    std::vector<int64_t> acceptable;
  };
  // A code is acceptable if it is not yet in the list and not barred after the last entry. For {0,
  // 3, 1}, codes 1 and 3 are used and 2 is barred after 1, leaving 4 and 5. For {0, 5}, codes 1 to
  // 4 are all allowed after 5.
  const Case cases[] = {
      {{0}, {1, 2, 3, 4, 5}},
      {{0, 1}, {3, 4, 5}},
      {{0, 3, 1}, {4, 5}},
      {{0, 5}, {1, 2, 3, 4}},
  };
  auto entry = LivenessTiv::make();
  const int draws = 6000;
  for (const auto& c : cases) {
    SCOPED_TRACE(listForm(c.list));
    auto counts = draw(*entry, c.list, draws);
    // `counts` holds only codes that were drawn. Equal sizes, together with every acceptable code
    // getting near its share, mean no other code appeared.
    ASSERT_EQ(counts.size(), c.acceptable.size());
    // For {0, 1}: 6000 / 3 = 2000 per code, with an allowed band of ±400.
    const double expected = static_cast<double>(draws) / c.acceptable.size();
    for (int64_t code : c.acceptable) {
      // Within a band far wider than the draws' spread (a few percent).
      EXPECT_NEAR(counts[code], expected, expected * 0.2) << "code " << code;
    }
  }
}

TEST(LivenessTivTest, RandomStepCodeFailsVisiblyWhenNothingIsLeft) {
  auto entry = LivenessTiv::make();
  // Each list leaves nothing to draw. The empty list has no entries at all. {0, 1, 2, 5, 3} leaves
  // only 4, which is barred after 3. The other two already hold every code from 1 to 5.
  const StepList noneLeft[] = {{}, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 5, 3}, {0, 2, 5, 3, 1, 4}};
  for (const auto& list : noneLeft) {
    SCOPED_TRACE(listForm(list));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(entry->randomStepCode(list), std::nullopt);
    // A failed draw is not silent: a message naming `randomStepCode` appears on standard output.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("randomStepCode"), std::string::npos);
  }
  // One acceptable code left: always that one.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(entry->randomStepCode({0, 1, 2, 3}), 5);
}

// An entry object whose pair test bars everything: the step list cannot grow past 0.
class NothingMayFollow : public LivenessTiv {
 public:
  // Every pair is refused, so `openSDKin` must call this override. The list stays at {0}, and the
  // test returning at all shows that drawing stops.
  bool checkNextStep(int64_t, int64_t) override { return false; }
};

TEST(LivenessTivTest, OpenSDKinGoesThroughOverriddenOperationsAndNeverHangs) {
  auto entry = std::make_shared<NothingMayFollow>();
  auto opened = open(*entry);
  EXPECT_EQ(opened.screen->listStep(), StepList{0});
}

// Records one completion call. The defaulted `==` compares every field, including the calling
// thread's id.
struct Call {
  std::string step, status;
  int64_t code;
  std::string path;
  std::thread::id thread;
  bool operator==(const Call&) const = default;
};

struct Recorder {
  std::mutex mutex;
  std::vector<Call> calls;
  // The lambda captures `this`, so the recorder must outlive every report. The mutex guards
  // `calls` against reports arriving from other threads.
  LivenessTiv::Completion completion() {
    return [this](const std::string& step, const std::string& status, int64_t code,
                  const std::string& path) {
      std::lock_guard lock(mutex);
      calls.push_back({step, status, code, path, std::this_thread::get_id()});
    };
  }
};

TEST(LivenessTivTest, RelayPrintsFourLinesAndCallsCompletionForEachOutcome) {
  struct Case {
    std::string step;
    LivenessStepStatus status;
    ResultCode code;
    std::string path;
    std::vector<std::string> lines;
    std::string statusText;
    int64_t codeValue;
  };
  // The completion receives the status as text and the result code as a number. From these rows:
  // ok 0, config 1, verify 2, runtime AI 3, timeout 4, many 5. The printed lines use the enum
  // names instead.
  const Case cases[] = {
      {"",
       LivenessStepStatus::success,
       ResultCode::ok,
       "/tmp/ekyc-a.jpg",
       {"Liveness Step: ", "Step Status: success", "Error Code: ok", "Path: /tmp/ekyc-a.jpg"},
       "sucess",
       0},
      {"Turn left",
       LivenessStepStatus::failed,
       ResultCode::errorMany,
       "",
       {"Liveness Step: Turn left", "Step Status: failed", "Error Code: errorMany", "Path: "},
       "failed",
       5},
      {"",
       LivenessStepStatus::failed,
       ResultCode::errorTimeout,
       "",
       {"Liveness Step: ", "Step Status: failed", "Error Code: errorTimeout", "Path: "},
       "failed",
       4},
      {"",
       LivenessStepStatus::failed,
       ResultCode::errorConfig,
       "",
       {"Liveness Step: ", "Step Status: failed", "Error Code: errorConfig", "Path: "},
       "failed",
       1},
      {"",
       LivenessStepStatus::failed,
       ResultCode::errorVerify,
       "",
       {"Liveness Step: ", "Step Status: failed", "Error Code: errorVerify", "Path: "},
       "failed",
       2},
      {"",
       LivenessStepStatus::failed,
       ResultCode::errorRuntimeAI,
       "",
       {"Liveness Step: ", "Step Status: failed", "Error Code: errorRuntimeAI", "Path: "},
       "failed",
       3},
  };
  auto entry = LivenessTiv::make();
  Recorder recorder;
  entry->setCompletion(recorder.completion());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines[2]);
    auto screen = open(*entry).screen;
    // Clearing here keeps only the current case's call. No lock is needed because this test
    // reports from its own thread only.
    recorder.calls.clear();
    ::testing::internal::CaptureStdout();
    screen->resultCallback()(c.step, c.status, c.code, c.path);
    EXPECT_EQ(lines(::testing::internal::GetCapturedStdout()), c.lines);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // The expected thread is the test's own, so the relay calls the completion directly, before
    // `resultCallback` returns.
    EXPECT_EQ(recorder.calls[0],
              (Call{c.step, c.statusText, c.codeValue, c.path, std::this_thread::get_id()}));
  }
}

TEST(LivenessTivTest, CompletionRunsOnTheReportingThread) {
  auto entry = LivenessTiv::make();
  Recorder recorder;
  entry->setCompletion(recorder.completion());
  auto screen = open(*entry).screen;
  std::thread::id reporter;
  ::testing::internal::CaptureStdout();
  std::thread([&] {
    reporter = std::this_thread::get_id();
    // The report comes from a new thread. `join` finishes before the recorder is read, and the
    // completion must have run on that thread.
    screen->reportOutcome("", LivenessStepStatus::success, ResultCode::ok, "/p.jpg");
  }).join();
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].thread, reporter);
}

TEST(LivenessTivTest, WithoutCompletionOnlyTheFourLines) {
  auto entry = LivenessTiv::make();
  auto screen = open(*entry).screen;
  ::testing::internal::CaptureStdout();
  screen->resultCallback()("", LivenessStepStatus::failed, ResultCode::errorTimeout, "");
  // With no completion set, a report still prints its four lines and nothing more.
  EXPECT_EQ(lines(::testing::internal::GetCapturedStdout()).size(), 4u);
}

TEST(LivenessTivTest, CompletionIsReadAtEachReport) {
  auto entry = LivenessTiv::make();
  Recorder first, second;
  entry->setCompletion(first.completion());
  auto screen = open(*entry).screen;
  // Replacing the completion after the screen exists still redirects reports. The screen looks up
  // the entry's completion when each report arrives, rather than copying it when the screen is
  // opened.
  entry->setCompletion(second.completion());
  ::testing::internal::CaptureStdout();
  screen->resultCallback()("", LivenessStepStatus::failed, ResultCode::errorTimeout, "");
  EXPECT_TRUE(first.calls.empty());
  EXPECT_EQ(second.calls.size(), 1u);
  // Cleared: the next report prints only.
  entry->setCompletion(nullptr);
  // Once the completion is cleared, the report only prints, and `second` stays at one call.
  screen->resultCallback()("", LivenessStepStatus::failed, ResultCode::errorTimeout, "");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(second.calls.size(), 1u);
}

TEST(LivenessTivTest, CompletionMaySetCompletionWithoutDeadlock) {
  auto entry = LivenessTiv::make();
  int calls = 0;
  // The callback clears the completion from inside itself. If the relay held a non-recursive lock
  // across the call, this would deadlock. A count of 1 shows the second report found the
  // completion cleared.
  entry->setCompletion([&](const std::string&, const std::string&, int64_t, const std::string&) {
    ++calls;
    entry->setCompletion(nullptr);  // the host clears it from inside its own callback
  });
  auto screen = open(*entry).screen;
  ::testing::internal::CaptureStdout();
  screen->resultCallback()("", LivenessStepStatus::failed, ResultCode::errorConfig, "");
  screen->resultCallback()("", LivenessStepStatus::failed, ResultCode::errorConfig, "");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(calls, 1);
}

TEST(LivenessTivTest, ReplacingCompletionWhileReportsRunIsSafe) {
  auto entry = LivenessTiv::make();
  auto screen = open(*entry).screen;
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  ::testing::internal::CaptureStdout();
  // The writer keeps setting and clearing the completion while 200 reports run. Each report sees
  // one state or the other, so there is at most one call per report.
  std::thread writer([&] {
    while (!stop) {
      entry->setCompletion(
          [&](const std::string&, const std::string&, int64_t, const std::string&) { ++calls; });
      entry->setCompletion(nullptr);
    }
  });
  for (int i = 0; i < 200; ++i) {
    screen->resultCallback()("", LivenessStepStatus::failed, ResultCode::errorTimeout, "");
  }
  stop = true;
  writer.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_LE(calls.load(), 200);
}

TEST(LivenessTivTest, TwoScreensOfOneEntryObjectReachTheSameCompletion) {
  auto entry = LivenessTiv::make();
  Recorder recorder;
  entry->setCompletion(recorder.completion());
  auto a = open(*entry).screen;
  auto b = open(*entry).screen;
  // Each `openSDKin` call makes a new screen, but both reach the entry's single completion. The
  // codes arrive in report order: 4 for the timeout, then 0 for ok.
  EXPECT_NE(a, b);
  ::testing::internal::CaptureStdout();
  a->resultCallback()("", LivenessStepStatus::failed, ResultCode::errorTimeout, "");
  b->resultCallback()("", LivenessStepStatus::success, ResultCode::ok, "/b.jpg");
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].code, 4);
  EXPECT_EQ(recorder.calls[1].code, 0);
  EXPECT_EQ(recorder.calls[1].path, "/b.jpg");
}

TEST(LivenessTivTest, ScreenKeepsItsEntryObjectAliveThroughTheRelay) {
  auto entry = LivenessTiv::make();
  // The weak pointer tracks the entry's lifetime. It survives `entry.reset()` because the screen
  // holds a strong reference, and it expires only once the screen is released as well.
  std::weak_ptr<LivenessTiv> weak = entry;
  Recorder recorder;
  entry->setCompletion(recorder.completion());
  auto screen = open(*entry).screen;
  entry.reset();
  ASSERT_FALSE(weak.expired());
  ::testing::internal::CaptureStdout();
  screen->resultCallback()("", LivenessStepStatus::failed, ResultCode::errorTimeout, "");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(recorder.calls.size(), 1u);
  screen.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(VersionTest, ExportedSymbols) {
  // The version string is stored as bytes, so it is cast to `char`. The `ASSERT` on its size keeps
  // the two-character `substr` below within range.
  EXPECT_EQ(NorvaleVersionNumber, 1.0);
  const std::string text(reinterpret_cast<const char*>(NorvaleVersionString));
  EXPECT_NE(text.find("Norvale"), std::string::npos);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "1\n");
}

}  // namespace
}  // namespace norvale
