// Hand-written: no public tool reports, without polling, when another program's window first gets pixels.
//
// window_probe starts a program and reports, as a watcher outside it, when the first normal top-level window of
// that process (matched by _NET_WM_PID) is mapped and when pixels are first drawn into it (X DAMAGE), in
// milliseconds since just before the program was started. It then ends the program and prints one line:
//   map_ms=<t> paint_ms=<t> settled_ms=<t> end_ms=<t> end=<closed|terminated|killed>
// "settled" is the last drawing seen before --settle milliseconds of quiet (equal to paint with --settle 0).
// Every program is watched the same way, so two programs' figures can be compared as they are. Qt creates its
// windows without a server-drawn background, so the first drawing seen in a Qt window is Qt's own.
//
// usage: window_probe [--end close|term|kill] [--settle MS] [--timeout S] -- PROGRAM [ARG ...]
// exit: 0 measured; 2 bad usage or no display/DAMAGE; 3 timed out; 4 the program ended before drawing.
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum EndMode { END_CLOSE, END_TERM, END_KILL };

static double NowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Windows come and go under us (Qt's helper windows, the window manager's frames): errors on them are expected.
static int IgnoreXErrors(Display *dpy, XErrorEvent *e) {
  (void)dpy;
  (void)e;
  return 0;
}

static long WindowPid(Display *dpy, Window w, Atom netWmPid) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = NULL;
  long pid = -1;
  if (XGetWindowProperty(dpy, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && type == XA_CARDINAL && format == 32 && count == 1)
    pid = (long)*(unsigned long *)data;
  if (data) XFree(data);
  return pid;
}

static void Usage(void) {
  fprintf(stderr, "usage: window_probe [--end close|term|kill] [--settle MS] [--timeout S] -- PROGRAM [ARG ...]\n");
}

// Waits up to ms for the child; 1 when it was reaped.
static int ReapWithin(pid_t child, double ms) {
  const double until = NowMs() + ms;
  for (;;) {
    int status;
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child || (r < 0 && errno == ECHILD)) return 1;
    if (NowMs() >= until) return 0;
    const struct timespec pause = {0, 500000};
    nanosleep(&pause, NULL);
  }
}

int main(int argc, char **argv) {
  enum EndMode endMode = END_CLOSE;
  double settleMs = 0, timeoutMs = 30000;
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else if (strcmp(argv[i], "--end") == 0 && i + 1 < argc) {
      const char *m = argv[++i];
      if (strcmp(m, "close") == 0) endMode = END_CLOSE;
      else if (strcmp(m, "term") == 0) endMode = END_TERM;
      else if (strcmp(m, "kill") == 0) endMode = END_KILL;
      else return Usage(), 2;
    } else if (strcmp(argv[i], "--settle") == 0 && i + 1 < argc) {
      settleMs = atof(argv[++i]);
    } else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      timeoutMs = atof(argv[++i]) * 1e3;
    } else {
      return Usage(), 2;
    }
  }
  if (i >= argc) return Usage(), 2;

  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "window_probe: cannot open display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    return 2;
  }
  int damageEvent = 0, damageError = 0;
  if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
    fprintf(stderr, "window_probe: the display has no DAMAGE extension\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXErrors);
  const Window root = DefaultRootWindow(dpy);
  const Atom netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
  const Atom wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  const double t0 = NowMs();
  pid_t child;
  const int spawnError = posix_spawnp(&child, argv[i], NULL, NULL, &argv[i], environ);
  if (spawnError) {
    fprintf(stderr, "window_probe: cannot start %s: %s\n", argv[i], strerror(spawnError));
    return 2;
  }

  Window target = None;
  double mapMs = -1, paintMs = -1, lastMs = -1;
  int childGone = 0, outcome = 0;
  const int fd = ConnectionNumber(dpy);
  for (;;) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      const double t = NowMs() - t0;
      if (ev.type == CreateNotify && ev.xcreatewindow.parent == root && !ev.xcreatewindow.override_redirect) {
        // Watched from its creation, so neither its mapping nor its first drawing can pass unseen.
        const Window w = ev.xcreatewindow.window;
        XSelectInput(dpy, w, StructureNotifyMask);
        XDamageCreate(dpy, w, XDamageReportNonEmpty);
        XWindowAttributes wa;
        // Without a window manager a window can be mapped before the watch reaches the server.
        if (target == None && XGetWindowAttributes(dpy, w, &wa) && wa.map_state == IsViewable &&
            WindowPid(dpy, w, netWmPid) == (long)child) {
          target = w;
          mapMs = NowMs() - t0;
        }
      } else if (ev.type == MapNotify && ev.xmap.event == ev.xmap.window && target == None &&
                 !ev.xmap.override_redirect && WindowPid(dpy, ev.xmap.window, netWmPid) == (long)child) {
        target = ev.xmap.window;
        mapMs = t;
      } else if (ev.type == damageEvent + XDamageNotify) {
        const XDamageNotifyEvent *d = (const XDamageNotifyEvent *)&ev;
        XDamageSubtract(dpy, d->damage, None, None);  // re-arms the report for the next drawing
        if (target != None && d->drawable == target) {
          if (paintMs < 0) paintMs = t;
          lastMs = t;
        }
      }
    }
    const double now = NowMs() - t0;
    if (paintMs >= 0 && now - lastMs >= settleMs) break;
    if (now >= timeoutMs) {
      outcome = 3;
      break;
    }
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      childGone = 1;
      outcome = 4;
      break;
    }
    double wait = paintMs >= 0 ? settleMs - (now - lastMs) : 5.0;  // 5 ms: how soon an early exit is noticed
    if (wait > 5.0) wait = 5.0;
    if (wait < 0) wait = 0;
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, (int)(wait + 0.999));
  }

  const double endStart = NowMs();
  const char *endHow = "gone";
  if (!childGone) {
    endHow = "killed";
    if (endMode == END_CLOSE && target != None) {
      // What the window manager sends when the user closes the window: the program's own closing runs.
      XEvent msg;
      memset(&msg, 0, sizeof msg);
      msg.xclient.type = ClientMessage;
      msg.xclient.window = target;
      msg.xclient.message_type = wmProtocols;
      msg.xclient.format = 32;
      msg.xclient.data.l[0] = (long)wmDelete;
      msg.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy, target, False, NoEventMask, &msg);
      XFlush(dpy);
      if (ReapWithin(child, 5000)) endHow = "closed";
    } else if (endMode == END_TERM) {
      kill(child, SIGTERM);
      if (ReapWithin(child, 5000)) endHow = "terminated";
    }
    if (strcmp(endHow, "killed") == 0) {
      kill(child, SIGKILL);
      ReapWithin(child, 5000);
    }
  }
  const double endMs = NowMs() - endStart;
  XCloseDisplay(dpy);

  if (outcome == 3) fprintf(stderr, "window_probe: no drawing in a window of %s within the timeout\n", argv[i]);
  if (outcome == 4) fprintf(stderr, "window_probe: %s ended before drawing a window\n", argv[i]);
  printf("map_ms=%.3f paint_ms=%.3f settled_ms=%.3f end_ms=%.3f end=%s\n", mapMs, paintMs, lastMs, endMs, endHow);
  fflush(stdout);
  return outcome;
}
