// The capture session: its configuration, and a delivery thread that pulls frames from the device
// input and posts them to each video data output's delegate queue.
//
// The delivery thread never waits for a delegate (except in lockstep, and then only until stop),
// so stopRunning() can join it from any thread: from the main thread while a delivery waits on the
// main queue, and from inside a delivery on the delegate queue.
#include <algorithm>
#include <condition_variable>
#include <thread>

#include "platform/capture/capture.h"
#include "platform/capture/sensor.h"

namespace norvale::platform {
namespace {

// Deliveries of one output that are posted and not yet handled by its delegate.
struct Channel {
  std::atomic<int> pending{0};
};

}  // namespace

// State shared with the delivery thread and with posted deliveries, which may outlive the session.
struct CaptureSessionCore {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<CaptureInput>> inputs;
  std::vector<std::shared_ptr<CaptureOutput>> outputs;
  std::map<const CaptureOutput*, std::shared_ptr<Channel>> channels;
  std::string preset = AVCaptureSessionPresetHigh;
  int configurationDepth = 0;
  uint64_t configurationsBegun = 0;
  std::shared_ptr<SampleBuffer> latest;
  CaptureDevicePosition latestPosition = CaptureDevicePosition::unspecified;
  std::shared_ptr<CaptureDevice> pulling;  // the device the thread is waiting on, if any
  bool stopRequested = false;

  std::shared_ptr<CaptureDeviceInput> currentInputLocked() const {
    for (const auto& input : inputs) {
      if (auto deviceInput = std::dynamic_pointer_cast<CaptureDeviceInput>(input)) {
        return deviceInput;
      }
    }
    return nullptr;
  }
};

struct CaptureSession::Impl {
  std::shared_ptr<CaptureSessionCore> core = std::make_shared<CaptureSessionCore>();
  std::mutex control;  // serialises start and stop
  std::thread thread;
  std::atomic<bool> running{false};
};

namespace {

void deliver(const std::shared_ptr<CaptureSessionCore>& core,
             const std::shared_ptr<SampleBuffer>& frame, CaptureDevicePosition position) {
  std::vector<std::pair<std::shared_ptr<CaptureVideoDataOutput>, std::shared_ptr<Channel>>> targets;
  {
    std::lock_guard lock(core->mutex);
    core->latest = frame;
    core->latestPosition = position;
    for (const auto& output : core->outputs) {
      auto video = std::dynamic_pointer_cast<CaptureVideoDataOutput>(output);
      if (!video) continue;
      auto& channel = core->channels[video.get()];
      if (!channel) channel = std::make_shared<Channel>();
      targets.emplace_back(video, channel);
    }
  }

  std::vector<std::shared_ptr<Channel>> awaited;
  for (auto& [output, channel] : targets) {
    auto queue = output->sampleBufferCallbackQueue();
    if (!queue || !output->sampleBufferDelegate()) continue;
    const bool lockstep = output->lockstep;
    if (!lockstep && output->alwaysDiscardsLateVideoFrames && channel->pending.load() > 0) {
      output->noteDropped();
      continue;
    }
    ++channel->pending;
    queue->async([core, output = output, channel = channel, frame] {
      // No lock is held while the delegate runs: it may stop the session or hop to the main queue.
      if (auto delegate = output->sampleBufferDelegate()) {
        CaptureConnection connection;
        delegate->captureOutput(*output, frame, connection);
      }
      {
        std::lock_guard lock(core->mutex);
        --channel->pending;
      }
      core->changed.notify_all();
    });
    if (lockstep) awaited.push_back(channel);
  }

  if (awaited.empty()) return;
  std::unique_lock lock(core->mutex);
  core->changed.wait(lock, [&] {
    if (core->stopRequested) return true;
    for (const auto& channel : awaited) {
      if (channel->pending.load() > 0) return false;
    }
    return true;
  });
}

void runDelivery(std::shared_ptr<CaptureSessionCore> core) {
  std::weak_ptr<CaptureDeviceInput> endedInput;  // its source has no more frames
  for (;;) {
    std::shared_ptr<CaptureDeviceInput> input;
    Size format;
    {
      std::unique_lock lock(core->mutex);
      core->changed.wait(lock, [&] {
        if (core->stopRequested) return true;
        auto current = core->currentInputLocked();
        return current && current != endedInput.lock();
      });
      if (core->stopRequested) return;
      input = core->currentInputLocked();
      format = sensorSizeForPreset(core->preset);
      core->pulling = input->device();
    }
    auto device = input->device();
    device->setActiveFormat(static_cast<int>(format.width), static_cast<int>(format.height));
    auto frame = device->nextFrame();
    {
      std::lock_guard lock(core->mutex);
      core->pulling.reset();
      if (core->stopRequested) return;
    }
    if (!frame) {
      endedInput = input;
      continue;
    }
    deliver(core, frame, device->position());
  }
}

}  // namespace

CaptureSession::CaptureSession() : impl_(std::make_unique<Impl>()) {}

CaptureSession::~CaptureSession() {
  stopRunning();
}

void CaptureSession::beginConfiguration() {
  std::lock_guard lock(impl_->core->mutex);
  ++impl_->core->configurationDepth;
  ++impl_->core->configurationsBegun;
}

void CaptureSession::commitConfiguration() {
  std::lock_guard lock(impl_->core->mutex);
  if (impl_->core->configurationDepth > 0) --impl_->core->configurationDepth;
}

bool CaptureSession::isConfiguring() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->configurationDepth > 0;
}

uint64_t CaptureSession::configurationsBegun() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->configurationsBegun;
}

std::vector<std::shared_ptr<CaptureInput>> CaptureSession::inputs() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->inputs;
}

// One device input at a time: a camera session has one camera.
bool CaptureSession::canAddInput(const std::shared_ptr<CaptureInput>& input) const {
  auto deviceInput = std::dynamic_pointer_cast<CaptureDeviceInput>(input);
  if (!deviceInput || !deviceInput->device()) return false;
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->inputs.empty();
}

void CaptureSession::addInput(const std::shared_ptr<CaptureInput>& input) {
  if (!canAddInput(input)) return;
  {
    std::lock_guard lock(impl_->core->mutex);
    impl_->core->inputs.push_back(input);
  }
  impl_->core->changed.notify_all();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureInput>& input) {
  {
    std::lock_guard lock(impl_->core->mutex);
    auto& inputs = impl_->core->inputs;
    inputs.erase(std::remove(inputs.begin(), inputs.end(), input), inputs.end());
  }
  impl_->core->changed.notify_all();
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->outputs;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  if (!output) return false;
  std::lock_guard lock(impl_->core->mutex);
  const auto& outputs = impl_->core->outputs;
  return std::find(outputs.begin(), outputs.end(), output) == outputs.end();
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
  if (!canAddOutput(output)) return;
  std::lock_guard lock(impl_->core->mutex);
  impl_->core->outputs.push_back(output);
}

std::string CaptureSession::sessionPreset() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->preset;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
  std::lock_guard lock(impl_->core->mutex);
  impl_->core->preset = preset;
}

void CaptureSession::startRunning() {
  std::lock_guard control(impl_->control);
  if (impl_->thread.joinable()) return;
  {
    std::lock_guard lock(impl_->core->mutex);
    impl_->core->stopRequested = false;
  }
  impl_->running = true;
  impl_->thread = std::thread(runDelivery, impl_->core);
}

void CaptureSession::stopRunning() {
  std::lock_guard control(impl_->control);
  if (!impl_->thread.joinable()) return;
  std::shared_ptr<CaptureDevice> pulling;
  {
    std::lock_guard lock(impl_->core->mutex);
    impl_->core->stopRequested = true;
    pulling = impl_->core->pulling;
  }
  impl_->core->changed.notify_all();
  if (pulling) pulling->interrupt();
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    impl_->thread.detach();  // a device that stops its own session from inside nextFrame()
  } else {
    impl_->thread.join();
  }
  impl_->running = false;
}

bool CaptureSession::isRunning() const {
  return impl_->running.load();
}

std::shared_ptr<SampleBuffer> CaptureSession::latestFrame() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->latest;
}

CaptureDevicePosition CaptureSession::latestFramePosition() const {
  std::lock_guard lock(impl_->core->mutex);
  return impl_->core->latestPosition;
}

}  // namespace norvale::platform
