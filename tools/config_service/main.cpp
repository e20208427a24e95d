// norvale-config-service: the local configuration service. Serves GET /tavik/sdk/config-no-auth
// with the envelope {"code","description","data"}, `data` being a fresh IV and the AES-256-CBC
// encryption of a configuration record. For tests it can misbehave on purpose (--fault).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "default_record.h"
#include "payload.h"

namespace {

using namespace norvale;

// The only path the service answers, and only for GET; any other path or method gets the HTTP
// library's own not-found answer.
constexpr const char* kPath = "/tavik/sdk/config-no-auth";
// 16 MiB plus 1 MiB is 17825792 bytes of blanks before the envelope, 272 full 64 KiB chunks.
constexpr size_t kHugeBodyBytes = (16u << 20) + (1u << 20);  // over the framework's 16 MiB limit

const char* const kUsage =
    "usage: norvale-config-service [options]\n"
    "  --address A      address to listen on (default 127.0.0.1)\n"
    "  --port N         port (default 8985; 0 picks a free one)\n"
    "  --record FILE    configuration record, JSON (default: the record shipped with the service)\n"
    "  --code TEXT      the envelope's code (default \"200\")\n"
    "  --encrypt-only   print the payload for the record and exit\n"
    "  --fault MODE     misbehave: refuse, silent, drip, garbage, huge, http500, wrongkey,\n"
    "                   badcode, emptydata\n"
    "  --drip-ms N      with --fault drip: one body byte every N ms (default 1000)\n";

// Each value except none and refuse changes what answer() sends for a request; refuse is handled
// by runRefusing instead of the HTTP server.
enum class Fault {
  none,
  refuse,
  silent,
  drip,
  garbage,
  huge,
  http500,
  wrongkey,
  badcode,
  emptydata
};

struct Options {
  std::string address = "127.0.0.1";
  // 0 asks for a free port; the port actually bound is what the listening line reports.
  int port = 8985;
  std::string recordPath;  // empty: the built-in default record
  std::string code = "200";
  bool encryptOnly = false;
  Fault fault = Fault::none;
  // Kept beside fault only so that the listening line can name the fault as it was typed.
  std::string faultName = "none";
  int dripMs = 1000;
};

// Set once by the signal waiter thread; sleepUnlessStopping, runRefusing and the huge provider
// poll it so long waits end early.
std::atomic<bool> stopping{false};

// The table includes "none", so an explicit --fault none is accepted and behaves like no --fault
// at all.
bool parseFault(const std::string& name, Fault& fault) {
  static const std::pair<const char*, Fault> kFaults[] = {
      {"none", Fault::none},          {"refuse", Fault::refuse},     {"silent", Fault::silent},
      {"drip", Fault::drip},          {"garbage", Fault::garbage},   {"huge", Fault::huge},
      {"http500", Fault::http500},    {"wrongkey", Fault::wrongkey}, {"badcode", Fault::badcode},
      {"emptydata", Fault::emptydata}};
  for (const auto& [text, value] : kFaults) {
    if (name == text) {
      fault = value;
      return true;
    }
  }
  return false;
}

// Accepts only a whole decimal number within [low, high]: "80x", "" and "70000" for a port all
// fail, and out is left untouched on failure.
bool parseInt(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

// Answers false (after printing why) on a bad command line.
bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument when there is one; when it is missing the && below fails and the
    // option falls through to the "unknown or incomplete" branch, e.g. a trailing "--port".
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--encrypt-only") {
      o.encryptOnly = true;
    } else if (arg == "--address" && (v = value())) {
      o.address = v;
    } else if (arg == "--port" && (v = value())) {
      if (!parseInt(v, 0, 65535, o.port)) return std::fprintf(stderr, "bad port: %s\n", v), false;
    } else if (arg == "--record" && (v = value())) {
      // An empty path is refused here because an empty recordPath means the built-in record.
      if (*v == '\0') return std::fputs("empty --record\n", stderr), false;
      o.recordPath = v;
    } else if (arg == "--code" && (v = value())) {
      o.code = v;
    } else if (arg == "--fault" && (v = value())) {
      if (!parseFault(v, o.fault)) return std::fprintf(stderr, "unknown fault: %s\n", v), false;
      o.faultName = v;
    } else if (arg == "--drip-ms" && (v = value())) {
      if (!parseInt(v, 1, 3600000, o.dripMs)) {
        return std::fprintf(stderr, "bad --drip-ms: %s\n", v), false;
      }
    } else {
      // Returns at the first bad option; later arguments are not looked at.
      std::fprintf(stderr, "unknown or incomplete option: %s\n%s", arg.c_str(), kUsage);
      return false;
    }
  }
  return true;
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  // An empty file counts as read and yields an empty record; only a stream error fails.
  return !in.bad();
}

void printListening(const Options& o, int port) {
  if (o.fault == Fault::none) {
    // This line is the ready signal a parent process waits for, so stdout is flushed right after
    // it rather than left in a pipe buffer.
    std::printf("listening on %s:%d\n", o.address.c_str(), port);
  } else {
    std::printf("listening on %s:%d (fault: %s)\n", o.address.c_str(), port, o.faultName.c_str());
  }
  std::fflush(stdout);
}

// Sleeps for `ms` unless the service is stopping; answers false when it is.
bool sleepUnlessStopping(int ms) {
  // Sleeps in steps of at most 20 ms so that a stop is noticed within about that long, however
  // large ms is.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
  return false;
}

// "refuse": holds the port without listening on it, so that every connection is refused.
int runRefusing(const Options& o) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // As the HTTP server does: connections of an earlier service on this port may still be closing.
  const int reuse = 1;
  // Without SO_REUSEADDR the bind could fail while sockets of an earlier service on the port are
  // still closing.
  if (sock >= 0) ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  // The socket is bound but never put into listening, so the kernel refuses connections to it
  // while the port stays taken.
  if (sock < 0 || ::inet_pton(AF_INET, o.address.c_str(), &addr.sin_addr) != 1 ||
      ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "could not bind %s:%d: %s\n", o.address.c_str(), o.port,
                 std::strerror(errno));
    return 1;
  }
  // Reads back the bound port, which differs from o.port when 0 asked for a free one.
  socklen_t length = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length);
  printListening(o, ntohs(addr.sin_port));
  while (!stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::close(sock);
  return 0;
}

void answer(const Options& o, const std::string& record, httplib::Response& res) {
  // Builds the JSON envelope around a payload encrypted with key, or with empty data; when
  // encryption fails it marks the answer 500.
  auto envelope = [&](const std::string& code, const platform::Bytes& key, bool emptyData) {
    std::string data;
    if (!emptyData) {
      auto payload = config_service::makePayload(record, key);
      if (!payload) {
        res.status = 500;
        res.set_content("encryption failed\n", "text/plain");
        return std::string();
      }
      data = *payload;
    }
    return config_service::makeEnvelope(code, "Success", data);
  };
  switch (o.fault) {
    // main sends the refuse fault to runRefusing, so this case is only reached for none; it shares
    // none's answer.
    case Fault::none:
    case Fault::refuse:
      res.set_content(envelope(o.code, config_service::serviceKey(), false), "application/json");
      return;
    case Fault::http500:
      res.status = 500;
      res.set_content(envelope(o.code, config_service::serviceKey(), false), "application/json");
      return;
    case Fault::wrongkey:
      // Encrypts with hexDecodedKey instead of serviceKey; everything else matches the none
      // answer.
      res.set_content(envelope(o.code, config_service::hexDecodedKey(), false), "application/json");
      return;
    case Fault::badcode:
      // Sends "404" whatever --code says, with valid data.
      res.set_content(envelope("404", config_service::serviceKey(), false), "application/json");
      return;
    case Fault::emptydata:
      res.set_content(envelope(o.code, config_service::serviceKey(), true), "application/json");
      return;
    case Fault::garbage:
      res.set_content("<html><body>Service unavailable: this is not JSON</body></html>\n",
                      "text/html");
      return;
    case Fault::silent:
      // Holds the connection without answering for up to a day, or until stopping is set; the
      // response is left empty.
      sleepUnlessStopping(24 * 3600 * 1000);
      return;
    case Fault::drip: {
      // The body is shared with the provider, which runs after answer() has returned.
      auto body =
          std::make_shared<std::string>(envelope(o.code, config_service::serviceKey(), false));
      const int dripMs = o.dripMs;
      // The declared length is the full body, but each call writes one byte at offset after
      // sleeping dripMs, so a 300-byte body at 1000 ms takes five minutes.
      res.set_content_provider(body->size(), "application/json",
                               [body, dripMs](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (!sleepUnlessStopping(dripMs)) return false;
                                 return sink.write(body->data() + offset, 1);
                               });
      return;
    }
    case Fault::huge: {
      // Chunked, so the client learns the size only by reading: blanks, then a valid envelope,
      // so that only the size can make the answer fail.
      auto tail =
          std::make_shared<std::string>(envelope(o.code, config_service::serviceKey(), false));
      res.set_chunked_content_provider(
          "application/json", [tail](size_t offset, httplib::DataSink& sink) {
            static const std::string blanks(64 * 1024, ' ');
            if (stopping.load()) return false;
            // offset counts the bytes written so far; blanks go out in pieces of at most 64 KiB
            // until kHugeBodyBytes is reached, then the envelope ends the stream.
            if (offset < kHugeBodyBytes) {
              return sink.write(blanks.data(), std::min(blanks.size(), kHugeBodyBytes - offset));
            }
            if (!sink.write(tail->data(), tail->size())) return false;
            sink.done();
            return true;
          });
      return;
    }
  }
}

// Binds the port, prints the ready line, then serves until the server stops.
int runServer(const Options& o, const std::string& record, httplib::Server& server) {
  // Plain SO_REUSEADDR (no SO_REUSEPORT): a second service on the same port fails to start.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.Get(kPath, [&o, &record](const httplib::Request&, httplib::Response& res) {
    answer(o, record, res);
  });
  int port = o.port;
  // bind_to_any_port returns the chosen port or a negative value, which the check below treats as
  // failure.
  if (port == 0) {
    port = server.bind_to_any_port(o.address);
  } else if (!server.bind_to_port(o.address, port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "could not listen on %s:%d\n", o.address.c_str(), o.port);
    return 1;
  }
  printListening(o, port);
  // A listen that ends because of a stop still counts as success.
  return server.listen_after_bind() || stopping.load() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Status 2 means a bad command line; other failures below return 1.
  if (!parseOptions(argc, argv, options)) return 2;

  std::string record = config_service::kDefaultRecord;
  // The built-in record is replaced only when --record was given; a file that cannot be read ends
  // the program instead of falling back.
  if (!options.recordPath.empty() && !readFile(options.recordPath, record)) {
    std::fprintf(stderr, "could not read the record %s\n", options.recordPath.c_str());
    return 1;
  }
  if (options.encryptOnly) {
    // Prints only the payload, not the envelope, encrypted with the real service key.
    auto payload = config_service::makePayload(record, config_service::serviceKey());
    if (!payload) return std::fputs("encryption failed\n", stderr), 1;
    std::printf("%s\n", payload->c_str());
    return 0;
  }

  // SIGINT and SIGTERM end the service: one thread waits for them, the others never see them.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The mask is set before any thread is made, so every later thread inherits it and only sigwait
  // below receives SIGINT and SIGTERM.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Nothing is left to save at that point, and a hanging "silent" answer must not hold the exit
  // up, so the service ends at once.
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    stopping.store(true);
    std::fflush(stdout);
    // _Exit skips destructors and atexit handlers, so a server thread held in a silent or drip
    // answer cannot delay the exit; stdout is flushed by hand first for that reason.
    std::_Exit(0);
  });
  waiter.detach();

  httplib::Server server;

  // The server object outlives both branches only because runServer registers handlers that refer
  // to options and record, which stay alive in main.
  return options.fault == Fault::refuse ? runRefusing(options) : runServer(options, record, server);
}
