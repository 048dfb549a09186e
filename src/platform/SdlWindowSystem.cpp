#include "platform/SdlWindowSystem.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ErrorBox.h"
#include "platform/SdlInitGuard.h"
#include "platform/SdlXShm.h"
#include "platform/SdlXlib.h"

namespace platform {

namespace {
// X errors. Xlib's default handler ends the program at once with status 1,
// the world never released. Two kinds reach this filter instead:
// - SDL wakes a blocked event wait by sending an event to a window over a
//   second X connection. When the window is destroyed at close before the
//   server handles that send, the send fails with BadWindow, reported when
//   that connection closes. It is harmless and ignored.
// - Any other error while the display lives means the server and the program
//   no longer agree about a window (another client destroyed it, say). It is
//   noted once; the event loop then treats it as a close request, so the
//   world is released once and the program ends normally.
// A lost display is not an error of this kind: Xlib's I/O error handler still
// reports it and ends the program with status 1.
//
// The X headers clash with the platform's names, so the error record (the X
// library's published layout) and the two codes are spelled out here.
struct XErrorRecord {
  int type;
  void* display;
  unsigned long resourceid;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};
constexpr unsigned char kBadWindow = 3;
constexpr unsigned char kSendEventRequest = 25;
using XErrorHandlerFn = int (*)(void*, XErrorRecord*);

bool g_xFailed = false;  // an X error other than a late wake-up was reported

// Window content versions, unique among all windows.
std::atomic<uint64_t> g_contentVersions{0};

int FilterXErrors(void* /*display*/, XErrorRecord* error) {
  if (error->error_code == kBadWindow && error->request_code == kSendEventRequest) return 0;
  if (!g_xFailed) {
    g_xFailed = true;
    std::fprintf(stderr, "Vantrel: the display refused a request on window 0x%lx (X error %d, request %d.%d); closing.\n",
                 error->resourceid, error->error_code, error->request_code, error->minor_code);
  }
  return 0;
}

// Installed before SDL starts, so that SDL takes this filter as the handler
// to chain to and to put back when it shuts down (which is when the late
// error is read). The X library is loaded here rather than linked: SDL loads
// the same one by name. Without it (no X at all) there is nothing to filter.
void InstallXErrorFilter() {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW);
  if (!xlib) return;
  using SetHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn);
  auto set = reinterpret_cast<SetHandlerFn>(dlsym(xlib, "XSetErrorHandler"));
  if (set) set(&FilterXErrors);
  // The library stays loaded for the life of the program.
}
}  // namespace

class SdlWindow : public Window {
 public:
  // placedByCompositor: the display server places the window itself and
  // never tells the program where (Wayland). The window then keeps the
  // position the program last asked for as its own, so that the program's
  // idea of where it is and the client area it blits into always agree.
  SdlWindow(SdlWindowSystem& system, SDL_Window* window, bool placedByCompositor)
      : system_(system), window_(window), placedByCompositor_(placedByCompositor) {
    SDL_GetWindowPosition(window_, &wishX_, &wishY_);
    last_ = Bounds();
    SDL_AddEventWatch(&WatchPixelsLost, this);
    if (x11_.display) shm_ = x11::ShmPresenter::Open(window_, [] { return g_xFailed; });
  }
  ~SdlWindow() override {
    SDL_DelEventWatch(&WatchPixelsLost, this);
    if (system_.window_ == this) system_.window_ = nullptr;
    shm_.reset();  // its puts name the window
    SDL_DestroyWindow(window_);
  }

  RECT Bounds() const override {
    RECT c = ClientBounds();
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    return RECT{c.left - left, c.top - top, c.right + right, c.bottom + bottom};
  }

  RECT ClientBounds() const override {
    int x = wishX_, y = wishY_, w = 0, h = 0;
    if (!placedByCompositor_) SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    return RECT{x, y, x + w, y + h};
  }

  void SetBounds(int left, int top, int width, int height) override {
    int bt = 0, bl = 0, bb = 0, br = 0;
    if (SDL_GetWindowBordersSize(window_, &bt, &bl, &bb, &br) != 0) bt = bl = bb = br = 0;
    const int w = std::max(1, width - bl - br), h = std::max(1, height - bt - bb);
    SDL_SetWindowSize(window_, w, h);
    SDL_SetWindowPosition(window_, left + bl, top + bt);
    wishX_ = left + bl;
    wishY_ = top + bt;
    last_ = RECT{left, top, left + width, top + height};  // our own placement is not a user's move
  }

  void SetTitle(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
  std::string Title() const override { return SDL_GetWindowTitle(window_); }
  void Show() override { SDL_ShowWindow(window_); }
  bool Visible() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0; }

  // SDL keeps its own copy of the icon.
  void SetIcon(const uint32_t* pixels, int width, int height) override {
    if (!pixels || width <= 0 || height <= 0) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }

  uint32_t* ClientPixels(int* width, int* height, int* pitch) override {
    version_ = ++g_contentVersions;  // whoever takes the pixels may write anywhere in them
    if (shm_) {
      // On X, pixels of our own in shared memory: an update then sends the
      // rectangle without waiting for the server to take it (SDL's window
      // surface waits for a round trip each time).
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      if (w <= 0 || h <= 0) return nullptr;
      if (uint32_t* pixels = shm_->Pixels(w, h, pitch)) {
        *width = shmWidth_ = w;
        *height = shmHeight_ = h;
        staging_.clear();
        return pixels;
      }
      shm_.reset();  // no image of that size: SDL's window surface from now on
    }
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s && !saidNoPixels_) {  // the window stays black: say why, once
      std::fprintf(stderr, "Vantrel: the window cannot be drawn into (%s).\n", SDL_GetError());
      saidNoPixels_ = true;
    }
    if (!s || s->w <= 0 || s->h <= 0) return nullptr;
    *width = s->w;
    *height = s->h;
    if (s->format->BytesPerPixel == 4 && s->format->Rmask == 0x00FF0000u && s->format->Gmask == 0x0000FF00u &&
        s->format->Bmask == 0x000000FFu) {
      staging_.clear();
      *pitch = s->pitch / 4;
      return static_cast<uint32_t*>(s->pixels);
    }
    // Another screen format: draw into a staging copy, converted on update.
    staging_.resize(static_cast<size_t>(s->w) * s->h);
    *pitch = s->w;
    return staging_.data();
  }

  void UpdateClient(const RECT& dirty) override {
    if (shm_) {
      const int x0 = std::clamp<int>(dirty.left, 0, shmWidth_), x1 = std::clamp<int>(dirty.right, x0, shmWidth_);
      const int y0 = std::clamp<int>(dirty.top, 0, shmHeight_), y1 = std::clamp<int>(dirty.bottom, y0, shmHeight_);
      shm_->Put(x0, y0, x1 - x0, y1 - y0);
      return;
    }
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s) return;
    const int x0 = std::clamp<int>(dirty.left, 0, s->w), x1 = std::clamp<int>(dirty.right, x0, s->w);
    const int y0 = std::clamp<int>(dirty.top, 0, s->h), y1 = std::clamp<int>(dirty.bottom, y0, s->h);
    if (x0 == x1 || y0 == y1) return;
    if (!staging_.empty() && staging_.size() == static_cast<size_t>(s->w) * s->h) {  // convert the dirty part
      uint8_t* to = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y0) * s->pitch + x0 * s->format->BytesPerPixel;
      SDL_ConvertPixels(x1 - x0, y1 - y0, SDL_PIXELFORMAT_RGB888, staging_.data() + static_cast<size_t>(y0) * s->w + x0,
                        s->w * 4, s->format->format, to, s->pitch);
    }
    const SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
    SDL_UpdateWindowSurfaceRects(window_, &r, 1);
  }

  uint64_t ContentVersion() const override { return version_; }
  bool ClientPixelsShared() const override { return shm_ != nullptr; }
  std::unique_ptr<SharedPixels> CreateSharedPixels(int width, int height) override {
    return shm_ ? shm_->MakeShared(width, height) : nullptr;
  }
  bool PutShared(SharedPixels& pixels, const RECT& src, int x, int y) override {
    if (!shm_ || !shm_->PutShared(pixels, src.left, src.top, x, y, src.right - src.left, src.bottom - src.top))
      return false;
    version_ = ++g_contentVersions;  // the screen no longer shows what others last put
    return true;
  }

  // SDL drops the window surface when the size changes, and the display
  // keeps no pixels of a window being shown or uncovered. Watched as SDL
  // reads the events, so no present between can trust stale pixels.
  static int WatchPixelsLost(void* self, SDL_Event* e) {
    auto* w = static_cast<SdlWindow*>(self);
    if (e->type != SDL_WINDOWEVENT || e->window.windowID != w->Id()) return 0;
    switch (e->window.event) {
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_MINIMIZED:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_RESTORED:
        w->version_ = ++g_contentVersions;
        break;
      default:
        break;
    }
    return 0;
  }

  // True when the outer rectangle differs from the last one seen.
  bool BoundsChanged() {
    const RECT b = Bounds();
    if (std::memcmp(&b, &last_, sizeof b) == 0) return false;
    last_ = b;
    return true;
  }

  uint32_t Id() const { return SDL_GetWindowID(window_); }
  SDL_Window* Sdl() const { return window_; }
  const x11::Connection& X() const { return x11_; }

 private:
  SdlWindowSystem& system_;
  SDL_Window* window_;
  const bool placedByCompositor_;
  const x11::Connection x11_{x11::ConnectionOf(window_)};  // none on Wayland
  int wishX_ = 0, wishY_ = 0;  // the client position last asked for
  RECT last_{};
  std::vector<uint32_t> staging_;
  bool saidNoPixels_ = false;
  std::unique_ptr<x11::ShmPresenter> shm_;  // X with shared memory: the client pixels are its
  int shmWidth_ = 0, shmHeight_ = 0;        // their size when last handed out
  std::atomic<uint64_t> version_{++g_contentVersions};
};

std::unique_ptr<SdlWindowSystem> SdlWindowSystem::Open(std::string* error) {
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
  InstallXErrorFilter();
  int started = -1;
  {
    const InitCrashGuard guard(
        "vantrel: cannot open a display: the window library crashed while connecting to it. A Wayland compositor "
        "that offers no seat (no keyboard, no pointer), as a headless one, makes SDL 2.26 do this: run the viewer in "
        "a desktop session with input devices, or on an X display.\n");
    started = SDL_Init(SDL_INIT_VIDEO);
  }
  if (started != 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) {
    if (error) *error = std::string("no display (video driver ") + (driver ? driver : "none") + ")";
    SDL_Quit();
    return nullptr;
  }
  std::unique_ptr<SdlWindowSystem> system(new SdlWindowSystem());
  system->compositorPlaces_ = std::strcmp(driver, "wayland") == 0;
  // On X, updating the window through shared memory is faster than through
  // a GL texture; an SDL_FRAMEBUFFER_ACCELERATION in the environment still
  // wins. A Wayland window has no shared-memory path in SDL: its pixels only
  // reach the compositor through the texture, so the choice is left to SDL
  // (with the hint at "0" the window would have no pixels at all). Nor has
  // it one for a screen whose format it does not know (10 bits a channel,
  // depth 30): the texture path converts to any screen.
  SDL_DisplayMode desktop{};
  if (!system->compositorPlaces_ && SDL_GetDesktopDisplayMode(0, &desktop) == 0 &&
      desktop.format != SDL_PIXELFORMAT_UNKNOWN)
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  system->quitEvent_ = SDL_RegisterEvents(1);
  SDL_StartTextInput();
  return system;
}

SdlWindowSystem::~SdlWindowSystem() { SDL_Quit(); }

int SdlWindowSystem::ScreenWidth() const {
  SDL_DisplayMode mode{};
  return SDL_GetDesktopDisplayMode(0, &mode) == 0 ? mode.w : 0;
}

int SdlWindowSystem::ScreenHeight() const {
  SDL_DisplayMode mode{};
  return SDL_GetDesktopDisplayMode(0, &mode) == 0 ? mode.h : 0;
}

std::unique_ptr<Window> SdlWindowSystem::CreateWindow(int width, int height, const std::string& title) {
  SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!w) return nullptr;
  auto window = std::make_unique<SdlWindow>(*this, w, compositorPlaces_);
  window_ = window.get();
  return window;
}

bool SdlWindowSystem::Translate(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  Event out;
  out.time = e.common.timestamp;
  switch (e.type) {
    case SDL_QUIT:
      out.type = EventType::CloseRequest;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:  // a Wayland compositor sends no expose for a newly shown window
          out.type = EventType::Paint;
          break;
        case SDL_WINDOWEVENT_CLOSE:
          out.type = EventType::CloseRequest;
          break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          if (!window_ || !window_->BoundsChanged()) return false;
          out.type = EventType::Moved;
          if (compositorPlaces_) {
            // A Wayland compositor sends no expose after a resize: it keeps
            // showing the old frame until the program draws one of the new
            // size, so the resize itself asks for the paint.
            pending_.push_back(out);
            out.type = EventType::Paint;
          }
          break;
        default:
          return false;
      }
      break;
    case SDL_MOUSEMOTION:
      out.type = EventType::MouseMove;
      out.x = e.motion.x;
      out.y = e.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
      if (e.button.button == SDL_BUTTON_LEFT) out.button = MouseButton::Left;
      else if (e.button.button == SDL_BUTTON_RIGHT) out.button = MouseButton::Right;
      else if (e.button.button == SDL_BUTTON_MIDDLE) out.button = MouseButton::Middle;
      else return false;
      out.x = e.button.x;
      out.y = e.button.y;
      break;
    case SDL_KEYUP:
      keyMods_ = e.key.keysym.mod;
      return false;
    case SDL_KEYDOWN:
      keyMods_ = e.key.keysym.mod;
      out.type = EventType::KeyPress;
      switch (e.key.keysym.sym) {
        case SDLK_ESCAPE: out.key = 27; break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: out.key = 13; break;
        case SDLK_BACKSPACE: out.key = 8; break;
        case SDLK_TAB: out.key = 9; break;
        default: return false;  // printable keys come as text
      }
      break;
    case SDL_TEXTINPUT: {
      // A key typed with Ctrl, or with Alt alone, is a shortcut and not a
      // character (Ctrl+W is no W); Ctrl and Alt together, as AltGr, still
      // type. The text follows the key press it comes from.
      if (((keyMods_ & KMOD_CTRL) != 0) != ((keyMods_ & KMOD_ALT) != 0)) return false;
      // UTF-8 to 8-bit characters: ASCII and Latin-1 pass, the rest has no
      // 8-bit form and is dropped.
      const auto* s = reinterpret_cast<const unsigned char*>(e.text.text);
      bool any = false;
      for (size_t i = 0; s[i];) {
        unsigned code = s[i];
        size_t len = 1;
        if (code >= 0xC0 && code < 0xE0 && s[i + 1]) {
          code = ((code & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
          len = 2;
        } else if (code >= 0x80) {
          while (s[i + len] && (s[i + len] & 0xC0) == 0x80) ++len;
          i += len;
          continue;
        }
        i += len;
        if (code > 0xFF) continue;
        Event k = out;
        k.type = EventType::KeyPress;
        k.key = static_cast<unsigned char>(code);
        pending_.push_back(k);
        any = true;
      }
      return any;
    }
    default:
      if (e.type == quitEvent_) {
        out.type = EventType::Quit;
        break;
      }
      return false;
  }
  pending_.push_back(out);
  return true;
}

void SdlWindowSystem::NoteDisplayErrors() {
  if (!g_xFailed || closeRequested_) return;
  closeRequested_ = true;
  pending_.push_back(Event{EventType::CloseRequest});
}

bool SdlWindowSystem::WaitSdlEvent(void* raw) {
  auto* e = static_cast<SDL_Event*>(raw);
  const x11::Connection x = window_ ? window_->X() : x11::Connection{};
  if (!x.display) {
    if (!SDL_WaitEvent(e)) return false;
    return !g_xFailed;
  }
  // On X the wait is the program's own: SDL's blocking wait would return for
  // nothing but an event (an error read meanwhile is swallowed), and it
  // answers every event that arrives while it waits with a wake-up message
  // of its own, sent to the server and received back, which costs the
  // program a write and a second wake-up per event.
  // Right after a poll that found nothing (the message loop polls before it
  // waits), SDL has just read all there was: reading again before the wait
  // would only cost system calls. What may have come since is seen below.
  bool read = !drained_;
  drained_ = false;
  for (;;) {
    if (read && SDL_PollEvent(e)) return !g_xFailed;
    read = true;
    if (g_xFailed) return false;
    // SDL's poll ends at the end of what it read in one go: events queued
    // after that (a posted quit) or read by the X library since (while it
    // waited for a reply) are taken by the next poll, without waiting.
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || x11::HasQueuedEvents(x)) continue;
    // An error of a request already sent wakes this wait as an event does.
    x11::WaitForInput(x);
  }
}

bool SdlWindowSystem::PollEvent(Event* event) {
  SDL_Event e;
  bool more = true;
  while (pending_.empty() && (more = SDL_PollEvent(&e))) Translate(&e);
  drained_ = !more;
  NoteDisplayErrors();
  if (pending_.empty()) return false;
  *event = pending_.front();
  pending_.pop_front();
  return true;
}

void SdlWindowSystem::WaitEvent(Event* event) {
  SDL_Event e;
  while (pending_.empty()) {
    if (WaitSdlEvent(&e)) {
      Translate(&e);
      continue;
    }
    if (g_xFailed && !closeRequested_) {
      NoteDisplayErrors();
      break;
    }
    // After a display error (the close already requested), or when the queue
    // itself failed: what SDL still holds (the quit request) is taken without
    // waiting, then the loop ends cleanly.
    if (SDL_PollEvent(&e)) {
      Translate(&e);
      continue;
    }
    pending_.push_back(Event{EventType::Quit});
  }
  *event = pending_.front();
  pending_.pop_front();
}

void SdlWindowSystem::PostQuit() {
  SDL_Event e{};
  e.type = quitEvent_;
  SDL_PushEvent(&e);
}

void SdlWindowSystem::ShowErrorBox(const std::string& title, const std::string& text) {
  ErrorBox box(text);
  SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, box.Width(),
                                   box.Height(), SDL_WINDOW_HIDDEN);
  if (!w) return;  // standard error already has the message
  if (window_ && window_->Visible()) SDL_SetWindowModalFor(w, window_->Sdl());
  const uint32_t id = SDL_GetWindowID(w);
  std::vector<uint32_t> staging;
  auto paint = [&] {
    SDL_Surface* s = SDL_GetWindowSurface(w);
    if (!s || s->w < box.Width() || s->h < box.Height()) return;
    if (s->format->format == SDL_PIXELFORMAT_RGB888) {
      box.Paint(static_cast<uint32_t*>(s->pixels), s->pitch / 4);
    } else {
      staging.assign(static_cast<size_t>(box.Width()) * box.Height(), 0u);
      box.Paint(staging.data(), box.Width());
      SDL_ConvertPixels(box.Width(), box.Height(), SDL_PIXELFORMAT_RGB888, staging.data(), box.Width() * 4,
                        s->format->format, s->pixels, s->pitch);
    }
    SDL_UpdateWindowSurface(w);
  };
  SDL_ShowWindow(w);
  SDL_RaiseWindow(w);
  paint();

  // The box's own loop. Input to any other window is dropped, not kept for
  // later: the main window takes none while the box is up. Its exposures
  // cannot be painted from inside a handler; one paint is queued for after.
  bool mainExposed = false, done = false;
  std::vector<SDL_Event> requeue;  // quit requests, handled once the box is gone
  SDL_Event e;
  while (!done && WaitSdlEvent(&e)) {
    switch (e.type) {
      case SDL_WINDOWEVENT:
        if (e.window.windowID != id) {
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED) mainExposed = true;
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          done = true;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                   e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          paint();  // (a compositor may send no exposure when the box first shows)
        }
        break;
      case SDL_KEYDOWN:
        if (e.key.windowID != id) break;
        switch (e.key.keysym.sym) {
          case SDLK_RETURN:
          case SDLK_KP_ENTER: done = box.KeyDown(13); break;
          case SDLK_SPACE: done = box.KeyDown(32); break;
          case SDLK_ESCAPE: done = box.KeyDown(27); break;
          default: break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.windowID != id) break;
        box.MouseDown(e.button.x, e.button.y, e.button.button == SDL_BUTTON_LEFT);
        paint();
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.windowID != id) break;
        if (const bool was = box.Pressed(); box.MouseMove(e.motion.x, e.motion.y), box.Pressed() != was) paint();
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.windowID != id) break;
        done = box.MouseUp(e.button.x, e.button.y, e.button.button == SDL_BUTTON_LEFT);
        if (!done) paint();
        break;
      case SDL_QUIT:  // a termination signal: leave the box, the loop then closes
        requeue.push_back(e);
        done = true;
        break;
      default:
        if (e.type == quitEvent_) requeue.push_back(e);  // the loop's own quit request, already posted
        break;
    }
  }
  SDL_DestroyWindow(w);

  // What the box's window still had queued (the key release, the text of
  // the key that dismissed it) must not reach the main window.
  SDL_PumpEvents();
  std::vector<SDL_Event> kept;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    const bool ofBox = ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && e.key.windowID == id) ||
                       (e.type == SDL_TEXTINPUT && e.text.windowID == id) ||
                       (e.type == SDL_TEXTEDITING && e.edit.windowID == id) ||
                       ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.windowID == id) ||
                       (e.type == SDL_MOUSEMOTION && e.motion.windowID == id) ||
                       (e.type == SDL_MOUSEWHEEL && e.wheel.windowID == id) ||
                       (e.type == SDL_WINDOWEVENT && e.window.windowID == id);
    if (!ofBox) kept.push_back(e);
  }
  requeue.insert(requeue.end(), kept.begin(), kept.end());
  if (!requeue.empty()) SDL_PeepEvents(requeue.data(), static_cast<int>(requeue.size()), SDL_ADDEVENT, 0, 0);
  if (mainExposed) pending_.push_back(Event{EventType::Paint});
}

}  // namespace platform
