// URLSession on libcurl: each data task runs one easy transfer on a worker thread of its own and
// hands its result to the session's serial delegate queue, exactly once.
#include "platform/net/url_session.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace norvale::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double kDefaultTimeoutInterval = 60.0;
constexpr long kMaximumRedirects = 16;
// Loopback hosts are this machine's own services: a proxy would reach its own loopback, never
// ours, so they are always fetched directly. (Ranges need libcurl 7.86.)
constexpr const char* kLoopbackHosts = "localhost,127.0.0.0/8,::1";
static_assert(LIBCURL_VERSION_NUM >= 0x075600, "no-proxy lists with address ranges");

void ensureCurlInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Milliseconds for libcurl's long options; a silly or absent interval falls back to the default.
long intervalMilliseconds(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) seconds = kDefaultTimeoutInterval;
  const double ms = std::ceil(seconds * 1000.0);
  return ms > 1e9 ? 1000000000L : static_cast<long>(ms);
}

URLError makeError(int code, const std::string& what, const std::string& detail) {
  return URLError{code, detail.empty() ? what : what + " (" + detail + ")"};
}

// The hosts fetched without a proxy: the loopback ones, then those of the environment's
// no_proxy, which libcurl no longer reads once the option is set.
std::string noProxyHosts() {
  const char* listed = std::getenv("no_proxy");
  if (!listed || !*listed) listed = std::getenv("NO_PROXY");
  if (!listed || !*listed) return kLoopbackHosts;
  if (std::string_view(listed) == "*") return "*";  // libcurl's "no proxy at all"
  return std::string(kLoopbackHosts) + "," + listed;
}

URLError errorForCurlCode(CURLcode code, const std::string& detail) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return makeError(kURLErrorCannotConnectToHost, "Could not connect to the server.", detail);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return makeError(kURLErrorCannotFindHost,
                       "A server with the specified hostname could not be found.", detail);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return makeError(kURLErrorUnsupportedURL, "unsupported URL", detail);
    case CURLE_URL_MALFORMAT:
      return makeError(kURLErrorBadURL, "bad URL", detail);
    case CURLE_TOO_MANY_REDIRECTS:
      return makeError(kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", detail);
    case CURLE_FILESIZE_EXCEEDED:
      return makeError(kURLErrorDataLengthExceedsMaximum, "The resource exceeds the maximum size.",
                       detail);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return makeError(kURLErrorNetworkConnectionLost, "The network connection was lost.", detail);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return makeError(kURLErrorBadServerResponse, "The server returned an invalid response.",
                       detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return makeError(kURLErrorSecureConnectionFailed,
                       "An SSL error has occurred and a secure connection to the server cannot be "
                       "made.",
                       detail);
    default:
      return makeError(kURLErrorUnknown, "An unknown error occurred.", detail);
  }
}

class CurlDataTask : public URLSessionDataTask, public std::enable_shared_from_this<CurlDataTask> {
 public:
  CurlDataTask(URLRequest request, double timeoutInterval, size_t maximumBodyBytes,
               std::shared_ptr<DispatchQueue> queue, DataTaskCompletion completion)
      : request_(std::move(request)),
        timeoutMs_(intervalMilliseconds(timeoutInterval)),
        maximumBodyBytes_(maximumBodyBytes),
        queue_(std::move(queue)),
        completion_(std::move(completion)) {}

  void resume() override {
    std::lock_guard lock(mutex_);
    if (state_ != State::suspended) return;
    state_ = State::running;
    try {
      std::thread([self = shared_from_this()] { self->run(); }).detach();
    } catch (const std::system_error& e) {
      state_ = State::finished;
      deliverLocked(std::nullopt, std::nullopt,
                    makeError(kURLErrorUnknown, "An unknown error occurred.", e.what()));
    }
  }

  void cancel() override {
    cancelled_.store(true);
    std::lock_guard lock(mutex_);
    if (state_ != State::suspended) return;  // a running transfer sees the flag and stops
    state_ = State::finished;
    deliverLocked(std::nullopt, std::nullopt, makeError(kURLErrorCancelled, "cancelled", ""));
  }

 private:
  enum class State { suspended, running, finished };

  void run() {
    std::optional<Data> data;
    std::optional<HTTPURLResponse> response;
    std::optional<URLError> error = perform(data, response);
    std::lock_guard lock(mutex_);
    state_ = State::finished;
    if (error) {
      deliverLocked(std::nullopt, std::nullopt, std::move(error));
    } else {
      deliverLocked(std::move(data), std::move(response), std::nullopt);
    }
  }

  std::optional<URLError> perform(std::optional<Data>& data,
                                  std::optional<HTTPURLResponse>& response) {
    ensureCurlInitialized();
    CurlHandle curl(curl_easy_init());
    if (!curl) return makeError(kURLErrorUnknown, "An unknown error occurred.", "no curl handle");
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request_.url.absoluteString.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaximumRedirects);
    if (request_.httpMethod == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request_.httpMethod.c_str());
    }
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxyHosts().c_str());
    // Two limits of one interval. Idle: connecting counts as waiting for data; afterwards the
    // progress callback fails the transfer once nothing has arrived for the interval. Whole:
    // a server that drips bytes never goes idle, so the transfer as a whole ends at the
    // interval too.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs_);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs_);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlDataTask::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // A declared length over the limit fails before any of the body is read.
    if (maximumBodyBytes_ <= static_cast<size_t>(std::numeric_limits<curl_off_t>::max())) {
      curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maximumBodyBytes_));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlDataTask::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlDataTask::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);

    lastArrival_ = SteadyClock::now();
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
      if (cancelled_.load()) return makeError(kURLErrorCancelled, "cancelled", "");
      // One error whichever limit ended it.
      if (timedOut_ || code == CURLE_OPERATION_TIMEDOUT) {
        return makeError(kURLErrorTimedOut, "The request timed out.", "");
      }
      if (bodyTooLarge_) {
        return makeError(kURLErrorDataLengthExceedsMaximum,
                         "The resource exceeds the maximum size.", "");
      }
      return errorForCurlCode(code, errorText[0] ? errorText : curl_easy_strerror(code));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response = HTTPURLResponse{status};
    data = std::move(body_);
    return std::nullopt;
  }

  static size_t onBody(char* ptr, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<CurlDataTask*>(userdata);
    const size_t n = size * count;
    self->lastArrival_ = SteadyClock::now();
    if (n > self->maximumBodyBytes_ - self->body_.size()) {
      self->bodyTooLarge_ = true;
      return 0;  // libcurl fails the transfer with a write error
    }
    self->body_.insert(self->body_.end(), ptr, ptr + n);
    return n;
  }

  static size_t onHeader(char* ptr, size_t size, size_t count, void* userdata) {
    static_cast<CurlDataTask*>(userdata)->lastArrival_ = SteadyClock::now();
    return size * count;
  }

  static int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<CurlDataTask*>(userdata);
    if (self->cancelled_.load()) return 1;
    if (SteadyClock::now() - self->lastArrival_ >= std::chrono::milliseconds(self->timeoutMs_)) {
      self->timedOut_ = true;
      return 1;
    }
    return 0;
  }

  // Hands the result to the delegate queue; the handler is released once it has run, so that
  // nothing it holds outlives the call.
  void deliverLocked(std::optional<Data> data, std::optional<HTTPURLResponse> response,
                     std::optional<URLError> error) {
    if (!completion_) return;
    queue_->async([completion = std::move(completion_), data = std::move(data),
                   response = std::move(response), error = std::move(error)]() mutable {
      completion(std::move(data), std::move(response), std::move(error));
      completion = nullptr;
    });
    completion_ = nullptr;
  }

  const URLRequest request_;
  const long timeoutMs_;
  const size_t maximumBodyBytes_;
  const std::shared_ptr<DispatchQueue> queue_;

  std::mutex mutex_;
  State state_ = State::suspended;
  DataTaskCompletion completion_;
  std::atomic<bool> cancelled_{false};

  // Touched by the transfer's own thread only.
  Data body_;
  SteadyClock::time_point lastArrival_;
  bool timedOut_ = false;
  bool bodyTooLarge_ = false;
};

class CurlSession : public URLSession {
 public:
  explicit CurlSession(URLSessionConfiguration configuration)
      : configuration_(configuration),
        queue_(DispatchQueue::makeSerial("norvale.urlsession.delegate")) {}

  std::shared_ptr<URLSessionDataTask> dataTask(const URLRequest& request,
                                               DataTaskCompletion completion) override {
    const double interval =
        configuration_.timeoutIntervalForRequest.value_or(request.timeoutInterval);
    return std::make_shared<CurlDataTask>(request, interval, configuration_.maximumBodyBytes,
                                          queue_, std::move(completion));
  }

  std::shared_ptr<DispatchQueue> delegateQueue() const override { return queue_; }

 private:
  const URLSessionConfiguration configuration_;
  const std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace

std::optional<URL> URL::make(const std::string& text) {
  ensureCurlInitialized();
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  // Any scheme is a URL; whether the transport speaks it is the task's concern.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
  const bool hasHost = host[0] != '\0';
  curl_free(host);
  if (!hasHost) return std::nullopt;
  return URL{text};
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration) {
  return std::make_shared<CurlSession>(configuration);
}

}  // namespace norvale::platform
