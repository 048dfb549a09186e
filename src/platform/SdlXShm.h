// SdlXShm.h — a window's pixels put on an X display through shared memory,
// over a display connection of their own.
//
// Owns: a second connection to the display of one SDL window, a graphics
// context for that window, and one shared-memory image of the window's
// client size, with the put the server may still be reading.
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
// Destroy it before its window.
#pragma once

#include <cstdint>
#include <memory>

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

 private:
  struct State;
  explicit ShmPresenter(std::unique_ptr<State> state);
  void WaitForCopy();  // until the server has finished reading the image
  bool MakeImage(int width, int height);
  void DropImage();
  std::unique_ptr<State> s_;
};

}  // namespace platform::x11
