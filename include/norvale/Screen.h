// The check screen as a host sees it: what LivenessTiv::openSDKin() answers and a Window
// presents. The host holds it while it is presented and may read what it shows, for screenshots,
// logs or its own display.
// Context: main queue (the screen's views belong to the main thread).
#pragma once

#include <cstdint>
#include <string>

namespace norvale {

class Screen {
 public:
  virtual ~Screen() = default;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Whether the view has loaded: it loads when the screen is first presented.
  virtual bool isViewLoaded() const = 0;
  // The instruction label's text; "" before the view has loaded or while the label shows none.
  virtual std::string instructionText() const = 0;
  // The progress bar's value, 0 to 1; 0 before the view has loaded.
  virtual float progress() const = 0;
  // The time limit of a check in seconds: the configuration record's once it has been applied,
  // 60 before.
  virtual int64_t timeOut() const = 0;

 protected:
  Screen() = default;
};

}  // namespace norvale
