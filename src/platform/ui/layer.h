// A layer: the drawn part of a view (frame, corner radius, clipping, contents and sublayers).
// Context: main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

namespace norvale::platform {

enum class ContentsGravity { resize, resizeAspect, resizeAspectFill, center };

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  virtual ~Layer() = default;
  static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }

  Rect frame;
  double cornerRadius = 0;
  bool masksToBounds = false;
  bool hidden = false;
  ContentsGravity contentsGravity = ContentsGravity::resize;
  std::shared_ptr<const Image> contents;

  Rect bounds() const { return Rect(0, 0, frame.size.width, frame.size.height); }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  // Adds on top of the existing sublayers; a layer moves from its old superlayer.
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void removeFromSuperlayer();

  // What a renderer draws as this layer's own content (a preview layer shows its latest frame).
  virtual std::shared_ptr<const Image> currentContents() const { return contents; }
  virtual ContentsGravity currentGravity() const { return contentsGravity; }

 private:
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<Layer> superlayer_;
};

}  // namespace norvale::platform
