// Fuzzes the configuration record decoding. Besides surviving any text, a decoded record must
// hold the values nlohmann's document parser reads from the same text, and a document whose
// twelve fields are all numbers (integer fields written as integers that fit) must decode.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Controller/ConfigRecords.h"
#include "fuzz_common.h"

namespace {

using nlohmann::json;
using norvale::Spec;

// One record field as the test sees it: its key inside "list_config", whether it must be written
// as an integer for the record to be expected to decode, and a reader that widens the decoded
// value to double so every field compares the same way.
struct Field {
  const char* name;
  bool integer;
  double (*read)(const Spec&);
};

const std::array<Field, 12> kFields{{
    {"ios_success_time", true, [](const Spec& s) { return double(s.ios_success_time); }},
    {"ios_fail_time", true, [](const Spec& s) { return double(s.ios_fail_time); }},
    {"android_fail_time", true, [](const Spec& s) { return double(s.android_fail_time); }},
    {"android_success_time", true, [](const Spec& s) { return double(s.android_success_time); }},
    {"straight", false, [](const Spec& s) { return s.straight; }},
    {"threshold_down_ios", false, [](const Spec& s) { return s.threshold_down_ios; }},
    {"threshold_up", false, [](const Spec& s) { return s.threshold_up; }},
    {"threshold_horizontal", false, [](const Spec& s) { return s.threshold_horizontal; }},
    {"threshold_down_android", false, [](const Spec& s) { return s.threshold_down_android; }},
    {"blink", false, [](const Spec& s) { return s.blink; }},
    {"threshold_common", false, [](const Spec& s) { return s.threshold_common; }},
    {"timeout", true, [](const Spec& s) { return double(s.timeout); }},
}};

// True for signed integers and for unsigned ones up to INT64_MAX: 9223372036854775808 parses as
// unsigned and fails, and 3.0 fails because it parses as a float.
bool fitsInt64(const json& v) {
  return v.is_number_integer() &&
         (!v.is_number_unsigned() || v.get<uint64_t>() <= uint64_t{INT64_MAX});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = norvale::Specdata::decode(text);

  // With no callback and exceptions off, malformed text yields a discarded value instead of
  // throwing.
  const auto document = json::parse(text.begin(), text.end(), nullptr, false);
  const json* config = nullptr;
  if (!document.is_discarded() && document.is_object()) {
    auto it = document.find("list_config");
    // Stays null unless "list_config" is an object; a successful decode without one is reported
    // below.
    if (it != document.end() && it->is_object()) config = &*it;
  }

  if (decoded.ok()) {
    FUZZ_CHECK(config != nullptr, "decoded without a list_config object");
    const Spec& spec = decoded.value().list_config;
    for (const auto& field : kFields) {
      auto it = config->find(field.name);
      FUZZ_CHECK(it != config->end() && it->is_number(), "%s decoded but is no number", field.name);
      const double written = it->get<double>();
      // Checked on its own so a non-finite value gets its own message before the equality check.
      FUZZ_CHECK(std::isfinite(field.read(spec)), "%s is not finite", field.name);
      FUZZ_CHECK(field.read(spec) == written, "%s: decoded %.17g, written %.17g", field.name,
                 field.read(spec), written);
    }
    return 0;
  }

  const auto& error = decoded.error();
  (void)error.description();
  // rfind at position 0 is a prefix test: the path must be empty or begin with "list_config".
  FUZZ_CHECK(error.codingPath.empty() || error.codingPath.rfind("list_config", 0) == 0,
             "unexpected coding path \"%s\"", error.codingPath.c_str());
  if (!config) return 0;
  for (const auto& field : kFields) {
    auto it = config->find(field.name);
    // A missing or non-numeric field makes the failure expected, so nothing more is checked.
    if (it == config->end() || !it->is_number()) return 0;
    // An integer field written as a float such as 1.5 or 1e3, or past INT64_MAX, also makes the
    // failure expected.
    if (field.integer && !fitsInt64(*it)) return 0;
  }
  // Reached only when all twelve fields are numbers and every integer field fits, so the decoder
  // should have succeeded.
  FUZZ_CHECK(false, "a well-formed record failed: %s", error.description().c_str());
  return 0;
}
