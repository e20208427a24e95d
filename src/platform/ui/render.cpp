// Draws a view tree with OpenCV onto a BGRA canvas (one point is one pixel) and writes it as PNG.
// Shapes are rounded rectangles with exact per-pixel coverage, so a clip or a corner radius never
// touches pixels outside it; a clip is the intersection of the rounded rectangles of the layers
// that mask their bounds.

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui/orientation_pixels.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace norvale::platform {

namespace {

// renderViewTree refuses canvas sides above this, below 1, or NaN.
constexpr int kMaxCanvasSide = 16384;
// drawView stops beyond this depth and plain sublayers stop at it, so recursion is bounded even
// through a cycle.
constexpr int kMaxDepth = 256;  // guards against a layer cycle
constexpr int kFontFace = cv::FONT_HERSHEY_SIMPLEX;
// drawText makes the capital height 0.7 of the font size; 20-point text at mapping scale one uses
// Hershey scale 20 * 0.7 / 22, about 0.64.
constexpr double kFontCapHeightAtScaleOne = 22.0;  // Hershey simplex capital height at scale 1

// Local coordinates of a layer to canvas pixels: canvas = origin + scale * local.
struct Mapping {
  // No rotation or shear: each axis scales and shifts on its own, so only the a and d parts of a
  // view transform have an effect.
  double sx = 1, sy = 1, ox = 0, oy = 0;

  double x(double local) const { return ox + sx * local; }
  double y(double local) const { return oy + sy * local; }
  // This mapping after `inner` (inner maps a sublayer's coordinates into ours).
  Mapping compose(const Mapping& inner) const {
    // Example: an outer scale of 2 at origin 10, composed with an inner origin of 5, gives scale 2
    // and origin 10 + 2 * 5 = 20.
    return {sx * inner.sx, sy * inner.sy, ox + sx * inner.ox, oy + sy * inner.oy};
  }
  // Corner radii scale by the smaller axis factor, so a non-uniform scale still gives circular
  // corners.
  double radiusScale() const { return std::min(std::abs(sx), std::abs(sy)); }
};

// A view's frame is relative to its superview; its transform scales it about its centre.
Mapping viewToSuperview(const View& view) {
  // The transform's b and c terms are ignored, and scaling is about the frame centre shifted by
  // tx, ty. Example: a 100-wide frame at x 0 with a = 2 has centre 50, so local 0 maps to 50 - 100
  // = -50.
  const Rect frame = view.frame();
  const AffineTransform& t = view.transform;
  const double cx = frame.minX() + frame.width() / 2 + t.tx;
  const double cy = frame.minY() + frame.height() / 2 + t.ty;
  return {t.a, t.d, cx - t.a * frame.width() / 2, cy - t.d * frame.height() / 2};
}

// A plain layer only translates by its frame origin.
Mapping layerToSuperlayer(const Layer& layer) {
  return {1, 1, layer.frame.minX(), layer.frame.minY()};
}

// A rounded rectangle in canvas pixels, with its coverage of each pixel.
struct RoundRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, radius = 0;

  static RoundRect of(const Mapping& m, double x, double y, double w, double h,
                      double localRadius = 0) {
    RoundRect r;
    // min and max order the edges, so a negative scale (a mirrored view) still gives x0 < x1.
    r.x0 = std::min(m.x(x), m.x(x + w));
    r.x1 = std::max(m.x(x), m.x(x + w));
    r.y0 = std::min(m.y(y), m.y(y + h));
    r.y1 = std::max(m.y(y), m.y(y + h));
    // The radius is capped at half the shorter side, so a large corner radius gives a capsule or
    // circle; a negative radius becomes 0.
    const double maxRadius = std::min(r.x1 - r.x0, r.y1 - r.y0) / 2;
    r.radius = std::clamp(localRadius * m.radiusScale(), 0.0, std::max(maxRadius, 0.0));
    return r;
  }

  // Written as a negation so that NaN edges also count as empty.
  bool empty() const { return !(x1 > x0 && y1 > y0); }

  cv::Rect pixelBounds() const {
    if (empty()) return {};
    // Edges are clamped to plus or minus 1e9 before the int conversion so that huge or infinite
    // coordinates do not overflow; floor and ceil include every partly covered pixel.
    const int left = static_cast<int>(std::floor(std::max(x0, -1e9)));
    const int top = static_cast<int>(std::floor(std::max(y0, -1e9)));
    const int right = static_cast<int>(std::ceil(std::min(x1, 1e9)));
    const int bottom = static_cast<int>(std::ceil(std::min(y1, 1e9)));
    return {left, top, right - left, bottom - top};
  }

  // Fraction of pixel (px, py) inside the shape: exact on straight edges, anti-aliased on corners.
  double coverage(int px, int py) const {
    // Overlap of pixel [px, px+1) with [x0, x1) on each axis; for example, x0 = 2.25 gives pixel 2
    // an x coverage of 0.75.
    const double covX = std::clamp(std::min(px + 1.0, x1) - std::max<double>(px, x0), 0.0, 1.0);
    const double covY = std::clamp(std::min(py + 1.0, y1) - std::max<double>(py, y0), 0.0, 1.0);
    double cov = covX * covY;
    if (cov <= 0 || radius <= 0) return cov;
    const double cx = px + 0.5, cy = py + 0.5;
    double centreX, centreY;
    // Only pixels whose centre lies in a corner square get the radial test; a centre between the
    // corners on either axis keeps the straight-edge coverage.
    if (cx < x0 + radius) {
      centreX = x0 + radius;
    } else if (cx > x1 - radius) {
      centreX = x1 - radius;
    } else {
      return cov;
    }
    if (cy < y0 + radius) {
      centreY = y0 + radius;
    } else if (cy > y1 - radius) {
      centreY = y1 - radius;
    } else {
      return cov;
    }
    const double distance = std::hypot(cx - centreX, cy - centreY);
    // A one-pixel ramp centred on the arc: at distance equal to the radius the pixel is half
    // covered, at radius - 0.5 or less fully, and at radius + 0.5 or more not at all.
    return cov * std::clamp(radius - distance + 0.5, 0.0, 1.0);
  }
};

using Clip = std::vector<RoundRect>;

// Takes the clip by value, so each nested layer extends its own copy and siblings do not see each
// other's clips.
Clip with(Clip clip, const RoundRect& rect) {
  clip.push_back(rect);
  return clip;
}

// Colour channels become 0..255 in BGR order; alpha stays 0..1 for use as a blend factor.
cv::Vec4d colourVec(const Color& c) {
  return {std::clamp(c.blue, 0.0, 1.0) * 255, std::clamp(c.green, 0.0, 1.0) * 255,
          std::clamp(c.red, 0.0, 1.0) * 255, std::clamp(c.alpha, 0.0, 1.0)};
}

// The pixels of an image turned and mirrored as its orientation attribute says, so that they
// stand upright.
cv::Mat uprightPixels(const Image& image) {
  const auto& bitmap = image.bitmap();
  // These checks keep the matrix view below within the bitmap's bytes; a failing bitmap draws
  // nothing.
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 ||
      bitmap->bytesPerRow < bitmap->width * 4 ||
      bitmap->data.size() < static_cast<size_t>(bitmap->bytesPerRow) * bitmap->height) {
    return {};
  }
  const cv::Mat stored(bitmap->height, bitmap->width, CV_8UC4,
                       const_cast<uint8_t*>(bitmap->data.data()),
                       static_cast<size_t>(bitmap->bytesPerRow));
  // applyOrientation copies, so the returned matrix does not alias the bitmap.
  return applyOrientation(stored, image.orientation());
}

// Many bitmaps (camera frames) leave the fourth byte unset; an all-zero alpha means "no alpha".
bool usesAlpha(const cv::Mat& bgra) {
  cv::Mat alpha;
  cv::extractChannel(bgra, alpha, 3);
  double lo = 0, hi = 0;
  cv::minMaxLoc(alpha, &lo, &hi);
  // Alpha is honoured only when some byte is non-zero and some is below 255; when all are zero or
  // all are 255, each sampled pixel blends fully.
  return hi > 0 && lo < 255;
}

// Code points outside ASCII become one '?' each: the Hershey fonts draw ASCII only.
std::string asciiOf(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    // The lead byte sets the sequence length, and a stray continuation byte (0x80-0xBF) counts as
    // one. The min keeps a truncated sequence at the end from stepping past the string.
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    out += '?';
    i += std::min(length, utf8.size() - i);
  }
  return out;
}

class Painter {
 public:
  explicit Painter(cv::Mat& canvas) : canvas_(canvas) {}

  // Hidden views and everything under them are skipped; the view's own mapping is composed onto
  // its superview's before its layer is drawn.
  void drawView(const View& view, const Mapping& superMapping, const Clip& clip, int depth) {
    if (view.isHidden() || depth > kMaxDepth) return;
    drawLayer(*view.layer(), &view, superMapping.compose(viewToSuperview(view)), clip, depth);
  }

 private:
  void drawLayer(const Layer& layer, const View* view, const Mapping& m, const Clip& clip,
                 int depth) {
    const Rect b = layer.bounds();
    const RoundRect shape = RoundRect::of(m, 0, 0, b.width(), b.height(), layer.cornerRadius);
    // The layer's own background and contents are cut only by outer clips; its shape joins the
    // clip just for what lies inside it, and only when it masks.
    const Clip inside = layer.masksToBounds ? with(clip, shape) : clip;

    // The background keeps the corner radius even without masksToBounds, but only the outer clip
    // cuts it.
    if (view && view->backgroundColor) fill(shape, clip, *view->backgroundColor);
    if (auto contents = layer.currentContents()) {
      // Contents never spill past the layer; the corners cut them only when it masks.
      RoundRect crop = shape;
      if (!layer.masksToBounds) crop.radius = 0;
      drawContents(*contents, layer.currentGravity(), b, m, with(clip, crop));
    }
    // Label text is always confined to the label's shape, whether or not it masks.
    if (auto label = dynamic_cast<const Label*>(view)) drawText(*label, m, with(clip, shape));
    // Progress fills use the inner clip, which includes the view's shape only when the layer
    // masks.
    if (auto progress = dynamic_cast<const ProgressView*>(view)) drawProgress(*progress, m, inside);

    // Sublayers in their order; those belonging to subviews are drawn as those views.
    std::unordered_map<const Layer*, const View*> subviewOfLayer;
    // Maps each subview's layer to its view, so a sublayer that is a subview's layer draws with
    // that view's transform, background and subviews.
    if (view) {
      for (const auto& subview : view->subviews())
        subviewOfLayer[subview->layer().get()] = subview.get();
    }
    // Records which subviews were reached through the layer tree, so the loop below draws each
    // remaining subview once.
    std::unordered_set<const View*> drawn;
    for (const auto& sublayer : layer.sublayers()) {
      if (!sublayer || sublayer->hidden) continue;
      if (auto it = subviewOfLayer.find(sublayer.get()); it != subviewOfLayer.end()) {
        drawn.insert(it->second);
        drawView(*it->second, m, inside, depth + 1);
      } else if (depth < kMaxDepth) {
        drawLayer(*sublayer, nullptr, m.compose(layerToSuperlayer(*sublayer)), inside, depth + 1);
      }
    }
    // Subviews whose layers are not among this layer's sublayers still draw, after all sublayers,
    // in subview order.
    if (view) {
      for (const auto& subview : view->subviews()) {
        if (!drawn.count(subview.get())) drawView(*subview, m, inside, depth + 1);
      }
    }
  }

  // Region of the canvas a shape may touch within a clip.
  cv::Rect region(const RoundRect& shape, const Clip& clip) const {
    // The shape's pixel bounds intersected with the canvas and with every clip's bounds; empty
    // when any of them misses.
    cv::Rect r = shape.pixelBounds() & cv::Rect(0, 0, canvas_.cols, canvas_.rows);
    for (const auto& c : clip) r &= c.pixelBounds();
    return r;
  }

  // Multiplies the coverage of every clip shape and stops early once one shape excludes the pixel.
  static double clipCoverage(const Clip& clip, int x, int y) {
    double cov = 1;
    for (const auto& c : clip) {
      cov *= c.coverage(x, y);
      if (cov <= 0) break;
    }
    return cov;
  }

  // Source-over blend: the colour channels mix by alpha and the canvas alpha moves towards 255.
  // For example, white at alpha 0.5 over black gives 128.
  void blend(int x, int y, const cv::Vec4d& bgr, double alpha) {
    if (alpha <= 0) return;
    auto& px = canvas_.at<cv::Vec4b>(y, x);
    for (int ch = 0; ch < 3; ++ch) {
      px[ch] = cv::saturate_cast<uint8_t>(px[ch] * (1 - alpha) + bgr[ch] * alpha);
    }
    px[3] = cv::saturate_cast<uint8_t>(px[3] * (1 - alpha) + 255 * alpha);
  }

  void fill(const RoundRect& shape, const Clip& clip, const Color& colour) {
    const cv::Vec4d c = colourVec(colour);
    // Fully transparent colours and empty shapes draw nothing.
    if (c[3] <= 0 || shape.empty()) return;
    const cv::Rect r = region(shape, clip);
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) {
        // The effective alpha is colour alpha times shape coverage times clip coverage, so edge
        // pixels blend partially.
        blend(x, y, c, c[3] * shape.coverage(x, y) * clipCoverage(clip, x, y));
      }
    }
  }

  void drawContents(const Image& image, ContentsGravity gravity, const Rect& bounds,
                    const Mapping& m, const Clip& clip) {
    // Uses the size in points, which swaps the sides for quarter turns, so it matches the upright
    // pixels drawn.
    const Size size = image.size();
    if (!(size.width > 0 && size.height > 0)) return;
    double w = bounds.width(), h = bounds.height();
    // Example: a 200 x 100 image in 100 x 100 bounds scales by 0.5 for resizeAspect (100 x 50) and
    // by 1 for resizeAspectFill (200 x 100); resize stretches it to the bounds.
    if (gravity == ContentsGravity::resizeAspect || gravity == ContentsGravity::resizeAspectFill) {
      const double sw = w / size.width, sh = h / size.height;
      const double s =
          gravity == ContentsGravity::resizeAspect ? std::min(sw, sh) : std::max(sw, sh);
      w = size.width * s;
      h = size.height * s;
    } else if (gravity == ContentsGravity::center) {
      w = size.width;
      h = size.height;
    }
    // Every gravity centres the image, so an aspect-fill or center image overhangs the bounds
    // evenly, and the clip cuts it.
    const double x = (bounds.width() - w) / 2, y = (bounds.height() - h) / 2;
    // Canvas edges of the drawn image; a negative scale swaps them, which mirrors the pixels.
    drawPixels(uprightPixels(image), m.x(x), m.y(y), m.x(x + w), m.y(y + h), clip);
  }

  void drawPixels(cv::Mat src, double left, double top, double right, double bottom,
                  const Clip& clip) {
    // An invalid bitmap or an unknown orientation gives an empty matrix, and nothing is drawn.
    if (src.empty()) return;
    RoundRect dest;
    dest.x0 = std::min(left, right);
    dest.x1 = std::max(left, right);
    dest.y0 = std::min(top, bottom);
    dest.y1 = std::max(top, bottom);
    const cv::Rect r = region(dest, clip);
    if (r.empty()) return;

    // kx and ky are canvas pixels per source pixel; they are negative when mirrored.
    double kx = (right - left) / src.cols, ky = (bottom - top) / src.rows;
    if (std::abs(kx) < 1 || std::abs(ky) < 1) {  // shrink first so the sampling does not alias
      // Only a reduced axis shrinks, to its rounded target size but at least one pixel; for
      // example, a 1000-column source drawn 250 wide becomes 250 columns, making kx 1.
      const int cols =
          std::max(1, static_cast<int>(std::lround(src.cols * std::min(std::abs(kx), 1.0))));
      const int rows =
          std::max(1, static_cast<int>(std::lround(src.rows * std::min(std::abs(ky), 1.0))));
      cv::resize(src, src, cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
      kx = (right - left) / src.cols;
      ky = (bottom - top) / src.rows;
    }
    // Source pixel centre u + 0.5 lands at left + (u + 0.5) * kx; output index is that - 0.5 - r.x.
    const cv::Matx23d toRegion(kx, 0, left + 0.5 * kx - 0.5 - r.x, 0, ky,
                               top + 0.5 * ky - 0.5 - r.y);
    cv::Mat sampled;
    // Replicating the border keeps edge samples from fading to black; dest's coverage then cuts
    // the drawing exactly at the image's edges.
    cv::warpAffine(src, sampled, toRegion, r.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    // The alpha test runs on the source after any shrinking.
    const bool alpha = usesAlpha(src);
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) {
        const cv::Vec4b& s = sampled.at<cv::Vec4b>(y - r.y, x - r.x);
        double cov = dest.coverage(x, y) * clipCoverage(clip, x, y);
        if (alpha) cov *= s[3] / 255.0;
        // The source colour is blended as opaque; its alpha enters only through cov.
        blend(x, y, cv::Vec4d(s[0], s[1], s[2], 255), cov);
      }
    }
  }

  // Greedy word wrap within each paragraph: words split on single spaces, and a word wider than
  // maxWidth still gets a line of its own and is never broken.
  static std::vector<std::string> wrapLines(const std::string& text, double maxWidth, double scale,
                                            int thickness) {
    auto widthOf = [&](const std::string& s) {
      int baseline = 0;
      return cv::getTextSize(s, kFontFace, scale, thickness, &baseline).width;
    };
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= makes text that ends with a newline, and empty text, yield a final empty line.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string paragraph = text.substr(start, end - start);
      std::string line;
      size_t pos = 0;
      while (pos < paragraph.size()) {
        size_t space = paragraph.find(' ', pos);
        if (space == std::string::npos) space = paragraph.size();
        const std::string word = paragraph.substr(pos, space - pos);
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && widthOf(candidate) > maxWidth) {
          lines.push_back(line);
          line = word;
        } else {
          line = candidate;
        }
        // Consecutive spaces give empty words, each of which adds a space to the line.
        pos = space + 1;
      }
      lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

  void drawText(const Label& label, const Mapping& m, const Clip& clip) {
    // Absent or empty text and a non-positive font size draw nothing.
    if (!label.text || label.text->empty() || label.fontSize <= 0) return;
    const double sy = std::abs(m.sy);
    // Only the vertical scale sizes the text, so a horizontal stretch does not widen the glyphs.
    const double scale = label.fontSize * sy * 0.7 / kFontCapHeightAtScaleOne;
    // Stroke thickness is one pixel per 20 scaled points, at least 1; for example, 30 points gives
    // 2.
    const int thickness = std::max(1, static_cast<int>(std::lround(label.fontSize * sy / 20)));
    const Rect b = label.bounds();
    const RoundRect area = RoundRect::of(m, 0, 0, b.width(), b.height());
    if (area.empty() || scale <= 0) return;

    // Wraps to the label's width on the canvas, after non-ASCII characters become '?'.
    const auto lines = wrapLines(asciiOf(*label.text), area.x1 - area.x0, scale, thickness);
    const double lineHeight = label.fontSize * sy * 1.2;
    int baseline = 0;
    const int capHeight = cv::getTextSize("H", kFontFace, scale, thickness, &baseline).height;
    const double centreX = (area.x0 + area.x1) / 2;
    // The block of lines is centred vertically. Each line is 1.2 times the font size tall, is
    // centred horizontally and has its capitals centred in it.
    const double top = (area.y0 + area.y1) / 2 - lineHeight * lines.size() / 2;

    const cv::Rect r = region(area, clip);
    if (r.empty()) return;
    // Text is first drawn into an 8-bit mask over the clipped region and then blended, so the
    // anti-aliased strokes become per-pixel alpha and the clip applies exactly.
    cv::Mat mask = cv::Mat::zeros(r.size(), CV_8UC1);
    for (size_t i = 0; i < lines.size(); ++i) {
      const int width = cv::getTextSize(lines[i], kFontFace, scale, thickness, &baseline).width;
      const cv::Point origin(
          static_cast<int>(std::lround(centreX - width / 2.0)) - r.x,
          static_cast<int>(std::lround(top + lineHeight * (i + 0.5) + capHeight / 2.0)) - r.y);
      cv::putText(mask, lines[i], origin, kFontFace, scale, cv::Scalar(255), thickness,
                  cv::LINE_AA);
    }
    const cv::Vec4d colour = colourVec(label.textColor);
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) {
        const uint8_t ink = mask.at<uint8_t>(y - r.y, x - r.x);
        // Only inked pixels blend; a mask value of 255 gives the text colour's full alpha.
        if (ink) blend(x, y, colour, colour[3] * ink / 255.0 * clipCoverage(clip, x, y));
      }
    }
  }

  void drawProgress(const ProgressView& progress, const Mapping& m, const Clip& clip) {
    const Rect b = progress.bounds();
    // The whole track is filled first, then the tinted part from the left edge over it; neither
    // has a corner radius.
    fill(RoundRect::of(m, 0, 0, b.width(), b.height()), clip, progress.trackTintColor);
    // Progress outside 0..1 is clamped, so 1.5 fills the whole track.
    const double fraction = std::clamp<double>(progress.progress(), 0, 1);
    if (fraction > 0) {
      fill(RoundRect::of(m, 0, 0, b.width() * fraction, b.height()), clip,
           progress.progressTintColor);
    }
  }

  cv::Mat& canvas_;
};

}  // namespace

// Sizes are in points; NaN fails the comparisons and is refused too.
bool renderViewTree(const View& root, Size size, cv::Mat& canvas) {
  if (!(size.width >= 1 && size.height >= 1 && size.width <= kMaxCanvasSide &&
        size.height <= kMaxCanvasSide)) {
    return false;
  }
  // Keeps the canvas's memory when it already has this size (a host's reused pixels).
  canvas.create(static_cast<int>(std::lround(size.height)),
                static_cast<int>(std::lround(size.width)), CV_8UC4);
  // Each render starts from opaque black, so areas no view covers stay black.
  canvas.setTo(cv::Scalar(0, 0, 0, 255));
  // The root is drawn with the identity mapping, no clip and depth 0.
  Painter(canvas).drawView(root, Mapping{}, Clip{}, 0);
  return true;
}

bool renderViewTreeToPNG(const View& root, Size size, const std::string& path) {
  cv::Mat canvas;
  if (!renderViewTree(root, size, canvas)) return false;
  try {
    // imwrite chooses the format from the path's extension; an OpenCV exception is reported as
    // false.
    return cv::imwrite(path, canvas);
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace norvale::platform
