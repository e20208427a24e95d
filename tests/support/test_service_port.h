// The port of the configuration service a test program started on a free port, which stands in
// for the framework's built-in port (see config_service.h and test_service_session.h).
// Context: any thread.
#pragma once

#include <atomic>

namespace norvale::testing {

inline constexpr int kBuiltInServicePort = 8985;

// The port of the free-port service running in this test program now, or 0.
inline std::atomic<int>& testServicePort() {
  static std::atomic<int> port{0};
  return port;
}

}  // namespace norvale::testing
