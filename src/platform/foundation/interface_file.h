// Interface files: JSON descriptions of a view tree, loaded into views whose outlets connect to
// an owner by name. Context: main queue.
//
// Format: an object {"root": <view>}. A view is an object with
//   "class"            "UIView" (default), "UIImageView", "UILabel" or "UIProgressView"
//   "frame"            [x, y, width, height] in points, relative to the superview
//   "hidden", "masksToBounds"   true / false
//   "backgroundColor"  [r, g, b] or [r, g, b, a], each 0..1
//   "cornerRadius"     points
//   "contentsGravity"  "resize", "resizeAspect", "resizeAspectFill" or "center"
//   "outlet"           the owner's outlet this view connects to (also the view's name)
//   "id"               a name for a view that is no outlet
//   "subviews"         a list of views, back to front
// image views: "image" (an asset name of the bundle); labels: "text", "textColor", "fontSize";
// progress views: "progress" (0..1), "progressTintColor", "trackTintColor". Other keys are
// ignored; a value of the wrong kind is reported and skipped.
#pragma once

#include <memory>
#include <string>

namespace norvale::platform {

class Bundle;
class View;
class ViewController;

// Loads the named interface file of the bundle (the main bundle when null) and connects its
// outlets to `owner`. On a missing or malformed file, an outlet the owner lacks or an outlet the
// owner needs that the file lacks, prints a diagnostic line naming it; what could be made is
// still returned (null when the file could not be read).
std::shared_ptr<View> loadInterfaceFile(const std::string& name,
                                        const std::shared_ptr<Bundle>& bundle,
                                        ViewController& owner);

}  // namespace norvale::platform
