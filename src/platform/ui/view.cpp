/*
 * Keeps the view tree: a view holds its subviews strongly and its superview weakly, and it mirrors
 * each add and remove in its layer tree so that drawing follows the same structure. A tap fires
 * its action only while the weakly held target can be locked. findByName searches depth first from
 * this view, endEditing counts each request down the tree, and setProgress clamps its value into
 * 0..1.
 */
#include "platform/ui/view.h"

#include <algorithm>

namespace norvale::platform {

void TapGestureRecognizer::fire() const {
  // Lock for the whole action so the target cannot go away while it runs.
  auto target = target_.lock();
  if (target && action_) action_();
}

View::View() : layer_(Layer::make()) {}

void View::addSubview(const std::shared_ptr<View>& view) {
  if (!view || view.get() == this) return;
  // Detaching first keeps a view in only one subview list and under one superlayer; adding a view
  // to its own parent again moves it to the end.
  view->removeFromSuperview();
  subviews_.push_back(view);
  view->superview_ = weak_from_this();
  layer_->addSublayer(view->layer_);
}

void View::removeFromSuperview() {
  auto parent = superview_.lock();
  superview_.reset();
  if (!parent) return;
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [this](const std::shared_ptr<View>& v) { return v.get() == this; }),
                 siblings.end());
  layer_->removeFromSuperlayer();
}

std::shared_ptr<View> View::findByName(const std::string& wanted) {
  if (name == wanted) return shared_from_this();
  for (const auto& subview : subviews_) {
    if (auto found = subview->findByName(wanted)) return found;
  }
  return nullptr;
}

void View::addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer) {
  if (recognizer) recognizers_.push_back(std::move(recognizer));
}

bool View::endEditing(bool force) {
  ++endEditingCount_;
  for (const auto& subview : subviews_) subview->endEditing(force);
  return true;
}

void ProgressView::setProgress(float progress, bool animated) {
  // NaN compares false both ways; treat it as empty rather than letting it through.
  if (!(progress > 0)) progress = 0;
  progress_ = std::min(progress, 1.0f);
}

}  // namespace norvale::platform
