// Outcome, status and step codes: construction from raw values, the status texts and the step
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "Controller/StepNames.h"
#include "norvale/Codes.h"

namespace norvale {
namespace {

// A raw value with the result and step code it must give, or nullopt where it must give none.
struct RawCase {
  int64_t raw;
  std::optional<ResultCode> result;
  std::optional<StepCode> step;
};

// Values 0–5 map to the six result codes and six step codes in order. Every other value gives
// none, among them 261, which equals 5 modulo 256, and the int64 extremes.
TEST(CodesTest, ConstructionFromRawValueGivesExactlyTheCases) {
  const RawCase cases[] = {
      {0, ResultCode::ok, StepCode::stepStraight},
      {1, ResultCode::errorConfig, StepCode::stepLeft},
      {2, ResultCode::errorVerify, StepCode::stepRight},
      {3, ResultCode::errorRuntimeAI, StepCode::stepUp},
      {4, ResultCode::errorTimeout, StepCode::stepDown},
      {5, ResultCode::errorMany, StepCode::stepBlink},
      {6, std::nullopt, std::nullopt},
      {-1, std::nullopt, std::nullopt},
      {256, std::nullopt, std::nullopt},
      {256 + 5, std::nullopt, std::nullopt},  // not truncated to a byte
      {std::numeric_limits<int64_t>::min(), std::nullopt, std::nullopt},
      {std::numeric_limits<int64_t>::max(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(resultCodeFromRawValue(c.raw), c.result);
    EXPECT_EQ(stepCodeFromRawValue(c.raw), c.step);
    // Each value that maps must come back unchanged through rawValue.
    if (c.result) EXPECT_EQ(rawValue(*c.result), c.raw);
    if (c.step) EXPECT_EQ(rawValue(*c.step), c.raw);
  }
}

TEST(CodesTest, CaseNamesOfResultCodes) {
  EXPECT_STREQ(caseName(ResultCode::ok), "ok");
  EXPECT_STREQ(caseName(ResultCode::errorConfig), "errorConfig");
  EXPECT_STREQ(caseName(ResultCode::errorVerify), "errorVerify");
  EXPECT_STREQ(caseName(ResultCode::errorRuntimeAI), "errorRuntimeAI");
  EXPECT_STREQ(caseName(ResultCode::errorTimeout), "errorTimeout");
  EXPECT_STREQ(caseName(ResultCode::errorMany), "errorMany");
}

// The raw text of success is "sucess" while its case name is "success". The raw text is the one
// construction from text accepts.
TEST(LivenessStepStatusTest, RawTextsAndCaseNames) {
  EXPECT_EQ(rawValue(LivenessStepStatus::success), "sucess");
  EXPECT_EQ(rawValue(LivenessStepStatus::failed), "failed");
  EXPECT_STREQ(caseName(LivenessStepStatus::success), "success");
  EXPECT_STREQ(caseName(LivenessStepStatus::failed), "failed");
}

// Only the exact whole text matches: no case folding, no trimming of spaces or a newline, and ""
// gives none.
TEST(LivenessStepStatusTest, ConstructionFromTextIsWholeAndCaseSensitive) {
  const std::pair<const char*, std::optional<LivenessStepStatus>> cases[] = {
      {"sucess", LivenessStepStatus::success},
      {"failed", LivenessStepStatus::failed},
      {"success", std::nullopt},
      {"Failed", std::nullopt},
      {" failed", std::nullopt},
      {"failed ", std::nullopt},
      {"", std::nullopt},
      {"sucess\n", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(livenessStepStatusFromRawValue(text), expected);
  }
}

// The six names stand in the order of step codes 0 to 5. EYEOPEN is a name outside that list, and
// INIT holds instruction text.
TEST(StepNamesTest, AllStepIsTheSixNamesInCodeOrder) {
  const auto& steps = allStep();
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0], Constant::STRAIGHT);
  EXPECT_EQ(steps[1], Constant::LEFT);
  EXPECT_EQ(steps[2], Constant::RIGHT);
  EXPECT_EQ(steps[3], Constant::UP);
  EXPECT_EQ(steps[4], Constant::DOWN);
  EXPECT_EQ(steps[5], Constant::BLINK);
  EXPECT_EQ(steps[0], "straight");
  EXPECT_EQ(steps[5], "blink");
  EXPECT_EQ(std::find(steps.begin(), steps.end(), Constant::EYEOPEN), steps.end());
  EXPECT_EQ(Constant::EYEOPEN, "eye-open");
  EXPECT_EQ(Constant::INIT, "Move face to the circle");
}

// Codes 0 to 5 answer the names from allStep. Any other code answers nullopt, including 2^40 and
// both int64 extremes.
TEST(StepNamesTest, StepNameNeverReadsOutsideTheList) {
  EXPECT_EQ(stepName(0), "straight");
  EXPECT_EQ(stepName(3), "up");
  EXPECT_EQ(stepName(5), "blink");
  for (int64_t code : {int64_t{-1}, int64_t{6}, int64_t{1} << 40,
                       std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(stepName(code), std::nullopt);
  }
}

}  // namespace
}  // namespace norvale
