// Decoding of the configuration service's envelope and configuration record: required keys, exact
// names, value kinds, and the error that names the failing key.
#include "Controller/ConfigRecords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norvale {
namespace {

using Kind = DecodingError::Kind;

// One field of the record as JSON text; raw goes into the object verbatim, so it may be any token,
// including a string, null, a container or text the reader rejects.
struct Field {
  const char* key;
  const char* raw;  // the value as written in the JSON text
};

// The default record's fields, in the record's order.
const std::vector<Field> kDefaultFields = {{"ios_success_time", "25"},
                                           {"ios_fail_time", "70"},
                                           {"android_fail_time", "70"},
                                           {"android_success_time", "25"},
                                           {"straight", "10.0"},
                                           {"threshold_down_ios", "-7.5"},
                                           {"threshold_up", "15.5"},
                                           {"threshold_horizontal", "26.0"},
                                           {"threshold_down_android", "-10"},
                                           {"blink", "0.15"},
                                           {"threshold_common", "15.0"},
                                           {"timeout", "60"}};

// The text of `list_config`'s object with one field written as `raw`, or left out when absent.
std::string specText(const std::string& key = "", std::optional<std::string> raw = std::nullopt,
                     const std::string& extra = "") {
  // Builds the object by walking kDefaultFields, so the text keeps the record's order; for example
  // specText("blink", "1") writes all twelve fields with blink's value as 1.
  std::string text = "{";
  bool first = true;
  for (const auto& f : kDefaultFields) {
    std::optional<std::string> value = std::string(f.raw);
    // A key that names no field leaves every default in place; a matching key takes raw instead,
    // and raw may be nullopt.
    if (key == f.key) value = raw;
    // A field given nullopt is left out entirely, which is how the keyNotFound cases are made.
    if (!value) continue;
    // first keeps the separator off the opening field, so the text stays valid JSON even when the
    // left-out field is the first one.
    text += (first ? "" : ", ") + std::string("\"") + f.key + "\": " + *value;
    first = false;
  }
  // extra lands after the last field with no separator added, so callers start it with ", ".
  return text + extra + "}";
}

// Wraps the object as the value of list_config, the key Specdata::decode requires at the top
// level; no extra text can be passed through here.
std::string recordText(const std::string& key = "", std::optional<std::string> raw = std::nullopt) {
  return "{\"list_config\": " + specText(key, std::move(raw)) + "}";
}

// The keys come in an unusual order, beside unknown keys of every JSON kind and "Code", which
// differs from "code" only in case and must be ignored rather than read.
TEST(BaseResponseDecoding, ReadsTheThreeTextsInAnyOrderIgnoringOtherKeys) {
  const auto r = BaseResponse::decode(
      R"({"data": "QUJD", "extra": {"code": 1}, "description": "caf\u00e9 \"ok\"",
          "code": "200", "Code": 5, "more": [1, 2, {"x": null}]})");
  ASSERT_TRUE(r) << r.error().description();
  EXPECT_EQ(r.value().code, "200");
  EXPECT_EQ(r.value().description, "caf\xc3\xa9 \"ok\"");
  EXPECT_EQ(r.value().data, "QUJD");
  // debugDescription writes the strings back quoted, with inner quotes escaped again and the é as
  // raw UTF-8.
  EXPECT_EQ(r.value().debugDescription(),
            R"(BaseResponse(code: "200", description: "café \"ok\"", data: "QUJD"))");
}

TEST(BaseResponseDecoding, FailsNamingTheFirstFailingKey) {
  struct Case {
    const char* json;
    Kind kind;
    const char* path;
  };
  // code is checked before description, so the case with code null and description 1 reports code;
  // a top level that is not an object is typeMismatch with an empty path; text the JSON reader
  // rejects (empty, unclosed, trailing words, a 0xff byte inside a string, HTML) is dataCorrupted
  // with an empty path.
  const Case cases[] = {
      {R"({"code": 200, "description": "", "data": ""})", Kind::typeMismatch, "code"},
      {R"({"code": "200", "data": ""})", Kind::keyNotFound, "description"},
      {R"({"code": "200", "description": null, "data": ""})", Kind::valueNotFound, "description"},
      {R"({"Code": "200", "description": "", "data": ""})", Kind::keyNotFound, "code"},
      {R"({"code": "200", "description": "", "data": true})", Kind::typeMismatch, "data"},
      {R"({"code": "200", "description": "", "data": ["QUJD"]})", Kind::typeMismatch, "data"},
      {R"({})", Kind::keyNotFound, "code"},
      {R"({"code": null, "description": 1})", Kind::valueNotFound, "code"},
      {R"([{"code": "200", "description": "", "data": ""}])", Kind::typeMismatch, ""},
      {R"("200")", Kind::typeMismatch, ""},
      {"", Kind::dataCorrupted, ""},
      {R"({"code": "200", "description": "", "data": "")", Kind::dataCorrupted, ""},
      {R"({"code": "200", "description": "", "data": ""} trailing)", Kind::dataCorrupted, ""},
      {"{\"code\": \"2\xff\", \"description\": \"\", \"data\": \"\"}", Kind::dataCorrupted, ""},
      {"<html>Service unavailable</html>", Kind::dataCorrupted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = BaseResponse::decode(c.json);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().description();
    // codingPath is the bare key for envelope fields and empty when the text as a whole fails.
    EXPECT_EQ(r.error().codingPath, c.path);
    // The line a diagnostic prints names the kind and the key.
    EXPECT_NE(r.error().description().find(kindName(c.kind)), std::string::npos);
    // For an empty path this searches for two adjacent quotes, so the description prints the path
    // quoted even when it is empty.
    EXPECT_NE(r.error().description().find(std::string("\"") + c.path + "\""), std::string::npos);
  }
}

TEST(SpecdataDecoding, ReadsTheDefaultRecord) {
  const auto r = Specdata::decode(recordText());
  ASSERT_TRUE(r) << r.error().description();
  const Spec& s = r.value().list_config;
  EXPECT_EQ(s.ios_success_time, 25);
  EXPECT_EQ(s.ios_fail_time, 70);
  EXPECT_EQ(s.android_fail_time, 70);
  EXPECT_EQ(s.android_success_time, 25);
  EXPECT_EQ(s.straight, 10.0);
  EXPECT_EQ(s.threshold_down_ios, -7.5);
  EXPECT_EQ(s.threshold_up, 15.5);
  EXPECT_EQ(s.threshold_horizontal, 26.0);
  // -10 is written as an integer literal but lands in a floating-point field.
  EXPECT_EQ(s.threshold_down_android, -10.0);
  EXPECT_EQ(s.blink, 0.15);
  EXPECT_EQ(s.threshold_common, 15.0);
  EXPECT_EQ(s.timeout, 60);
}

// Integer fields take any JSON number whose value is whole and fits, so 25.0, 2.5e1 and 250E-1 all
// give 25 and -0.0 gives 0; floating-point fields take integer literals, even
// 18446744073709551615, which no 64-bit signed integer holds.
TEST(SpecdataDecoding, IntegersTakeWholeNumbersInAnyNotationAndNumbersTakeIntegers) {
  struct Case {
    const char* key;
    const char* raw;
    double expected;
  };
  const Case cases[] = {
      {"ios_success_time", "25.0", 25},
      {"ios_success_time", "2.5e1", 25},
      {"ios_success_time", "250E-1", 25},
      {"ios_success_time", "0", 0},
      {"ios_success_time", "-3", -3},
      {"ios_success_time", "-0.0", 0},
      {"timeout", "0", 0},
      {"ios_fail_time", "9223372036854775807", 9223372036854775807.0},
      {"ios_fail_time", "-9223372036854775808", -9223372036854775808.0},
      {"blink", "1", 1.0},
      {"straight", "0", 0.0},
      {"threshold_up", "-15", -15.0},
      {"threshold_common", "18446744073709551615", 18446744073709551615.0},
      {"threshold_down_android", "1e308", 1e308},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.raw);
    const auto r = Specdata::decode(recordText(c.key, c.raw));
    ASSERT_TRUE(r) << r.error().description();
    const Spec& s = r.value().list_config;
    const std::string key = c.key;
    // The cast of expected is exact for the small values used with these two keys.
    if (key == "ios_success_time") EXPECT_EQ(s.ios_success_time, static_cast<int64_t>(c.expected));
    if (key == "timeout") EXPECT_EQ(s.timeout, static_cast<int64_t>(c.expected));
    if (key == "ios_fail_time") {
      // The expected doubles for the 64-bit limits serve only as labels: 9223372036854775807.0
      // rounds to 2^63, which does not fit int64_t, so the comparison picks INT64_MIN or INT64_MAX
      // by the sign of the text.
      EXPECT_EQ(s.ios_fail_time, c.raw[0] == '-' ? INT64_MIN : INT64_MAX);
    }
    if (key == "blink") EXPECT_EQ(s.blink, c.expected);
    if (key == "straight") EXPECT_EQ(s.straight, c.expected);
    if (key == "threshold_up") EXPECT_EQ(s.threshold_up, c.expected);
    if (key == "threshold_common") EXPECT_EQ(s.threshold_common, c.expected);
    if (key == "threshold_down_android") EXPECT_EQ(s.threshold_down_android, c.expected);
  }
}

TEST(SpecdataDecoding, FailsOnTheFirstFieldThatDoesNotRead) {
  struct Case {
    const char* key;
    std::optional<std::string> raw;  // absent: the key is left out
    Kind kind;
  };
  // A fractional value in an integer field is numberDoesNotFit, as are one past either 64-bit
  // limit and 1e19, which is above INT64_MAX of about 9.22e18; a string, boolean, array or object
  // is typeMismatch, null is valueNotFound and a left-out key is keyNotFound.
  const Case cases[] = {
      {"ios_success_time", "25.5", Kind::numberDoesNotFit},
      {"ios_success_time", "\"25\"", Kind::typeMismatch},
      {"ios_success_time", "true", Kind::typeMismatch},
      {"ios_success_time", "[25]", Kind::typeMismatch},
      {"ios_success_time", "{}", Kind::typeMismatch},
      {"ios_success_time", "null", Kind::valueNotFound},
      {"ios_fail_time", "9223372036854775808", Kind::numberDoesNotFit},
      {"ios_fail_time", "-9223372036854775809", Kind::numberDoesNotFit},
      {"ios_fail_time", "1e19", Kind::numberDoesNotFit},
      {"android_success_time", std::nullopt, Kind::keyNotFound},
      {"android_fail_time", "0.5", Kind::numberDoesNotFit},
      {"threshold_down_android", "null", Kind::valueNotFound},
      {"blink", "\"0.15\"", Kind::typeMismatch},
      {"blink", "false", Kind::typeMismatch},
      {"straight", std::nullopt, Kind::keyNotFound},
      {"timeout", "60.5", Kind::numberDoesNotFit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.raw.value_or("<absent>"));
    const auto r = Specdata::decode(recordText(c.key, c.raw));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().description();
    // Field errors carry the dotted path from the envelope key down to the field.
    EXPECT_EQ(r.error().codingPath, std::string("list_config.") + c.key);
  }

  // A number beyond any floating-point value fails the whole text, as the JSON reader refuses it.
  const auto overflow = Specdata::decode(recordText("blink", "1e400"));
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().kind, Kind::dataCorrupted);
  // The message carries the number's own text, since the failure is reported for the text as a
  // whole.
  EXPECT_NE(overflow.error().description().find("1e400"), std::string::npos);

  // Two failing fields: the earlier one in the record's order is reported.
  const auto r = Specdata::decode(R"({"list_config": {"timeout": "x", "ios_success_time": 1.5}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codingPath, "list_config.ios_success_time");
}

TEST(SpecdataDecoding, ListConfigMustBeAnObjectUnderExactlyThatKey) {
  struct Case {
    std::string json;
    Kind kind;
    const char* path;
  };
  // A key differing in case, style or separator counts as missing; inside the object the first
  // field in the record's order is reported as missing, even though a case-changed form of it is
  // present.
  const Case cases[] = {
      {R"({"list_config": [1, 2]})", Kind::typeMismatch, "list_config"},
      {R"({"list_config": "{}"})", Kind::typeMismatch, "list_config"},
      {R"({"list_config": null})", Kind::valueNotFound, "list_config"},
      {R"({})", Kind::keyNotFound, "list_config"},
      {"{\"List_config\": " + specText() + "}", Kind::keyNotFound, "list_config"},
      {"{\"listConfig\": " + specText() + "}", Kind::keyNotFound, "list_config"},
      {"{\"list-config\": " + specText() + "}", Kind::keyNotFound, "list_config"},
      {"{\"list_config\": {\"IOS_SUCCESS_TIME\": 25}}", Kind::keyNotFound,
       "list_config.ios_success_time"},
      {"[" + recordText() + "]", Kind::typeMismatch, ""},
      {recordText() + ",", Kind::dataCorrupted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = Specdata::decode(c.json);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().description();
    EXPECT_EQ(r.error().codingPath, c.path);
  }
}

TEST(SpecdataDecoding, IgnoresUnknownKeysAtEveryLevelHoweverDeep) {
  // A deep and a wide unknown value beside the record cost nothing and change nothing.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  std::string wide = "{";
  // Keys k0 to k9999, each holding [0,1], with a comma before every key but the first.
  for (int i = 0; i < 10000; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[0,1]";
  wide += "}";
  // Unknown values sit before list_config, after it, and inside it through specText's extra, where
  // the deep and wide values appear again; "wide" is used at two levels.
  const std::string json =
      "{\"version\": 3, \"deep\": " + deep + ", \"list_config\": " +
      specText("", std::nullopt, ", \"ios_unknown\": {\"a\": " + deep + "}, \"wide\": " + wide) +
      ", \"wide\": " + wide + "}";
  const auto r = Specdata::decode(json);
  ASSERT_TRUE(r) << r.error().description();
  EXPECT_EQ(r.value().list_config.timeout, 60);
  EXPECT_EQ(r.value().list_config.blink, 0.15);
}

// Decoding keeps any value of the right kind; the zero and negative limits that reject a record
// are checked only when requestAPI applies it, as the Records cases of the configuration tests
// show.
TEST(SpecdataDecoding, AppliesNoRangeLimits) {
  const auto r = Specdata::decode(
      R"({"list_config": {"ios_success_time": -1, "ios_fail_time": 0, "android_fail_time": -5,
          "android_success_time": 0, "straight": -1, "threshold_down_ios": 90,
          "threshold_up": -90, "threshold_horizontal": 0, "threshold_down_android": 0,
          "blink": 7, "threshold_common": -2, "timeout": 0}})");
  ASSERT_TRUE(r) << r.error().description();
  EXPECT_EQ(r.value().list_config.ios_success_time, -1);
  EXPECT_EQ(r.value().list_config.ios_fail_time, 0);
  EXPECT_EQ(r.value().list_config.threshold_common, -2.0);
  EXPECT_EQ(r.value().list_config.blink, 7.0);
}

}  // namespace
}  // namespace norvale
