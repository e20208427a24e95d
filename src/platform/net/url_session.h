// HTTP: URLs, requests and a session whose data tasks call their completion handler exactly once,
// on the session's own serial queue (never the main queue).
// Context: any thread; completion handlers run on the session's delegate queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"

namespace norvale::platform {

struct URL {
  std::string absoluteString;
  // Absent when the text is not an absolute URL with a scheme and a host.
  static std::optional<URL> make(const std::string& text);
};

struct URLRequest {
  explicit URLRequest(URL url) : url(std::move(url)) {}
  URL url;
  std::string httpMethod = "GET";
  // Seconds after which the request fails with a time-out: without any data arriving (connect
  // included), and for the request as a whole.
  double timeoutInterval = 60.0;
};

struct HTTPURLResponse {
  long statusCode = 0;
};

// Codes of URLError, in the platform's numbering.
enum URLErrorCode : int {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorBadServerResponse = -1011,
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
};

struct URLError {
  int code = 0;
  std::string localizedDescription;
};

using Data = std::vector<uint8_t>;
using DataTaskCompletion =
    std::function<void(std::optional<Data> data, std::optional<HTTPURLResponse> response,
                       std::optional<URLError> error)>;

class URLSessionDataTask {
 public:
  virtual ~URLSessionDataTask() = default;
  virtual void resume() = 0;
  virtual void cancel() = 0;
};

struct URLSessionConfiguration {
  // Overrides a request's time-out interval when set (tests lower it).
  std::optional<double> timeoutIntervalForRequest;
  // A body larger than this fails the task like a transport error.
  size_t maximumBodyBytes = 16u << 20;
};

class URLSession {
 public:
  virtual ~URLSession() = default;
  // The process-wide session, from the current Env.
  static std::shared_ptr<URLSession> shared();
  // A session on libcurl with this configuration. Proxies come from the environment as libcurl
  // reads it (http_proxy, all_proxy, no_proxy), except that loopback hosts (localhost,
  // 127.0.0.0/8, ::1) are always fetched directly.
  static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration = {});

  virtual std::shared_ptr<URLSessionDataTask> dataTask(const URLRequest& request,
                                                       DataTaskCompletion completion) = 0;
  // The queue on which completion handlers run.
  virtual std::shared_ptr<DispatchQueue> delegateQueue() const = 0;
};

}  // namespace norvale::platform
