// The per-frame check: counting, wrong moves, the blink latch, crop edges, and walking a step list
// to success with its arrows, progress, feedback and photo.
#include <filesystem>

#include "support/check_fixture.h"

namespace norvale {
namespace {

using platform::ImpactStyle;
using platform::Rect;
using testing::CheckFixture;
using testing::scriptedFace;

class FaceCheckTest : public CheckFixture {
 protected:
  void SetUp() override {
    CheckFixture::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("norvale-check-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    env.temporaryDirectoryOverride = dir.string();
    auto buffer = std::make_shared<platform::PixelBuffer>(480, 360);
    screen->setLastFrame(std::make_shared<platform::SampleBuffer>(buffer));
  }
  void TearDown() override {
    CheckFixture::TearDown();
    std::filesystem::remove_all(dir);
  }
  std::vector<bool> arrowsHidden() {
    return {left->isHidden(), right->isHidden(), up->isHidden(), down->isHidden()};
  }
  std::filesystem::path dir;
};

TEST_F(FaceCheckTest, WalksAStepListToSuccess) {
  setSteps({0, 3, 1, 5}, Constant::STRAIGHT);
  ASSERT_FLOAT_EQ(screen->progressEachStep(), 25.0f);

  frames(24, straight());
  EXPECT_EQ(screen->time(), 24);
  EXPECT_EQ(label->text, "look straight");  // the straight step's text replaces the first one
  frames(1, straight());
  EXPECT_FALSE(screen->imageUrl().empty());
  EXPECT_TRUE(std::filesystem::exists(screen->imageUrl()));
  EXPECT_EQ(screen->listStep(), (std::vector<int64_t>{3, 1, 5}));
  EXPECT_FLOAT_EQ(bar->progress(), 0.25f);
  EXPECT_EQ(screen->currentStep(), "up");
  EXPECT_EQ(label->text, "look up");
  EXPECT_EQ(arrowsHidden(), (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(screen->time(), 0);

  frames(25, lookingUp());
  EXPECT_EQ(screen->listStep(), (std::vector<int64_t>{1, 5}));
  EXPECT_FLOAT_EQ(bar->progress(), 0.5f);
  EXPECT_EQ(screen->currentStep(), "left");
  EXPECT_EQ(arrowsHidden(), (std::vector<bool>{false, true, true, true}));

  frames(25, turnedLeft());
  EXPECT_EQ(screen->listStep(), (std::vector<int64_t>{5}));
  EXPECT_FLOAT_EQ(bar->progress(), 0.75f);
  EXPECT_EQ(screen->currentStep(), "blink");
  EXPECT_EQ(label->text, "blink now");
  EXPECT_EQ(arrowsHidden(), (std::vector<bool>{true, true, true, true}));

  frames(4, eyesClosed());
  EXPECT_EQ(screen->checkBlink(), 1);
  EXPECT_TRUE(takeOutcomes().empty());
  frames(1, eyesOpen());

  auto outcomes = takeOutcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].step, "");
  EXPECT_EQ(outcomes[0].status, LivenessStepStatus::success);
  EXPECT_EQ(outcomes[0].code, ResultCode::ok);
  EXPECT_EQ(outcomes[0].path, screen->imageUrl());
  EXPECT_NE(outcomes[0].labelAtReport, "Success");  // reported before "Success" is shown
  EXPECT_EQ(label->text, "Success");
  EXPECT_FLOAT_EQ(bar->progress(), 1.0f);
  EXPECT_FALSE(imageUser->isHidden());
  EXPECT_NE(imageUser->image(), nullptr);
  EXPECT_TRUE(screen->listStep().empty());

  // One medium impact and one vibration per step change, nothing heavy.
  EXPECT_EQ(feedbackCount(impact(ImpactStyle::medium)), 4);
  EXPECT_EQ(feedbackCount(vibration()), 4);
  EXPECT_EQ(feedbackCount(impact(ImpactStyle::heavy)), 0);

  // A frame that still arrives after the end changes nothing.
  frames(3, straight());
  EXPECT_EQ(takeOutcomes().size(), 1u);
}

TEST_F(FaceCheckTest, StraightStepIgnoresTurnsAndFailsNever) {
  setSteps({0, 1, 2, 3}, Constant::STRAIGHT);
  frames(10, straight());
  frames(200, turnedRight());
  EXPECT_EQ(screen->time(), 10);
  EXPECT_EQ(screen->secondWrong(), 0);
  EXPECT_EQ(screen->timeWrong(), 0);
  EXPECT_TRUE(errorMark->isHidden());
}

TEST_F(FaceCheckTest, SeventiethWrongFrameCountsAWrongMove) {
  setSteps({1, 5}, Constant::LEFT);
  frames(69, turnedRight());
  EXPECT_EQ(screen->timeWrong(), 0);
  EXPECT_TRUE(errorMark->isHidden());
  frames(1, turnedRight());
  EXPECT_EQ(screen->secondWrong(), 70);
  EXPECT_EQ(screen->timeWrong(), 1);
  EXPECT_FALSE(errorMark->isHidden());
  EXPECT_EQ(feedbackCount(impact(ImpactStyle::heavy)), 1);
  EXPECT_EQ(feedbackCount(vibration()), 1);
  frames(1, eyesClosed());  // closing the eyes in a directed step is wrong too
  EXPECT_EQ(screen->secondWrong(), 71);
  EXPECT_EQ(screen->timeWrong(), 1);
}

TEST_F(FaceCheckTest, NeutralFramesOnAMultipleEndTheCheckWithTheStepsText) {
  setSteps({1, 5}, Constant::LEFT);
  frames(70, turnedRight());
  frames(1, neutral());
  EXPECT_EQ(screen->timeWrong(), 2);
  EXPECT_TRUE(takeOutcomes().empty());
  frames(1, neutral());
  auto outcomes = takeOutcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].step, "turn left");
  EXPECT_EQ(outcomes[0].status, LivenessStepStatus::failed);
  EXPECT_EQ(outcomes[0].code, ResultCode::errorMany);
  EXPECT_EQ(outcomes[0].path, "");
  EXPECT_EQ(arrowsHidden(), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(feedbackCount(impact(ImpactStyle::heavy)), 3);

  frames(5, neutral());  // the check is over: no second report
  EXPECT_EQ(takeOutcomes().size(), 1u);
}

TEST_F(FaceCheckTest, MatchingFrameClearsWrongCountsAndKeepsTime) {
  setSteps({1, 5}, Constant::LEFT);
  frames(3, turnedLeft());
  frames(140, turnedRight());
  EXPECT_EQ(screen->timeWrong(), 2);
  EXPECT_EQ(screen->time(), 0);  // lowered by wrong frames, never below 0
  EXPECT_FALSE(errorMark->isHidden());
  frames(1, turnedLeft());
  EXPECT_EQ(screen->timeWrong(), 0);
  EXPECT_EQ(screen->secondWrong(), 0);
  EXPECT_EQ(screen->time(), 1);
  EXPECT_TRUE(errorMark->isHidden());
}

TEST_F(FaceCheckTest, BlinkLatchAndRelease) {
  setSteps({5, 2}, Constant::BLINK);
  frames(1, eyesOpen());  // open eyes before the latch: wrong
  EXPECT_EQ(screen->secondWrong(), 1);
  frames(4, eyesClosed());
  EXPECT_EQ(screen->time(), 4);
  EXPECT_EQ(screen->checkBlink(), 1);
  // With both eyes open the blink step sees "eye-open"; one eye at the threshold lets the angles
  // decide, and a turn is a wrong frame that keeps the latch.
  frames(1, scriptedFace(0, -30, 0, 0.9, 0.15));
  EXPECT_EQ(screen->secondWrong(), 1);
  EXPECT_EQ(screen->checkBlink(), 1);
  frames(1, scriptedFace(0, 0, 0, 0.9, 0.1));  // one eye open: the angles decide ("straight")
  EXPECT_EQ(screen->currentStep(), "blink");
  frames(1, eyesOpen());
  EXPECT_EQ(screen->currentStep(), "right");
  EXPECT_EQ(screen->checkBlink(), 0);
}

TEST_F(FaceCheckTest, BlinkStepDoesNotPassOnSuccessTime) {
  setSteps({5, 2}, Constant::BLINK);
  screen->setSuccessTime(3);
  frames(3, eyesClosed());
  EXPECT_EQ(screen->currentStep(), "blink");
}

TEST_F(FaceCheckTest, FacesOutsideTheCropAndSeveralFacesResetTheCount) {
  setSteps({0, 1, 2, 3}, Constant::STRAIGHT);
  const Rect crop(0, 0, 1000, 1000);
  struct Case {
    Rect face;
    int64_t expectedTime;
  } cases[] = {
      {Rect(925, 0, 100, 100), 6},    // right edge exactly 25 past: counts
      {Rect(925.5, 0, 100, 100), 0},  // 25.5 past: reset
      {Rect(0, 925, 100, 100), 6},    // bottom edge exactly 25 past: counts
      {Rect(0, 925.5, 100, 100), 0},  // reset
      {Rect(-40, -40, 100, 100), 6},  // left and top edges are not tested
  };
  for (const auto& c : cases) {
    screen->setTime(5);
    frames(1, scriptedFace(0, 0, 0, 0.9, 0.9, c.face), crop);
    EXPECT_EQ(screen->time(), c.expectedTime) << c.face.minX() << "," << c.face.minY();
  }
  screen->setTime(5);
  env.script->pushFaces({straight(), straight()});
  runFrames(1);
  EXPECT_EQ(screen->time(), 0);
  screen->setTime(5);
  env.script->pushFaces({});  // no face: nothing changes
  runFrames(1);
  EXPECT_EQ(screen->time(), 5);
}

// Angles of 0 from a pose that could not be solved would read as straight.
TEST_F(FaceCheckTest, AFaceWithoutHeadAnglesCountsAsNoFace) {
  setSteps({0, 1, 2, 3}, Constant::STRAIGHT);
  screen->setSuccessTime(3);
  label->text = "Move face to the circle";
  platform::Face unsolved = straight();
  unsolved.hasHeadEulerAngles = false;
  frames(5, unsolved);
  EXPECT_EQ(screen->time(), 0);
  EXPECT_EQ(label->text, "Move face to the circle");
  EXPECT_TRUE(screen->imageUrl().empty());
  EXPECT_EQ(screen->listStep().size(), 4u);

  frames(2, straight());
  frames(1, unsolved);  // like a frame without a face: the count stays
  EXPECT_EQ(screen->time(), 2);
  env.script->pushFaces({straight(), unsolved});  // still two faces
  runFrames(1);
  EXPECT_EQ(screen->time(), 0);

  setSteps({1, 2}, Constant::LEFT);
  platform::Face unsolvedClosed = eyesClosed();
  unsolvedClosed.hasHeadEulerAngles = false;
  frames(70, unsolvedClosed);  // closed eyes would be wrong frames in a directed step
  EXPECT_EQ(screen->secondWrong(), 0);
  EXPECT_TRUE(takeOutcomes().empty());
}

// A pass that could not happen (the screen left after the frame had counted) is not lost: a
// count at or past successTime passes on the next matching frame.
TEST_F(FaceCheckTest, ACountPastSuccessTimePassesOnTheNextMatchingFrame) {
  setSteps({0, 1, 2, 3}, Constant::STRAIGHT);
  screen->setSuccessTime(3);
  screen->setTime(3);
  frames(1, straight());
  EXPECT_EQ(screen->currentStep(), Constant::LEFT);
  EXPECT_FALSE(screen->imageUrl().empty());
}

TEST_F(FaceCheckTest, DetectionErrorIsPrintedAndIgnored) {
  setSteps({0, 1, 2, 3}, Constant::STRAIGHT);
  screen->setTime(2);
  env.script->push({{}, std::string("The detector is broken")});
  ::testing::internal::CaptureStdout();
  runFrames(1);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to detect faces with error: The detector is broken."),
            std::string::npos);
  EXPECT_EQ(screen->time(), 2);
}

TEST_F(FaceCheckTest, SixStepsMoveTheBarInSinglePrecision) {
  setSteps({0, 1, 3, 5, 4, 2}, Constant::STRAIGHT);
  screen->setSuccessTime(2);
  const float share = 100.0f / 6.0f;
  auto expected = [share](int remaining) {
    return (100.0f - share * static_cast<float>(remaining)) / 100.0f;
  };
  frames(2, straight());
  EXPECT_EQ(bar->progress(), expected(5));
  EXPECT_NEAR(bar->progress(), 0.1666667f, 1e-6);
  frames(2, turnedLeft());
  EXPECT_EQ(bar->progress(), expected(4));
  frames(2, lookingUp());
  EXPECT_EQ(bar->progress(), expected(3));
  frames(4, eyesClosed());
  frames(1, eyesOpen());
  EXPECT_NEAR(bar->progress(), 0.6666667f, 1e-6);
  frames(2, lookingDown());
  EXPECT_NEAR(bar->progress(), 0.8333334f, 1e-6);
  frames(2, turnedRight());
  EXPECT_EQ(bar->progress(), 1.0f);
  ASSERT_EQ(takeOutcomes().size(), 1u);
}

TEST_F(FaceCheckTest, BlankInstructionShowsTheStepName) {
  setSteps({0, 4}, Constant::STRAIGHT);
  screen->setStepString({"", "", "", "", " \t\n", ""});
  screen->setSuccessTime(1);
  frames(1, straight());
  EXPECT_EQ(label->text, "down");
  EXPECT_EQ(arrowsHidden(), (std::vector<bool>{true, true, true, false}));
}

TEST_F(FaceCheckTest, StraightOnlyListEndsAtOnce) {
  setSteps({0}, Constant::STRAIGHT);
  screen->setSuccessTime(3);
  frames(3, straight());
  auto outcomes = takeOutcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].code, ResultCode::ok);
  EXPECT_EQ(bar->progress(), 1.0f);
}

}  // namespace
}  // namespace norvale
