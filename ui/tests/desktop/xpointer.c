// The desktop suite's real pointer: X input through XTest, so the X server picks the window
// under the pointer as it does for a trader's mouse (WebDriver's own pointer is handed to the
// web view directly and never meets a toolkit window above it). One command a line on standard
// input, each answered with one line:
//   move X Y    pointer to the screen point                         -> "ok"
//   click X Y   press and release button 1 there                    -> "ok"
//   typeclick X Y TEXT
//               type TEXT (digits and ".") to the focused window, then
//               at once click at the point, as a quick hand does        -> "ok"
//   tooltips    the toolkit's tooltip windows on show (viewable
//               top-level windows of the type TOOLTIP)              -> "ok <count>"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>

static int is_tooltip(Display* d, Window w, Atom type, Atom tooltip) {
  Atom got;
  int format;
  unsigned long n, left;
  unsigned char* data = NULL;
  int yes = 0;
  if (XGetWindowProperty(d, w, type, 0, 16, False, XA_ATOM, &got, &format, &n, &left, &data) == Success && data) {
    for (unsigned long i = 0; i < n; i++)
      if (((Atom*)data)[i] == tooltip) yes = 1;
  }
  if (data) XFree(data);
  return yes;
}

static int tooltips(Display* d) {
  Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom tooltip = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  Window root, parent, *kids = NULL;
  unsigned int n = 0;
  int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
  for (unsigned int i = 0; i < n; i++) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && is_tooltip(d, kids[i], type, tooltip)) count++;
  }
  if (kids) XFree(kids);
  return count;
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xpointer: no display\n");
    return 1;
  }
  char line[256];
  char text[64];
  while (fgets(line, sizeof line, stdin)) {
    int x, y;
    if (sscanf(line, "move %d %d", &x, &y) == 2) {
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
      XSync(d, False);
      printf("ok\n");
    } else if (sscanf(line, "click %d %d", &x, &y) == 2) {
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
      printf("ok\n");
    } else if (sscanf(line, "typeclick %d %d %63s", &x, &y, text) == 3) {
      // Printable Latin-1 keysyms are the characters' own codes.
      for (const char* c = text; *c; c++) {
        KeyCode k = XKeysymToKeycode(d, (KeySym)(unsigned char)*c);
        XTestFakeKeyEvent(d, k, True, CurrentTime);
        XTestFakeKeyEvent(d, k, False, CurrentTime);
      }
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
      printf("ok\n");
    } else if (line[0] == 't') {
      XSync(d, False);
      printf("ok %d\n", tooltips(d));
    } else {
      printf("error %s", line);
    }
    fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
