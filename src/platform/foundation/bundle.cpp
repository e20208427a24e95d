#include "platform/foundation/bundle.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fs = std::filesystem;

namespace norvale::platform {

namespace {

constexpr const char* kInfoFile = "Info.json";

// The identifier in a bundle folder's Info.json; absent when the folder is no bundle.
std::optional<std::string> readIdentifier(const fs::path& folder) {
  std::ifstream in(folder / kInfoFile);
  if (!in) return std::nullopt;
  auto info = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) return std::nullopt;
  auto it = info.find("identifier");
  if (it == info.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string normalised(const fs::path& path) {
  std::error_code error;
  auto absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal().string();
}

// The folder holding the code of this library (the shared library, or the program it is linked
// into).
std::optional<fs::path> libraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || !info.dli_fname) {
    return std::nullopt;
  }
  std::error_code error;
  auto file = fs::canonical(info.dli_fname, error);
  if (error) return std::nullopt;
  return file.parent_path();
}

// Folders to look in, in order: each is a bundle itself or holds *.bundle folders.
std::vector<fs::path> searchFolders() {
  std::vector<fs::path> folders;
  if (const char* env = std::getenv("NORVALE_BUNDLE_PATH")) {
    std::stringstream list(env);
    std::string entry;
    while (std::getline(list, entry, ':')) {
      if (!entry.empty()) folders.emplace_back(entry);
    }
  }
  if (auto folder = libraryFolder()) {
    // Next to the library (the build tree), then the installed data folder relative to it.
    folders.push_back(*folder);
#ifdef NORVALE_LIB_TO_DATA
    folders.push_back((*folder / NORVALE_LIB_TO_DATA).lexically_normal());
#endif
  }
  return folders;
}

std::shared_ptr<Bundle> findIn(const fs::path& folder, const std::string& identifier) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return nullptr;
  if (readIdentifier(folder) == identifier) {
    return std::make_shared<Bundle>(identifier, normalised(folder));
  }
  // Children in name order, so the answer does not depend on directory order.
  std::vector<fs::path> children;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".bundle") children.push_back(it->path());
  }
  std::sort(children.begin(), children.end());
  for (const auto& child : children) {
    if (readIdentifier(child) == identifier) {
      return std::make_shared<Bundle>(identifier, normalised(child));
    }
  }
  return nullptr;
}

// Resource names stay inside the bundle: no separators, no "." or "..".
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::optional<std::string> existing(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return path.string();
}

}  // namespace

std::shared_ptr<Bundle> Bundle::withIdentifier(const std::string& identifier) {
  if (identifier.empty()) return nullptr;
  for (const auto& folder : searchFolders()) {
    if (auto bundle = findIn(folder, identifier)) return bundle;
  }
  return nullptr;
}

std::shared_ptr<Bundle> Bundle::atPath(const std::string& path) {
  std::error_code error;
  if (path.empty() || !fs::is_directory(path, error)) return nullptr;
  return std::make_shared<Bundle>(readIdentifier(path).value_or(""), normalised(path));
}

std::shared_ptr<Bundle> Bundle::main() {
  std::error_code error;
  auto cwd = fs::current_path(error);
  return std::make_shared<Bundle>(error ? "" : readIdentifier(cwd).value_or(""),
                                  error ? "." : cwd.string());
}

std::string Bundle::description() const {
  return "Bundle <" + path_ + "> (" + (identifier_.empty() ? "no identifier" : identifier_) + ")";
}

std::optional<std::string> Bundle::pathForInterfaceFile(const std::string& name) const {
  if (!isPlainName(name)) return std::nullopt;
  return existing(fs::path(path_) / (name + ".ui.json"));
}

std::optional<std::string> Bundle::pathForImageAsset(const std::string& name) const {
  if (!isPlainName(name)) return std::nullopt;
  return existing(fs::path(path_) / "Assets" / (name + ".png"));
}

}  // namespace norvale::platform
