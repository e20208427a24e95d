// The entry object: the host sets its options, asks it for the check screen with openSDKin() and
// hears each outcome through `completion`. LivenessTiv::shared() is the process-wide one.
// Context: any thread. openSDKin() runs wholly on the calling thread; `completion` is called on
// the thread that reports the outcome (the frame queue or the main queue). Option access is
// synchronised, so the host may replace `completion` while a check runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "norvale/Screen.h"

namespace norvale {

class LivenessTiv : public std::enable_shared_from_this<LivenessTiv> {
 public:
  // Receives (step text, status text "sucess" or "failed", result code 0-5, photo path).
  using Completion = std::function<void(const std::string& step, const std::string& status,
                                        int64_t code, const std::string& path)>;
  using OptionalText = std::optional<std::string>;
  using StepList = std::vector<int64_t>;

  // Made once on first access from any thread; never released.
  static std::shared_ptr<LivenessTiv> shared();
  // A further entry object with all options absent, with its own options and relays.
  static std::shared_ptr<LivenessTiv> make();

  virtual ~LivenessTiv();
  LivenessTiv(const LivenessTiv&) = delete;
  LivenessTiv& operator=(const LivenessTiv&) = delete;

  // ---- Options: all absent until the host sets them (an empty function is an absent callback)
  // ----
  virtual Completion completion() const;
  virtual void setCompletion(Completion value);
  virtual OptionalText colorString() const;
  virtual void setColorString(OptionalText value);
  virtual OptionalText normalString() const;
  virtual void setNormalString(OptionalText value);
  virtual OptionalText faceUpString() const;
  virtual void setFaceUpString(OptionalText value);
  virtual OptionalText faceDownString() const;
  virtual void setFaceDownString(OptionalText value);
  virtual OptionalText faceLeftString() const;
  virtual void setFaceLeftString(OptionalText value);
  virtual OptionalText faceRightString() const;
  virtual void setFaceRightString(OptionalText value);
  virtual OptionalText blinkString() const;
  virtual void setBlinkString(OptionalText value);
  virtual OptionalText initString() const;
  virtual void setInitString(OptionalText value);
  virtual OptionalText urlConfig() const;
  virtual void setUrlConfig(OptionalText value);
  virtual OptionalText sessionToken() const;
  virtual void setSessionToken(OptionalText value);
  virtual std::optional<StepList> stepActions() const;
  virtual void setStepActions(std::optional<StepList> value);

  // A new check screen with the options copied in, its step list chosen and the result relay
  // installed, for the host to present in a Window. Never null. Presents nothing, uses no queue.
  virtual std::shared_ptr<Screen> openSDKin();

  // A step code from 1 to 5 that the list does not hold and that may follow its last code, each
  // acceptable code with equal chance. Absent (with a diagnostic line) for an empty list or one
  // that leaves no acceptable code; openSDKin() never passes such a list.
  virtual std::optional<int64_t> randomStepCode(const StepList& currentList);
  // False only when the candidate is the other half of a left/right or up/down pair.
  virtual bool checkNextStep(int64_t number1, int64_t number2);

 protected:
  LivenessTiv();

 private:
  // The step list of openSDKin(): 0 then `draws` random codes.
  StepList randomStepList(int draws);
  // A plain load or store of one option under the lock; the old value is released outside it.
  template <typename T>
  T load(const T& field) const {
    std::lock_guard lock(mutex_);
    return field;
  }
  template <typename T>
  void store(T& field, T value) {
    std::lock_guard lock(mutex_);
    std::swap(field, value);  // `value` now holds the old one; it goes after the lock is released
  }

  mutable std::mutex mutex_;
  Completion completion_;
  OptionalText colorString_;
  OptionalText normalString_;
  OptionalText faceUpString_;
  OptionalText faceDownString_;
  OptionalText faceLeftString_;
  OptionalText faceRightString_;
  OptionalText blinkString_;
  OptionalText initString_;
  OptionalText urlConfig_;
  OptionalText sessionToken_;
  std::optional<StepList> stepActions_;
};

}  // namespace norvale
