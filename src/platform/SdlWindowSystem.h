// SdlWindowSystem.h — the window system on a real display, through SDL2.
//
// Owns: the SDL video subsystem, the program's window and its pixels. This
// is the only code that talks to a display.
//
// Promises: the same contract as Window.h. The window is resizable and
// created hidden. Events are taken with a blocking wait (on X our own wait
// on the display connection, SdlXlib.h). On X with shared memory the client
// pixels are an image of SdlXShm.h, updated without waiting for the server,
// and the window makes SharedPixels there too (segments of its own that the
// server puts from); elsewhere they are SDL's window surface and it makes
// none. A move or resize is
// reported once per actual change of the window's outer rectangle, so the
// start-up placement reports nothing. Typed characters arrive as one 8-bit
// character each (Esc 27, Enter 13, Backspace 8, Tab 9; other keys that type
// nothing are not reported). The error box is a window of its own with its
// own loop (ErrorBox.h). An X error while the display lives (the window
// destroyed by another client, say) becomes one close request; a lost
// display still ends the program with status 1.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/Window.h"

namespace platform {

class SdlWindowSystem : public WindowSystem {
 public:
  // Null with a message in *error when no display can be opened.
  static std::unique_ptr<SdlWindowSystem> Open(std::string* error);
  ~SdlWindowSystem() override;

  int ScreenWidth() const override;
  int ScreenHeight() const override;
  std::unique_ptr<Window> CreateWindow(int width, int height, const std::string& title) override;
  bool PollEvent(Event* event) override;
  void WaitEvent(Event* event) override;
  void PostQuit() override;
  void ShowErrorBox(const std::string& title, const std::string& text) override;

 private:
  SdlWindowSystem() = default;
  bool Translate(const void* sdlEvent);  // appends to pending_; false when nothing came of it
  // Blocks for the next SDL event; false when the queue failed or the display
  // reported an error.
  bool WaitSdlEvent(void* sdlEvent);
  // Turns a display error into one close request.
  void NoteDisplayErrors();
  bool closeRequested_ = false;
  bool drained_ = false;  // the last PollEvent found SDL's queue empty
  uint16_t keyMods_ = 0;  // the modifiers of the last key pressed or released
  std::deque<Event> pending_;
  uint32_t quitEvent_ = 0;
  bool compositorPlaces_ = false;  // Wayland: the window's position is the compositor's secret
  class SdlWindow* window_ = nullptr;
  friend class SdlWindow;
};

}  // namespace platform
