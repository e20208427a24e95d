/* The C interface as a C host uses it: version symbols, the entry object's options, openSDKin,
   the screen's text rules and outlets, presenting in a window on the main loop, cameras. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "norvale/norvale.h"

/* Counters summed by every CHECK and reported by main. Any failure makes the process exit with
   status 1. */
static int passed = 0;
static int failed = 0;

/* Counts one check as passed or failed, and on failure prints file, line and the condition's text.
   It then goes on, so one run reports every failed check; the do/while(0) lets it stand as one
   statement after an if. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (cond) {                                                                \
      ++passed;                                                                \
    } else {                                                                   \
      ++failed;                                                                \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                          \
  } while (0)

/* Compares an answered text with the expected one (NULL: absent) and frees it. */
static int text_is(char* got, const char* expected) {
  int same;
  /* A NULL on either side matches only when both are NULL, so an absent text never equals an
     expected "" and the reverse. */
  if (!expected || !got) {
    same = (expected == NULL && got == NULL);
  } else {
    same = strcmp(got, expected) == 0;
  }
  if (!same)
    fprintf(stderr, "  got \"%s\", expected \"%s\"\n", got ? got : "(null)",
            expected ? expected : "(null)");
  /* The answered text is freed on a match and on a mismatch alike, so callers hand it over and
     must not touch it afterwards. */
  norvale_free(got);
  return same;
}

static int ends_with(const char* text, const char* suffix) {
  /* Example: text "ab1\n" and suffix "1\n" give n=4, m=2, and the comparison starts at text+2. The
     n >= m test keeps a shorter text from reading before its start. */
  size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strcmp(text + n - m, suffix) == 0;
}

static void test_version(void) {
  const char* text = (const char*)NorvaleVersionString;
  /* The number is compared exactly with 1.0; the string must contain "Norvale" and end with "1"
     followed by a newline. */
  CHECK(NorvaleVersionNumber == 1.0);
  CHECK(strstr(text, "Norvale") != NULL);
  CHECK(ends_with(text, "1\n"));
}

static void test_entry_options(void) {
  norvale_liveness_t* e = norvale_liveness_create();
  int key;
  int64_t* codes = NULL;
  /* codes and length start as NULL and 99 so the next checks prove an absent list writes NULL and
     0 rather than leaving them untouched. */
  size_t length = 99;
  char buffer[16];

  CHECK(e != NULL);
  /* The loop assumes the text keys are consecutive integers from NORVALE_TEXT_COLOR_STRING to
     NORVALE_TEXT_SESSION_TOKEN; a fresh entry object answers NULL for each. */
  for (key = NORVALE_TEXT_COLOR_STRING; key <= NORVALE_TEXT_SESSION_TOKEN; ++key) {
    CHECK(text_is(norvale_liveness_get_text(e, key), NULL));
  }
  /* Returns 1 when a step list is present and 0 when it is absent. */
  CHECK(norvale_liveness_get_step_actions(e, &codes, &length) == 0);
  CHECK(codes == NULL && length == 0);
  CHECK(norvale_liveness_has_completion(e) == 0);

  /* A copy is stored: changing the caller's buffer afterwards changes nothing. */
  strcpy(buffer, "Blink!");
  norvale_liveness_set_text(e, NORVALE_TEXT_BLINK_STRING, buffer);
  strcpy(buffer, "changed");
  CHECK(text_is(norvale_liveness_get_text(e, NORVALE_TEXT_BLINK_STRING), "Blink!"));
  /* On the entry object NULL makes a text absent, urlConfig included, unlike the screen's setter
     further down. */
  norvale_liveness_set_text(e, NORVALE_TEXT_BLINK_STRING, NULL);
  CHECK(text_is(norvale_liveness_get_text(e, NORVALE_TEXT_BLINK_STRING), NULL));
  norvale_liveness_set_text(e, NORVALE_TEXT_URL_CONFIG, NULL);
  CHECK(text_is(norvale_liveness_get_text(e, NORVALE_TEXT_URL_CONFIG), NULL));

  /* Unknown keys and NULL handles are refused quietly. */
  norvale_liveness_set_text(e, 42, "x");
  /* Key 42 lies outside the text keys, so the set above must have been ignored; for the
     NULL-handle set the test only shows it returns without a crash. */
  CHECK(norvale_liveness_get_text(e, 42) == NULL);
  CHECK(norvale_liveness_get_text(e, -1) == NULL);
  CHECK(norvale_liveness_get_text(NULL, NORVALE_TEXT_INIT_STRING) == NULL);
  norvale_liveness_set_text(NULL, NORVALE_TEXT_INIT_STRING, "x");

  {
    int64_t given[4] = {3, 5, 1, 4};
    norvale_liveness_set_step_actions(e, given, 4);
    /* Zeroing the caller's array after the set shows the library kept its own copy, since the
       answer still starts with 3. */
    given[0] = 0; /* copied */
    CHECK(norvale_liveness_get_step_actions(e, &codes, &length) == 1);
    CHECK(length == 4 && codes != NULL);
    if (codes && length == 4)
      CHECK(codes[0] == 3 && codes[1] == 5 && codes[2] == 1 && codes[3] == 4);
    /* The answered array belongs to the caller and is released with norvale_free. */
    norvale_free(codes);
  }
  {
    int64_t none[1] = {0};
    /* A zero-length list given with a non-NULL pointer counts as present (1, length 0), while a
       NULL pointer clears it (0). The pointer, not the length, tells the two apart. */
    norvale_liveness_set_step_actions(e, none, 0); /* empty, but present */
    CHECK(norvale_liveness_get_step_actions(e, &codes, &length) == 1);
    CHECK(length == 0);
    norvale_free(codes);
    norvale_liveness_set_step_actions(e, NULL, 0); /* absent */
    CHECK(norvale_liveness_get_step_actions(e, &codes, &length) == 0);
  }
  norvale_liveness_destroy(e);
  /* Destroying a NULL handle must be a no-op. */
  norvale_liveness_destroy(NULL);
}

static void test_shared(void) {
  /* Both calls hand back the process-wide entry object, so a text set through a is read back
     through b. */
  norvale_liveness_t* a = norvale_liveness_shared();
  norvale_liveness_t* b = norvale_liveness_shared();
  CHECK(a != NULL && b != NULL);
  norvale_liveness_set_text(a, NORVALE_TEXT_INIT_STRING, "from a");
  CHECK(text_is(norvale_liveness_get_text(b, NORVALE_TEXT_INIT_STRING), "from a"));
  norvale_liveness_destroy(a);
  /* The process-wide object outlives the handle. */
  CHECK(text_is(norvale_liveness_get_text(b, NORVALE_TEXT_INIT_STRING), "from a"));
  /* Cleared before b is let go, so later users of the shared object do not see this text. */
  norvale_liveness_set_text(b, NORVALE_TEXT_INIT_STRING, NULL);
  norvale_liveness_destroy(b);
}

/* Each release of a completion context through count_destroy adds one. The lifetime test resets it
   to 0 before counting. */
static int destroyed_contexts = 0;
static void count_destroy(void* context) {
  (void)context;
  ++destroyed_contexts;
}
/* A completion that does nothing, for tests where only the release of its context matters. */
static void ignore_outcome(void* context, const char* step, const char* status, int64_t code,
                           const char* path) {
  (void)context, (void)step, (void)status, (void)code, (void)path;
}

static void test_completion_context_lifetime(void) {
  norvale_liveness_t* e = norvale_liveness_create();
  destroyed_contexts = 0;
  /* The context here is NULL, yet the counts below show the destroy function is still called for
     it on each release. */
  norvale_liveness_set_completion(e, ignore_outcome, NULL, count_destroy);
  CHECK(norvale_liveness_has_completion(e) == 1);
  CHECK(destroyed_contexts == 0);
  /* Replacing releases the old context. */
  norvale_liveness_set_completion(e, ignore_outcome, NULL, count_destroy);
  CHECK(destroyed_contexts == 1);
  /* Clearing with all NULL releases the context set just before (count 2), and has_completion
     drops back to 0. */
  norvale_liveness_set_completion(e, NULL, NULL, NULL);
  CHECK(destroyed_contexts == 2);
  CHECK(norvale_liveness_has_completion(e) == 0);
  /* Going with its entry object releases it too. */
  norvale_liveness_set_completion(e, ignore_outcome, NULL, count_destroy);
  /* Destroying e releases the third context, which brings the count to 3. */
  norvale_liveness_destroy(e);
  CHECK(destroyed_contexts == 3);
}

static void test_screen_texts(void) {
  norvale_liveness_t* e = norvale_liveness_create();
  norvale_screen_t* s;
  char* url;
  char buffer[16];

  norvale_liveness_set_text(e, NORVALE_TEXT_NORMAL_STRING, "Look here");
  norvale_liveness_set_text(e, NORVALE_TEXT_SESSION_TOKEN, "token-1");
  /* The screen is made from the entry object's options as they stand now; its texts are copies. */
  s = norvale_liveness_open_sdk_in(e);
  CHECK(s != NULL);
  if (!s) return;

  /* Copied in; absent options stay absent; urlConfig gets the built-in address. */
  CHECK(text_is(norvale_screen_get_text(s, NORVALE_TEXT_NORMAL_STRING), "Look here"));
  CHECK(text_is(norvale_screen_get_text(s, NORVALE_TEXT_SESSION_TOKEN), "token-1"));
  CHECK(text_is(norvale_screen_get_text(s, NORVALE_TEXT_COLOR_STRING), NULL));
  url = norvale_screen_get_text(s, NORVALE_TEXT_URL_CONFIG);
  /* Only the scheme and the path's ending are checked; the host part of the built-in address is
     not. */
  CHECK(url != NULL && strncmp(url, "https://", 8) == 0 && ends_with(url, "/tavik/sdk/config"));
  norvale_free(url);

  /* Setter rules: NULL makes a text absent, except urlConfig, which then holds "". */
  norvale_screen_set_text(s, NORVALE_TEXT_URL_CONFIG, NULL);
  /* On the screen a NULL urlConfig is stored as "", while the other texts below become absent. */
  CHECK(text_is(norvale_screen_get_text(s, NORVALE_TEXT_URL_CONFIG), ""));
  norvale_screen_set_text(s, NORVALE_TEXT_COLOR_STRING, "FF0000");
  norvale_screen_set_text(s, NORVALE_TEXT_COLOR_STRING, NULL);
  CHECK(text_is(norvale_screen_get_text(s, NORVALE_TEXT_COLOR_STRING), NULL));
  norvale_screen_set_text(s, NORVALE_TEXT_SESSION_TOKEN, NULL);
  CHECK(text_is(norvale_screen_get_text(s, NORVALE_TEXT_SESSION_TOKEN), NULL));

  /* A copy is stored. */
  strcpy(buffer, "https://a/b");
  norvale_screen_set_text(s, NORVALE_TEXT_URL_CONFIG, buffer);
  strcpy(buffer, "changed");
  CHECK(text_is(norvale_screen_get_text(s, NORVALE_TEXT_URL_CONFIG), "https://a/b"));

  /* Later option changes do not reach a screen already made. */
  norvale_liveness_set_text(e, NORVALE_TEXT_NORMAL_STRING, "Other");
  /* The screen still holds the text copied at open time. */
  CHECK(text_is(norvale_screen_get_text(s, NORVALE_TEXT_NORMAL_STRING), "Look here"));

  /* Outlets are absent before the view loads, and reading them does not load it. */
  CHECK(norvale_screen_get_outlet(s, NORVALE_OUTLET_LBL_LIVENESS_STEP) == NULL);
  /* Key 99 is not an outlet and answers NULL; set_outlet refuses key -1 with 0. */
  CHECK(norvale_screen_get_outlet(s, 99) == NULL);
  CHECK(norvale_screen_set_outlet(s, -1, NULL) == 0);
  /* Still 0, so the outlet reads above did not load the view. */
  CHECK(norvale_screen_is_view_loaded(s) == 0);
  /* Any screen gives a style of 0 or more; a NULL screen gives -1. */
  CHECK(norvale_screen_preferred_status_bar_style(s) >= 0);
  CHECK(norvale_screen_preferred_status_bar_style(NULL) == -1);

  norvale_screen_destroy(s);
  norvale_liveness_destroy(e);
}

/* Filled by record_outcome. The fixed buffers are filled with snprintf, which cuts longer texts
   short instead of overflowing. */
struct outcome {
  int calls;
  int on_main_thread;
  char step[64], status[16], path[256];
  int64_t code;
};

static void record_outcome(void* context, const char* step, const char* status, int64_t code,
                           const char* path) {
  struct outcome* o = (struct outcome*)context;
  ++o->calls;
  /* Notes the thread the callback ran on; the window test requires the main thread. */
  o->on_main_thread = norvale_is_main_thread();
  snprintf(o->step, sizeof o->step, "%s", step);
  snprintf(o->status, sizeof o->status, "%s", status);
  snprintf(o->path, sizeof o->path, "%s", path);
  o->code = code;
}

/* Stop test for norvale_main_loop_run_until: true once the completion has been called at least
   once. */
static int has_outcome(void* context) {
  return ((struct outcome*)context)->calls > 0;
}

/* Each outlet must answer with the given class name and a frame whose width and height are both
   above zero. Position is not asked for, since x and y go in as NULL. */
static void check_view(norvale_screen_t* s, norvale_outlet key, const char* class_name) {
  norvale_view_t* v = norvale_screen_get_outlet(s, key);
  double width = 0, height = 0;
  CHECK(v != NULL);
  if (!v) return;
  CHECK(text_is(norvale_view_class_name(v), class_name));
  CHECK(norvale_view_get_frame(v, NULL, NULL, &width, &height) == 1);
  CHECK(width > 0 && height > 0);
  /* is_hidden must answer a plain 0 or 1, never -1. */
  CHECK(norvale_view_is_hidden(v) == 0 || norvale_view_is_hidden(v) == 1);
  /* The handle from get_outlet is released after each check; the next get_outlet asks the screen
     afresh. */
  norvale_view_destroy(v);
}

/* Presents a screen in a window. Whatever the configuration service answers, the view loads from
   the interface file with its twelve outlets; with no service the check ends at once with
   errorConfig, reported on the main thread. */
static void test_present_in_window(void) {
  /* A relative path, so the image lands in the working directory; it is removed right after
     rendering. */
  static const char* png = "c_interface_test_window.png";
  norvale_liveness_t* e = norvale_liveness_create();
  norvale_window_t* w = norvale_window_create(390, 844);
  struct outcome o;
  norvale_screen_t* s;
  norvale_view_t* label;

  /* Zeroed so calls starts at 0 and has_outcome stays false until the callback runs. */
  memset(&o, 0, sizeof o);
  norvale_liveness_set_completion(e, record_outcome, &o, NULL);
  s = norvale_liveness_open_sdk_in(e);
  CHECK(w != NULL && s != NULL);
  if (!w || !s) return;
  /* The outcome's on_main_thread is later compared against this thread being the main one. */
  CHECK(norvale_is_main_thread() == 1);

  norvale_window_present(w, s);
  /* Runs the main loop until the completion fires or 2 seconds pass. The result is not checked, so
     the view checks below must hold either way. */
  norvale_main_loop_run_until(has_outcome, &o, 2.0);
  CHECK(norvale_screen_is_view_loaded(s) == 1);
  check_view(s, NORVALE_OUTLET_VIEW_FACE, "UIView");
  check_view(s, NORVALE_OUTLET_PREVIEW_VIEW, "UIView");
  check_view(s, NORVALE_OUTLET_IMAGE_PREVIEW, "UIImageView");
  check_view(s, NORVALE_OUTLET_IMAGE_USER, "UIImageView");
  check_view(s, NORVALE_OUTLET_CONTAINER_VIEW, "UIView");
  check_view(s, NORVALE_OUTLET_PROGRESS_VIEW, "UIProgressView");
  check_view(s, NORVALE_OUTLET_IMG_MOVE_LEFT, "UIImageView");
  check_view(s, NORVALE_OUTLET_IMG_MOVE_RIGHT, "UIImageView");
  check_view(s, NORVALE_OUTLET_IMG_MOVE_UP, "UIImageView");
  check_view(s, NORVALE_OUTLET_IMG_MOVE_DOWN, "UIImageView");
  check_view(s, NORVALE_OUTLET_LBL_LIVENESS_STEP, "UILabel");
  check_view(s, NORVALE_OUTLET_IMAGE_ERROR, "UIImageView");

  label = norvale_screen_get_outlet(s, NORVALE_OUTLET_LBL_LIVENESS_STEP);
  if (label) {
    /* A label has neither progress nor image, and the answers -1.0 and -1 mark the wrong kind of
       view. */
    CHECK(norvale_view_progress(label) == -1.0f);
    CHECK(norvale_view_has_image(label) == -1);
    /* A label does not fit an image outlet. */
    CHECK(norvale_screen_set_outlet(s, NORVALE_OUTLET_IMAGE_ERROR, label) == 0);
    CHECK(norvale_screen_set_outlet(s, NORVALE_OUTLET_LBL_LIVENESS_STEP, label) == 1);
    norvale_view_destroy(label);
  }

  /* Checked only if the outcome arrived within the wait. It must then be one call on the main
     thread: empty step and path, status "failed", code errorConfig. */
  if (o.calls > 0) {
    CHECK(o.calls == 1);
    CHECK(o.on_main_thread == 1);
    CHECK(strcmp(o.step, "") == 0);
    CHECK(strcmp(o.status, "failed") == 0);
    CHECK(o.code == NORVALE_RESULT_ERROR_CONFIG);
    CHECK(strcmp(o.path, "") == 0);
  }

  /* Returns 1 once the window is written as a PNG. */
  CHECK(norvale_window_render_png(w, png) == 1);
  remove(png);
  norvale_window_dismiss(w);
  /* Runs the work queued by the dismissal before the window and screen it touches are destroyed. */
  norvale_main_loop_drain();
  norvale_window_destroy(w);
  norvale_screen_destroy(s);
  /* The completion's context lives on the stack: clear the callback before it goes. */
  norvale_liveness_set_completion(e, NULL, NULL, NULL);
  norvale_liveness_destroy(e);
}

static int count_calls(void* context) {
  /* Counts its own calls and turns true on the third (1→0, 2→0, 3→1), so run_until must call it
     repeatedly. */
  return ++*(int*)context >= 3;
}

static void test_main_loop_and_device(void) {
  int calls = 0;
  /* run_until answers 1 when the stop test turns true within the limit. With a NULL stop test and
     0.01 seconds it answers 0. */
  CHECK(norvale_main_loop_run_until(count_calls, &calls, 5.0) == 1);
  CHECK(calls >= 3);
  CHECK(norvale_main_loop_run_until(NULL, NULL, 0.01) == 0);
  norvale_main_loop_drain();

  /* 3 is accepted and read back. 7 is refused with 0 and leaves 3 in place, and 1 is set again
     afterwards for later code. */
  CHECK(norvale_device_set_orientation(3) == 1);
  CHECK(norvale_device_orientation() == 3);
  CHECK(norvale_device_set_orientation(7) == 0);
  CHECK(norvale_device_orientation() == 3);
  CHECK(norvale_device_set_orientation(1) == 1);
  /* For the status bar, 4 and 1 are accepted and 5 is refused. */
  CHECK(norvale_status_bar_set_orientation(4) == 1);
  CHECK(norvale_status_bar_set_orientation(5) == 0);
  CHECK(norvale_status_bar_set_orientation(1) == 1);
}

static void test_cameras(void) {
  /* Refusals: a NULL path, 7 as the last argument, and webcam index -1. remove_all then
     unregisters whatever was accepted. */
  CHECK(norvale_camera_register_still_image(NULL, 30, 0, 2) == 0);
  CHECK(norvale_camera_register_still_image("face.png", 30, 0, 7) == 0);
  CHECK(norvale_camera_register_still_image("face.png", 30, 10, 2) == 1);
  CHECK(norvale_camera_register_video("clip.mp4", 1, 0, 2) == 1);
  CHECK(norvale_camera_register_webcam(-1, 2) == 0);
  CHECK(norvale_camera_register_webcam(0, 1) == 1);
  norvale_camera_remove_all();
}

/* The tests run in a fixed order and share process-wide state: the shared entry object,
   orientation and cameras. Exits 0 only when no check failed. */
int main(void) {
  test_version();
  test_entry_options();
  test_shared();
  test_completion_context_lifetime();
  test_screen_texts();
  test_present_in_window();
  test_main_loop_and_device();
  test_cameras();
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
