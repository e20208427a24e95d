// Outcome and step codes: construction from raw values and case names.
#include "norvale/Codes.h"

namespace norvale {

std::optional<ResultCode> resultCodeFromRawValue(int64_t rawValue) {
  if (rawValue < 0 || rawValue > 5) return std::nullopt;
  return static_cast<ResultCode>(rawValue);
}

std::optional<StepCode> stepCodeFromRawValue(int64_t rawValue) {
  if (rawValue < 0 || rawValue > 5) return std::nullopt;
  return static_cast<StepCode>(rawValue);
}

const char* caseName(ResultCode code) {
  switch (code) {
    case ResultCode::ok:
      return "ok";
    case ResultCode::errorConfig:
      return "errorConfig";
    case ResultCode::errorVerify:
      return "errorVerify";
    case ResultCode::errorRuntimeAI:
      return "errorRuntimeAI";
    case ResultCode::errorTimeout:
      return "errorTimeout";
    case ResultCode::errorMany:
      return "errorMany";
  }
  // Only reachable through a cast of a value outside the cases.
  return "unknown";
}

}  // namespace norvale
