// DirectDraw.h — the 2D surface platform: factory, surfaces, clipper.
//
// Owns: the 640x480 render surface's pixels (0x00RRGGBB, zeroed at creation),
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
  uint32_t* Pixels() { return pixels_.data(); }
  const uint32_t* Pixels() const { return pixels_.data(); }
  uint32_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  raster::Target AsTarget();

 private:
  ~IDirectDrawSurface7() override;
  HRESULT BltToWindow(const RECT& dest, const IDirectDrawSurface7& source, const RECT& src);

  bool primary_;
  int width_, height_;
  DWORD caps_;
  std::vector<uint32_t> pixels_;
  IDirectDrawClipper* clipper_ = nullptr;  // one reference while attached
  HDC dc_ = nullptr;                       // the context handed out by GetDC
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

// The window system surfaces and windows belong to; set by the application.
void SetWindowSystem(WindowSystem* system);
WindowSystem* CurrentWindowSystem();
}  // namespace platform
