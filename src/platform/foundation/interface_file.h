// Interface files: JSON descriptions of a view tree. Each view has a class ("UIView",
// "UIImageView", "UILabel", "UIProgressView"), a frame, optional "hidden", "backgroundColor"
// ([r,g,b,a]), "image" (an asset name of the bundle), "text", "cornerRadius", "outlet" and
// "subviews". Loading makes the tree and connects each outlet to the owner by name.
// Context: main queue.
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
std::shared_ptr<View> loadInterfaceFile(const std::string& name, const std::shared_ptr<Bundle>& bundle,
                                        ViewController& owner);

}  // namespace norvale::platform
