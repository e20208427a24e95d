// Helpers shared by the fuzz targets: a failed property stops the run with a message, so that
// libFuzzer keeps the input as a finding.
// Context: the fuzzer's thread.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                               \
  do {                                                           \
    if (!(condition)) {                                          \
      std::fprintf(stderr, "property failed: %s: ", #condition); \
      std::fprintf(stderr, __VA_ARGS__);                         \
      std::fputc('\n', stderr);                                  \
      std::abort();                                              \
    }                                                            \
  } while (0)
