// Loading follows dlib's file layout for a shape predictor (version, mean shape, forests, anchor
// indices, offsets); evaluation follows dlib's: per cascade, a similarity transform from the mean
// shape to the current one places the feature pixels, each tree walks its splits on pixel
// differences and adds its leaf to the shape.
#include "platform/vision/compact_shape_predictor.h"

#include <dlib/image_processing/shape_predictor.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>

namespace norvale::platform::vision {
namespace {

// Least-squares rotation and uniform scale taking `from` onto `to` (both centred on their
// means); the translation is not needed, as dlib uses only this part.
void similarity(const float* from, const float* to, int points, float m[4]) {
  // Means of both shapes, so the fit below compares them about their own centres; every caller
  // here passes 68 points.
  double fx = 0, fy = 0, tx = 0, ty = 0;
  for (int i = 0; i < points; ++i) {
    fx += from[2 * i];
    fy += from[2 * i + 1];
    tx += to[2 * i];
    ty += to[2 * i + 1];
  }
  fx /= points, fy /= points, tx /= points, ty /= points;
  double a = 0, b = 0, norm = 0;
  for (int i = 0; i < points; ++i) {
    const double x = from[2 * i] - fx, y = from[2 * i + 1] - fy;
    const double u = to[2 * i] - tx, v = to[2 * i + 1] - ty;
    // a sums dot products and b sums cross products of the centred points; divided by norm, they
    // give scale times cosine and scale times sine. Example with one centred pair, (1,0) onto
    // (0,2): a = 0, b = 2 and norm = 1, so m = [0,-2,2,0], which maps (1,0) onto (0,2).
    a += x * u + y * v;
    b += x * v - y * u;
    norm += x * x + y * y;
  }
  // When all source points coincide there is no rotation to fit, so the identity is used.
  if (norm <= 0) {
    m[0] = 1, m[1] = 0, m[2] = 0, m[3] = 1;
    return;
  }
  a /= norm, b /= norm;
  m[0] = float(a), m[1] = float(-b), m[2] = float(b), m[3] = float(a);
}

}  // namespace

std::shared_ptr<const CompactShapePredictor> CompactShapePredictor::load(const std::string& path,
                                                                         std::string* error) {
  // Stores the reason only on failure and yields the null pointer that the function returns.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("it cannot be opened");

  int version = 0;
  dlib::matrix<float, 0, 1> meanShape;
  std::vector<std::vector<dlib::impl::regression_tree>> forests;
  std::vector<std::vector<unsigned long>> anchors;
  std::vector<std::vector<dlib::vector<float, 2>>> offsets;
  try {
    dlib::deserialize(version, in);
    if (version != 1) return fail("unknown shape predictor version " + std::to_string(version));
    dlib::deserialize(meanShape, in);
    dlib::deserialize(forests, in);
    dlib::deserialize(anchors, in);
    dlib::deserialize(offsets, in);
  } catch (const std::exception& e) {
    // A truncated or malformed file surfaces as dlib's exception text.
    return fail(e.what());
  }
  // kValues is 136, an x and a y for each of 68 points; the message reports half the value count
  // as points.
  if (meanShape.size() != kValues) {
    return fail("it has " + std::to_string(meanShape.size() / 2) + " points instead of 68");
  }
  if (forests.empty() || anchors.size() != forests.size() || offsets.size() != forests.size()) {
    return fail("its cascades are inconsistent");
  }

  auto predictor = std::make_shared<CompactShapePredictor>();
  predictor->meanShape_.assign(meanShape.begin(), meanShape.end());
  // Depth is taken from the first tree; every tree is checked against it below.
  predictor->splitsPerTree_ = forests[0].empty() ? 0 : forests[0][0].splits.size();
  const size_t splits = predictor->splitsPerTree_, leaves = splits + 1;
  // A complete binary tree has splits + 1 leaves, a power of two, which holds exactly when leaves
  // & splits is zero: 15 splits give 16 & 15 = 0, while 14 splits give 15 & 14 = 14 and are
  // rejected.
  if (splits == 0 || (leaves & splits) != 0) return fail("its trees are not complete");

  for (size_t c = 0; c < forests.size(); ++c) {
    Cascade cascade;
    const size_t features = anchors[c].size();
    // Feature indices are stored as 16-bit values, hence the 65535 limit.
    if (offsets[c].size() != features || features > 65535) return fail("a cascade is malformed");
    for (size_t f = 0; f < features; ++f) {
      if (anchors[c][f] >= 68) return fail("a feature hangs on a missing point");
      cascade.anchors.push_back(static_cast<uint16_t>(anchors[c][f]));
      cascade.offsets.emplace_back(offsets[c][f].x(), offsets[c][f].y());
    }
    cascade.trees = forests[c].size();
    cascade.splits.reserve(cascade.trees * splits);
    cascade.leaves.reserve(cascade.trees * leaves * kValues);
    cascade.leafScales.reserve(cascade.trees * leaves);
    for (const auto& tree : forests[c]) {
      if (tree.splits.size() != splits || tree.leaf_values.size() != leaves) {
        return fail("its trees differ in depth");
      }
      for (const auto& split : tree.splits) {
        // Keeps operator() from indexing past this cascade's features.
        if (split.idx1 >= features || split.idx2 >= features) return fail("a split is malformed");
        cascade.splits.push_back(
            {static_cast<uint16_t>(split.idx1), static_cast<uint16_t>(split.idx2), split.thresh});
      }
      for (const auto& leaf : tree.leaf_values) {
        if (leaf.size() != kValues) return fail("a leaf is malformed");
        float largest = 0;
        for (float v : leaf) largest = std::max(largest, std::abs(v));
        // The largest magnitude maps to 32767 steps: with a largest value of 0.5, the scale is 0.5
        // / 32767 and 0.1 is stored as 6553. An all-zero leaf keeps scale 1 and stores zeros.
        const float scale = largest > 0 ? largest / kLeafStepLimit : 1;
        cascade.leafScales.push_back(scale);
        for (float v : leaf) {
          cascade.leaves.push_back(static_cast<LeafStep>(std::lround(v / scale)));
        }
      }
    }
    predictor->cascades_.push_back(std::move(cascade));
  }
  return predictor;
}

FaceLandmarks CompactShapePredictor::operator()(const cv::Mat& gray, const cv::Rect2d& box) const {
  // Shape units map onto the box: (0,0) its top-left pixel, (1,1) its bottom-right pixel.
  const float left = float(box.x), top = float(box.y);
  // Subtracting one makes unit 1 the last pixel: for a box at x = 10 that is 101 wide, unit 0.5
  // lands on pixel 60.
  const float width = float(box.width - 1), height = float(box.height - 1);
  const size_t splits = splitsPerTree_, leaves = splits + 1;

  alignas(64) float shape[kValues];
  std::copy(meanShape_.begin(), meanShape_.end(), shape);
  std::vector<float> features;
  std::vector<uint32_t> leafIndices;
  for (const Cascade& cascade : cascades_) {
    float m[4];
    // Fits the mean shape to the current estimate, so that the feature offsets, given in
    // mean-shape units, rotate and scale with the face found so far.
    similarity(meanShape_.data(), shape, 68, m);
    features.resize(cascade.anchors.size());
    for (size_t f = 0; f < features.size(); ++f) {
      const cv::Point2f& d = cascade.offsets[f];
      const int anchor = cascade.anchors[f];
      const float u = m[0] * d.x + m[1] * d.y + shape[2 * anchor];
      const float v = m[2] * d.x + m[3] * d.y + shape[2 * anchor + 1];
      const long x = std::lround(left + u * width), y = std::lround(top + v * height);
      // Samples that fall outside the picture read as 0; the picture must be single-channel 8-bit.
      features[f] = (x >= 0 && y >= 0 && x < gray.cols && y < gray.rows)
                        ? float(gray.at<uint8_t>(int(y), int(x)))
                        : 0.0f;
    }
    // Walk every tree first, then add the leaves with the next ones already on their way from
    // memory: the leaves are too many to stay in cache, and the walks do not depend on them.
    const Split* split = cascade.splits.data();
    leafIndices.resize(cascade.trees);
    for (size_t t = 0; t < cascade.trees; ++t, split += splits) {
      size_t node = 0;
      while (node < splits) {
        const Split& s = split[node];
        // Nodes are stored in heap order, with the children of node n at 2n+1 and 2n+2, so the
        // walk ends once node reaches splits and node - splits is the leaf: 15 splits give nodes
        // 15..30 for leaves 0..15.
        node = features[s.first] - features[s.second] > s.threshold ? 2 * node + 1 : 2 * node + 2;
      }
      // The index runs over the whole cascade, so it serves leafScales directly and, multiplied by
      // kValues, serves leaves.
      leafIndices[t] = uint32_t(t * leaves + (node - splits));
    }
    constexpr size_t kAhead = 6;
    for (size_t t = 0; t < cascade.trees; ++t) {
      if (t + kAhead < cascade.trees) {
        const char* next =
            reinterpret_cast<const char*>(&cascade.leaves[leafIndices[t + kAhead] * kValues]);
        // A leaf is 136 two-byte steps, 272 bytes, so this touches five 64-byte lines.
        for (size_t line = 0; line < sizeof(LeafStep) * kValues; line += 64) {
          __builtin_prefetch(next + line);
        }
      }
      const LeafStep* q = &cascade.leaves[size_t(leafIndices[t]) * kValues];
      const float scale = cascade.leafScales[leafIndices[t]];
      // Dequantises each step with the leaf's own scale and adds it to the estimate.
      for (int k = 0; k < kValues; ++k) shape[k] += scale * q[k];
    }
  }

  FaceLandmarks points;
  for (int i = 0; i < 68; ++i) {
    // Converts back from box units to pixels with the same mapping used for sampling.
    points[i] = cv::Point2d(left + shape[2 * i] * width, top + shape[2 * i + 1] * height);
  }
  return points;
}

}  // namespace norvale::platform::vision
