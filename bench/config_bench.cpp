// The configuration fetch: decryption and decoding of the default record alone, and the whole
// requestAPI() exchange with a service on the loopback address (the framework's fixed port,
// locked like the tests do). Targets: decrypt + decode <= 50 us; a whole fetch <= 2 ms (median).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <thread>
#include "support/quiet_stdout.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Controller/ConfigKey.h"
#include "Controller/ConfigRecords.h"
#include "Controller/MainSDKViewController.h"
#include "platform/crypto/crypto.h"
#include "support/quiet_stdout.h"

namespace {

using namespace norvale;

// Reads the whole default record file as text, bytes unchanged.
std::string defaultRecord() {
  std::ifstream in(NORVALE_SOURCE_DIR "/tools/config_service/default_record.json");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a payload in the shape decryptData takes: 16 random bytes used as the IV, then the
// AES-CBC ciphertext of the record under the built-in key, all Base64-encoded. A fresh IV on each
// call makes each payload differ.
std::string payloadFor(const std::string& record) {
  const auto keyText = kConfigKeyText.substr(0, kConfigKeyBytes);
  const platform::Bytes key(keyText.begin(), keyText.end());
  platform::Bytes payload = platform::randomBytes(16);
  const auto ciphertext =
      platform::aesCbcEncrypt(key, payload, platform::Bytes(record.begin(), record.end()));
  payload.insert(payload.end(), ciphertext->begin(), ciphertext->end());
  return platform::base64Encode(payload);
}

void BM_DecryptAndDecode(benchmark::State& state) {
  // The payload is built once, outside the loop, so only decryption and decoding are timed.
  const std::string payload = payloadFor(defaultRecord());
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  for (auto _ : state) {
    const auto record = Specdata::decode(screen->decryptData(payload, ""));
    if (!record) state.SkipWithError("the record did not decode");
    benchmark::DoNotOptimize(record.value().list_config.timeout);
  }
}
// Five repetitions with only their aggregates reported give the median that the 50 us target is
// judged by.
BENCHMARK(BM_DecryptAndDecode)->Repetitions(5)->ReportAggregatesOnly(true);

using norvale::testing::QuietStdout;

void BM_FetchDecryptDecode(benchmark::State& state) {
  // The framework's address is fixed: take the port's lock, as the tests do.
  const int lock =
      ::open("/tmp/norvale-config-service-8985.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ::flock(lock, LOCK_EX);

  const std::string record = defaultRecord();
  httplib::Server server;
  // SO_REUSEADDR lets the port be bound again right after an earlier run left it in TIME_WAIT.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Each request encrypts the record afresh, so every timed fetch also pays the server's
  // encryption.
  server.Get("/tavik/sdk/config-no-auth", [&](const httplib::Request&, httplib::Response& res) {
    const nlohmann::json envelope = {
        {"code", "200"}, {"description", "Success"}, {"data", payloadFor(record)}};
    res.set_content(envelope.dump(), "application/json");
  });
  // Binding before the serving thread starts lets a taken port be reported and the lock released
  // at once.
  if (!server.bind_to_port("127.0.0.1", 8985)) {
    state.SkipWithError("port 8985 is taken");
    ::close(lock);
    return;
  }
  std::thread serving([&] { server.listen_after_bind(); });

  {
    QuietStdout quiet;
    auto screen = MainSDKViewController::make(std::nullopt, nullptr);
    for (auto _ : state) {
      if (!screen->requestAPI()) {
        state.SkipWithError("the fetch failed");
        // Breaking rather than returning still lets the server be stopped and its thread joined.
        break;
      }
    }
  }
  // The listening thread only returns after stop(), so stop must come before join.
  server.stop();
  serving.join();
  ::close(lock);
}
BENCHMARK(BM_FetchDecryptDecode)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
