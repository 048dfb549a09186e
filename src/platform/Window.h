// Window.h — the window-system interface the form and the surfaces use.
//
// Owns: the contract between the platform's form/message loop and a concrete
// window system. Two implement it: SDL2 on a real display (SdlWindowSystem)
// and an in-memory one for tests (MemoryWindowSystem).
//
// Coordinates: screen pixels, origin top-left, y down. A window's outer
// rectangle includes any frame the window manager reports; with no window
// manager outer and client rectangles are the same. Client pixels are
// 0x00RRGGBB with the pitch counted in pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/DXTypes.h"

namespace platform {

enum class EventType {
  None,
  Paint,      // the client area needs repainting
  MouseDown,  // button, x, y (client coordinates)
  MouseUp,
  MouseMove,  // x, y
  KeyPress,   // key: one 8-bit character
  CloseRequest,
  Moved,      // the window's outer rectangle changed (moved or resized)
  Quit,       // the marker a quit request leaves at the end of the queue
};

enum class MouseButton { Left, Right, Middle };

struct Event {
  EventType type = EventType::None;
  MouseButton button = MouseButton::Left;
  int x = 0, y = 0;
  unsigned char key = 0;
  uint32_t time = 0;
};

// Pixels kept where the display server can read them itself (shared
// memory): a window of the same system puts a part of them on its screen
// with no copy by this program. width x height 0x00RRGGBB, zeroed at
// creation, the pitch equal to the width; they stay valid as long as the
// object, even past the window that made them.
class SharedPixels {
 public:
  virtual ~SharedPixels() = default;
  virtual uint32_t* Data() = 0;
  // Returns once the server has finished reading them for every put so far:
  // call before writing into them.
  virtual void WaitUntilRead() = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual RECT Bounds() const = 0;        // outer rectangle, screen coordinates
  virtual RECT ClientBounds() const = 0;  // client rectangle, screen coordinates
  virtual void SetBounds(int left, int top, int width, int height) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;
  // The icon the desktop shows for the window: width x height pixels,
  // 0xAARRGGBB with straight alpha, no padding; the window system keeps a
  // copy. A window system without icons ignores it.
  virtual void SetIcon(const uint32_t* /*pixels*/, int /*width*/, int /*height*/) {}
  virtual void Show() = 0;
  virtual bool Visible() const = 0;
  // The client area's pixels for writing; null when there are none (a
  // minimised or zero-sized window). Valid until UpdateClient or the next
  // change of size.
  virtual uint32_t* ClientPixels(int* width, int* height, int* pitch) = 0;
  // Puts the dirty part (client coordinates) of the client pixels on the
  // screen.
  virtual void UpdateClient(const RECT& dirty) = 0;
  // True while the client pixels handed out last are read by the display
  // server rather than by this program (shared memory): writes into them
  // are best streamed past this processor's caches.
  virtual bool ClientPixelsShared() const { return false; }
  // Changes whenever the screen may no longer show what was last put there
  // from the client pixels: they were handed out for writing, their size
  // changed, or the screen lost them (an expose). A present that finds the
  // value it left behind needs to send only what changed since. 0 means not
  // tracked: every present sends everything.
  virtual uint64_t ContentVersion() const { return 0; }
  // Pixels of width x height that PutShared can put on this window; null
  // where there are none (no shared memory, the window gone from the screen).
  virtual std::unique_ptr<SharedPixels> CreateSharedPixels(int /*width*/, int /*height*/) { return nullptr; }
  // Puts the rectangle src of pixels this window made at (x, y) of the
  // client area, without waiting for the server to take them and without
  // touching the client pixels; the ContentVersion changes (the screen no
  // longer shows what anyone else last put). false when it could not
  // (pixels of another window, or their window is gone).
  virtual bool PutShared(SharedPixels& /*pixels*/, const RECT& /*src*/, int /*x*/, int /*y*/) { return false; }
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  // A new hidden window whose outer size is width x height.
  virtual std::unique_ptr<Window> CreateWindow(int width, int height, const std::string& title) = 0;
  // The next event: PollEvent returns false when none is queued; WaitEvent
  // blocks until one comes (the in-memory system returns Quit when empty).
  virtual bool PollEvent(Event* event) = 0;
  virtual void WaitEvent(Event* event) = 0;
  // Queues the quit marker behind every event already queued.
  virtual void PostQuit() = 0;
  // The standard error box (ErrorBox.h) in a window of its own titled
  // `title`; modal: returns once it is dismissed, the main window taking no
  // input meanwhile. Standard error is the caller's part.
  virtual void ShowErrorBox(const std::string& title, const std::string& text) = 0;
};

}  // namespace platform
