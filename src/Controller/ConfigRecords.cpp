// Decoding of the envelope and the configuration record. The JSON text is read as a stream of
// events and only the values under keys that a record names are kept, so that a large or deeply
// nested answer costs no more memory than its named values.
#include "Controller/ConfigRecords.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvale {
namespace {

using json = nlohmann::json;
using Kind = DecodingError::Kind;

// The keys a record names at one level, and the one key (if any) whose object is a nested record.
struct Schema {
  // Keys kept at this level; a key not listed here is skipped along with its whole value.
  std::vector<std::string_view> names;
  // An empty nestedKey with a null nested means nothing at this level is descended into.
  std::string_view nestedKey;
  const Schema* nested = nullptr;

  bool names_key(std::string_view key) const {
    for (auto name : names) {
      if (name == key) return true;
    }
    return false;
  }
};

// The envelope has no nested record, so an object under "data" is recorded only as the kind
// object, and readText then reports it as a mismatch.
const Schema kEnvelopeSchema{{"code", "description", "data"}, {}, nullptr};
const Schema kSpecSchema{
    {"ios_success_time", "ios_fail_time", "android_fail_time", "android_success_time", "straight",
     "threshold_down_ios", "threshold_up", "threshold_horizontal", "threshold_down_android",
     "blink", "threshold_common", "timeout"},
    {},
    nullptr};
// With {"list_config":{"blink":0.3,"x":1}}, root_.members["list_config"].members holds only
// "blink", and "x" is dropped.
const Schema kSpecdataSchema{{"list_config"}, "list_config", &kSpecSchema};

// A kept value: its JSON kind, the scalar, and the named members of a nested record.
struct Value {
  enum class Type { null, boolean, integer, unsignedInteger, floating, string, object, array };
  Type type = Type::null;
  int64_t integer = 0;
  uint64_t unsignedInteger = 0;
  double floating = 0;
  std::string text;  // a string's value, or a number's text as written
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, Value, std::less<>> members;
};

// All three numeric kinds read as "a number", so messages never show how the parser classified a
// number.
const char* describeType(Value::Type type) {
  switch (type) {
    case Value::Type::null:
      return "null";
    case Value::Type::boolean:
      return "a boolean";
    case Value::Type::integer:
    case Value::Type::unsignedInteger:
    case Value::Type::floating:
      return "a number";
    case Value::Type::string:
      return "a string";
    case Value::Type::object:
      return "an object";
    case Value::Type::array:
      return "an array";
  }
  return "a value";
}

// Event handler for nlohmann's SAX parser. Containers outside the named keys are only counted.
class CaptureHandler {
 public:
  // Only a reference to the schema is kept, so the schema must outlive the handler; the
  // namespace-level constants do.
  explicit CaptureHandler(const Schema& schema) : rootSchema_(schema) {}

  bool null() {
    return scalar(Value::Type::null, [](Value&) {});
  }
  bool boolean(bool) {
    return scalar(Value::Type::boolean, [](Value&) {});
  }
  bool number_integer(json::number_integer_t n) {
    return scalar(Value::Type::integer, [n](Value& v) { v.integer = n; });
  }
  bool number_unsigned(json::number_unsigned_t n) {
    return scalar(Value::Type::unsignedInteger, [n](Value& v) { v.unsignedInteger = n; });
  }
  // The written text is kept so that error messages quote the number exactly as it appears in the
  // document.
  bool number_float(json::number_float_t n, const json::string_t& written) {
    return scalar(Value::Type::floating, [&](Value& v) {
      v.floating = n;
      v.text = written;
    });
  }
  bool string(json::string_t& s) {
    return scalar(Value::Type::string, [&](Value& v) { v.text = std::move(s); });
  }
  // A binary value is recorded as an array, so a required key holding one fails as a type
  // mismatch.
  bool binary(json::binary_t&) {
    return scalar(Value::Type::array, [](Value&) {});
  }

  // The first object becomes the root and opens a frame on root_. A later object opens a frame
  // only under a key that has a nested schema. Any other object is skipped by counting it, but the
  // key's slot is still marked as an object so that a read can report the mismatch.
  bool start_object(std::size_t) {
    if (ignoredDepth_ > 0) return ++ignoredDepth_, true;
    if (!rootSeen_) {
      rootSeen_ = true;
      rootType_ = Value::Type::object;
      frames_.push_back({&root_, &rootSchema_});
      return true;
    }
    // Clearing both pending pointers keeps a later event from filling this slot or reusing this
    // schema.
    Value* target = std::exchange(pending_, nullptr);
    const Schema* schema = std::exchange(pendingSchema_, nullptr);
    if (target) target->type = Value::Type::object;
    if (target && schema) {
      frames_.push_back({target, schema});
    } else {
      ++ignoredDepth_;
    }
    return true;
  }
  bool key(json::string_t& name) {
    // Any pending pointer left over from a value that was never consumed is cleared, so this key
    // can never pick up another key's value.
    pending_ = nullptr;
    pendingSchema_ = nullptr;
    if (ignoredDepth_ > 0 || frames_.empty()) return true;
    const Frame& frame = frames_.back();
    if (!frame.schema->names_key(name)) return true;
    // The last of duplicate keys wins.
    Value& slot = frame.target->members[name];
    // Resetting the slot keeps an earlier duplicate's type, text or members from mixing with the
    // later value.
    slot = Value{};
    pending_ = &slot;
    if (name == frame.schema->nestedKey) pendingSchema_ = frame.schema->nested;
    return true;
  }
  bool end_object() { return endContainer(); }
  // Arrays are never descended into. The whole array is skipped, and only its kind is recorded,
  // either on the pending slot or as the root's kind, where readDocument rejects it.
  bool start_array(std::size_t) {
    if (ignoredDepth_ > 0) return ++ignoredDepth_, true;
    if (!rootSeen_) {
      rootSeen_ = true;
      rootType_ = Value::Type::array;
    } else if (Value* target = std::exchange(pending_, nullptr)) {
      target->type = Value::Type::array;
    }
    pendingSchema_ = nullptr;
    ++ignoredDepth_;
    return true;
  }
  bool end_array() { return endContainer(); }
  // Returning false stops the parse; the message is kept as the detail of the dataCorrupted error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    parseError_ = e.what();
    return false;
  }

  // Moves the tree out, so it is called once, after a successful parse.
  Value takeRoot() { return std::move(root_); }
  Value::Type rootType() const { return rootType_; }
  const std::string& parseError() const { return parseError_; }

 private:
  // target points into root_'s tree; std::map nodes do not move when siblings are inserted, so the
  // pointer stays valid while the parse runs.
  struct Frame {
    Value* target;
    const Schema* schema;
  };

  // Inside a skipped container nothing is recorded. A scalar root only sets rootType_, which
  // readDocument then rejects. Any other scalar fills the pending slot, if there is one.
  template <class Fill>
  bool scalar(Value::Type type, Fill fill) {
    if (ignoredDepth_ > 0) return true;
    if (!rootSeen_) {
      rootSeen_ = true;
      rootType_ = type;
      return true;
    }
    pendingSchema_ = nullptr;
    if (Value* target = std::exchange(pending_, nullptr)) {
      target->type = type;
      fill(*target);
    }
    return true;
  }

  // A skipped container's end only lowers the count; a frame is popped only once no skipped
  // container is open.
  bool endContainer() {
    if (ignoredDepth_ > 0) {
      --ignoredDepth_;
    } else if (!frames_.empty()) {
      frames_.pop_back();
    }
    return true;
  }

  const Schema& rootSchema_;
  Value root_;
  Value::Type rootType_ = Value::Type::null;
  bool rootSeen_ = false;
  std::vector<Frame> frames_;
  // The number of open containers being skipped; while it is above zero, every event except
  // container starts and ends is dropped.
  size_t ignoredDepth_ = 0;
  // The slot of the most recent named key, waiting for its value; it is cleared once that value
  // arrives.
  Value* pending_ = nullptr;
  const Schema* pendingSchema_ = nullptr;
  std::string parseError_;
};

DecodingError makeError(Kind kind, std::string path, std::string detail) {
  return DecodingError{kind, std::move(path), std::move(detail)};
}

// "" and "blink" give "blink"; "list_config" and "blink" give "list_config.blink".
std::string joinPath(std::string_view parent, std::string_view key) {
  return parent.empty() ? std::string(key) : std::string(parent) + "." + std::string(key);
}

// Reads the document's top-level object; on success `out` holds its named members.
std::optional<DecodingError> readDocument(std::string_view text, const Schema& schema, Value& out) {
  CaptureHandler handler(schema);
  // A syntax error becomes dataCorrupted with an empty path; a root that is an array or a scalar
  // passes the parse and becomes a typeMismatch below.
  const bool parsed = json::sax_parse(text.begin(), text.end(), &handler);
  if (!parsed) {
    return makeError(Kind::dataCorrupted, "",
                     "The given data was not valid JSON. (" + handler.parseError() + ")");
  }
  if (handler.rootType() != Value::Type::object) {
    return makeError(Kind::typeMismatch, "",
                     std::string("Expected to decode an object but found ") +
                         describeType(handler.rootType()) + " instead.");
  }
  out = handler.takeRoot();
  return std::nullopt;
}

// The value under `key`, or the error for a missing key or a null value.
std::optional<DecodingError> lookUp(const Value& object, std::string_view parentPath,
                                    std::string_view key, const Value*& found) {
  // A key missing from the kept members gives keyNotFound and a null value gives valueNotFound;
  // found is set only when neither applies.
  auto it = object.members.find(key);
  if (it == object.members.end()) {
    return makeError(Kind::keyNotFound, joinPath(parentPath, key),
                     "No value associated with key \"" + std::string(key) + "\".");
  }
  if (it->second.type == Value::Type::null) {
    return makeError(
        Kind::valueNotFound, joinPath(parentPath, key),
        "Expected a value for key \"" + std::string(key) + "\" but found null instead.");
  }
  found = &it->second;
  return std::nullopt;
}

DecodingError mismatch(std::string_view parentPath, std::string_view key, const char* expected,
                       const Value& v) {
  return makeError(Kind::typeMismatch, joinPath(parentPath, key),
                   std::string("Expected to decode ") + expected + " but found " +
                       describeType(v.type) + " instead.");
}

std::optional<DecodingError> readText(const Value& object, std::string_view parentPath,
                                      std::string_view key, std::string& out) {
  const Value* v = nullptr;
  if (auto error = lookUp(object, parentPath, key, v)) return error;
  // Only a JSON string is accepted; a number or a boolean is a mismatch and is not converted.
  if (v->type != Value::Type::string) return mismatch(parentPath, key, "String", *v);
  out = v->text;
  return std::nullopt;
}

std::optional<DecodingError> readInteger(const Value& object, std::string_view parentPath,
                                         std::string_view key, int64_t& out) {
  const Value* v = nullptr;
  if (auto error = lookUp(object, parentPath, key, v)) return error;
  auto doesNotFit = [&](const std::string& written) {
    return makeError(Kind::numberDoesNotFit, joinPath(parentPath, key),
                     "Parsed JSON number <" + written + "> does not fit in Int64.");
  };
  switch (v->type) {
    case Value::Type::integer:
      out = v->integer;
      return std::nullopt;
    case Value::Type::unsignedInteger:
      // 9223372036854775808 arrives as unsigned, is above INT64_MAX and is reported with its
      // digits.
      if (v->unsignedInteger > static_cast<uint64_t>(INT64_MAX)) {
        return doesNotFit(std::to_string(v->unsignedInteger));
      }
      out = static_cast<int64_t>(v->unsignedInteger);
      return std::nullopt;
    case Value::Type::floating: {
      // A whole number written with a fraction or an exponent (25.0, 2.5e1) reads as an integer.
      // An integer literal arrives as a floating-point value only when it overflowed 64 bits.
      const bool overflowedLiteral = v->text.find_first_of(".eE") == std::string::npos;
      const double d = v->floating;
      // 2^63 is exact as a double, so -2^63 is accepted and 2^63 is not. 2.5e1 gives 25, while
      // 25.5 fails the trunc test and is reported as "25.5".
      constexpr double kTwoTo63 = 9223372036854775808.0;
      if (overflowedLiteral || !std::isfinite(d) || d != std::trunc(d) || d < -kTwoTo63 ||
          d >= kTwoTo63) {
        return doesNotFit(v->text);
      }
      out = static_cast<int64_t>(d);
      return std::nullopt;
    }
    default:
      return mismatch(parentPath, key, "Int64", *v);
  }
}

std::optional<DecodingError> readNumber(const Value& object, std::string_view parentPath,
                                        std::string_view key, double& out) {
  const Value* v = nullptr;
  if (auto error = lookUp(object, parentPath, key, v)) return error;
  switch (v->type) {
    case Value::Type::integer:
      // Integers widen to double; values above 2^53 may lose their low digits.
      out = static_cast<double>(v->integer);
      return std::nullopt;
    case Value::Type::unsignedInteger:
      out = static_cast<double>(v->unsignedInteger);
      return std::nullopt;
    case Value::Type::floating:
      // A floating-point value that is not finite is rejected with its written text.
      if (!std::isfinite(v->floating)) {
        return makeError(Kind::numberDoesNotFit, joinPath(parentPath, key),
                         "Parsed JSON number <" + v->text + "> does not fit in Double.");
      }
      out = v->floating;
      return std::nullopt;
    default:
      return mismatch(parentPath, key, "Double", *v);
  }
}

std::optional<DecodingError> readSpec(const Value& object, std::string_view path, Spec& s) {
  // In the order of the record's fields: the first failure is the one reported.
  if (auto e = readInteger(object, path, "ios_success_time", s.ios_success_time)) return e;
  if (auto e = readInteger(object, path, "ios_fail_time", s.ios_fail_time)) return e;
  if (auto e = readInteger(object, path, "android_fail_time", s.android_fail_time)) return e;
  if (auto e = readInteger(object, path, "android_success_time", s.android_success_time)) return e;
  if (auto e = readNumber(object, path, "straight", s.straight)) return e;
  if (auto e = readNumber(object, path, "threshold_down_ios", s.threshold_down_ios)) return e;
  if (auto e = readNumber(object, path, "threshold_up", s.threshold_up)) return e;
  if (auto e = readNumber(object, path, "threshold_horizontal", s.threshold_horizontal)) return e;
  if (auto e = readNumber(object, path, "threshold_down_android", s.threshold_down_android)) {
    return e;
  }
  if (auto e = readNumber(object, path, "blink", s.blink)) return e;
  if (auto e = readNumber(object, path, "threshold_common", s.threshold_common)) return e;
  if (auto e = readInteger(object, path, "timeout", s.timeout)) return e;
  return std::nullopt;
}

// A text as diagnostics quote it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quotedText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // The unsigned char cast keeps bytes from 0x80 up out of this branch when char is signed,
        // so UTF-8 sequences pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// "unknown" is returned only for a value outside the enum's cases.
const char* kindName(DecodingError::Kind kind) {
  switch (kind) {
    case Kind::dataCorrupted:
      return "dataCorrupted";
    case Kind::keyNotFound:
      return "keyNotFound";
    case Kind::valueNotFound:
      return "valueNotFound";
    case Kind::typeMismatch:
      return "typeMismatch";
    case Kind::numberDoesNotFit:
      return "numberDoesNotFit";
  }
  return "unknown";
}

std::string DecodingError::description() const {
  // The result reads, for example, keyNotFound(codingPath: "list_config.blink", debugDescription:
  // "No value associated with key \"blink\".") with the inner quotes escaped.
  return std::string(kindName(kind)) + "(codingPath: " + quotedText(codingPath) +
         ", debugDescription: " + quotedText(debugDescription) + ")";
}

Decoded<BaseResponse> BaseResponse::decode(std::string_view json) {
  Value root;
  // The fields are read as code, description, data; the first failure is returned, and a record
  // only after all three are read.
  if (auto e = readDocument(json, kEnvelopeSchema, root)) return *e;
  BaseResponse r;
  if (auto e = readText(root, "", "code", r.code)) return *e;
  if (auto e = readText(root, "", "description", r.description)) return *e;
  if (auto e = readText(root, "", "data", r.data)) return *e;
  return r;
}

std::string BaseResponse::debugDescription() const {
  return "BaseResponse(code: " + quotedText(code) + ", description: " + quotedText(description) +
         ", data: " + quotedText(data) + ")";
}

Decoded<Specdata> Specdata::decode(std::string_view json) {
  Value root;
  if (auto e = readDocument(json, kSpecdataSchema, root)) return *e;
  const Value* listConfig = nullptr;
  if (auto e = lookUp(root, "", "list_config", listConfig)) return *e;
  // An array or scalar under list_config has no members, so this check comes first to report a
  // mismatch rather than keyNotFound for ios_success_time.
  if (listConfig->type != Value::Type::object) {
    return mismatch("", "list_config", "Spec (an object)", *listConfig);
  }
  Specdata r;
  // Paths inside the record get the prefix "list_config.", so a missing blink reports
  // "list_config.blink".
  if (auto e = readSpec(*listConfig, "list_config", r.list_config)) return *e;
  return r;
}

}  // namespace norvale
