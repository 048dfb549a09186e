// SdlXShm.h — a window's pixels put on an X display through shared memory,
// over a display connection of their own.
//
// Owns: a second connection to the display of one SDL window, a graphics
// context for that window, and one shared-memory image of the window's
// client size, with the put the server may still be reading (of that image
// or of pixels made by MakeShared; one put at a time).
//
// Promises: Pixels hands out 0x00RRGGBB pixels of the asked size, never while
// the server may still be copying them for an earlier Put: it first takes
// the server's notice that the copy is done (waiting only when it has not
// come yet). Put sends one rectangle of them to the window and returns
// without waiting for the server. The pixels keep what was written in them
// from one Put to the next; a new size starts black. Open gives nothing where
// this path does not apply (not X, a display that is not on this machine, no
// shared memory, a window whose pixels are not 32-bit 0x00RRGGBB): the
// caller then keeps using SDL's window surface. An X error of a request made
// here reaches the program's error handler as any other does; the caller's
// `failed` tells when one was reported, so that no wait here outlives it.
// MakeShared gives pixels in a segment of their own that PutShared sends the
// same way; their WaitUntilRead takes the server's notice for a put of them.
// They may outlive the presenter: its end waits for the server, detaches
// them and leaves them plain memory, which PutShared no longer takes.
// Destroy it before its window.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Window.h"

struct SDL_Window;

namespace platform::x11 {

class ShmPresenter {
 public:
  static std::unique_ptr<ShmPresenter> Open(SDL_Window* window, bool (*failed)());
  ~ShmPresenter();
  ShmPresenter(const ShmPresenter&) = delete;
  ShmPresenter& operator=(const ShmPresenter&) = delete;

  // Pixels of width x height (the pitch in pixels in *pitch); null when no
  // image of that size could be made.
  uint32_t* Pixels(int width, int height, int* pitch);
  // Sends the rectangle (client coordinates, inside the current image).
  void Put(int x, int y, int width, int height);
  // Pixels of width x height (pitch = width) the server can read; null when
  // no segment could be made.
  std::unique_ptr<SharedPixels> MakeShared(int width, int height);
  // Sends the width x height pixels at (sx, sy) of `pixels` to (x, y) of the
  // window; false for pixels not made here.
  bool PutShared(SharedPixels& pixels, int sx, int sy, int x, int y, int width, int height);

 private:
  struct State;
  class Shared;
  explicit ShmPresenter(std::unique_ptr<State> state);
  void WaitForCopy();  // until the server has finished reading the last put
  bool MakeImage(int width, int height);
  void DropImage();
  std::unique_ptr<State> s_;
};

}  // namespace platform::x11
