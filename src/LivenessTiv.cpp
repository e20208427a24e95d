// The entry object: options, openSDKin(), the random step list and the result relay.
#include "norvale/LivenessTiv.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

#include "Controller/MainSDKViewController.h"
#include "Helper/UIViewControllerExtensions.h"

namespace norvale {

namespace {

void printLine(const std::string& text) {
  // One write per line, so lines from different threads do not interleave.
  std::string line = text + '\n';
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// The debug form of a text that may be absent, as the other diagnostic lines write it:
// Optional("text"), or nil.
std::string debugForm(const std::optional<std::string>& text) {
  return text ? "Optional(\"" + *text + "\")" : "nil";
}

std::string listForm(const std::vector<int64_t>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(list[i]);
  }
  return out + "]";
}

std::mt19937_64& randomEngine() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

// Passes one outcome of a screen to the host: four lines, then `completion` as it is now.
void relayResult(LivenessTiv& entry, const std::string& step, LivenessStepStatus status,
                 ResultCode code, const std::string& path) {
  printLine("Liveness Step: " + step);
  printLine(std::string("Step Status: ") + caseName(status));
  printLine(std::string("Error Code: ") + caseName(code));
  printLine("Path: " + path);
  if (auto completion = entry.completion())
    completion(step, rawValue(status), rawValue(code), path);
}

}  // namespace

LivenessTiv::LivenessTiv() = default;
LivenessTiv::~LivenessTiv() = default;

std::shared_ptr<LivenessTiv> LivenessTiv::shared() {
  // Deliberately leaked: the process-wide entry object outlives every screen and static teardown.
  static const auto* instance = new std::shared_ptr<LivenessTiv>(make());
  return *instance;
}

std::shared_ptr<LivenessTiv> LivenessTiv::make() {
  return std::shared_ptr<LivenessTiv>(new LivenessTiv);
}

// Option accessors: plain loads and stores, locked so that a host replacing `completion` on its
// thread never races the relay reading it on the reporting thread.
LivenessTiv::Completion LivenessTiv::completion() const {
  return load(completion_);
}
void LivenessTiv::setCompletion(Completion value) {
  store(completion_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::colorString() const {
  return load(colorString_);
}
void LivenessTiv::setColorString(OptionalText value) {
  store(colorString_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::normalString() const {
  return load(normalString_);
}
void LivenessTiv::setNormalString(OptionalText value) {
  store(normalString_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::faceUpString() const {
  return load(faceUpString_);
}
void LivenessTiv::setFaceUpString(OptionalText value) {
  store(faceUpString_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::faceDownString() const {
  return load(faceDownString_);
}
void LivenessTiv::setFaceDownString(OptionalText value) {
  store(faceDownString_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::faceLeftString() const {
  return load(faceLeftString_);
}
void LivenessTiv::setFaceLeftString(OptionalText value) {
  store(faceLeftString_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::faceRightString() const {
  return load(faceRightString_);
}
void LivenessTiv::setFaceRightString(OptionalText value) {
  store(faceRightString_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::blinkString() const {
  return load(blinkString_);
}
void LivenessTiv::setBlinkString(OptionalText value) {
  store(blinkString_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::initString() const {
  return load(initString_);
}
void LivenessTiv::setInitString(OptionalText value) {
  store(initString_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::urlConfig() const {
  return load(urlConfig_);
}
void LivenessTiv::setUrlConfig(OptionalText value) {
  store(urlConfig_, std::move(value));
}
LivenessTiv::OptionalText LivenessTiv::sessionToken() const {
  return load(sessionToken_);
}
void LivenessTiv::setSessionToken(OptionalText value) {
  store(sessionToken_, std::move(value));
}
std::optional<LivenessTiv::StepList> LivenessTiv::stepActions() const {
  return load(stepActions_);
}
void LivenessTiv::setStepActions(std::optional<StepList> value) {
  store(stepActions_, std::move(value));
}

std::shared_ptr<Screen> LivenessTiv::openSDKin() {
  auto screen = instance<MainSDKViewController>();

  screen->setColorString(colorString());
  screen->setNormalString(normalString());
  screen->setFaceUpString(faceUpString());
  screen->setFaceDownString(faceDownString());
  screen->setFaceLeftString(faceLeftString());
  screen->setFaceRightString(faceRightString());
  screen->setBlinkString(blinkString());
  screen->setInitString(initString());

  const auto url = urlConfig();
  const auto token = sessionToken();
  screen->setUrlConfig(url.value_or(kDefaultUrlConfig));
  screen->setSessionToken(token);
  printLine("auto random step1: " + debugForm(url));
  printLine("auto random step2: " + debugForm(token));

  const auto actions = stepActions();
  if (!actions) {
    screen->setListStep(randomStepList(3));
  } else if (actions->size() < 4) {
    screen->setListStep(randomStepList(4));
  } else {
    // Taken as given: the screen's set-up puts step 0 first and decides on unknown codes.
    screen->setListStep(*actions);
  }

  // The relay holds this entry object strongly: a screen keeps its entry object alive. (An entry
  // object of a subclass that is not held by a shared pointer must outlive its screens.)
  std::shared_ptr<LivenessTiv> self = weak_from_this().lock();
  LivenessTiv* entry = this;
  screen->setResultCallback(
      [self, entry](const std::string& step, LivenessStepStatus status, ResultCode code,
                    const std::string& path) { relayResult(*entry, step, status, code, path); });
  return screen;
}

LivenessTiv::StepList LivenessTiv::randomStepList(int draws) {
  StepList list{0};
  for (int i = 0; i < draws; ++i) {
    auto code = randomStepCode(list);
    // Only an overriding randomStepCode can fail here; the list then stays shorter.
    if (!code) break;
    list.push_back(*code);
  }
  printLine("auto random step: " + listForm(list));
  return list;
}

std::optional<int64_t> LivenessTiv::randomStepCode(const StepList& currentList) {
  static constexpr std::array<int64_t, 5> kCandidates = {1, 2, 3, 4, 5};
  if (currentList.empty()) {
    printLine("randomStepCode: empty step list, no step code to draw");
    return std::nullopt;
  }
  const int64_t last = currentList.back();
  std::uniform_int_distribution<size_t> pick(0, kCandidates.size() - 1);
  // Each draw is tested afresh; `rejected` only notices when every candidate has failed, so a
  // list that leaves none ends the draws instead of looping forever.
  std::array<bool, kCandidates.size()> rejected{};
  size_t rejectedCount = 0;
  while (rejectedCount < kCandidates.size()) {
    const size_t index = pick(randomEngine());
    const int64_t candidate = kCandidates[index];
    const bool held =
        std::find(currentList.begin(), currentList.end(), candidate) != currentList.end();
    if (!held && checkNextStep(last, candidate)) return candidate;
    if (!rejected[index]) {
      rejected[index] = true;
      ++rejectedCount;
    }
  }
  printLine("randomStepCode: no step code left to draw after " + listForm(currentList));
  return std::nullopt;
}

bool LivenessTiv::checkNextStep(int64_t number1, int64_t number2) {
  if (number1 == 2 && number2 == 1) return false;  // left directly after right
  if (number1 == 3 && number2 == 4) return false;  // down directly after up
  if (number1 == 1 && number2 == 2) return false;  // right directly after left
  if (number1 == 4 && number2 == 3) return false;  // up directly after down
  return true;
}

}  // namespace norvale
