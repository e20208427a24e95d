// Statuses, step names and the fixed texts of the check.
#include "Controller/StepNames.h"

namespace norvale {

const std::string& rawValue(LivenessStepStatus status) {
  // Function-local statics: made once, safely, on first use from any thread.
  static const std::string kSuccess = "sucess";
  static const std::string kFailed = "failed";
  return status == LivenessStepStatus::success ? kSuccess : kFailed;
}

const char* caseName(LivenessStepStatus status) {
  return status == LivenessStepStatus::success ? "success" : "failed";
}

std::optional<LivenessStepStatus> livenessStepStatusFromRawValue(std::string_view text) {
  if (text == "sucess") return LivenessStepStatus::success;
  if (text == "failed") return LivenessStepStatus::failed;
  return std::nullopt;
}

const std::string Constant::STRAIGHT = "straight";
const std::string Constant::LEFT = "left";
const std::string Constant::RIGHT = "right";
const std::string Constant::UP = "up";
const std::string Constant::DOWN = "down";
const std::string Constant::BLINK = "blink";
const std::string Constant::EYEOPEN = "eye-open";
const std::string Constant::INIT = "Move face to the circle";

const std::array<std::string, 6>& allStep() {
  // Built from literals rather than the Constant members so that a first use during another
  // file's static initialisation cannot see them unconstructed.
  static const std::array<std::string, 6> kSteps = {"straight", "left", "right",
                                                    "up",       "down", "blink"};
  return kSteps;
}

std::optional<std::string> stepName(int64_t code) {
  const auto& steps = allStep();
  if (code < 0 || code >= static_cast<int64_t>(steps.size())) return std::nullopt;
  return steps[static_cast<size_t>(code)];
}

}  // namespace norvale
