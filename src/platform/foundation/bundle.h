// Bundles: a folder with an identifier ("Info.json"), interface files ("<name>.ui.json") and image
// assets ("Assets/<name>.png"). Found by identifier on a search path: the folders named by
// NORVALE_BUNDLE_PATH (colon-separated), the folder of the loaded library (or of the program the
// framework is linked into), and the installed data folder relative to it (../share/norvale).
// Context: any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale::platform {

class Bundle {
 public:
  // The bundle with this identifier, or null when none on the search path carries it.
  static std::shared_ptr<Bundle> withIdentifier(const std::string& identifier);
  static std::shared_ptr<Bundle> atPath(const std::string& path);
  // The host application's main bundle: the current directory.
  static std::shared_ptr<Bundle> main();

  const std::string& identifier() const { return identifier_; }
  const std::string& path() const { return path_; }
  // The bundle's description, as diagnostics print it.
  std::string description() const;

  std::optional<std::string> pathForInterfaceFile(const std::string& name) const;
  std::optional<std::string> pathForImageAsset(const std::string& name) const;

  Bundle(std::string identifier, std::string path)
      : identifier_(std::move(identifier)), path_(std::move(path)) {}

 private:
  std::string identifier_;
  std::string path_;
};

}  // namespace norvale::platform
