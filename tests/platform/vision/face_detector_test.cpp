// The dlib face detector on real photographs: a frontal portrait and variants made from it here
// (turned in the plane, mirrored, doubled, delivered as a sensor frame), a painted closed-eye
// copy and a picture without a face.
#include "platform/vision/face_detector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/landmark_model.h"
#include "support/image_helpers.h"
#include "support/watchdog.h"

namespace norvale::platform {
namespace {

using norvale::testing::imageFromMat;

// Reads a colour picture from the test data faces folder. An empty result is reported as a failure
// but still returned, so the caller goes on with an empty matrix.
cv::Mat loadFace(const std::string& name) {
  cv::Mat picture = cv::imread(std::string(NORVALE_TEST_DATA_DIR) + "/faces/" + name);
  EXPECT_FALSE(picture.empty()) << name;
  return picture;
}

// Wraps the stored pixels as a vision image with the given orientation and runs a detector newly
// built from the options, one per call.
FaceDetectionResult detect(const cv::Mat& stored,
                           ImageOrientation orientation = ImageOrientation::up,
                           FaceDetectorOptions options = FaceDetectorOptions::allFeaturesFast()) {
  VisionImage image(imageFromMat(stored));
  image.orientation = orientation;
  return makeDlibFaceDetector(options)->results(image);
}

// Reports an error, or any count other than one face, as a failure. It still returns the first
// face, or a default Face when the list is empty, so the caller can go on.
Face onlyFace(const FaceDetectionResult& result) {
  EXPECT_FALSE(result.error) << *result.error;
  EXPECT_EQ(result.faces.size(), 1u);
  return result.faces.empty() ? Face{} : result.faces.front();
}

// Turns the picture about its centre without scaling. BORDER_REPLICATE fills the corners that come
// uncovered with edge pixels instead of black.
cv::Mat rotatedInPlane(const cv::Mat& picture, double counterClockwiseDegrees) {
  cv::Mat rotated;
  const cv::Point2f centre(picture.cols / 2.0f, picture.rows / 2.0f);
  cv::warpAffine(picture, rotated, cv::getRotationMatrix2D(centre, counterClockwiseDegrees, 1.0),
                 picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return rotated;
}

// Flip code 1 flips about the vertical axis, swapping left and right.
cv::Mat mirrored(const cv::Mat& picture) {
  cv::Mat flipped;
  cv::flip(picture, flipped, 1);
  return flipped;
}

// Compares all three head angles within `degrees`, and the frame's left edge, top edge, width and
// height within `pixels`.
void expectSameFace(const Face& a, const Face& b, double degrees, double pixels) {
  EXPECT_NEAR(a.headEulerAngleX, b.headEulerAngleX, degrees);
  EXPECT_NEAR(a.headEulerAngleY, b.headEulerAngleY, degrees);
  EXPECT_NEAR(a.headEulerAngleZ, b.headEulerAngleZ, degrees);
  EXPECT_NEAR(a.frame.minX(), b.frame.minX(), pixels);
  EXPECT_NEAR(a.frame.minY(), b.frame.minY(), pixels);
  EXPECT_NEAR(a.frame.width(), b.frame.width(), pixels);
  EXPECT_NEAR(a.frame.height(), b.frame.height(), pixels);
}

TEST(DlibFaceDetectorTest, FrontalPortraitIsOneStraightFaceWithOpenEyes) {
  const cv::Mat photo = loadFace("frontal.jpg");
  const Face face = onlyFace(detect(photo));
  // 12 degrees is the allowance on each axis for a face looking straight at the camera.
  EXPECT_LT(std::abs(face.headEulerAngleX), 12.0);
  EXPECT_LT(std::abs(face.headEulerAngleY), 12.0);
  EXPECT_LT(std::abs(face.headEulerAngleZ), 12.0);
  EXPECT_TRUE(face.hasLeftEyeOpenProbability);
  EXPECT_TRUE(face.hasRightEyeOpenProbability);
  EXPECT_GT(face.leftEyeOpenProbability, 0.5);
  EXPECT_GT(face.rightEyeOpenProbability, 0.5);
  // The face sits in the middle of the portrait, eyes to chin and forehead included.
  EXPECT_GT(face.frame.minX(), 40);
  EXPECT_LT(face.frame.maxX(), 260);
  EXPECT_GT(face.frame.minY(), 10);
  EXPECT_LT(face.frame.minY(), 100);
  EXPECT_GT(face.frame.maxY(), 180);
  EXPECT_LT(face.frame.maxY(), 260);
  // The frame must also be wider than 90 pixels, so a box around only part of the face fails.
  EXPECT_GT(face.frame.width(), 90);
}

TEST(DlibFaceDetectorTest, EyeProbabilitiesAreLeftOutWithoutClassifications) {
  FaceDetectorOptions options = FaceDetectorOptions::allFeaturesFast();
  // With classification off, both eye probabilities must be absent, yet the face itself must still
  // be found.
  options.classificationMode = FaceDetectorOptions::ClassificationMode::none;
  const Face face = onlyFace(detect(loadFace("frontal.jpg"), ImageOrientation::up, options));
  EXPECT_FALSE(face.hasLeftEyeOpenProbability);
  EXPECT_FALSE(face.hasRightEyeOpenProbability);
}

TEST(DlibFaceDetectorTest, PaintedShutEyesReadAsClosed) {
  const Face face = onlyFace(detect(loadFace("closed_eyes.jpg")));
  // 0.15 marks a blink, so painted shut lids must read below it on both eyes.
  EXPECT_LT(face.leftEyeOpenProbability, 0.15);
  EXPECT_LT(face.rightEyeOpenProbability, 0.15);
  EXPECT_LT(std::abs(face.headEulerAngleY), 12.0);
}

TEST(DlibFaceDetectorTest, TurningInThePlaneShowsInZCounterClockwisePositive) {
  const cv::Mat photo = loadFace("frontal.jpg");
  // Z is measured against the upright picture's own roll. A slight tilt in the photo then does not
  // eat into the 4-degree bound, while the absolute check below allows 6.
  const double upright = onlyFace(detect(photo)).headEulerAngleZ;
  for (double turn : {15.0, -15.0}) {
    SCOPED_TRACE(turn);
    const Face face = onlyFace(detect(rotatedInPlane(photo, turn)));
    // A counter-clockwise warp of 15 degrees must raise Z by about 15, and -15 must lower it, so
    // positive Z means counter-clockwise.
    EXPECT_NEAR(face.headEulerAngleZ - upright, turn, 4.0);
    EXPECT_NEAR(face.headEulerAngleZ, turn, 6.0);
    EXPECT_LT(std::abs(face.headEulerAngleX), 12.0);
    EXPECT_LT(std::abs(face.headEulerAngleY), 12.0);
  }
}

TEST(DlibFaceDetectorTest, MirroringFlipsYAndZAndKeepsX) {
  const cv::Mat photo = loadFace("frontal.jpg");
  // The turned copy gives Z a size worth flipping.
  for (const cv::Mat& picture : {photo, rotatedInPlane(photo, 15)}) {
    const Face face = onlyFace(detect(picture));
    const Face mirror = onlyFace(detect(mirrored(picture)));
    // Pitch rests on a few pixels of nose depth, so the landmarks' small asymmetries show most.
    EXPECT_NEAR(mirror.headEulerAngleX, face.headEulerAngleX, 5.0);
    EXPECT_NEAR(mirror.headEulerAngleY, -face.headEulerAngleY, 3.0);
    EXPECT_NEAR(mirror.headEulerAngleZ, -face.headEulerAngleZ, 3.0);
    // Mirroring maps x to cols - x, so the mirror's left edge lies where the original's right edge
    // was. For example, in a picture 300 wide a face ending at 200 starts near 100 in the mirror.
    EXPECT_NEAR(mirror.frame.minX(), picture.cols - face.frame.maxX(), 6.0);
    EXPECT_NEAR(mirror.frame.width(), face.frame.width(), 6.0);
    // The eye on the image's right side is the face's left eye in both pictures.
    EXPECT_GT(mirror.leftEyeOpenProbability, 0.5);
    EXPECT_GT(mirror.rightEyeOpenProbability, 0.5);
  }
}

TEST(DlibFaceDetectorTest, TwoPortraitsSideBySideAreTwoFaces) {
  const cv::Mat photo = loadFace("frontal.jpg");
  cv::Mat pair;
  cv::hconcat(photo, photo, pair);
  const auto result = detect(pair);
  ASSERT_FALSE(result.error);
  ASSERT_EQ(result.faces.size(), 2u);
  // The faces are ordered by their left edges, because the test does not rely on the order of the
  // result list.
  const Face& a = result.faces[0].frame.minX() < result.faces[1].frame.minX() ? result.faces[0]
                                                                              : result.faces[1];
  const Face& b = &a == &result.faces[0] ? result.faces[1] : result.faces[0];
  EXPECT_LT(a.frame.maxX(), photo.cols);
  EXPECT_GT(b.frame.minX(), photo.cols);
  // The right-hand face is the left one moved by one picture width, within 4 pixels.
  EXPECT_NEAR(b.frame.minX() - a.frame.minX(), photo.cols, 4.0);
}

TEST(DlibFaceDetectorTest, PictureWithoutFaceGivesEmptyListAndNoError) {
  // A smooth colour ramp holds no face-like edges. The blue channel grows with x from 0 to 254,
  // green grows with y, and red stays at 128.
  cv::Mat gradient(240, 320, CV_8UC3);
  for (int y = 0; y < gradient.rows; ++y) {
    for (int x = 0; x < gradient.cols; ++x) {
      gradient.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 255 / 320, y * 255 / 240, 128);
    }
  }
  const auto result = detect(gradient);
  // A picture without a face is not an error: the error stays empty and so does the list.
  EXPECT_FALSE(result.error);
  EXPECT_TRUE(result.faces.empty());
}

// Each orientation gets the stored pixels that it turns back into the upright picture; the face
// comes out the same in every case. leftMirrored is the portrait front camera's sensor frame:
// the transpose of the mirrored (selfie) picture.
TEST(DlibFaceDetectorTest, EveryOrientationGivesTheFaceOfTheUprightPicture) {
  // The mirrored portrait serves as the upright picture, so that its transpose is the selfie
  // sensor frame described above.
  const cv::Mat upright = mirrored(loadFace("frontal.jpg"));
  const Face expected = onlyFace(detect(upright));
  auto rotate = [](const cv::Mat& m, int code) {
    cv::Mat out;
    cv::rotate(m, out, code);
    return out;
  };
  auto flip = [](const cv::Mat& m, int code) {
    cv::Mat out;
    cv::flip(m, out, code);
    return out;
  };
  auto transpose = [](const cv::Mat& m) {
    cv::Mat out;
    cv::transpose(m, out);
    return out;
  };
  // Each stored picture is made by the inverse of its orientation. For example, for `left` the
  // upright picture is turned 90 degrees clockwise, so undoing the orientation must give the
  // upright picture back.
  const struct {
    ImageOrientation orientation;
    cv::Mat stored;
  } cases[] = {
      {ImageOrientation::up, upright},
      {ImageOrientation::down, rotate(upright, cv::ROTATE_180)},
      {ImageOrientation::left, rotate(upright, cv::ROTATE_90_CLOCKWISE)},
      {ImageOrientation::right, rotate(upright, cv::ROTATE_90_COUNTERCLOCKWISE)},
      {ImageOrientation::upMirrored, flip(upright, 1)},
      {ImageOrientation::downMirrored, flip(upright, 0)},
      {ImageOrientation::leftMirrored, transpose(upright)},
      {ImageOrientation::rightMirrored, flip(transpose(upright), -1)},
  };
  for (const auto& c : cases) {
    // The orientation's number shows which case failed.
    SCOPED_TRACE(static_cast<int>(c.orientation));
    // The limits of 2 degrees and 3 pixels are tighter than in the in-plane tests, because
    // 90-degree turns, flips and transposes move pixels without interpolation.
    expectSameFace(onlyFace(detect(c.stored, c.orientation)), expected, 2.0, 3.0);
  }
}

TEST(DlibFaceDetectorTest, SensorFrameOfALandscapePictureIsOriented) {
  // A non-square frame, so a transform that mixes up width and height cannot pass.
  const cv::Mat photo = mirrored(loadFace("frontal.jpg"));
  cv::Mat wide;
  // 120 copied columns on the right make the picture wider than it is tall.
  cv::copyMakeBorder(photo, wide, 0, 0, 0, 120, cv::BORDER_REPLICATE);
  cv::Mat sensor;
  // The transpose of the wide picture is its sensor frame for leftMirrored, built as in the
  // previous test's case.
  cv::transpose(wide, sensor);
  expectSameFace(onlyFace(detect(sensor, ImageOrientation::leftMirrored)), onlyFace(detect(wide)),
                 2.0, 3.0);
}

TEST(DlibFaceDetectorTest, UnreadableImagesAreErrors) {
  // The five inputs are: no image, an image without a bitmap, a 0x0 bitmap, a 64x64 bitmap whose
  // data holds only 100 bytes, and an orientation value outside the enum.
  VisionImage noImage(nullptr);
  VisionImage noBitmap(Image::make(nullptr));
  VisionImage emptyBitmap(Image::make(Bitmap::make(0, 0)));
  auto shortBitmap = Bitmap::make(64, 64);
  shortBitmap->data.resize(100);
  VisionImage truncated(Image::make(shortBitmap));
  VisionImage unknownOrientation(imageFromMat(loadFace("frontal.jpg")));
  unknownOrientation.orientation = static_cast<ImageOrientation>(42);
  auto detector = makeDlibFaceDetector(FaceDetectorOptions::allFeaturesFast());
  for (const VisionImage* image :
       {&noImage, &noBitmap, &emptyBitmap, &truncated, &unknownOrientation}) {
    const auto result = detector->results(*image);
    // Each input must come back as a non-empty error message with no faces, not as a plain empty
    // list.
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.error->empty());
    EXPECT_TRUE(result.faces.empty());
  }
}

class LandmarkModelPathTest : public ::testing::Test {
 protected:
  // Going back to the default path after each test keeps a broken path from reaching the tests
  // that follow.
  void TearDown() override { setLandmarkModelPath(std::nullopt); }
};

TEST_F(LandmarkModelPathTest, MissingOrBrokenModelIsADetectionErrorNamingThePath) {
  const std::string broken =
      ::testing::TempDir() + "/broken_landmarks_" + std::to_string(::getpid()) + ".dat";
  std::ofstream(broken) << "not a landmark model";
  for (const std::string& path : {std::string("/nonexistent/landmarks.dat"), broken}) {
    SCOPED_TRACE(path);
    setLandmarkModelPath(path);
    // The getter reports the override as soon as it is set.
    EXPECT_EQ(landmarkModelPath(), path);
    const auto result = detect(loadFace("frontal.jpg"));
    ASSERT_TRUE(result.error);
    // The error text must contain the path that was tried.
    EXPECT_NE(result.error->find(path), std::string::npos) << *result.error;
    EXPECT_TRUE(result.faces.empty());
    // preloadFaceModels answers a value when loading fails and none when it succeeds, as the
    // default path shows below.
    EXPECT_TRUE(preloadFaceModels().has_value());
  }
  std::remove(broken.c_str());

  setLandmarkModelPath(std::nullopt);
  EXPECT_FALSE(preloadFaceModels().has_value());
  // With the default path back, detection works again and the eye probabilities return.
  EXPECT_EQ(onlyFace(detect(loadFace("frontal.jpg"))).hasLeftEyeOpenProbability, true);
}

TEST_F(LandmarkModelPathTest, EnvironmentVariableNamesTheModel) {
  ::setenv("NORVALE_LANDMARK_MODEL", "/nonexistent/from-env.dat", 1);
  // The path is read, and detection run, while the variable is still set. Both are taken before
  // unsetenv clears it.
  const std::string fromEnvironment = landmarkModelPath();
  const auto result = detect(loadFace("frontal.jpg"));
  ::unsetenv("NORVALE_LANDMARK_MODEL");
  EXPECT_EQ(fromEnvironment, "/nonexistent/from-env.dat");
  ASSERT_TRUE(result.error);
  // Once the variable is gone, the default path applies again.
  EXPECT_EQ(landmarkModelPath(), kDefaultLandmarkModelPath);
}

TEST(DlibFaceDetectorTest, ThreadsDetectAtTheSameTimeWithTheSameResults) {
  norvale::testing::Watchdog watchdog(std::chrono::seconds(120));
  const cv::Mat photo = loadFace("frontal.jpg");
  const Face expected = onlyFace(detect(photo));
  constexpr int kThreads = 4, kFrames = 10;
  std::vector<std::vector<Face>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread makes its own image and builds a new detector for every frame, so all four
    // detect at the same time.
    threads.emplace_back([&, t] {
      VisionImage image(imageFromMat(photo));
      for (int i = 0; i < kFrames; ++i) {
        const auto result =
            makeDlibFaceDetector(FaceDetectorOptions::allFeaturesFast())->results(image);
        // Only single-face results are kept, so a lost or extra face shows up below as a short
        // count.
        if (result.faces.size() == 1) seen[t].push_back(result.faces.front());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& faces : seen) {
    // Every frame in every thread must have found the face.
    ASSERT_EQ(faces.size(), static_cast<size_t>(kFrames));
    for (const Face& face : faces) {
      // Exact equality, with no tolerance: running at the same time must not change the numbers at
      // all.
      EXPECT_EQ(face.frame, expected.frame);
      EXPECT_EQ(face.headEulerAngleY, expected.headEulerAngleY);
    }
  }
}

}  // namespace
}  // namespace norvale::platform
