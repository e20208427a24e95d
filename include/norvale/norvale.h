/* The C interface of the Norvale liveness-check framework: the entry object, the check screen's
   host-facing surface, and the platform services a C host needs to present a screen and run the
   main loop. Context: see the threading rules below.

   Handles
   - Every object is an opaque handle. Each function that answers a new handle (create, shared,
     open_sdk_in, screen_outlet) gives the caller one reference, which it releases with the
     matching destroy function exactly once. Destroying a handle releases the caller's reference
     only: destroying the handle of norvale_liveness_shared() leaves the process-wide object in
     place; destroying a screen handle after presenting it leaves the window's reference.
   - A view handle holds its view alive while the handle exists, although the screen itself holds
     its outlets weakly.

   Texts
   - Text arguments are NUL-terminated UTF-8 and are copied: the caller may change or free them
     as soon as the call returns.
   - Text results (and arrays) are copies made with malloc; the caller frees them with
     norvale_free(). NULL stands for an absent value.
   - The texts handed to a completion callback are valid only during that call.

   Errors
   - No C++ exception leaves this interface. A function that cannot do its work (a NULL handle,
     an unknown key, an allocation failure) answers NULL, 0 or -1 as its comment says, or does
     nothing.

   Threading
   - The entry object's functions may be called from any thread at any time; its options are
     synchronised.
   - The completion callback runs on the thread that reports the outcome: the camera's frame queue
     for success and too many wrong moves, the main thread for the time limit and a failed
     configuration. It must not block on the main thread.
   - A screen's texts are plain fields: set them before presenting the screen, from one thread.
   - Outlets, views, windows and the main loop belong to the main thread: the thread that loaded
     the library, or the one that called norvale_main_loop_adopt_current_thread(). Window present
     and dismiss may be called from other threads (they are posted to the main queue). */
#ifndef NORVALE_NORVALE_H_
#define NORVALE_NORVALE_H_

#include <stddef.h>
#include <stdint.h>

#include "norvale/Version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct norvale_liveness_t norvale_liveness_t;
typedef struct norvale_screen_t norvale_screen_t;
typedef struct norvale_view_t norvale_view_t;
typedef struct norvale_window_t norvale_window_t;

/* Frees a text or array answered by this interface. NULL is allowed. */
NORVALE_EXPORT void norvale_free(void* ptr);

/* ---- Codes ---- */

/* Result codes as the completion callback receives them. */
enum {
  NORVALE_RESULT_OK = 0,
  NORVALE_RESULT_ERROR_CONFIG = 1,
  NORVALE_RESULT_ERROR_VERIFY = 2,
  NORVALE_RESULT_ERROR_RUNTIME_AI = 3,
  NORVALE_RESULT_ERROR_TIMEOUT = 4,
  NORVALE_RESULT_ERROR_MANY = 5
};

/* Step codes, as stepActions holds them. */
enum {
  NORVALE_STEP_STRAIGHT = 0,
  NORVALE_STEP_LEFT = 1,
  NORVALE_STEP_RIGHT = 2,
  NORVALE_STEP_UP = 3,
  NORVALE_STEP_DOWN = 4,
  NORVALE_STEP_BLINK = 5
};

/* The ten texts that the entry object and the screen both carry: the `key` of the text functions.
   Another key is refused. */
typedef enum norvale_text {
  NORVALE_TEXT_COLOR_STRING = 0,
  NORVALE_TEXT_NORMAL_STRING = 1,
  NORVALE_TEXT_FACE_UP_STRING = 2,
  NORVALE_TEXT_FACE_DOWN_STRING = 3,
  NORVALE_TEXT_FACE_LEFT_STRING = 4,
  NORVALE_TEXT_FACE_RIGHT_STRING = 5,
  NORVALE_TEXT_BLINK_STRING = 6,
  NORVALE_TEXT_INIT_STRING = 7,
  NORVALE_TEXT_URL_CONFIG = 8,
  NORVALE_TEXT_SESSION_TOKEN = 9
} norvale_text;

/* ---- Entry object ---- */

/* Receives each outcome: step text, status text ("sucess" or "failed"), result code, photo path. */
typedef void (*norvale_completion_fn)(void* context, const char* step, const char* status,
                                      int64_t code, const char* path);

/* A handle to the process-wide entry object (made on first use; never released). */
NORVALE_EXPORT norvale_liveness_t* norvale_liveness_shared(void);
/* A further entry object with all options absent. */
NORVALE_EXPORT norvale_liveness_t* norvale_liveness_create(void);
/* Releases the handle. Screens made by the object keep it alive until they go. */
NORVALE_EXPORT void norvale_liveness_destroy(norvale_liveness_t* liveness);

/* Sets a text option; NULL makes it absent. */
NORVALE_EXPORT void norvale_liveness_set_text(norvale_liveness_t* liveness, int key,
                                              const char* value);
/* A copy of a text option, or NULL when absent. */
NORVALE_EXPORT char* norvale_liveness_get_text(const norvale_liveness_t* liveness, int key);

/* Sets stepActions to a copy of `length` codes; `codes` NULL makes it absent (an empty list is
   a non-NULL pointer with length 0). Codes are passed on untouched. */
NORVALE_EXPORT void norvale_liveness_set_step_actions(norvale_liveness_t* liveness,
                                                      const int64_t* codes, size_t length);
/* Answers 1 and a copy of stepActions (`*codes` may be NULL when the list is empty), or 0 when
   stepActions is absent (then `*codes` is NULL and `*length` 0). */
NORVALE_EXPORT int norvale_liveness_get_step_actions(const norvale_liveness_t* liveness,
                                                     int64_t** codes, size_t* length);

/* Sets the completion callback; `fn` NULL makes it absent. `context` is passed to every call.
   `destroy_context`, when not NULL, is called with `context` once the callback is no longer used
   (replaced, cleared, or its entry object gone), never during a call to it. */
NORVALE_EXPORT void norvale_liveness_set_completion(norvale_liveness_t* liveness,
                                                    norvale_completion_fn fn, void* context,
                                                    void (*destroy_context)(void*));
/* 1 when a completion callback is set. */
NORVALE_EXPORT int norvale_liveness_has_completion(const norvale_liveness_t* liveness);

/* A new check screen with the options copied in and its step list chosen; the caller presents
   it. NULL only for a NULL handle or when memory ran out. */
NORVALE_EXPORT norvale_screen_t* norvale_liveness_open_sdk_in(norvale_liveness_t* liveness);

/* ---- Check screen ---- */

/* The twelve outlets the interface file connects when the view loads: the `key` of the outlet
   functions. Another key is refused. */
typedef enum norvale_outlet {
  NORVALE_OUTLET_VIEW_FACE = 0,
  NORVALE_OUTLET_PREVIEW_VIEW = 1,
  NORVALE_OUTLET_IMAGE_PREVIEW = 2,
  NORVALE_OUTLET_IMAGE_USER = 3,
  NORVALE_OUTLET_CONTAINER_VIEW = 4,
  NORVALE_OUTLET_PROGRESS_VIEW = 5,
  NORVALE_OUTLET_IMG_MOVE_LEFT = 6,
  NORVALE_OUTLET_IMG_MOVE_RIGHT = 7,
  NORVALE_OUTLET_IMG_MOVE_UP = 8,
  NORVALE_OUTLET_IMG_MOVE_DOWN = 9,
  NORVALE_OUTLET_LBL_LIVENESS_STEP = 10,
  NORVALE_OUTLET_IMAGE_ERROR = 11
} norvale_outlet;

/* Releases the caller's reference to the screen. */
NORVALE_EXPORT void norvale_screen_destroy(norvale_screen_t* screen);

/* Stores a copy of the text. NULL makes the text absent, except NORVALE_TEXT_URL_CONFIG, which
   is never absent and then holds "". */
NORVALE_EXPORT void norvale_screen_set_text(norvale_screen_t* screen, int key, const char* value);
/* A copy of the text, or NULL when absent. */
NORVALE_EXPORT char* norvale_screen_get_text(const norvale_screen_t* screen, int key);

/* The outlet's view, or NULL while the view has not loaded (reading does not load it). Main
   thread. */
NORVALE_EXPORT norvale_view_t* norvale_screen_get_outlet(const norvale_screen_t* screen, int key);
/* Connects an outlet (held weakly by the screen); `view` NULL clears it. Answers 0 when the
   view's class does not fit the outlet. Main thread. */
NORVALE_EXPORT int norvale_screen_set_outlet(norvale_screen_t* screen, int key,
                                             const norvale_view_t* view);
/* 1 when the screen's view has loaded. */
NORVALE_EXPORT int norvale_screen_is_view_loaded(const norvale_screen_t* screen);
/* The status-bar style: 0 default, 1 light content, 3 dark content; -1 for a NULL handle. */
NORVALE_EXPORT int norvale_screen_preferred_status_bar_style(const norvale_screen_t* screen);

/* ---- Views (main thread) ---- */

NORVALE_EXPORT void norvale_view_destroy(norvale_view_t* view);
/* The view's class: "UIView", "UIImageView", "UILabel" or "UIProgressView" (a copy). */
NORVALE_EXPORT char* norvale_view_class_name(const norvale_view_t* view);
/* 1 hidden, 0 shown, -1 for a NULL handle. */
NORVALE_EXPORT int norvale_view_is_hidden(const norvale_view_t* view);
/* The frame in points; answers 0 for a NULL handle. Any out-pointer may be NULL. */
NORVALE_EXPORT int norvale_view_get_frame(const norvale_view_t* view, double* x, double* y,
                                          double* width, double* height);
/* A label's text (a copy), or NULL for another view or no text. */
NORVALE_EXPORT char* norvale_view_label_text(const norvale_view_t* view);
/* A progress view's progress from 0 to 1, or -1 for another view. */
NORVALE_EXPORT float norvale_view_progress(const norvale_view_t* view);
/* 1 when an image view shows an image, 0 when it shows none, -1 for another view. */
NORVALE_EXPORT int norvale_view_has_image(const norvale_view_t* view);

/* ---- Windows (main thread, except present and dismiss) ---- */

/* A window of the given size in points (a phone screen is 390 x 844). */
NORVALE_EXPORT norvale_window_t* norvale_window_create(double width, double height);
/* Main thread: dismisses the presented screen first, so its disappearing events stop its camera
   and time limit. Elsewhere the window goes without those events. */
NORVALE_EXPORT void norvale_window_destroy(norvale_window_t* window);
/* Presents the screen (loads its view, then its appearing events). Called off the main thread,
   the events are posted to the main queue and run inside the main loop. */
NORVALE_EXPORT void norvale_window_present(norvale_window_t* window, norvale_screen_t* screen);
/* The presented screen's disappearing events. */
NORVALE_EXPORT void norvale_window_dismiss(norvale_window_t* window);
/* Draws the presented view tree to a PNG file; answers 1 on success, 0 off the main thread. */
NORVALE_EXPORT int norvale_window_render_png(const norvale_window_t* window, const char* path);

/* ---- Main loop (main thread: called elsewhere, run, run_until and drain do nothing and answer
   0) ---- */

/* Makes the calling thread the main thread; call before anything touches the main queue. */
NORVALE_EXPORT void norvale_main_loop_adopt_current_thread(void);
/* Runs main-queue blocks until norvale_main_loop_stop(). */
NORVALE_EXPORT void norvale_main_loop_run(void);
/* Any thread. */
NORVALE_EXPORT void norvale_main_loop_stop(void);
/* Runs blocks until `done(context)` answers non-zero or `timeout_seconds` pass; answers the last
   `done(context)`. `done` NULL runs until the time is up and answers 0. */
NORVALE_EXPORT int norvale_main_loop_run_until(int (*done)(void* context), void* context,
                                               double timeout_seconds);
/* Runs the blocks queued so far (and what they queue) without waiting for more. */
NORVALE_EXPORT void norvale_main_loop_drain(void);
/* 1 on the main thread. */
NORVALE_EXPORT int norvale_is_main_thread(void);

/* ---- Device ---- */

/* Device orientation, as the platform numbers it: 0 unknown, 1 portrait, 2 portrait upside down,
   3 landscape left, 4 landscape right, 5 face up, 6 face down. Answers 0 for another value. Any
   thread. */
NORVALE_EXPORT int norvale_device_set_orientation(int orientation);
NORVALE_EXPORT int norvale_device_orientation(void);
/* Status-bar orientation: 0 unknown, 1 portrait, 2 upside down, 3 landscape right, 4 landscape
   left. Answers 0 for another value. */
NORVALE_EXPORT int norvale_status_bar_set_orientation(int orientation);

/* ---- Cameras ----
   The check screen uses the first front camera registered. `position`: 1 back, 2 front. Each
   function answers 1 when the camera was registered, 0 for a NULL or empty path, a negative or
   non-finite frame rate, a negative index or a bad position (a file that cannot be read shows
   when the camera opens: the check then prints a diagnostic). Any thread, but not while a check
   is setting up its camera. */

/* A still picture handed out `frame_count` times (0: without end) at `frame_rate` per second. */
NORVALE_EXPORT int norvale_camera_register_still_image(const char* path, double frame_rate,
                                                       uint64_t frame_count, int position);
/* A video file at its own rate (`frame_rate` 0) or the given one; `loop` non-zero restarts it. */
NORVALE_EXPORT int norvale_camera_register_video(const char* path, int loop, double frame_rate,
                                                 int position);
/* The webcam /dev/video<index>. */
NORVALE_EXPORT int norvale_camera_register_webcam(int index, int position);
/* Forgets every registered camera. */
NORVALE_EXPORT void norvale_camera_remove_all(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* NORVALE_NORVALE_H_ */
