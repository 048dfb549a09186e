#include "platform/SdlXlib.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>

namespace platform::x11 {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {
// The functions of the X library SDL loaded (by name, as here); it stays
// loaded for the life of the program.
struct Xlib {
  int (*flush)(Display*) = nullptr;
  int (*eventsQueued)(Display*, int) = nullptr;
  bool ok = false;
};
const Xlib& Lib() {
  static const Xlib lib = [] {
    Xlib l;
    void* so = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!so) so = dlopen("libX11.so.6", RTLD_NOW);
    if (!so) return l;
    l.flush = reinterpret_cast<int (*)(Display*)>(dlsym(so, "XFlush"));
    l.eventsQueued = reinterpret_cast<int (*)(Display*, int)>(dlsym(so, "XEventsQueued"));
    l.ok = l.flush && l.eventsQueued;
    return l;
  }();
  return lib;
}
}  // namespace
#endif

Connection ConnectionOf(SDL_Window* window) {
  Connection c;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!window || !Lib().ok) return c;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return c;
  c.display = info.info.x11.display;
  c.fd = ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
  return c;
}

bool HasQueuedEvents(const Connection& connection) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!connection.display) return false;
  return Lib().eventsQueued(static_cast<Display*>(connection.display), QueuedAlready) > 0;
#else
  (void)connection;
  return false;
#endif
}

void WaitForInput(const Connection& connection) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!connection.display) return;
  auto* display = static_cast<Display*>(connection.display);
  // Sending also reads the connection, a system call that mostly finds
  // nothing: it is made only when a request was made since the last one
  // sent here (the request numbers count every request the X library made).
  static Display* sentOn = nullptr;
  static unsigned long sentUpTo = 0;
  if (display != sentOn || NextRequest(display) != sentUpTo) {
    Lib().flush(display);
    sentOn = display;
    sentUpTo = NextRequest(display);
    if (HasQueuedEvents(connection)) return;  // that read took events
  }
  pollfd p{connection.fd, POLLIN, 0};
  poll(&p, 1, -1);  // a signal ends it too (EINTR): the caller reads SDL's queue again
#else
  (void)connection;
#endif
}

}  // namespace platform::x11
