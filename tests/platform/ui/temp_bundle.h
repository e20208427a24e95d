// A throwaway bundle folder under the temporary directory, removed with the object.
// Context: any thread.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/foundation/files.h"

namespace norvale::platform::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = temporaryDirectory() + "norvale-ui-test-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

  // Writes `contents` to path()/relative, making folders on the way; answers the full path.
  std::string write(const std::string& relative, const std::string& contents) const {
    std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << contents;
    return file.string();
  }
  // Makes path()/folder a bundle with this identifier; answers its path.
  std::string makeBundle(const std::string& folder, const std::string& identifier) const {
    write(folder + "/Info.json", "{\"identifier\": \"" + identifier + "\"}");
    return (std::filesystem::path(path_) / folder).string();
  }

 private:
  std::string path_;
};

// Sets an environment variable for the scope and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace norvale::platform::test
