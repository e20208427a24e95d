// Exactly one outcome leaves a check, and none once its screen has left. The guard keeps, in one
// atomic word, whether the check has claimed its outcome, whether the screen is on screen and
// which appearance it is in. Work that outlives a moment (a frame in detection, a posted
// time-limit action) takes a ticket for the appearance it started in and claims or shows only
// while that very appearance is still on screen, so a leave, and a leave followed by a return,
// turn it stale.
// Context: any thread (atomic); appear() and leave() on the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace norvale {

class OutcomeGuard {
 public:
  // The appearance a piece of work belongs to.
  using Ticket = uint64_t;

  // The screen comes on screen: a new appearance begins (main queue).
  void appear() {
    uint64_t state = state_.load();
    while (!state_.compare_exchange_weak(
        state, ((appearanceOf(state) + 1) << kAppearanceShift) | kOnScreen | (state & kClaimed))) {
    }
  }
  // The screen leaves: every ticket of the appearance turns stale (main queue).
  void leave() { state_.fetch_and(~kOnScreen); }

  // The current appearance's ticket while it is on screen and the check has not ended.
  std::optional<Ticket> ticket() const {
    const uint64_t state = state_.load();
    if (!isLive(state)) return std::nullopt;
    return appearanceOf(state);
  }
  // The current appearance, on screen or not (a ticket for work that starts outside a frame).
  Ticket appearance() const { return appearanceOf(state_.load()); }
  // The ticket's appearance is still on screen, whether or not the check has ended.
  bool onScreen(Ticket ticket) const {
    const uint64_t state = state_.load();
    return (state & kOnScreen) && appearanceOf(state) == ticket;
  }
  // The ticket's appearance is still on screen and the check has not ended.
  bool live(Ticket ticket) const {
    const uint64_t state = state_.load();
    return isLive(state) && appearanceOf(state) == ticket;
  }
  // Claims the outcome for the ticket's appearance: true only while that appearance is on screen
  // and nothing has claimed before. Claim first, then act and report.
  bool claim(Ticket ticket) {
    uint64_t state = state_.load();
    while (isLive(state) && appearanceOf(state) == ticket) {
      if (state_.compare_exchange_weak(state, state | kClaimed)) return true;
    }
    return false;
  }
  // Claims whatever the screen's state (the configuration failure while the view loads): true for
  // the first claim of the check only.
  bool claim() { return !(state_.fetch_or(kClaimed) & kClaimed); }

  bool claimed() const { return state_.load() & kClaimed; }
  bool running() const { return state_.load() & kOnScreen; }
  bool acceptsWork() const { return isLive(state_.load()); }

 private:
  static constexpr uint64_t kClaimed = 1;
  static constexpr uint64_t kOnScreen = 2;
  static constexpr int kAppearanceShift = 2;

  static Ticket appearanceOf(uint64_t state) { return state >> kAppearanceShift; }
  static bool isLive(uint64_t state) { return (state & kOnScreen) && !(state & kClaimed); }

  std::atomic<uint64_t> state_{0};
};

}  // namespace norvale
