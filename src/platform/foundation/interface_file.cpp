/*
 * Builds a view tree from a bundle's JSON interface file and hands the named views to the owner's
 * outlets. loadInterfaceFile finds the file in the given bundle or the main one and parses it
 * without exceptions. It passes the "root" value to Loader::make, which creates each view, applies
 * its common and class-specific properties, and recurses into its subviews. make records outlets
 * in the Loader as it goes, so connect must come after it. Each problem is printed by diagnose,
 * and the bad part is skipped or replaced by a default; only a missing or invalid file or a
 * non-object root gives a null result.
 */
#include "platform/foundation/interface_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/foundation/bundle.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace norvale::platform {

namespace {

using nlohmann::json;

// Deeper trees than this are certainly not a screen; refusing them keeps recursion bounded.
constexpr int kMaxDepth = 64;

// One load's state: the file name used in diagnostics, the bundle that image assets resolve
// against, and the outlets recorded so far. It is used for a single file.
class Loader {
 public:
  Loader(std::string fileName, std::shared_ptr<Bundle> bundle)
      : fileName_(std::move(fileName)), bundle_(std::move(bundle)) {}

  // Depth counts from 0 at the root, so levels 0 to 64 are built; a view at depth 65 is refused
  // along with all its descendants. `where` is the path printed in diagnostics, for example
  // root.subviews[2].subviews[0].
  std::shared_ptr<View> make(const json& node, const std::string& where, int depth) {
    if (!node.is_object()) {
      diagnose(where + " is not an object; skipped");
      return nullptr;
    }
    if (depth > kMaxDepth) {
      diagnose(where + " nests deeper than " + std::to_string(kMaxDepth) + " views; skipped");
      return nullptr;
    }
    // Never null: a missing, non-text or unknown class falls back to a plain View, so the
    // dereference below needs no check.
    auto view = makeOfClass(node, where);
    applyCommon(node, *view, where);
    // Class-specific keys apply only when the made class matches. For example, a "text" key on a
    // UIView node is ignored without a diagnostic.
    if (auto* imageView = dynamic_cast<ImageView*>(view.get())) applyImage(node, *imageView, where);
    if (auto* label = dynamic_cast<Label*>(view.get())) applyLabel(node, *label, where);
    if (auto* progress = dynamic_cast<ProgressView*>(view.get()))
      applyProgress(node, *progress, where);

    if (auto it = node.find("subviews"); it != node.end()) {
      if (!it->is_array()) {
        diagnose(where + ": \"subviews\" is not a list");
      } else {
        for (size_t i = 0; i < it->size(); ++i) {
          auto child = make((*it)[i], where + ".subviews[" + std::to_string(i) + "]", depth + 1);
          // A refused child is dropped without leaving a gap, and later siblings keep their
          // original index in diagnostics.
          if (child) view->addSubview(child);
        }
      }
    }
    return view;
  }

  // Each recorded outlet is offered to the owner. A refusal is reported as an unknown name when
  // the owner does not declare it, and otherwise as a type the outlet does not take. Then each
  // declared outlet that got no view is reported. Nothing is undone on failure.
  void connect(ViewController& owner) {
    auto declared = owner.outletNames();
    for (const auto& [name, view] : outlets_) {
      if (owner.connectOutlet(name, view)) continue;
      if (std::find(declared.begin(), declared.end(), name) == declared.end()) {
        diagnose("the owner " + owner.className() + " has no outlet \"" + name + "\"");
      } else {
        diagnose("outlet \"" + name + "\" of " + owner.className() + " does not take a " +
                 view->className());
      }
    }
    for (const auto& name : declared) {
      if (!outlets_.count(name)) {
        diagnose("no view for outlet \"" + name + "\" of " + owner.className());
      }
    }
  }

  void diagnose(const std::string& text) const {
    std::printf("interface file \"%s\": %s\n", fileName_.c_str(), text.c_str());
    std::fflush(stdout);
  }

 private:
  // A node with no "class" key becomes a plain UIView without a diagnostic.
  std::shared_ptr<View> makeOfClass(const json& node, const std::string& where) {
    std::string cls = "UIView";
    if (auto it = node.find("class"); it != node.end()) {
      if (it->is_string()) {
        cls = it->get<std::string>();
      } else {
        diagnose(where + ": \"class\" is not a text; made a UIView");
      }
    }
    if (cls == "UIView") return std::make_shared<View>();
    if (cls == "UIImageView") return std::make_shared<ImageView>();
    if (cls == "UILabel") return std::make_shared<Label>();
    if (cls == "UIProgressView") return std::make_shared<ProgressView>();
    diagnose(where + ": unknown class \"" + cls + "\"; made a UIView");
    return std::make_shared<View>();
  }

  void applyCommon(const json& node, View& view, const std::string& where) {
    if (auto it = node.find("frame"); it != node.end()) {
      // The frame must be exactly four numbers; three or five numbers, or any non-number among
      // them, leave the frame unchanged.
      if (auto numbers = numberList(*it, 4, 4)) {
        view.setFrame(Rect((*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]));
      } else {
        diagnose(where + ": \"frame\" is not [x, y, width, height]");
      }
    }
    // Only keys that are present are applied. A present key of the wrong type is reported and
    // ignored, and the view keeps its default.
    if (auto hidden = boolean(node, "hidden", where)) view.setHidden(*hidden);
    if (auto color = colour(node, "backgroundColor", where)) view.backgroundColor = *color;
    if (auto radius = number(node, "cornerRadius", where)) view.layer()->cornerRadius = *radius;
    if (auto masks = boolean(node, "masksToBounds", where)) view.layer()->masksToBounds = *masks;
    if (auto it = node.find("contentsGravity"); it != node.end()) {
      static const std::map<std::string, ContentsGravity> gravities = {
          {"resize", ContentsGravity::resize},
          {"resizeAspect", ContentsGravity::resizeAspect},
          {"resizeAspectFill", ContentsGravity::resizeAspectFill},
          {"center", ContentsGravity::center}};
      // A non-text value takes the same path as an unknown name, giving one diagnostic for both.
      auto found = it->is_string() ? gravities.find(it->get<std::string>()) : gravities.end();
      if (found != gravities.end()) {
        view.layer()->contentsGravity = found->second;
      } else {
        diagnose(where + ": unknown \"contentsGravity\"");
      }
    }
    if (auto id = text(node, "id", where)) view.name = *id;
    if (auto outlet = text(node, "outlet", where)) {
      // When both "id" and "outlet" are given, the outlet wins as the view's name, even when it
      // repeats an earlier outlet and is not recorded.
      view.name = *outlet;
      if (outlets_.count(*outlet)) {
        diagnose("outlet \"" + *outlet + "\" is given twice; the first view keeps it");
      } else {
        outlets_[*outlet] = view.shared_from_this();
      }
    }
  }

  void applyImage(const json& node, ImageView& view, const std::string& where) {
    auto name = text(node, "image", where);
    if (!name) return;
    // The asset must be a regular file under Assets and must load as an image. Either failure
    // gives the same not-found diagnostic and leaves the view's image untouched.
    auto path = bundle_ ? bundle_->pathForImageAsset(*name) : std::nullopt;
    auto image = path ? Image::contentsOfFile(*path) : nullptr;
    if (!image) {
      diagnose(where + ": image asset \"" + *name + "\" not found in " +
               (bundle_ ? bundle_->description() : std::string("no bundle")));
      return;
    }
    view.setImage(std::move(image));
  }

  void applyLabel(const json& node, Label& label, const std::string& where) {
    if (auto value = text(node, "text", where)) label.text = *value;
    if (auto color = colour(node, "textColor", where)) label.textColor = *color;
    if (auto size = number(node, "fontSize", where)) label.fontSize = *size;
  }

  void applyProgress(const json& node, ProgressView& view, const std::string& where) {
    // The value is only narrowed to float here; no range is enforced.
    if (auto value = number(node, "progress", where)) view.setProgress(static_cast<float>(*value));
    if (auto color = colour(node, "progressTintColor", where)) view.progressTintColor = *color;
    if (auto color = colour(node, "trackTintColor", where)) view.trackTintColor = *color;
  }

  // min and max bound the length inclusively, and every item must be a number. There is no partial
  // result: one bad item gives nullopt.
  static std::optional<std::vector<double>> numberList(const json& value, size_t min, size_t max) {
    if (!value.is_array() || value.size() < min || value.size() > max) return std::nullopt;
    std::vector<double> numbers;
    for (const auto& item : value) {
      if (!item.is_number()) return std::nullopt;
      numbers.push_back(item.get<double>());
    }
    return numbers;
  }

  std::optional<double> number(const json& node, const char* key, const std::string& where) {
    auto it = node.find(key);
    if (it == node.end()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    diagnose(where + ": \"" + key + "\" is not a number");
    return std::nullopt;
  }

  std::optional<bool> boolean(const json& node, const char* key, const std::string& where) {
    auto it = node.find(key);
    if (it == node.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>();
    diagnose(where + ": \"" + key + "\" is not true or false");
    return std::nullopt;
  }

  std::optional<std::string> text(const json& node, const char* key, const std::string& where) {
    auto it = node.find(key);
    if (it == node.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    diagnose(where + ": \"" + key + "\" is not a text");
    return std::nullopt;
  }

  // [r, g, b] or [r, g, b, a], each from 0 to 1 (values outside are clamped).
  std::optional<Color> colour(const json& node, const char* key, const std::string& where) {
    auto it = node.find(key);
    if (it == node.end()) return std::nullopt;
    auto numbers = numberList(*it, 3, 4);
    if (!numbers) {
      diagnose(where + ": \"" + key + "\" is not [r, g, b] or [r, g, b, a]");
      return std::nullopt;
    }
    // For example, [1.5, -0.2, 0.5] becomes red 1, green 0, blue 0.5, with alpha 1 because only
    // three numbers were given.
    for (auto& n : *numbers) n = std::clamp(n, 0.0, 1.0);
    return Color((*numbers)[0], (*numbers)[1], (*numbers)[2],
                 numbers->size() == 4 ? (*numbers)[3] : 1.0);
  }

  std::string fileName_;
  std::shared_ptr<Bundle> bundle_;
  std::map<std::string, std::shared_ptr<View>> outlets_;
};

}  // namespace

std::shared_ptr<View> loadInterfaceFile(const std::string& name,
                                        const std::shared_ptr<Bundle>& bundle,
                                        ViewController& owner) {
  // A null bundle means the main bundle, the current directory, which then also serves image
  // lookups.
  auto source = bundle ? bundle : Bundle::main();
  Loader loader(name, source);
  auto path = source->pathForInterfaceFile(name);
  if (!path) {
    loader.diagnose("not found in " + source->description());
    return nullptr;
  }
  std::ifstream in(*path);
  // With exceptions off, malformed JSON gives a discarded value, which the next check catches
  // instead of throwing.
  auto document = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object() || !document.contains("root")) {
    loader.diagnose(*path + " is not a valid interface file (a JSON object with a \"root\" view)");
    return nullptr;
  }
  // A root that is not an object is reported by make, and the load then gives null without
  // connecting outlets.
  auto root = loader.make(document["root"], "root", 0);
  if (!root) return nullptr;
  // Outlets inside refused subtrees were never recorded, so the owner hears of them as outlets
  // with no view.
  loader.connect(owner);
  return root;
}

}  // namespace norvale::platform
