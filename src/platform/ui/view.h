// Views of the headless user-interface model: view, image view, label, progress view, and the
// tap gesture recogniser. Views own their subviews; a view's layer draws it.
// Context: main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"

namespace norvale::platform {

class View;

class TapGestureRecognizer {
 public:
  // The action runs with the recogniser's target; the target is held weakly.
  TapGestureRecognizer(std::weak_ptr<void> target, std::function<void()> action)
      : target_(std::move(target)), action_(std::move(action)) {}
  // Simulates a tap: runs the action when the target still exists.
  void fire() const;
  bool targetAlive() const { return !target_.expired(); }

 private:
  std::weak_ptr<void> target_;
  std::function<void()> action_;
};

class View : public std::enable_shared_from_this<View> {
 public:
  View();
  virtual ~View() = default;
  virtual std::string className() const { return "UIView"; }

  // The frame lives on the layer; the bounds are the frame's size at the origin.
  Rect frame() const { return layer_->frame; }
  void setFrame(const Rect& frame) { layer_->frame = frame; }
  Rect bounds() const { return layer_->bounds(); }
  bool isHidden() const { return layer_->hidden; }
  void setHidden(bool hidden) { layer_->hidden = hidden; }
  std::optional<Color> backgroundColor;
  AffineTransform transform;
  // The outlet or identifier name given by the interface file ("" when none).
  std::string name;

  const std::shared_ptr<Layer>& layer() const { return layer_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  void addSubview(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  // First view of this tree (depth first, this view included) with the given name.
  std::shared_ptr<View> findByName(const std::string& name);

  void addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer);
  const std::vector<std::shared_ptr<TapGestureRecognizer>>& gestureRecognizers() const {
    return recognizers_;
  }
  // Asks the view and its subviews to give up the keyboard; there is no keyboard here, so this
  // only counts the request.
  bool endEditing(bool force);
  int endEditingCount() const { return endEditingCount_; }

 private:
  std::shared_ptr<Layer> layer_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<TapGestureRecognizer>> recognizers_;
  int endEditingCount_ = 0;
};

class ImageView : public View {
 public:
  std::string className() const override { return "UIImageView"; }
  std::shared_ptr<const Image> image() const { return layer()->contents; }
  void setImage(std::shared_ptr<const Image> image) { layer()->contents = std::move(image); }
};

class Label : public View {
 public:
  std::string className() const override { return "UILabel"; }
  std::optional<std::string> text;
  Color textColor = Color::blackColor();
  double fontSize = 17;
};

class ProgressView : public View {
 public:
  std::string className() const override { return "UIProgressView"; }
  float progress() const { return progress_; }
  // Clamped to 0..1, as the platform's progress view does.
  void setProgress(float progress, bool animated = false);
  Color progressTintColor = Color(0, 0.48, 1);
  Color trackTintColor = Color(0.9, 0.9, 0.9);

 private:
  float progress_ = 0;
};

}  // namespace norvale::platform
