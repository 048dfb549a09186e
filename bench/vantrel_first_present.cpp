// vantrel_first_present — time from a program's start to the first non-black
// pixel it puts on an X screen, measured from outside the program.
//
//   vantrel_first_present X Y TIMEOUT_MS PROGRAM [ARGS...]
//
// Opens the display first and checks that the root pixel (X, Y) is black
// (waiting up to 2 s for it), takes the time, starts PROGRAM (fork + exec),
// then reads that one pixel back from the server (XGetImage on the root
// window) in a loop with a 0.2 ms sleep until it is not black. Prints one line:
//   pid=P first_present_ms=T polls=N poll_interval_ms=I
// then leaves the program running and waits for it to end (the caller stops
// it by its PID), so the program stays this probe's child and is reaped here.
// The program's own output goes to standard error.
//
// Exit: 0 once the program has ended after drawing; 2 when it ended before
// drawing, or drew nothing within TIMEOUT_MS (it is then killed); 1 on a
// usage error. Resolution: one poll interval (printed) plus one X round trip.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The root pixel's colour (low 24 bits), or -1 when it cannot be read.
long ReadPixel(Display* display, Window root, int x, int y) {
  XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const long value = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFFul);
  XDestroyImage(image);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s X Y TIMEOUT_MS PROGRAM [ARGS...]\n", argv[0]);
    return 1;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const double timeout = std::atof(argv[3]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "vantrel_first_present: cannot open the display\n");
    return 1;
  }
  fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);  // not inherited by the program
  const Window root = DefaultRootWindow(display);
  // A window that has just closed may take a moment to leave the screen.
  const double waitFrom = NowMs();
  while (ReadPixel(display, root, x, y) != 0 && NowMs() - waitFrom < 2000) usleep(10 * 1000);
  if (ReadPixel(display, root, x, y) != 0) {
    std::fprintf(stderr, "vantrel_first_present: the pixel (%d, %d) is not black before the start\n", x, y);
    return 1;
  }

  const double start = NowMs();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    // The program's output goes to standard error, so a caller reading this
    // probe's one line does not wait for the program to end.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  const timespec pause{0, 200 * 1000};  // 0.2 ms between reads
  long polls = 0;
  while (true) {
    const long pixel = ReadPixel(display, root, x, y);
    ++polls;
    const double now = NowMs();
    if (pixel > 0) {
      std::printf("pid=%d first_present_ms=%.2f polls=%ld poll_interval_ms=%.3f\n", static_cast<int>(pid),
                  now - start, polls, (now - start) / static_cast<double>(polls));
      std::fflush(stdout);
      XCloseDisplay(display);
      int ended = 0;
      while (waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
      }
      return 0;
    }
    int wstatus = 0;
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      std::fprintf(stderr, "vantrel_first_present: the program ended before drawing (status %d)\n", wstatus);
      return 2;
    }
    if (now - start > timeout) {
      std::fprintf(stderr, "vantrel_first_present: nothing drawn at (%d, %d) within %.0f ms\n", x, y, timeout);
      std::printf("pid=%d first_present_ms=timeout polls=%ld\n", static_cast<int>(pid), polls);
      std::fflush(stdout);
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      return 2;
    }
    nanosleep(&pause, nullptr);
  }
}
