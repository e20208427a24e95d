/*
 * Maintains the layer tree. A parent owns its sublayers through shared pointers, and each child
 * holds only a weak pointer back. Adding a layer first detaches it from its previous parent.
 */
#include "platform/ui/layer.h"

#include <algorithm>

namespace norvale::platform {

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  if (!layer || layer.get() == this) return;
  layer->removeFromSuperlayer();
  sublayers_.push_back(layer);
  // Empty when this layer is not owned by a shared_ptr, in which case the child ends up with no
  // superlayer.
  layer->superlayer_ = weak_from_this();
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer_.lock();
  superlayer_.reset();
  if (!parent) return;
  auto& siblings = parent->sublayers_;
  siblings.erase(
      std::remove_if(siblings.begin(), siblings.end(),
                     [this](const std::shared_ptr<Layer>& l) { return l.get() == this; }),
      siblings.end());
}

}  // namespace norvale::platform
