// The status of an outcome, the step names and fixed texts, and the result callback's shape.
// Context: any thread (constants and plain values).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "norvale/Codes.h"

namespace norvale {

enum class LivenessStepStatus { success, failed };

// Raw texts: "sucess" (sic, six letters) and "failed".
const std::string& rawValue(LivenessStepStatus status);
// Case names: "success" and "failed".
const char* caseName(LivenessStepStatus status);
// Whole text, case-sensitive, no trimming; absent for any other text.
std::optional<LivenessStepStatus> livenessStepStatusFromRawValue(std::string_view text);

struct Constant {
  Constant() = delete;
  static const std::string STRAIGHT;
  static const std::string LEFT;
  static const std::string RIGHT;
  static const std::string UP;
  static const std::string DOWN;
  static const std::string BLINK;
  static const std::string EYEOPEN;
  static const std::string INIT;
};

// The six step names in step-code order.
const std::array<std::string, 6>& allStep();
// The step name of a code; absent for a code outside 0-5 (never reads outside the list).
std::optional<std::string> stepName(int64_t code);

// How an outcome leaves the check screen: step text, status, code, photo path.
using ResultCallback = std::function<void(const std::string& step, LivenessStepStatus status,
                                          ResultCode code, const std::string& path)>;

}  // namespace norvale
