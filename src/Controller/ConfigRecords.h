// The configuration service's two JSON documents: the envelope (BaseResponse) and the
// configuration record (Specdata with its Spec), and their decoding. Every key is required and
// matched exactly; keys no field names are ignored; a failure yields an error naming the key.
// Context: any thread (plain values, pure functions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace norvale {

// Why a document did not decode, and at which key.
struct DecodingError {
  enum class Kind {
    dataCorrupted,     // not well-formed JSON
    keyNotFound,       // a required key is missing
    valueNotFound,     // the key's value is null
    typeMismatch,      // a value of another JSON kind (the top level included)
    numberDoesNotFit,  // a number that the field cannot hold (25.5 for an integer, 1e400)
  };
  Kind kind = Kind::dataCorrupted;
  // Dotted path of the failing key ("list_config.blink"); empty for the document itself.
  std::string codingPath;
  std::string debugDescription;

  // One line, as diagnostics print it.
  std::string description() const;
};

const char* kindName(DecodingError::Kind kind);

// The whole value or the error; never a partial record.
template <class T>
class Decoded {
 public:
  Decoded(T value) : result_(std::move(value)) {}
  Decoded(DecodingError error) : result_(std::move(error)) {}
  bool ok() const { return std::holds_alternative<T>(result_); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<T>(result_); }
  const DecodingError& error() const { return std::get<DecodingError>(result_); }

 private:
  std::variant<T, DecodingError> result_;
};

// The envelope of the service's answer.
struct BaseResponse {
  std::string code;
  std::string description;
  std::string data;  // Base64 of the IV and the encrypted configuration record

  static Decoded<BaseResponse> decode(std::string_view json);
  // Type name and the three fields with their values, as diagnostics print it.
  std::string debugDescription() const;
};

// The configuration values.
struct Spec {
  int64_t ios_success_time = 0;
  int64_t ios_fail_time = 0;
  int64_t android_fail_time = 0;
  int64_t android_success_time = 0;
  double straight = 0;
  double threshold_down_ios = 0;
  double threshold_up = 0;
  double threshold_horizontal = 0;
  double threshold_down_android = 0;
  double blink = 0;
  double threshold_common = 0;
  int64_t timeout = 0;
};

// The configuration record.
struct Specdata {
  Spec list_config;

  static Decoded<Specdata> decode(std::string_view json);
};

}  // namespace norvale
