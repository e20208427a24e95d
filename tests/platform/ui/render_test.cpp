/*
 * Draws small view trees with renderViewTreeToPNG or renderViewTree and probes single pixels with
 * OpenCV. The checks cover frames relative to superviews, hidden subtrees, progress bars, centred
 * label text, contents gravity, image orientation, corner masking, sublayers, transforms, failure
 * cases and reuse of an in-memory canvas. The RenderTest fixture writes each picture into its
 * TempFolder, reads it back and drops the alpha channel, so every probe compares a blue-green-red
 * pixel with the constants.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "temp_bundle.h"

namespace norvale::platform {
namespace {

using test::TempFolder;

// OpenCV orders channels blue, green, red, so kRed is (0, 0, 255).
const cv::Vec3b kWhite(255, 255, 255), kRed(0, 0, 255), kGreen(0, 255, 0), kBlue(255, 0, 0),
    kBlack(0, 0, 0);

// Creates a T, gives it a frame in the parent's coordinates and an optional background, and
// attaches it; the view is returned so callers can add subviews or set properties.
template <typename T = View>
std::shared_ptr<T> addView(const std::shared_ptr<View>& parent, Rect frame,
                           std::optional<Color> background = std::nullopt) {
  auto view = std::make_shared<T>();
  view->setFrame(frame);
  view->backgroundColor = background;
  parent->addSubview(view);
  return view;
}

std::shared_ptr<View> whiteRoot(double width = 100, double height = 100) {
  auto root = std::make_shared<View>();
  root->setFrame({0, 0, width, height});
  root->backgroundColor = Color::whiteColor();
  return root;
}

// An image whose stored pixels are the given colours in a grid of `columns`.
std::shared_ptr<Image> gridImage(const std::vector<cv::Vec3b>& colours, int columns, int cell,
                                 ImageOrientation orientation = ImageOrientation::up) {
  // Colours fill row by row. Four colours in two columns with cell 1 give a 2×2 bitmap whose pixel
  // (1, 1) takes colour index 3.
  const int rows = static_cast<int>(colours.size()) / columns;
  auto bitmap = Bitmap::make(columns * cell, rows * cell);
  for (int y = 0; y < bitmap->height; ++y) {
    for (int x = 0; x < bitmap->width; ++x) {
      const cv::Vec3b& c = colours[(y / cell) * columns + x / cell];
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 0;  // fourth byte unset, as camera frames
    }
  }
  return Image::make(bitmap, 1.0, orientation);
}

class RenderTest : public ::testing::Test {
 protected:
  cv::Mat render(const View& root, Size size = {100, 100}) {
    const std::string path = folder_.path() + "/screen.png";
    // The PNG must decode with four channels. If the read fails, an empty Mat is returned, which
    // each test asserts against.
    EXPECT_TRUE(renderViewTreeToPNG(root, size, path));
    cv::Mat png = cv::imread(path, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(png.type(), CV_8UC4);
    cv::Mat bgr;
    if (!png.empty()) cv::cvtColor(png, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
  }
  // Mat::at takes the row first, so y comes before x.
  static cv::Vec3b at(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x); }

  TempFolder folder_;
};

TEST_F(RenderTest, DrawsFramesHiddenViewsProgressAndText) {
  auto root = whiteRoot();
  // Red covers 10–50 on both axes, and its blue child, offset by its parent, covers 20–30; (31,
  // 31) falls just outside the child.
  auto red = addView(root, {10, 10, 40, 40}, Color(1, 0, 0));
  addView(red, {10, 10, 10, 10}, Color(0, 0, 1));  // frames are relative to the superview
  auto hidden = addView(root, {60, 10, 30, 30}, Color::greenColor());
  addView(hidden, {5, 5, 10, 10}, Color(1, 0, 0));
  hidden->setHidden(true);
  auto label = addView<Label>(root, {0, 55, 100, 30});
  label->text = "Hi";
  label->fontSize = 20;
  // The bar spans y 90–94. At half progress, x below 50 shows the green tint and the rest the
  // black track; y 95 lies below the bar.
  auto progress = addView<ProgressView>(root, {0, 90, 100, 4});
  progress->setProgress(0.5);
  progress->progressTintColor = Color::greenColor();
  progress->trackTintColor = Color(0, 0, 0);

  cv::Mat out = render(*root);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(at(out, 12, 12), kRed);
  EXPECT_EQ(at(out, 25, 25), kBlue);
  EXPECT_EQ(at(out, 31, 31), kRed);
  EXPECT_EQ(at(out, 5, 5), kWhite);
  EXPECT_EQ(at(out, 70, 20), kWhite);  // hidden, with its subview
  EXPECT_EQ(at(out, 25, 92), kGreen);
  EXPECT_EQ(at(out, 75, 92), kBlack);
  EXPECT_EQ(at(out, 75, 95), kWhite);

  // The text is black ink centred in the label.
  cv::Mat ink;
  // Dark pixels inside the label's region form the ink mask. Its bounding box is in label
  // coordinates, so (50, 15) is the middle of the 100×30 label.
  cv::inRange(out(cv::Rect(0, 55, 100, 30)), cv::Scalar(0, 0, 0), cv::Scalar(100, 100, 100), ink);
  const cv::Rect box = cv::boundingRect(ink);
  ASSERT_GT(box.area(), 20);
  EXPECT_NEAR(box.x + box.width / 2.0, 50, 3);
  EXPECT_NEAR(box.y + box.height / 2.0, 15, 3);
}

TEST_F(RenderTest, ContentsGravityFitsFillsOrStretches) {
  // A wide image, red left half and blue right half, in a square image view at (40, 40).
  struct Probe {
    int x, y;
    cv::Vec3b colour;
  };
  struct Case {
    ContentsGravity gravity;
    std::vector<Probe> probes;
  };
  // The image is 40×20. Aspect fill keeps it 40×20 across the 20×20 view, and the probes at x 38
  // and 61 stay white, so nothing is drawn beyond the view. Aspect fit scales it to 20×10 at y
  // 45–55, leaving y 42 white, and resize stretches it to 20×20.
  const Case cases[] = {
      {ContentsGravity::resizeAspectFill,
       {{41, 41, kRed}, {58, 58, kBlue}, {38, 50, kWhite}, {61, 50, kWhite}}},
      {ContentsGravity::resizeAspect, {{41, 50, kRed}, {58, 50, kBlue}, {50, 42, kWhite}}},
      {ContentsGravity::resize, {{41, 41, kRed}, {58, 58, kBlue}, {50, 39, kWhite}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.gravity));
    auto root = whiteRoot();
    auto imageView = addView<ImageView>(root, {40, 40, 20, 20});
    imageView->setImage(gridImage({kRed, kBlue}, 2, 20));
    imageView->layer()->contentsGravity = c.gravity;
    cv::Mat out = render(*root);
    ASSERT_FALSE(out.empty());
    for (const auto& p : c.probes) EXPECT_EQ(at(out, p.x, p.y), p.colour) << p.x << "," << p.y;
  }
}

TEST_F(RenderTest, ImagesAreTurnedUprightByTheirOrientation) {
  // Stored quadrants: red, green / blue, white. Expected as shown: top-left, top-right,
  // bottom-left, bottom-right.
  struct Case {
    ImageOrientation orientation;
    cv::Vec3b tl, tr, bl, br;
  };
  // For right, the stored picture shows turned a quarter clockwise: the stored left column, red
  // above blue, becomes the top row, read blue then red.
  const Case cases[] = {
      {ImageOrientation::up, kRed, kGreen, kBlue, kWhite},
      {ImageOrientation::upMirrored, kGreen, kRed, kWhite, kBlue},
      {ImageOrientation::down, kWhite, kBlue, kGreen, kRed},
      {ImageOrientation::downMirrored, kBlue, kWhite, kRed, kGreen},
      {ImageOrientation::right, kBlue, kRed, kWhite, kGreen},
      {ImageOrientation::left, kGreen, kWhite, kRed, kBlue},
      {ImageOrientation::leftMirrored, kRed, kBlue, kGreen, kWhite},
      {ImageOrientation::rightMirrored, kWhite, kGreen, kBlue, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    auto root = whiteRoot(20, 20);
    auto imageView = addView<ImageView>(root, {0, 0, 20, 20});
    // The 2×2 bitmap is stretched over the 20×20 view, so each stored pixel covers a 10×10
    // quadrant that one probe samples.
    imageView->setImage(gridImage({kRed, kGreen, kBlue, kWhite}, 2, 1, c.orientation));
    cv::Mat out = render(*root, {20, 20});
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(at(out, 2, 2), c.tl);
    EXPECT_EQ(at(out, 17, 2), c.tr);
    EXPECT_EQ(at(out, 2, 17), c.bl);
    EXPECT_EQ(at(out, 17, 17), c.br);
  }
}

TEST_F(RenderTest, RoundedCornersClipOnlyWhenMasking) {
  for (bool masks : {true, false}) {
    SCOPED_TRACE(masks);
    auto root = whiteRoot();
    auto rounded = addView(root, {20, 20, 60, 60}, Color(0, 0, 1));
    rounded->layer()->cornerRadius = 15;
    rounded->layer()->masksToBounds = masks;
    // The child reaches 10–90 in root coordinates, beyond the rounded view's 20–80.
    addView(rounded, {-10, -10, 80, 80}, Color(1, 0, 0));  // larger than its superview
    cv::Mat out = render(*root);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(at(out, 50, 50), kRed);
    EXPECT_EQ(at(out, 20, 20), masks ? kWhite : kRed);  // the corner
    // With masking, the radius-15 corners and everything outside the frame stay white; without it,
    // the oversized child shows there.
    EXPECT_EQ(at(out, 79, 79), masks ? kWhite : kRed);
    EXPECT_EQ(at(out, 15, 50), masks ? kWhite : kRed);  // outside the frame
    EXPECT_EQ(at(out, 20, 50), kRed);                   // the straight edge is inside
  }
}

TEST_F(RenderTest, PlainSublayersAndScaleTransformsAreDrawn) {
  auto root = whiteRoot();
  auto preview = addView(root, {10, 10, 40, 40}, Color(0, 0, 1));
  auto previewLayer = Layer::make();
  // The frame is in the preview's coordinates, so the layer covers root x 10–50 and y 10–30; the
  // preview's own background still shows at y 40.
  previewLayer->frame = {0, 0, 40, 20};
  previewLayer->contents = gridImage({kGreen}, 1, 4);
  preview->layer()->addSublayer(previewLayer);

  auto bar = addView<ProgressView>(root, {20, 70, 60, 2});
  bar->setProgress(1);
  bar->progressTintColor = Color(1, 0, 0);
  bar->transform = AffineTransform::identity().scaledBy(1, 4);  // 8 high about its centre

  cv::Mat out = render(*root);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(at(out, 20, 15), kGreen);
  EXPECT_EQ(at(out, 20, 40), kBlue);
  // The scaled bar covers y 67–75 around its centre at 71, so rows 67 and 74 fall inside it and
  // rows 65 and 76 outside.
  EXPECT_EQ(at(out, 50, 67), kRed);
  EXPECT_EQ(at(out, 50, 74), kRed);
  EXPECT_EQ(at(out, 50, 65), kWhite);
  EXPECT_EQ(at(out, 50, 76), kWhite);
}

TEST_F(RenderTest, UnwritablePathsAndEmptySizesFail) {
  auto root = whiteRoot();
  // A missing directory and a zero width each make the call fail.
  EXPECT_FALSE(renderViewTreeToPNG(*root, {100, 100}, folder_.path() + "/no/such/dir/x.png"));
  EXPECT_FALSE(renderViewTreeToPNG(*root, {0, 100}, folder_.path() + "/x.png"));
}

// The live view's way: drawn into memory that is kept from picture to picture, the picture is the
// PNG's, with nothing of the one before left in it.
TEST_F(RenderTest, InMemoryDrawingReusesTheCanvasAndMatchesThePNG) {
  auto first = whiteRoot();
  addView(first, {10, 10, 40, 40}, Color(1, 0, 0));
  auto second = std::make_shared<View>();  // no background: the canvas shows through
  second->setFrame({0, 0, 100, 100});
  addView(second, {50, 50, 30, 30}, Color(0, 0, 1));

  // The canvas is allocated once at the target size and type; the unchanged data pointer shows
  // that rendering reused it rather than reallocating.
  cv::Mat canvas(100, 100, CV_8UC4);
  const uchar* memory = canvas.data;
  ASSERT_TRUE(renderViewTree(*first, {100, 100}, canvas));
  ASSERT_TRUE(renderViewTree(*second, {100, 100}, canvas));
  EXPECT_EQ(canvas.data, memory);
  cv::Mat drawn;
  cv::cvtColor(canvas, drawn, cv::COLOR_BGRA2BGR);
  // The second tree drawn on the reused canvas must equal its own PNG exactly, so the canvas is
  // cleared before each draw; where the first tree drew red and the second draws nothing, black
  // shows.
  const cv::Mat png = render(*second);
  ASSERT_EQ(png.size(), drawn.size());
  EXPECT_EQ(cv::norm(drawn, png, cv::NORM_INF), 0);
  EXPECT_EQ(at(drawn, 20, 20), kBlack);
  // A zero width fails here too, even with a canvas to draw into.
  EXPECT_FALSE(renderViewTree(*second, {0, 100}, canvas));
}

}  // namespace
}  // namespace norvale::platform
