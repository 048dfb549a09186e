// SdlXlib.h — the little the SDL window system asks of X11 itself.
//
// Owns nothing but the request number of WaitForInput's last send. Kept in
// a file of its own because the X headers' names (None, Bool, Status, ...)
// clash with the platform's. On any other video driver (Wayland) a window
// has no connection here and each function does nothing.
#pragma once

struct SDL_Window;

namespace platform::x11 {

// The X connection SDL reads a window's events from.
struct Connection {
  void* display = nullptr;  // null: not an X window
  int fd = -1;
};
Connection ConnectionOf(SDL_Window* window);

// Whether the X library already holds events read from the connection that
// SDL has not taken yet (it holds them after any reply it waited for).
bool HasQueuedEvents(const Connection& connection);

// Sends the requests the X library still buffers (when any were made since
// the last time it sent them here), then blocks until the connection has
// something to read (an event, or an error of a request sent) or a signal
// arrives. The caller has taken every queued event first; should sending
// read events into the X library's queue, it returns without waiting.
void WaitForInput(const Connection& connection);

}  // namespace platform::x11
