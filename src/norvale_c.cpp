// The C interface's glue: handles wrap shared pointers, texts cross as malloc'd copies, and every
// entry point catches whatever the C++ side throws.
#include "norvale/norvale.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controller/MainSDKViewController.h"
#include "norvale/Camera.h"
#include "norvale/Device.h"
#include "norvale/LivenessTiv.h"
#include "norvale/MainLoop.h"
#include "norvale/Window.h"
#include "platform/ui/view.h"

// Each handle holds one shared reference, so destroying a handle drops only that reference; the
// liveness object lives on while the framework or another handle still holds it.
struct norvale_liveness_t {
  std::shared_ptr<norvale::LivenessTiv> object;
};
struct norvale_screen_t {
  std::shared_ptr<norvale::MainSDKViewController> object;
};
// A view handle keeps its view alive through the shared pointer, even after the screen handle it
// came from is destroyed.
struct norvale_view_t {
  std::shared_ptr<norvale::platform::View> object;
};
// A window handle owns its Window outright, so norvale_window_destroy ends the window itself.
struct norvale_window_t {
  std::unique_ptr<norvale::Window> object;
};

namespace {

using norvale::LivenessTiv;
using norvale::MainSDKViewController;
using OptionalText = std::optional<std::string>;

// Runs `body`, answering `fallback` when it throws: no exception crosses into C.
template <typename R, typename F>
R guarded(R fallback, F&& body) noexcept {
  // catch (...) also takes exceptions not derived from std::exception; each entry point picks a
  // fallback (null, 0 or -1) that its C caller reads as failure.
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

// The form for entry points with no result: a throw is swallowed, and the call has no effect
// beyond what ran before the throw.
template <typename F>
void guardedVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// Texts handed to C are malloc'd copies including the terminator, released with norvale_free; a
// failed allocation returns null, which a caller cannot tell apart from an absent text.
char* copyText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// An absent text maps to null; a present but empty text maps to an empty malloc'd string.
char* copyText(const OptionalText& text) {
  return text ? copyText(*text) : nullptr;
}

// The reverse mapping: a null C pointer becomes an absent text, so setters clear a value when
// given null.
OptionalText fromC(const char* text) {
  return text ? OptionalText(text) : std::nullopt;
}

// Keys are checked as one contiguous range from COLOR_STRING to SESSION_TOKEN; a key inside the
// range that no switch case names reads as absent and writes nothing.
bool validText(int key) {
  return key >= NORVALE_TEXT_COLOR_STRING && key <= NORVALE_TEXT_SESSION_TOKEN;
}

// ---- Entry object texts ----

OptionalText entryText(const LivenessTiv& e, int key) {
  // Each key maps to one getter; a key no case names falls out of the switch to the absent result
  // below.
  switch (key) {
    case NORVALE_TEXT_COLOR_STRING:
      return e.colorString();
    case NORVALE_TEXT_NORMAL_STRING:
      return e.normalString();
    case NORVALE_TEXT_FACE_UP_STRING:
      return e.faceUpString();
    case NORVALE_TEXT_FACE_DOWN_STRING:
      return e.faceDownString();
    case NORVALE_TEXT_FACE_LEFT_STRING:
      return e.faceLeftString();
    case NORVALE_TEXT_FACE_RIGHT_STRING:
      return e.faceRightString();
    case NORVALE_TEXT_BLINK_STRING:
      return e.blinkString();
    case NORVALE_TEXT_INIT_STRING:
      return e.initString();
    case NORVALE_TEXT_URL_CONFIG:
      return e.urlConfig();
    case NORVALE_TEXT_SESSION_TOKEN:
      return e.sessionToken();
  }
  return std::nullopt;
}

// The setters take v by move, so each call consumes its own copy of the text.
void setEntryText(LivenessTiv& e, int key, OptionalText v) {
  switch (key) {
    case NORVALE_TEXT_COLOR_STRING:
      return e.setColorString(std::move(v));
    case NORVALE_TEXT_NORMAL_STRING:
      return e.setNormalString(std::move(v));
    case NORVALE_TEXT_FACE_UP_STRING:
      return e.setFaceUpString(std::move(v));
    case NORVALE_TEXT_FACE_DOWN_STRING:
      return e.setFaceDownString(std::move(v));
    case NORVALE_TEXT_FACE_LEFT_STRING:
      return e.setFaceLeftString(std::move(v));
    case NORVALE_TEXT_FACE_RIGHT_STRING:
      return e.setFaceRightString(std::move(v));
    case NORVALE_TEXT_BLINK_STRING:
      return e.setBlinkString(std::move(v));
    case NORVALE_TEXT_INIT_STRING:
      return e.setInitString(std::move(v));
    case NORVALE_TEXT_URL_CONFIG:
      return e.setUrlConfig(std::move(v));
    case NORVALE_TEXT_SESSION_TOKEN:
      return e.setSessionToken(std::move(v));
  }
}

// ---- Screen texts ----

OptionalText screenText(const MainSDKViewController& s, int key) {
  switch (key) {
    case NORVALE_TEXT_COLOR_STRING:
      return s.colorString();
    case NORVALE_TEXT_NORMAL_STRING:
      return s.normalString();
    case NORVALE_TEXT_FACE_UP_STRING:
      return s.faceUpString();
    case NORVALE_TEXT_FACE_DOWN_STRING:
      return s.faceDownString();
    case NORVALE_TEXT_FACE_LEFT_STRING:
      return s.faceLeftString();
    case NORVALE_TEXT_FACE_RIGHT_STRING:
      return s.faceRightString();
    case NORVALE_TEXT_BLINK_STRING:
      return s.blinkString();
    case NORVALE_TEXT_INIT_STRING:
      return s.initString();
    case NORVALE_TEXT_URL_CONFIG:
      return s.urlConfig();
    case NORVALE_TEXT_SESSION_TOKEN:
      return s.sessionToken();
  }
  return std::nullopt;
}

// Same mapping as setEntryText but over the screen; it takes the raw C pointer so URL_CONFIG can
// be converted apart from the others.
void setScreenText(MainSDKViewController& s, int key, const char* value) {
  OptionalText v = fromC(value);
  switch (key) {
    case NORVALE_TEXT_COLOR_STRING:
      return s.setColorString(std::move(v));
    case NORVALE_TEXT_NORMAL_STRING:
      return s.setNormalString(std::move(v));
    case NORVALE_TEXT_FACE_UP_STRING:
      return s.setFaceUpString(std::move(v));
    case NORVALE_TEXT_FACE_DOWN_STRING:
      return s.setFaceDownString(std::move(v));
    case NORVALE_TEXT_FACE_LEFT_STRING:
      return s.setFaceLeftString(std::move(v));
    case NORVALE_TEXT_FACE_RIGHT_STRING:
      return s.setFaceRightString(std::move(v));
    case NORVALE_TEXT_BLINK_STRING:
      return s.setBlinkString(std::move(v));
    case NORVALE_TEXT_INIT_STRING:
      return s.setInitString(std::move(v));
    // Never absent: nothing stores the empty text.
    case NORVALE_TEXT_URL_CONFIG:
      return s.setUrlConfig(value ? std::string(value) : std::string());
    case NORVALE_TEXT_SESSION_TOKEN:
      return s.setSessionToken(std::move(v));
  }
}

// ---- Outlets ----

const char* outletName(int key) {
  // kNames is indexed by the key itself, so the NORVALE_OUTLET_ constants must count 0 to 11 in
  // this order; otherwise norvale_screen_set_outlet would connect a different outlet than
  // norvale_screen_get_outlet reads for the same key.
  static constexpr const char* kNames[] = {
      "viewFace",      "previewView",  "imagePreview",    "imageUser",
      "containerView", "progressView", "imgMoveLeft",     "imgMoveRight",
      "imgMoveUp",     "imgMoveDown",  "lblLivenessStep", "imageError",
  };
  const int index = static_cast<int>(key);
  // Out-of-range keys such as -1 or 12 answer null, which makes norvale_screen_set_outlet return 0
  // without touching the screen.
  if (index < 0 || index >= static_cast<int>(std::size(kNames))) return nullptr;
  return kNames[index];
}

// The read side of the outlets; an unknown key falls through to null, which
// norvale_screen_get_outlet turns into a null handle.
std::shared_ptr<norvale::platform::View> outlet(const MainSDKViewController& s, int key) {
  switch (key) {
    case NORVALE_OUTLET_VIEW_FACE:
      return s.viewFace();
    case NORVALE_OUTLET_PREVIEW_VIEW:
      return s.previewView();
    case NORVALE_OUTLET_IMAGE_PREVIEW:
      return s.imagePreview();
    case NORVALE_OUTLET_IMAGE_USER:
      return s.imageUser();
    case NORVALE_OUTLET_CONTAINER_VIEW:
      return s.containerView();
    case NORVALE_OUTLET_PROGRESS_VIEW:
      return s.progressView();
    case NORVALE_OUTLET_IMG_MOVE_LEFT:
      return s.imgMoveLeft();
    case NORVALE_OUTLET_IMG_MOVE_RIGHT:
      return s.imgMoveRight();
    case NORVALE_OUTLET_IMG_MOVE_UP:
      return s.imgMoveUp();
    case NORVALE_OUTLET_IMG_MOVE_DOWN:
      return s.imgMoveDown();
    case NORVALE_OUTLET_LBL_LIVENESS_STEP:
      return s.lblLivenessStep();
    case NORVALE_OUTLET_IMAGE_ERROR:
      return s.imageError();
  }
  return nullptr;
}

// Owns the host's completion context; its destructor runs when the last copy of the callback goes.
struct CompletionContext {
  // The context is only ever handed to the host's callback and to destroy, never read here.
  void* context;
  void (*destroy)(void*);
  // destroy is optional; when it is null, the host keeps ownership of the context.
  ~CompletionContext() {
    if (destroy) destroy(context);
  }
};

}  // namespace

extern "C" {

// The single release call for every malloc'd text and array returned below; a null pointer is
// allowed because std::free accepts it.
void norvale_free(void* ptr) {
  std::free(ptr);
}

// ---- Entry object ----

norvale_liveness_t* norvale_liveness_shared(void) {
  // Each call allocates a new handle around the same shared object, and each such handle needs its
  // own norvale_liveness_destroy.
  return guarded<norvale_liveness_t*>(nullptr,
                                      [] { return new norvale_liveness_t{LivenessTiv::shared()}; });
}

norvale_liveness_t* norvale_liveness_create(void) {
  return guarded<norvale_liveness_t*>(nullptr,
                                      [] { return new norvale_liveness_t{LivenessTiv::make()}; });
}

// Deleting null does nothing, so destroying a null handle is allowed.
void norvale_liveness_destroy(norvale_liveness_t* liveness) {
  delete liveness;
}

void norvale_liveness_set_text(norvale_liveness_t* liveness, int key, const char* value) {
  // A null handle or an out-of-range key returns before value is read.
  if (!liveness || !validText(key)) return;
  guardedVoid([&] { setEntryText(*liveness->object, key, fromC(value)); });
}

char* norvale_liveness_get_text(const norvale_liveness_t* liveness, int key) {
  if (!liveness || !validText(key)) return nullptr;
  return guarded<char*>(nullptr, [&] { return copyText(entryText(*liveness->object, key)); });
}

void norvale_liveness_set_step_actions(norvale_liveness_t* liveness, const int64_t* codes,
                                       size_t length) {
  if (!liveness) return;
  guardedVoid([&] {
    // A null codes pointer clears the actions to absent; a non-null pointer with length 0 stores
    // an empty list instead.
    if (!codes) {
      liveness->object->setStepActions(std::nullopt);
    } else {
      // The codes are copied, so the host may free its array right after the call.
      liveness->object->setStepActions(std::vector<int64_t>(codes, codes + length));
    }
  });
}

int norvale_liveness_get_step_actions(const norvale_liveness_t* liveness, int64_t** codes,
                                      size_t* length) {
  // The outputs are reset first, so every failure path leaves null and 0 behind.
  if (codes) *codes = nullptr;
  if (length) *length = 0;
  if (!liveness || !codes || !length) return 0;
  return guarded<int>(0, [&] {
    auto actions = liveness->object->stepActions();
    if (!actions) return 0;
    // An empty list skips malloc and returns 1 with codes null and length 0, so "present but
    // empty" differs from "absent" (0). For example, actions {3, 7} give a 16-byte array with
    // length 2, freed by norvale_free.
    if (!actions->empty()) {
      auto* out = static_cast<int64_t*>(std::malloc(actions->size() * sizeof(int64_t)));
      if (!out) return 0;
      std::memcpy(out, actions->data(), actions->size() * sizeof(int64_t));
      *codes = out;
      *length = actions->size();
    }
    return 1;
  });
}

void norvale_liveness_set_completion(norvale_liveness_t* liveness, norvale_completion_fn fn,
                                     void* context, void (*destroy_context)(void*)) {
  // On every path that does not install a callback, the context goes straight back through
  // destroy_context, so the host never has to release it itself.
  if (!liveness) {
    if (destroy_context) destroy_context(context);
    return;
  }
  // A null fn clears any installed completion.
  if (!fn) {
    guardedVoid([&] { liveness->object->setCompletion(nullptr); });
    if (destroy_context) destroy_context(context);
    return;
  }
  // The context is wrapped before the callback is installed, so its release follows the last copy
  // of the lambda; if setCompletion throws, this local owner is the last holder and releases the
  // context when the function returns.
  std::shared_ptr<CompletionContext> owner;
  try {
    owner.reset(new CompletionContext{context, destroy_context});
  } catch (...) {
    if (destroy_context) destroy_context(context);
    return;
  }
  guardedVoid([&] {
    // The strings reach fn as c_str pointers that are valid only during the call; the host must
    // copy any it keeps.
    liveness->object->setCompletion([fn, owner](const std::string& step, const std::string& status,
                                                int64_t code, const std::string& path) {
      fn(owner->context, step.c_str(), status.c_str(), code, path.c_str());
    });
  });
}

int norvale_liveness_has_completion(const norvale_liveness_t* liveness) {
  if (!liveness) return 0;
  return guarded<int>(0, [&] { return liveness->object->completion() ? 1 : 0; });
}

norvale_screen_t* norvale_liveness_open_sdk_in(norvale_liveness_t* liveness) {
  if (!liveness) return nullptr;
  return guarded<norvale_screen_t*>(nullptr, [&]() -> norvale_screen_t* {
    // The screen from openSDKin is accepted only as a MainSDKViewController; any other screen
    // gives null rather than a handle.
    auto screen = std::dynamic_pointer_cast<MainSDKViewController>(liveness->object->openSDKin());
    if (!screen) return nullptr;
    return new norvale_screen_t{std::move(screen)};
  });
}

// ---- Check screen ----

void norvale_screen_destroy(norvale_screen_t* screen) {
  delete screen;
}

void norvale_screen_set_text(norvale_screen_t* screen, int key, const char* value) {
  if (!screen || !validText(key)) return;
  // setScreenText converts a null value itself, so null is passed through unchanged.
  guardedVoid([&] { setScreenText(*screen->object, key, value); });
}

char* norvale_screen_get_text(const norvale_screen_t* screen, int key) {
  if (!screen || !validText(key)) return nullptr;
  return guarded<char*>(nullptr, [&] { return copyText(screenText(*screen->object, key)); });
}

norvale_view_t* norvale_screen_get_outlet(const norvale_screen_t* screen, int key) {
  // Each successful call allocates a new view handle, even for the same outlet, and each must be
  // freed with norvale_view_destroy.
  if (!screen) return nullptr;
  return guarded<norvale_view_t*>(nullptr, [&]() -> norvale_view_t* {
    auto view = outlet(*screen->object, key);
    return view ? new norvale_view_t{std::move(view)} : nullptr;
  });
}

int norvale_screen_set_outlet(norvale_screen_t* screen, int key, const norvale_view_t* view) {
  const char* name = outletName(key);
  if (!screen || !name) return 0;
  return guarded<int>(0, [&] {
    // A null view handle passes a null view to connectOutlet; the result is connectOutlet's own
    // answer.
    return screen->object->connectOutlet(name, view ? view->object : nullptr) ? 1 : 0;
  });
}

int norvale_screen_is_view_loaded(const norvale_screen_t* screen) {
  return screen && screen->object->isViewLoaded() ? 1 : 0;
}

int norvale_screen_preferred_status_bar_style(const norvale_screen_t* screen) {
  // -1 marks a null handle or a throw, kept apart from the style values cast from the enum.
  if (!screen) return -1;
  return guarded<int>(-1,
                      [&] { return static_cast<int>(screen->object->preferredStatusBarStyle()); });
}

// ---- Views ----

void norvale_view_destroy(norvale_view_t* view) {
  delete view;
}

char* norvale_view_class_name(const norvale_view_t* view) {
  if (!view) return nullptr;
  return guarded<char*>(nullptr, [&] { return copyText(view->object->className()); });
}

int norvale_view_is_hidden(const norvale_view_t* view) {
  // -1 for a null handle, so 0 always means a view that is not hidden.
  if (!view) return -1;
  return view->object->isHidden() ? 1 : 0;
}

// Each output pointer may be null to skip that field; the origin is taken from minX and minY.
int norvale_view_get_frame(const norvale_view_t* view, double* x, double* y, double* width,
                           double* height) {
  if (!view) return 0;
  const auto frame = view->object->frame();
  if (x) *x = frame.minX();
  if (y) *y = frame.minY();
  if (width) *width = frame.width();
  if (height) *height = frame.height();
  return 1;
}

char* norvale_view_label_text(const norvale_view_t* view) {
  if (!view) return nullptr;
  // Only labels carry text; any other view gives null, just as a null handle does.
  auto label = std::dynamic_pointer_cast<norvale::platform::Label>(view->object);
  if (!label) return nullptr;
  return guarded<char*>(nullptr, [&] { return copyText(label->text); });
}

float norvale_view_progress(const norvale_view_t* view) {
  if (!view) return -1;
  auto progress = std::dynamic_pointer_cast<norvale::platform::ProgressView>(view->object);
  // -1 for a null handle or for a view that is not a progress view.
  return progress ? progress->progress() : -1.0f;
}

int norvale_view_has_image(const norvale_view_t* view) {
  if (!view) return -1;
  // -1 for a view that is not an image view, 0 for an image view with no image set.
  auto image = std::dynamic_pointer_cast<norvale::platform::ImageView>(view->object);
  if (!image) return -1;
  return image->image() ? 1 : 0;
}

// ---- Windows ----

norvale_window_t* norvale_window_create(double width, double height) {
  // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
  if (!(width > 0) || !(height > 0)) return nullptr;
  return guarded<norvale_window_t*>(nullptr, [&] {
    return new norvale_window_t{std::make_unique<norvale::Window>(width, height)};
  });
}

void norvale_window_destroy(norvale_window_t* window) {
  // The window dismisses its screen when destroyed on the main thread.
  guardedVoid([&] { delete window; });
}

void norvale_window_present(norvale_window_t* window, norvale_screen_t* screen) {
  // Either null handle makes this call a no-op.
  if (!window || !screen) return;
  guardedVoid([&] { window->object->present(screen->object); });
}

void norvale_window_dismiss(norvale_window_t* window) {
  if (!window) return;
  guardedVoid([&] { window->object->dismiss(); });
}

int norvale_window_render_png(const norvale_window_t* window, const char* path) {
  // renderToPNG answers false off the main thread, so the call then returns 0.
  if (!window || !path) return 0;
  return guarded<int>(0, [&] { return window->object->renderToPNG(path) ? 1 : 0; });
}

// ---- Main loop ----

void norvale_main_loop_adopt_current_thread(void) {
  guardedVoid([] { norvale::MainLoop::adoptCurrentThreadAsMain(); });
}

void norvale_main_loop_run(void) {
  // Off the main thread this returns at once without running the loop.
  if (!norvale::isMainThread()) return;
  guardedVoid([] { norvale::MainLoop::run(); });
}

// Unlike run, stop has no main-thread check.
void norvale_main_loop_stop(void) {
  guardedVoid([] { norvale::MainLoop::stop(); });
}

int norvale_main_loop_run_until(int (*done)(void* context), void* context, double timeout_seconds) {
  if (!norvale::isMainThread()) return 0;
  // A negative or NaN timeout becomes 0; for example, -2.5 is run as 0 seconds.
  if (!(timeout_seconds >= 0)) timeout_seconds = 0;
  return guarded<int>(0, [&] {
    // Seconds are converted to steady_clock ticks; for example, 1.5 becomes 1.5 s, truncated by
    // duration_cast to the clock's tick.
    const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeout_seconds));
    // A null done is treated as never done; the result is whatever runUntil reports, mapped to 1
    // or 0.
    return norvale::MainLoop::runUntil([&] { return done ? done(context) != 0 : false; }, timeout)
               ? 1
               : 0;
  });
}

void norvale_main_loop_drain(void) {
  if (!norvale::isMainThread()) return;
  guardedVoid([] { norvale::MainLoop::drain(); });
}

int norvale_is_main_thread(void) {
  return norvale::isMainThread() ? 1 : 0;
}

// ---- Device ----

int norvale_device_set_orientation(int orientation) {
  // Values outside 0..6 are refused with 0 before the enum cast.
  if (orientation < 0 || orientation > 6) return 0;
  norvale::Device::current().setOrientation(static_cast<norvale::DeviceOrientation>(orientation));
  return 1;
}

int norvale_device_orientation(void) {
  return static_cast<int>(norvale::Device::current().orientation());
}

int norvale_status_bar_set_orientation(int orientation) {
  // The status bar takes the narrower range 0..4.
  if (orientation < 0 || orientation > 4) return 0;
  norvale::Application::shared().setStatusBarOrientation(
      static_cast<norvale::InterfaceOrientation>(orientation));
  return 1;
}

// ---- Cameras ----

namespace {

// Positions as the C interface numbers them; anything else is refused by the registration.
norvale::CaptureDevicePosition positionFromC(int position) {
  if (position == 1) return norvale::CaptureDevicePosition::back;
  if (position == 2) return norvale::CaptureDevicePosition::front;
  return norvale::CaptureDevicePosition::unspecified;
}

}  // namespace

int norvale_camera_register_still_image(const char* path, double frame_rate, uint64_t frame_count,
                                        int position) {
  // Only a null path is refused here; frame_rate and frame_count are passed through unchecked.
  if (!path) return 0;
  return guarded<int>(0, [&] {
    return norvale::Camera::registerStillImage(path, frame_rate, frame_count,
                                               positionFromC(position))
               ? 1
               : 0;
  });
}

int norvale_camera_register_video(const char* path, int loop, double frame_rate, int position) {
  if (!path) return 0;
  return guarded<int>(0, [&] {
    return norvale::Camera::registerVideoFile(path, loop != 0, frame_rate, positionFromC(position))
               ? 1
               : 0;
  });
}

int norvale_camera_register_webcam(int index, int position) {
  // Nothing is checked here; index and position go straight to registerWebcam.
  return guarded<int>(
      0, [&] { return norvale::Camera::registerWebcam(index, positionFromC(position)) ? 1 : 0; });
}

void norvale_camera_remove_all(void) {
  guardedVoid([] { norvale::Camera::removeAll(); });
}

}  // extern "C"
