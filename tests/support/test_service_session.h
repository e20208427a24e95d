// Sends the framework's requests for its built-in configuration service address to the service
// a test started on a free port (see config_service.h), so test programs need not share the
// built-in port. Requests for other addresses, and all requests while no such service runs, go
// out unchanged.
// Context: any thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/env/env.h"
#include "platform/net/url_session.h"
#include "support/test_service_port.h"

namespace norvale::testing {

class TestServiceSession : public platform::URLSession {
 public:
  explicit TestServiceSession(std::shared_ptr<platform::URLSession> inner)
      : inner_(std::move(inner)) {}

  std::shared_ptr<platform::URLSessionDataTask> dataTask(
      const platform::URLRequest& request, platform::DataTaskCompletion completion) override {
    static const std::string builtIn =
        "http://127.0.0.1:" + std::to_string(kBuiltInServicePort) + "/";
    const int port = testServicePort().load();
    const std::string& url = request.url.absoluteString;
    if (port == 0 || url.compare(0, builtIn.size(), builtIn) != 0) {
      return inner_->dataTask(request, std::move(completion));
    }
    platform::URLRequest redirected = request;
    redirected.url.absoluteString =
        "http://127.0.0.1:" + std::to_string(port) + "/" + url.substr(builtIn.size());
    return inner_->dataTask(redirected, std::move(completion));
  }
  std::shared_ptr<platform::DispatchQueue> delegateQueue() const override {
    return inner_->delegateQueue();
  }

 private:
  std::shared_ptr<platform::URLSession> inner_;
};

inline std::shared_ptr<platform::URLSession> toTestService(
    std::shared_ptr<platform::URLSession> session) {
  return std::make_shared<TestServiceSession>(std::move(session));
}

// An Env whose shared session is the current Env's, aimed at the test's service; everything else
// goes to the Env that was current when it was made. Installs itself for its lifetime.
class TestServiceEnv : public platform::EnvWrapper {
 public:
  TestServiceEnv() : EnvWrapper(platform::Env::current()) { platform::Env::setCurrent(this); }
  ~TestServiceEnv() override {
    platform::Env::setCurrent(target() == platform::Env::Default() ? nullptr : target());
  }
  std::shared_ptr<platform::URLSession> sharedURLSession() override {
    return toTestService(EnvWrapper::sharedURLSession());
  }
};

}  // namespace norvale::testing
