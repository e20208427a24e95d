// The README's two ways of making a configuration payload, run as whoever runs a service would
// run them: the `openssl enc` command block exactly as the README writes it, and the service's
// --encrypt-only. The framework's own decryption must give the record back from each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controller/MainSDKViewController.h"

namespace norvale {
namespace {

const std::string kRecordPath = "tools/config_service/default_record.json";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fenced blocks of `language` in the README's section `heading` (up to the next section).
std::vector<std::string> readmeBlocks(const std::string& heading, const std::string& language) {
  std::ifstream in(NORVALE_SOURCE_DIR "/README.md");
  std::vector<std::string> blocks;
  std::string line;
  bool inSection = false, inBlock = false;
  while (std::getline(in, line)) {
    if (!inBlock && line.rfind("## ", 0) == 0) {
      inSection = line == heading;
    } else if (inSection && !inBlock && line == "```" + language) {
      inBlock = true;
      blocks.emplace_back();
    } else if (inBlock && line.rfind("```", 0) == 0) {
      inBlock = false;
    } else if (inBlock) {
      blocks.back() += line + "\n";
    }
  }
  return blocks;
}

// Runs a bash script in the source folder; its standard output, or absent when it failed.
std::optional<std::string> runInSourceFolder(const std::string& script) {
  const std::string path =
      ::testing::TempDir() + "norvale-readme-" + std::to_string(::getpid()) + ".sh";
  std::ofstream(path) << "set -euo pipefail\ncd '" NORVALE_SOURCE_DIR "'\n" << script;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("bash " + path).c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe.release());
  std::remove(path.c_str());
  if (status != 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(ReadmePayload, EachDocumentedWayGivesAPayloadTheFrameworkDecryptsToTheRecord) {
  std::string opensslBlock;
  for (const auto& block : readmeBlocks("## Configuration service", "sh")) {
    if (block.find("openssl enc") != std::string::npos) opensslBlock = block;
  }
  ASSERT_FALSE(opensslBlock.empty()) << "the README's section has no openssl block";
  const std::string record = readFile(NORVALE_SOURCE_DIR "/" + kRecordPath);
  ASSERT_FALSE(record.empty());

  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"openssl block", opensslBlock},
      {"--encrypt-only",
       "'" NORVALE_CONFIG_SERVICE "' --encrypt-only --record " + kRecordPath + "\n"},
  };
  auto screen = MainSDKViewController::make(std::nullopt, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto payload = runInSourceFolder(c.script);
    ASSERT_TRUE(payload) << c.script;
    EXPECT_EQ(screen->decryptData(*payload, ""), record) << *payload;
  }
}

}  // namespace
}  // namespace norvale
