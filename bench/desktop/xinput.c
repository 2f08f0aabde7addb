// Sends the real X input the desktop program sees from a trader (through XTest),
// one command a line on standard input, and answers each with "ok <ms>" where
// <ms> is the monotonic clock (CLOCK_MONOTONIC, milliseconds) when the event
// was flushed to the server:
//   move X Y        pointer to the screen point
//   click X Y       press and release button 1 there
//   key NAME        press and release a key by its keysym name (a, period, Return);
//                   NAME+NAME presses them together (Control_L+End)
//   key-change NAME X Y W H MS
//                   the key as above, then the time the screen's rectangle first
//                   differs from how it was before the key (polled every 0.5 ms):
//                   "ok <sent> <seen>", or "none <sent>" after MS
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int same(XImage* a, XImage* b) {
  if (a->bytes_per_line != b->bytes_per_line || a->height != b->height) return 0;
  return memcmp(a->data, b->data, (size_t)a->bytes_per_line * a->height) == 0;
}

// Presses and releases NAME (NAME+NAME together); 0 when a key is unknown.
static int press(Display* d, char* name) {
  KeyCode codes[8];
  int n = 0;
  for (char* part = strtok(name, "+"); part && n < 8; part = strtok(NULL, "+")) {
    KeySym sym = XStringToKeysym(part);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return 0;
    codes[n++] = code;
  }
  if (n == 0) return 0;
  for (int i = 0; i < n; i++) XTestFakeKeyEvent(d, codes[i], True, CurrentTime);
  for (int i = n - 1; i >= 0; i--) XTestFakeKeyEvent(d, codes[i], False, CurrentTime);
  return 1;
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xinput: no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  char line[512];
  while (fgets(line, sizeof line, stdin)) {
    int x, y, w, h, ms;
    char name[128];
    if (sscanf(line, "move %d %d", &x, &y) == 2) {
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    } else if (sscanf(line, "click %d %d", &x, &y) == 2) {
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
    } else if (sscanf(line, "key-change %127s %d %d %d %d %d", name, &x, &y, &w, &h, &ms) == 6) {
      XImage* before = XGetImage(d, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
      if (!before || !press(d, name)) {
        printf("error key-change %s\n", name);
        fflush(stdout);
        if (before) XDestroyImage(before);
        continue;
      }
      XSync(d, False);
      double sent = now_ms(), limit = sent + ms, seen = -1;
      while (now_ms() < limit) {
        XImage* img = XGetImage(d, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
        int changed = img && !same(before, img);
        if (img) XDestroyImage(img);
        if (changed) {
          seen = now_ms();
          break;
        }
        struct timespec pause = {0, 500000};
        nanosleep(&pause, NULL);
      }
      XDestroyImage(before);
      if (seen < 0) printf("none %.3f\n", sent);
      else printf("ok %.3f %.3f\n", sent, seen);
      fflush(stdout);
      continue;
    } else if (sscanf(line, "key %127s", name) == 1) {
      if (!press(d, name)) {
        printf("error unknown key\n");
        fflush(stdout);
        continue;
      }
    } else {
      printf("error %s", line);
      fflush(stdout);
      continue;
    }
    XSync(d, False);
    printf("ok %.3f\n", now_ms());
    fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
