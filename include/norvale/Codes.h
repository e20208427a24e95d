// Outcome and step codes shared by the check screen, the entry object and hosts.
// Context: any thread (plain values).
#pragma once

#include <cstdint>
#include <optional>

namespace norvale {

// The outcome of one check.
enum class ResultCode : int64_t {
  ok = 0,
  errorConfig = 1,
  errorVerify = 2,
  errorRuntimeAI = 3,
  errorTimeout = 4,
  errorMany = 5,
};

// The code of one challenge step; step lists hold these values as plain integers.
enum class StepCode : int64_t {
  stepStraight = 0,
  stepLeft = 1,
  stepRight = 2,
  stepUp = 3,
  stepDown = 4,
  stepBlink = 5,
};

// Construction from a raw value: absent for any value outside the cases.
std::optional<ResultCode> resultCodeFromRawValue(int64_t rawValue);
std::optional<StepCode> stepCodeFromRawValue(int64_t rawValue);
inline int64_t rawValue(ResultCode code) {
  return static_cast<int64_t>(code);
}
inline int64_t rawValue(StepCode code) {
  return static_cast<int64_t>(code);
}
// The case name ("ok", "errorConfig", ...).
const char* caseName(ResultCode code);

}  // namespace norvale
