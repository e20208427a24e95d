// URLSession on libcurl against an HTTP server in this process: results, the delegate queue,
// the idle and whole-request time-outs, proxies from the environment, the body limit and
// cancellation.
#include "platform/net/url_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "support/watchdog.h"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;
using norvale::testing::Watchdog;

// An HTTP server on a free loopback port, serving until the test ends. Handlers that hang wait
// on `released()` so that stopping never waits for them.
class LocalServer {
 public:
  LocalServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LocalServer() {
    release();
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Waits until release() or the time passes; answers true when released.
  bool waitForRelease(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return released_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

struct Result {
  std::optional<Data> data;
  std::optional<HTTPURLResponse> response;
  std::optional<URLError> error;
  bool onDelegateQueue = false;
  bool onMainThread = true;
};

// Runs one task and waits for its completion; counts the calls to the completion.
class Fetch {
 public:
  Fetch(const std::shared_ptr<URLSession>& session, const std::string& url) {
    auto u = URL::make(url);
    EXPECT_TRUE(u) << url;
    auto queue = session->delegateQueue();
    task_ = session->dataTask(URLRequest(*u), [this, queue](auto data, auto response, auto error) {
      Result r{std::move(data), std::move(response), std::move(error), queue->isCurrent(),
               isMainThread()};
      if (calls_.fetch_add(1) == 0) promise_.set_value(std::move(r));
    });
  }
  URLSessionDataTask& task() { return *task_; }
  Result wait() {
    auto future = promise_.get_future();
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
    Result r = future.get();
    std::this_thread::sleep_for(50ms);  // a second call would land here
    EXPECT_EQ(calls_.load(), 1);
    return r;
  }
  Result run() {
    task_->resume();
    return wait();
  }

 private:
  std::shared_ptr<URLSessionDataTask> task_;
  std::promise<Result> promise_;
  std::atomic<int> calls_{0};
};

std::string text(const std::optional<Data>& data) {
  return data ? std::string(data->begin(), data->end()) : "<absent>";
}

TEST(URL, MakesAbsoluteURLsWithAHostOnly) {
  for (const char* good : {"http://127.0.0.1:8985/tavik/sdk/config-no-auth", "https://example.org",
                           "http://[::1]:80/x?y=1#z"}) {
    EXPECT_TRUE(URL::make(good)) << good;
  }
  for (const char* bad : {"", "not a url", "/tavik/sdk/config-no-auth", "http://", "file:///tmp/x",
                          "http://exa mple.org/"}) {
    EXPECT_FALSE(URL::make(bad)) << bad;
  }
  EXPECT_EQ(URL::make("http://127.0.0.1:8985/a")->absoluteString, "http://127.0.0.1:8985/a");
}

TEST(URLSession, DeliversBodyAndStatusOnceOnItsDelegateQueue) {
  Watchdog watchdog;
  LocalServer local;
  httplib::Headers seenHeaders;
  std::string seenMethod, seenBody;
  local.server().Get("/ok", [&](const httplib::Request& req, httplib::Response& res) {
    seenHeaders = req.headers;
    seenMethod = req.method;
    seenBody = req.body;
    res.set_content("hello", "text/plain");
  });
  local.server().Get("/fail", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("{\"code\":\"500\"}", "application/json");
  });
  auto session = URLSession::make();

  const Result ok = Fetch(session, local.url("/ok")).run();
  EXPECT_FALSE(ok.error);
  EXPECT_EQ(text(ok.data), "hello");
  ASSERT_TRUE(ok.response);
  EXPECT_EQ(ok.response->statusCode, 200);
  EXPECT_TRUE(ok.onDelegateQueue);
  EXPECT_FALSE(ok.onMainThread);

  // A GET with no header or body of ours: only the transport's own Host and Accept.
  EXPECT_EQ(seenMethod, "GET");
  EXPECT_EQ(seenBody, "");
  for (const auto& [name, value] : seenHeaders) {
    if (name.rfind("REMOTE_", 0) == 0 || name.rfind("LOCAL_", 0) == 0) continue;  // httplib's own
    EXPECT_TRUE(name == "Host" || name == "Accept") << name << ": " << value;
  }

  // An HTTP error status is an answer like any other, not a transport error.
  const Result failed = Fetch(session, local.url("/fail")).run();
  EXPECT_FALSE(failed.error);
  EXPECT_EQ(text(failed.data), "{\"code\":\"500\"}");
  ASSERT_TRUE(failed.response);
  EXPECT_EQ(failed.response->statusCode, 500);
}

TEST(URLSession, AnEmptyBodyIsPresentAndEmpty) {
  Watchdog watchdog;
  LocalServer local;
  local.server().Get("/empty",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  const Result r = Fetch(URLSession::make(), local.url("/empty")).run();
  EXPECT_FALSE(r.error);
  ASSERT_TRUE(r.data);
  EXPECT_TRUE(r.data->empty());
}

TEST(URLSession, ARefusedConnectionIsATransportError) {
  Watchdog watchdog;
  // A bound socket that never listens: connections to it are refused.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t length = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  const Result r = Fetch(URLSession::make(), url).run();
  ::close(sock);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, kURLErrorCannotConnectToHost);
  EXPECT_NE(r.error->localizedDescription, "");
  EXPECT_FALSE(r.data);
  EXPECT_FALSE(r.response);
  EXPECT_TRUE(r.onDelegateQueue);
}

TEST(URLSession, FailsOnceNoDataHasArrivedForTheInterval) {
  Watchdog watchdog;
  LocalServer local;
  local.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    local.waitForRelease(60s);
    res.set_content("too late", "text/plain");
  });
  URLSessionConfiguration configuration;
  configuration.timeoutIntervalForRequest = 0.3;
  const Result r = Fetch(URLSession::make(configuration), local.url("/silent")).run();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, kURLErrorTimedOut);
  EXPECT_EQ(r.error->localizedDescription, "The request timed out.");
  EXPECT_FALSE(r.data);
}

// A server that sends one byte at a time never goes silent for the interval: only the bound on
// the whole request ends it, with the same error as silence. A slow answer that takes a fraction
// of the interval completes.
TEST(URLSession, BoundsTheWholeRequestByTheInterval) {
  struct Case {
    const char* name;
    size_t bytes;
    std::chrono::milliseconds every;
    double interval;
    bool completes;
  };
  const Case cases[] = {
      // 0.6 s of body: room for the process to be held up many times over.
      {"slowButCompleteWithinTheInterval", 12, 50ms, 20.0, true},
      {"drippingPastTheInterval", 100, 50ms, 0.5, false},  // 5 s of body, gaps of 50 ms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog;
    const std::string body(c.bytes, 'x');  // outlives the server, which may still be sending
    std::atomic<size_t> sent{0};
    LocalServer local;
    local.server().Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body.size(), "text/plain",
                               [&](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (local.waitForRelease(c.every)) return false;
                                 if (!sink.write(body.data() + offset, 1)) return false;
                                 ++sent;
                                 return true;
                               });
    });
    URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = c.interval;
    const auto start = std::chrono::steady_clock::now();
    const Result r = Fetch(URLSession::make(configuration), local.url("/drip")).run();
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.completes) {
      EXPECT_FALSE(r.error) << r.error->localizedDescription;
      EXPECT_EQ(text(r.data), body);
      continue;
    }
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kURLErrorTimedOut);
    EXPECT_EQ(r.error->localizedDescription, "The request timed out.");
    EXPECT_FALSE(r.data);
    EXPECT_FALSE(r.response);
    EXPECT_GE(took, std::chrono::duration<double>(c.interval));
    EXPECT_LT(sent.load(), c.bytes);  // it gave up before the server came to the last byte
  }
}

TEST(URLSession, ABodyOverTheLimitFailsLikeATransportError) {
  Watchdog watchdog;
  LocalServer local;
  local.server().Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'a'), "text/plain");
  });
  local.server().Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const size_t size = std::stoul(req.matches[1]);
    res.set_chunked_content_provider("text/plain", [size](size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        sink.done();
        return true;
      }
      const std::string piece(std::min<size_t>(300, size - offset), 'a');
      return sink.write(piece.data(), piece.size());
    });
  });
  URLSessionConfiguration configuration;
  configuration.maximumBodyBytes = 1000;
  auto session = URLSession::make(configuration);
  for (const char* kind : {"/sized/", "/chunked/"}) {
    SCOPED_TRACE(kind);
    const Result atLimit = Fetch(session, local.url(std::string(kind) + "1000")).run();
    EXPECT_FALSE(atLimit.error);
    EXPECT_EQ(atLimit.data ? atLimit.data->size() : 0u, 1000u);

    const Result over = Fetch(session, local.url(std::string(kind) + "1001")).run();
    ASSERT_TRUE(over.error);
    EXPECT_EQ(over.error->code, kURLErrorDataLengthExceedsMaximum);
    EXPECT_FALSE(over.data);
    EXPECT_FALSE(over.response);
  }
}

TEST(URLSession, CancellingCompletesOnceWithACancelledError) {
  Watchdog watchdog;
  LocalServer local;
  std::atomic<bool> arrived{false};
  local.server().Get("/hang", [&](const httplib::Request&, httplib::Response& res) {
    arrived = true;
    local.waitForRelease(60s);
  });
  auto session = URLSession::make();

  // Before it started: the transfer never runs.
  Fetch notStarted(session, local.url("/hang"));
  notStarted.task().cancel();
  notStarted.task().resume();
  const Result r1 = notStarted.wait();
  ASSERT_TRUE(r1.error);
  EXPECT_EQ(r1.error->code, kURLErrorCancelled);
  EXPECT_FALSE(arrived.load());

  // While it waits for an answer.
  Fetch running(session, local.url("/hang"));
  running.task().resume();
  while (!arrived.load()) std::this_thread::sleep_for(5ms);
  running.task().cancel();
  running.task().cancel();
  const Result r2 = running.wait();
  ASSERT_TRUE(r2.error);
  EXPECT_EQ(r2.error->code, kURLErrorCancelled);
}

TEST(URLSession, ReleasesTheCompletionOnceItHasRun) {
  Watchdog watchdog;
  LocalServer local;
  local.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  auto session = URLSession::make();
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  std::promise<void> done;
  auto task =
      session->dataTask(URLRequest(*URL::make(local.url("/ok"))),
                        [held = std::move(held), &done](auto, auto, auto) { done.set_value(); });
  task->resume();
  ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
  // The task object is still alive, but what the handler held is gone once the queue moves on.
  session->delegateQueue()->sync([] {});
  EXPECT_TRUE(watch.expired());
}

// Runs one task to its end and answers what came: the body, or "error <code>".
std::string fetchOutcome(const std::shared_ptr<URLSession>& session, const std::string& url) {
  std::promise<std::string> outcome;
  auto task = session->dataTask(URLRequest(*URL::make(url)), [&](auto data, auto, auto error) {
    outcome.set_value(error ? "error " + std::to_string(error->code) : text(data));
  });
  task->resume();
  auto future = outcome.get_future();
  return future.wait_for(20s) == std::future_status::ready ? future.get() : "no answer";
}

// Proxy variables are read by the transfers' threads, so they are set in a process of their
// own before any transfer starts. The proxy is a local server that answers every request it is
// asked to forward with "proxied".
TEST(URLSessionDeathTest, LoopbackHostsAreFetchedDirectlyWhateverTheProxyVariablesSay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    LocalServer proxy;
    proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("proxied", "text/plain");
    });
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) {
      ::setenv(name, proxy.url("").c_str(), 1);
    }
    ::unsetenv("NO_PROXY");
    ::setenv("no_proxy", "192.0.2.1", 1);  // TEST-NET: nothing answers there

    LocalServer local;
    local.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("direct", "text/plain");
    });
    auto session = URLSession::make();
    const std::string port = std::to_string(local.port());
    std::string seen = "loopback: " + fetchOutcome(session, "http://127.0.0.1:" + port + "/ok");
    seen += "; localhost: " + fetchOutcome(session, "http://localhost:" + port + "/ok");
    // Other hosts keep the environment's proxy, and its no_proxy list. Fetched directly, the
    // listed host never answers: a short interval ends that wait, while through the proxy the
    // answer comes at once.
    seen += "; other: " + fetchOutcome(session, "http://192.0.2.2/x");
    URLSessionConfiguration shortWait;
    shortWait.timeoutIntervalForRequest = 2.0;
    auto shortSession = URLSession::make(shortWait);
    const std::string listed = fetchOutcome(shortSession, "http://192.0.2.1/x");
    seen += "; listed in no_proxy: " + std::string(listed == "proxied" ? "proxied" : "direct");
    std::fprintf(stderr, "%s\n", seen.c_str());
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
              "loopback: direct; localhost: direct; other: proxied; listed in no_proxy: direct");
}

}  // namespace
}  // namespace norvale::platform
