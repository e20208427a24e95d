// Per-frame cost of the face detector as the check screen drives it (centred 82% square crop of a
// portrait front-camera sensor frame, oriented left-mirrored, a detector made for the frame,
// detection, landmarks, pose, eye openness), beside the plain dlib pipeline (whole frame,
// upsampled once, landmarks) on the same frames. Pinned to one core; medians per frame in ms.
// Run: build-*/bench/vision_bench   (the 10,000-frame memory run takes about a minute)
#include <benchmark/benchmark.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/eye_openness.h"
#include "platform/vision/face_detector.h"
#include "platform/vision/head_pose.h"
#include "platform/vision/landmark_model.h"
#include "support/image_helpers.h"

namespace {

using namespace norvale::platform;
using Clock = std::chrono::steady_clock;

// An upright selfie scene of the given (portrait) size: a plain room-like background with the
// fixture's head pasted in the middle, wide enough to fill most of the screen's crop.
cv::Mat uprightScene(cv::Size size, bool withFace) {
  cv::Mat scene(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    const double t = double(y) / size.height;
    scene.row(y).setTo(cv::Scalar(170 - 60 * t, 180 - 50 * t, 190 - 40 * t));
  }
  cv::rectangle(scene, cv::Rect(size.width / 12, size.height / 10, size.width / 4, size.height / 2),
                cv::Scalar(90, 110, 140), cv::FILLED);  // a door
  cv::rectangle(scene,
                cv::Rect(size.width * 2 / 3, size.height / 5, size.width / 4, size.height / 12),
                cv::Scalar(60, 70, 80), cv::FILLED);  // a shelf
  cv::Mat noise(size, CV_8UC3);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
  scene += noise;
  if (!withFace) return scene;

  const cv::Mat fixture = cv::imread(std::string(NORVALE_TEST_DATA_DIR) + "/faces/frontal.jpg");
  if (fixture.empty()) return {};
  const cv::Mat head = fixture(cv::Rect(50, 15, 200, 250));
  const double cropSide = 0.82 * std::min(size.width, size.height);
  const double k = 0.95 * cropSide / head.cols;
  cv::Mat scaled;
  cv::resize(head, scaled, cv::Size(), k, k, cv::INTER_AREA);
  cv::Mat mask = cv::Mat::zeros(scaled.size(), CV_32F);
  cv::ellipse(mask, cv::Point(scaled.cols / 2, scaled.rows / 2),
              cv::Size(scaled.cols / 2 - 4, scaled.rows / 2 - 4), 0, 0, 360, 1.0, cv::FILLED);
  cv::GaussianBlur(mask, mask, cv::Size(0, 0), scaled.cols / 40.0);
  const cv::Rect place((size.width - scaled.cols) / 2, (size.height - scaled.rows) / 2, scaled.cols,
                       scaled.rows);
  cv::Mat region = scene(place);
  for (int y = 0; y < scaled.rows; ++y) {
    for (int x = 0; x < scaled.cols; ++x) {
      const float a = mask.at<float>(y, x);
      auto& out = region.at<cv::Vec3b>(y, x);
      const auto& in = scaled.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) out[c] = cv::saturate_cast<uchar>(out[c] * (1 - a) + in[c] * a);
    }
  }
  return scene;
}

// The frame a portrait front camera delivers for that scene: the transpose of the mirrored
// picture (landscape, width x height), as a BGRA bitmap.
std::shared_ptr<const Bitmap> sensorFrame(int width, int height, bool withFace) {
  cv::Mat upright = uprightScene(cv::Size(height, width), withFace);
  if (upright.empty()) return nullptr;
  cv::Mat mirrored, sensor;
  cv::flip(upright, mirrored, 1);
  cv::transpose(mirrored, sensor);
  return norvale::testing::imageFromMat(sensor)->bitmap();
}

// The screen's crop: a centred square of 0.82 times the smaller side, copied out.
std::shared_ptr<Bitmap> cropCentre(const Bitmap& frame) {
  const int side = static_cast<int>(0.82 * std::min(frame.width, frame.height));
  const int x0 = (frame.width - side) / 2, y0 = (frame.height - side) / 2;
  auto crop = Bitmap::make(side, side);
  for (int y = 0; y < side; ++y) {
    std::memcpy(crop->pixel(0, y), frame.pixel(x0, y0 + y), static_cast<size_t>(side) * 4);
  }
  return crop;
}

FaceDetectionResult fastPipeline(const Bitmap& frame) {
  auto image = Image::make(cropCentre(frame), 1.0, ImageOrientation::leftMirrored);
  VisionImage visionImage(image);
  visionImage.orientation = ImageOrientation::leftMirrored;
  FaceDetectorOptions options;
  options.landmarkMode = FaceDetectorOptions::LandmarkMode::all;
  options.contourMode = FaceDetectorOptions::ContourMode::all;
  options.classificationMode = FaceDetectorOptions::ClassificationMode::all;
  options.performanceMode = FaceDetectorOptions::PerformanceMode::fast;
  return makeDlibFaceDetector(options)->results(visionImage);
}

struct PlainModels {
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  dlib::shape_predictor predictor;
  PlainModels() { dlib::deserialize(landmarkModelPath()) >> predictor; }
};

// dlib as its examples use it: the whole frame turned upright, upsampled once, then landmarks,
// pose and eyes per face.
size_t plainPipeline(PlainModels& models, const Bitmap& frame) {
  const cv::Mat bgra(frame.height, frame.width, CV_8UC4, const_cast<uint8_t*>(frame.data.data()),
                     frame.bytesPerRow);
  cv::Mat gray, upright;
  cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
  cv::transpose(gray, upright);
  dlib::array2d<unsigned char> image;
  dlib::assign_image(image, dlib::cv_image<unsigned char>(upright));
  dlib::pyramid_up(image);
  size_t faces = 0;
  for (const auto& box : models.detector(image)) {
    const auto shape = models.predictor(image, box);
    vision::FaceLandmarks points;
    for (unsigned i = 0; i < points.size(); ++i) {
      points[i] = cv::Point2d(shape.part(i).x(), shape.part(i).y());
    }
    auto pose = vision::estimateHeadPose(points, image.nc(), image.nr());
    benchmark::DoNotOptimize(pose);
    benchmark::DoNotOptimize(vision::eyeOpenProbability(vision::imageLeftEye(points)));
    ++faces;
  }
  return faces;
}

std::map<std::string, double>& fastMedians() {
  static std::map<std::string, double> medians;
  return medians;
}

void reportTimes(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
}

std::string sizeName(int w, int h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

void BM_FastPipeline(benchmark::State& state) {
  const int w = state.range(0), h = state.range(1);
  const bool withFace = state.range(2) != 0;
  auto frame = sensorFrame(w, h, withFace);
  if (!frame) return state.SkipWithError("fixture tests/data/faces/frontal.jpg is missing");
  if (auto error = fastPipeline(*frame).error) return state.SkipWithError(error->c_str());
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto result = fastPipeline(*frame);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (result.faces.size() != (withFace ? 1u : 0u)) {
      return state.SkipWithError("unexpected number of faces");
    }
    benchmark::DoNotOptimize(result);
  }
  reportTimes(state, ms);
  if (withFace) fastMedians()[sizeName(w, h)] = state.counters["median_ms"];
}

void BM_PlainDlibPipeline(benchmark::State& state) {
  const int w = state.range(0), h = state.range(1);
  auto frame = sensorFrame(w, h, true);
  if (!frame) return state.SkipWithError("fixture tests/data/faces/frontal.jpg is missing");
  static PlainModels models;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    const size_t faces = plainPipeline(models, *frame);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (faces != 1) return state.SkipWithError("unexpected number of faces");
  }
  reportTimes(state, ms);
  const auto fast = fastMedians().find(sizeName(w, h));
  if (fast != fastMedians().end() && fast->second > 0) {
    state.counters["fast_speedup"] = state.counters["median_ms"] / fast->second;
  }
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Resident memory before and after 10,000 frames through the per-frame pipeline.
void BM_FastPipelineMemory(benchmark::State& state) {
  auto frame = sensorFrame(480, 360, true);
  if (!frame) return state.SkipWithError("fixture tests/data/faces/frontal.jpg is missing");
  for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(fastPipeline(*frame));
  const long before = residentKiB();
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(fastPipeline(*frame));
  }
  const long after = residentKiB();
  state.counters["frames"] = 10000;
  state.counters["rss_before_kib"] = before;
  state.counters["rss_after_kib"] = after;
  state.counters["rss_growth_kib"] = after - before;
}

BENCHMARK(BM_FastPipeline)->Args({480, 360, 1})->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDlibPipeline)->Args({480, 360})->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastPipeline)->Args({1280, 720, 1})->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDlibPipeline)->Args({1280, 720})->Iterations(5)->Unit(benchmark::kMillisecond);
// Frames without a face pay for the second, larger search.
BENCHMARK(BM_FastPipeline)->Args({480, 360, 0})->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastPipelineMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// One core: the first CPU this process may run on (or NORVALE_BENCH_CPU), and no worker threads.
void pinToOneCore() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return;
  int cpu = -1;
  if (const char* chosen = std::getenv("NORVALE_BENCH_CPU")) cpu = std::atoi(chosen);
  for (int i = 0; cpu < 0 && i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &allowed)) cpu = i;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof(one), &one) == 0) std::fprintf(stderr, "pinned to CPU %d\n", cpu);
  cv::setNumThreads(1);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pinToOneCore();
  if (auto error = preloadFaceModels()) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
