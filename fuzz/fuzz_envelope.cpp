// Fuzzes the envelope decoding. Besides surviving any text, the streaming decoder must agree
// with nlohmann's document parser: it decodes exactly when the text is one JSON object whose
// "code", "description" and "data" (the last of duplicates) are strings, and to those strings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Controller/ConfigRecords.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = norvale::BaseResponse::decode(text);

  const auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  auto stringAt = [&](const char* key) -> const nlohmann::json* {
    if (document.is_discarded() || !document.is_object()) return nullptr;
    auto it = document.find(key);
    return it != document.end() && it->is_string() ? &*it : nullptr;
  };
  const auto* code = stringAt("code");
  const auto* description = stringAt("description");
  const auto* payload = stringAt("data");
  const bool expected = code && description && payload;

  FUZZ_CHECK(decoded.ok() == expected, "decoder says %s, document parser says %s",
             decoded.ok() ? "ok" : decoded.error().description().c_str(),
             expected ? "ok" : "no envelope");
  if (decoded.ok()) {
    const auto& r = decoded.value();
    FUZZ_CHECK(r.code == code->get_ref<const std::string&>(), "code differs");
    FUZZ_CHECK(r.description == description->get_ref<const std::string&>(), "description differs");
    FUZZ_CHECK(r.data == payload->get_ref<const std::string&>(), "data differs");
    (void)r.debugDescription();
  } else {
    const auto& path = decoded.error().codingPath;
    FUZZ_CHECK(path.empty() || path == "code" || path == "description" || path == "data",
               "unexpected coding path \"%s\"", path.c_str());
    (void)decoded.error().description();
  }
  return 0;
}
