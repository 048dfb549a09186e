#include "platform/DirectDraw.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/Direct3D.h"
#include "platform/Faults.h"
#include "platform/StreamCopy.h"

namespace {
platform::WindowSystem* g_system = nullptr;
bool g_fullPresents = false;
uint64_t g_nextSurfaceId = 1;

bool ValidRect(const RECT& r) { return r.right > r.left && r.bottom > r.top; }
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}
// The smallest rectangle holding both; an empty one adds nothing.
RECT Union(const RECT& a, const RECT& b) {
  if (!ValidRect(a)) return b;
  if (!ValidRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The part of dest that r, a part of src, lands on at 1:1.
RECT Moved(const RECT& r, const RECT& src, const RECT& dest) {
  return RECT{dest.left + (r.left - src.left), dest.top + (r.top - src.top), dest.left + (r.right - src.left),
              dest.top + (r.bottom - src.top)};
}

// Nearest-neighbour map of destination offsets [0, destSize) onto source
// offsets [0, srcSize): the source sample under each destination pixel centre.
inline int SourceIndex(int64_t destOffset, int64_t destSize, int64_t srcSize) {
  return static_cast<int>(((2 * destOffset + 1) * srcSize) / (2 * destSize));
}

// Copies source rectangle src of `from` onto dest (in the destination's own
// coordinates, where the visible part is clip), stretching as needed. With
// stream, a 1:1 copy goes past the caches (the destination is read by
// another process).
void Stretch(uint32_t* to, int toPitch, int originX, int originY, const RECT& clip, const RECT& dest,
             const uint32_t* from, int fromPitch, const RECT& src, bool stream = false) {
  const int64_t dw = int64_t{dest.right} - dest.left, dh = int64_t{dest.bottom} - dest.top;
  const int64_t sw = int64_t{src.right} - src.left, sh = int64_t{src.bottom} - src.top;
  const int x0 = std::max(dest.left, clip.left), x1 = std::min(dest.right, clip.right);
  const int y0 = std::max(dest.top, clip.top), y1 = std::min(dest.bottom, clip.bottom);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t width = static_cast<size_t>(x1 - x0);
  if (dw == sw && dh == sh) {
    if (stream) {
      platform::StreamCopyRows(to + static_cast<ptrdiff_t>(y0 - originY) * toPitch + (x0 - originX), toPitch,
                               from + static_cast<ptrdiff_t>(src.top + (y0 - dest.top)) * fromPitch + src.left +
                                   (x0 - dest.left),
                               fromPitch, width, static_cast<size_t>(y1 - y0));
      return;
    }
    for (int y = y0; y < y1; ++y) {
      const uint32_t* s = from + static_cast<size_t>(src.top + (y - dest.top)) * fromPitch + src.left + (x0 - dest.left);
      uint32_t* d = to + static_cast<size_t>(y - originY) * toPitch + (x0 - originX);
      std::memcpy(d, s, width * sizeof(uint32_t));
    }
    return;
  }
  std::vector<int> columns(width);
  for (int x = x0; x < x1; ++x) columns[x - x0] = src.left + SourceIndex(x - dest.left, dw, sw);
  for (int y = y0; y < y1; ++y) {
    const uint32_t* s = from + static_cast<size_t>(src.top + SourceIndex(y - dest.top, dh, sh)) * fromPitch;
    uint32_t* d = to + static_cast<size_t>(y - originY) * toPitch + (x0 - originX);
    for (size_t i = 0; i < width; ++i) d[i] = s[columns[i]];
  }
}
}  // namespace

namespace platform {
void SetFullPresents(bool on) { g_fullPresents = on; }
void SetWindowSystem(WindowSystem* system) { g_system = system; }
WindowSystem* CurrentWindowSystem() { return g_system; }

DirectDrawCreateExFn LoadDirectDraw(const char* library, const char* entry) {
  if (FAILED(InjectedFault("LoadDirectDraw"))) return nullptr;
  if (!library || !entry) return nullptr;
  // The library is part of this program; lookups are by name, case-blind for
  // the file name as on the system the names come from.
  std::string lib(library);
  std::transform(lib.begin(), lib.end(), lib.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lib != "ddraw.dll" || std::string_view(entry) != "DirectDrawCreateEx") return nullptr;
  return &DirectDrawCreateEx;
}
}  // namespace platform

// ---- clipper ----------------------------------------------------------------

HRESULT IDirectDrawClipper::SetHWnd(DWORD flags, HWND window) {
  if (flags != 0) return DDERR_INVALIDPARAMS;
  window_ = window;
  return DD_OK;
}

HRESULT IDirectDrawClipper::GetHWnd(HWND* window) const {
  if (!window) return DDERR_INVALIDPARAMS;
  *window = window_;
  return DD_OK;
}

// ---- surfaces ---------------------------------------------------------------

IDirectDrawSurface7::IDirectDrawSurface7(bool primary, int width, int height, DWORD caps)
    : IUnknown(primary ? "Primary" : "Surface"),
      primary_(primary),
      width_(width),
      height_(height),
      caps_(caps),
      id_(g_nextSurfaceId++) {
  if (!primary_) pixels_.assign(static_cast<size_t>(width_) * height_, 0u);
}

IDirectDrawSurface7::~IDirectDrawSurface7() {
  if (clipper_) clipper_->Release();
  if (dc_) gdi::DestroyDC(dc_);
}

raster::Target IDirectDrawSurface7::AsTarget(const RECT& drawn) {
  if (primary_) return {};
  MarkDrawn(drawn);
  return {PixelsToWrite(), width_, height_, width_};
}

uint32_t* IDirectDrawSurface7::WritablePixels() {
  MarkDrawn(RECT{0, 0, width_, height_});
  return PixelsToWrite();
}

uint32_t* IDirectDrawSurface7::PixelsToWrite() {
  if (!shared_) return pixels_.data();
  shared_->WaitUntilRead();
  return shared_->Data();
}

platform::SharedPixels* IDirectDrawSurface7::SharedFor(HWND window) {
  if (shared_) return shared_.get();  // moved once: another window's puts fall back to copies
  if (window == sharedRefusedBy_) return nullptr;
  shared_ = window->CreateSharedPixels(width_, height_);
  if (!shared_) {
    sharedRefusedBy_ = window;
    return nullptr;
  }
  std::memcpy(shared_->Data(), pixels_.data(), pixels_.size() * sizeof(uint32_t));
  std::vector<uint32_t>().swap(pixels_);
  return shared_.get();
}

void IDirectDrawSurface7::MarkDrawn(const RECT& r) {
  if (primary_) return;
  const RECT clipped = Intersect(r, RECT{0, 0, width_, height_});
  if (ValidRect(clipped)) drawn_ = Union(drawn_, clipped);
}

RECT IDirectDrawSurface7::Drawn() {
  if (dc_) MarkDrawn(gdi::TakeDrawnBounds(dc_));  // what the open context drew so far
  return ValidRect(drawn_) ? drawn_ : RECT{0, 0, 0, 0};
}

HRESULT IDirectDrawSurface7::SetClipper(IDirectDrawClipper* clipper) {
  if (!primary_) return DDERR_INVALIDPARAMS;  // only the screen is clipped to a window
  if (clipper) clipper->AddRef();
  if (clipper_) clipper_->Release();
  clipper_ = clipper;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetDC(HDC* dc) {
  if (!dc) return DDERR_INVALIDPARAMS;
  *dc = nullptr;
  if (HRESULT fault = platform::InjectedFault("GetDC"); FAILED(fault)) return fault;
  if (primary_) return DDERR_CANTCREATEDC;
  if (dc_) return DDERR_DCALREADYCREATED;
  dc_ = gdi::CreateDCOnPixels(PixelsToWrite(), width_, height_, width_);
  *dc = dc_;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::ReleaseDC(HDC dc) {
  if (!dc_ || dc != dc_) return DDERR_NODC;
  MarkDrawn(gdi::TakeDrawnBounds(dc_));
  gdi::DestroyDC(dc_);
  dc_ = nullptr;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::Blt(const RECT* destRect, IDirectDrawSurface7* source, const RECT* sourceRect,
                                 DWORD flags, const void* /*effects*/) {
  if (!source || source->primary_ || (flags & ~DDBLT_WAIT) != 0) return DDERR_INVALIDPARAMS;
  const RECT src = sourceRect ? *sourceRect : RECT{0, 0, source->width_, source->height_};
  if (!ValidRect(src) || src.left < 0 || src.top < 0 || src.right > source->width_ || src.bottom > source->height_)
    return DDERR_INVALIDRECT;
  if (primary_) {
    if (!destRect) return DDERR_INVALIDPARAMS;  // the whole screen is never ours to cover
    if (!ValidRect(*destRect)) return DDERR_INVALIDRECT;
    return BltToWindow(*destRect, *source, src);
  }
  const RECT dest = destRect ? *destRect : RECT{0, 0, width_, height_};
  if (!ValidRect(dest)) return DDERR_INVALIDRECT;
  if (source == this) return DDERR_INVALIDPARAMS;
  Stretch(PixelsToWrite(), width_, 0, 0, RECT{0, 0, width_, height_}, dest, source->Pixels(), source->width_, src);
  MarkDrawn(dest);
  return DD_OK;
}

HRESULT IDirectDrawSurface7::BltToWindow(const RECT& dest, IDirectDrawSurface7& source, const RECT& src) {
  if (!clipper_) return DDERR_NOCLIPPERATTACHED;
  HWND window = nullptr;
  clipper_->GetHWnd(&window);
  if (!window) return DDERR_NOCLIPPERATTACHED;
  const bool oneToOne = dest.right - dest.left == src.right - src.left && dest.bottom - dest.top == src.bottom - src.top;
  // At 1:1 the server can take the source's own pixels (not while a GDI
  // context may still write them).
  if (oneToOne && !source.dc_)
    if (platform::SharedPixels* shared = source.SharedFor(window); shared && PutShared(window, dest, source, src, *shared))
      return DD_OK;
  const uint64_t version = window->ContentVersion();  // before ClientPixels, which changes it
  int cw = 0, ch = 0, pitch = 0;
  uint32_t* client = window->ClientPixels(&cw, &ch, &pitch);
  if (!client || cw <= 0 || ch <= 0) {  // nothing visible to draw on
    shown_ = Shown{};
    return DD_OK;
  }
  const RECT cb = window->ClientBounds();
  const RECT visible{cb.left, cb.top, cb.left + cw, cb.top + ch};
  const RECT changed = source.Drawn();
  // Only at 1:1 and with the screen still showing the last present of this
  // source through the same mapping is the changed part enough.
  const bool partial = oneToOne && StillShown(window, source, src, dest, visible, pitch, version);
  RECT from = src, to = dest;
  if (partial) {
    from = Intersect(changed, src);
    if (!ValidRect(from)) {  // nothing changed: the screen is up to date, the update sends nothing
      window->UpdateClient(RECT{0, 0, 0, 0});
      shown_.version = window->ContentVersion();  // taking the pixels above wrote nothing
      return DD_OK;
    }
    to = Moved(from, src, dest);
  }
  Stretch(client, pitch, cb.left, cb.top, visible, to, source.Pixels(), source.width_, from,
          window->ClientPixelsShared());
  const RECT onScreen = Intersect(to, visible);
  if (ValidRect(onScreen))
    window->UpdateClient(
        RECT{onScreen.left - cb.left, onScreen.top - cb.top, onScreen.right - cb.left, onScreen.bottom - cb.top});
  source.drawn_ = RECT{0, 0, 0, 0};
  ++source.presents_;
  shown_ = Shown{window, source.id_, source.presents_, src, dest, visible, pitch, window->ContentVersion()};
  return DD_OK;
}

bool IDirectDrawSurface7::StillShown(HWND window, const IDirectDrawSurface7& source, const RECT& src, const RECT& dest,
                                     const RECT& visible, int pitch, uint64_t version) const {
  return !g_fullPresents && version != 0 && shown_.version == version && shown_.window == window &&
         shown_.source == source.id_ && shown_.presents == source.presents_ && SameRect(shown_.src, src) &&
         SameRect(shown_.dest, dest) && SameRect(shown_.client, visible) && shown_.pitch == pitch;
}

bool IDirectDrawSurface7::PutShared(HWND window, const RECT& dest, IDirectDrawSurface7& source, const RECT& src,
                                    platform::SharedPixels& shared) {
  const RECT visible = window->ClientBounds();
  if (!ValidRect(visible)) return false;  // nothing on the screen: the copy path decides
  const uint64_t version = window->ContentVersion();
  const bool partial = StillShown(window, source, src, dest, visible, kPutShared, version);
  RECT from = src, to = dest;
  if (partial) {
    from = Intersect(source.Drawn(), src);
    if (!ValidRect(from)) {  // nothing changed: the screen is up to date, the update sends nothing
      window->UpdateClient(RECT{0, 0, 0, 0});
      shown_.version = window->ContentVersion();
      return true;
    }
    to = Moved(from, src, dest);
  }
  const RECT onScreen = Intersect(to, visible);
  if (ValidRect(onScreen)) {
    const RECT part = Moved(onScreen, to, from);
    if (!window->PutShared(shared, part, onScreen.left - visible.left, onScreen.top - visible.top)) return false;
  }
  source.drawn_ = RECT{0, 0, 0, 0};
  ++source.presents_;
  shown_ = Shown{window, source.id_, source.presents_, src, dest, visible, kPutShared, window->ContentVersion()};
  return true;
}

// ---- factory ----------------------------------------------------------------

HRESULT IDirectDraw7::SetCooperativeLevel(HWND window, DWORD flags) {
  if (flags != DDSCL_NORMAL) return DDERR_INVALIDPARAMS;  // windowed use is all this platform offers
  window_ = window;
  return DD_OK;
}

HRESULT IDirectDraw7::CreateSurface(const DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) {
  if (!surface) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2) || outer) return DDERR_INVALIDPARAMS;
  if (HRESULT fault = platform::InjectedFault("CreateSurface"); FAILED(fault)) return fault;
  if (!(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
  const DWORD caps = desc->ddsCaps.dwCaps;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;  // the screen has its own size
    const platform::WindowSystem* ws = platform::CurrentWindowSystem();
    *surface = new IDirectDrawSurface7(true, ws ? ws->ScreenWidth() : 0, ws ? ws->ScreenHeight() : 0, caps);
    return DD_OK;
  }
  constexpr DWORD kMaxSide = 16384;
  if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc->dwWidth == 0 ||
      desc->dwHeight == 0 || desc->dwWidth > kMaxSide || desc->dwHeight > kMaxSide)
    return DDERR_INVALIDPARAMS;
  *surface = new IDirectDrawSurface7(false, static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight), caps);
  return DD_OK;
}

HRESULT IDirectDraw7::CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) {
  if (!clipper) return DDERR_INVALIDPARAMS;
  *clipper = nullptr;
  if (flags != 0 || outer) return DDERR_INVALIDPARAMS;
  if (HRESULT fault = platform::InjectedFault("CreateClipper"); FAILED(fault)) return fault;
  *clipper = new IDirectDrawClipper();
  return DD_OK;
}

HRESULT IDirectDraw7::QueryInterface(REFIID iid, void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (HRESULT fault = platform::InjectedFault("QueryInterface"); FAILED(fault)) return fault;
  if (iid == IID_IDirectDraw7) {
    AddRef();
    *out = this;
    return DD_OK;
  }
  if (iid == IID_IDirect3D7) {
    *out = new IDirect3D7(this);
    return DD_OK;
  }
  return E_NOINTERFACE;
}

HRESULT DirectDrawCreateEx(const GUID* guid, void** out, REFIID iid, IUnknown* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (guid || outer || !(iid == IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
  if (HRESULT fault = platform::InjectedFault("DirectDrawCreateEx"); FAILED(fault)) return fault;
  *out = new IDirectDraw7();
  return DD_OK;
}
