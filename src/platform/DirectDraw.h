// DirectDraw.h — the 2D surface platform: factory, surfaces, clipper.
//
// Owns: the 640x480 render surface's pixels (0x00RRGGBB, zeroed at creation;
// in a window's shared pixels once presented there),
// the primary surface (the screen under the window, which has no pixels of
// its own), and the clipper that binds the primary surface to one window.
//
// Promises:
// - Blt onto the primary surface stretches the whole source (or the given
//   source rectangle) onto the destination rectangle, in screen coordinates,
//   nearest-neighbour, and writes only what falls inside the client area of
//   the clipper's window. At 1:1 it is a plain copy. With no clipper there is
//   no window to draw in, and Blt fails with DDERR_NOCLIPPERATTACHED.
// - Blt onto an off-screen surface stretches likewise, clipped to it.
// - An off-screen surface keeps the rectangle drawn on it since it was last
//   presented (device clears and draws, GDI drawing, Blt onto it, pixels
//   taken for writing). A Blt from it onto the primary surface at 1:1, into
//   the same place of the same window as the last one, with nothing lost on
//   the screen since, copies and updates only that rectangle; any other
//   (the first, a move, a resize, a stretch, an expose) copies and updates
//   the whole destination. Either way the screen shows the same pixels, and
//   each such Blt makes one window update (an empty one when nothing changed).
// - A 1:1 Blt onto a window that offers shared pixels (Window.h; X with
//   shared memory) copies nothing: the off-screen surface's pixels move into
//   pixels the window made, once, and the window puts the rectangle from
//   there. Every later write into the surface (device, GDI context, pixels
//   taken for writing, Blt onto it) first waits until the display server has
//   read them. Not while a GDI context is open on the source, and not onto
//   another window than the one that made them: those copy, as below.
// - Into a window whose client pixels the display server reads (shared
//   memory), a 1:1 Blt copies with streaming stores (StreamCopy.h): the same
//   pixels, without pulling the destination into this processor's caches.
// - GetDC gives one GDI context on an off-screen surface at a time.
// - Every call validates its arguments and returns a code (DXTypes.h).
#pragma once

#include <vector>

#include "platform/Com.h"
#include "platform/Gdi.h"
#include "platform/Raster.h"
#include "platform/Window.h"

using HWND = platform::Window*;

class IDirectDrawClipper : public IUnknown {
 public:
  IDirectDrawClipper() : IUnknown("Clipper") {}
  HRESULT SetHWnd(DWORD flags, HWND window);
  HRESULT GetHWnd(HWND* window) const;

 private:
  HWND window_ = nullptr;
};

class IDirectDrawSurface7 : public IUnknown {
 public:
  // A primary surface (no pixels) or an off-screen one of width x height.
  IDirectDrawSurface7(bool primary, int width, int height, DWORD caps);

  HRESULT Blt(const RECT* destRect, IDirectDrawSurface7* source, const RECT* sourceRect, DWORD flags,
              const void* effects);
  HRESULT SetClipper(IDirectDrawClipper* clipper);
  HRESULT GetDC(HDC* dc);
  HRESULT ReleaseDC(HDC dc);

  bool IsPrimary() const { return primary_; }
  DWORD Caps() const { return caps_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Off-screen surfaces only: the pixels, row after row, Width() per row.
  const uint32_t* Pixels() const { return shared_ ? shared_->Data() : pixels_.data(); }
  uint32_t Pixel(int x, int y) const { return Pixels()[static_cast<size_t>(y) * width_ + x]; }
  // The pixels for writing anywhere: the whole surface counts as drawn.
  uint32_t* WritablePixels();
  // The pixels as a drawing target for writes inside `drawn` alone (surface
  // coordinates), which counts as drawn. Empty for the primary surface.
  raster::Target AsTarget(const RECT& drawn);
  // Adds r (clipped to the surface) to the rectangle drawn since the last
  // present, for whoever writes the pixels another way.
  void MarkDrawn(const RECT& r);
  // The rectangle drawn since the last present (empty: right <= left),
  // including what an open GDI context has drawn so far.
  RECT Drawn();

 private:
  ~IDirectDrawSurface7() override;
  HRESULT BltToWindow(const RECT& dest, IDirectDrawSurface7& source, const RECT& src);
  // The pixels for a write: first waits until the display server has read
  // them, where it reads them itself.
  uint32_t* PixelsToWrite();
  // The pixels kept where `window` puts them itself, moved there at the
  // first call for that window; null where the window offers none.
  platform::SharedPixels* SharedFor(HWND window);
  // The 1:1 Blt of BltToWindow put by the server from the source's shared
  // pixels; false when the window would not take them (nothing sent then).
  bool PutShared(HWND window, const RECT& dest, IDirectDrawSurface7& source, const RECT& src,
                 platform::SharedPixels& shared);
  static constexpr int kPutShared = -1;
  // The screen still shows source's last present, through the same mapping
  // and the same path (pitch: the client pixels', or kPutShared): only what
  // changed since needs sending.
  bool StillShown(HWND window, const IDirectDrawSurface7& source, const RECT& src, const RECT& dest,
                  const RECT& visible, int pitch, uint64_t version) const;

  // What a primary surface last put on its window: with the same mapping,
  // the same source presented nowhere else since, and the window's content
  // version unchanged, only the source's drawn rectangle needs sending.
  struct Shown {
    HWND window = nullptr;
    uint64_t source = 0;    // the source's id_
    uint64_t presents = 0;  // the source's presents_ right after
    RECT src{}, dest{}, client{};
    int pitch = 0;          // kPutShared: put from the source's own pixels
    uint64_t version = 0;   // the window's ContentVersion right after; 0: nothing known
  };

  bool primary_;
  int width_, height_;
  DWORD caps_;
  std::vector<uint32_t> pixels_;                   // empty once moved into shared_
  std::unique_ptr<platform::SharedPixels> shared_;  // pixels the display server reads itself
  HWND sharedRefusedBy_ = nullptr;                  // the window that last offered none
  IDirectDrawClipper* clipper_ = nullptr;  // one reference while attached
  HDC dc_ = nullptr;                       // the context handed out by GetDC
  uint64_t id_;                            // unique for the program's life
  RECT drawn_{0, 0, 0, 0};                 // drawn since the last present
  uint64_t presents_ = 0;                  // presents from this surface so far
  Shown shown_;                            // primary surfaces only
};

class IDirectDraw7 : public IUnknown {
 public:
  IDirectDraw7() : IUnknown("DirectDraw") {}
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  HRESULT CreateSurface(const DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer);
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer);
  // IID_IDirect3D7 gives the 3D factory bound to this object.
  HRESULT QueryInterface(REFIID iid, void** out) override;

 private:
  HWND window_ = nullptr;
};

// The library's entry point. guid must be null (the active display); iid must
// be IID_IDirectDraw7.
HRESULT DirectDrawCreateEx(const GUID* guid, void** out, REFIID iid, IUnknown* outer);

namespace platform {
using DirectDrawCreateExFn = HRESULT (*)(const GUID*, void**, REFIID, IUnknown*);
// Loads the surface library by name and looks up "DirectDrawCreateEx";
// null when the library or the entry is missing.
DirectDrawCreateExFn LoadDirectDraw(const char* library, const char* entry);

// With on, every Blt onto a primary surface copies and updates its whole
// destination, whatever is known of what changed (to compare with the
// partial presents in tests and benchmarks). Off at start.
void SetFullPresents(bool on);

// The window system surfaces and windows belong to; set by the application.
void SetWindowSystem(WindowSystem* system);
WindowSystem* CurrentWindowSystem();
}  // namespace platform
