#include "platform/SdlXShm.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#endif

namespace platform::x11 {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// The X libraries SDL itself loads by name; loaded here the same way, so the
// program links no X library and runs where there is none. They stay loaded.
struct Xlib {
  Display* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  Status (*getWindowAttributes)(Display*, ::Window, XWindowAttributes*) = nullptr;
  GC (*createGC)(Display*, Drawable, unsigned long, XGCValues*) = nullptr;
  int (*freeGC)(Display*, GC) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*eventsQueued)(Display*, int) = nullptr;
  int (*nextEvent)(Display*, XEvent*) = nullptr;
  int (*free)(void*) = nullptr;
  Bool (*queryExtension)(Display*, const char*, int*, int*, int*) = nullptr;
  XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
  Bool (*shmQueryVersion)(Display*, int*, int*, Bool*) = nullptr;
  XImage* (*shmCreateImage)(Display*, Visual*, unsigned, int, char*, XShmSegmentInfo*, unsigned, unsigned) = nullptr;
  Bool (*shmAttach)(Display*, XShmSegmentInfo*) = nullptr;
  Bool (*shmDetach)(Display*, XShmSegmentInfo*) = nullptr;
  Bool (*shmPutImage)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool) = nullptr;
  bool ok = false;
};

template <typename F>
void Load(void* so, const char* name, F& to, bool& ok) {
  to = so ? reinterpret_cast<F>(dlsym(so, name)) : nullptr;
  ok = ok && to != nullptr;
}

const Xlib& Lib() {
  static const Xlib lib = [] {
    Xlib l;
    auto open = [](const char* name) {
      void* so = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
      return so ? so : dlopen(name, RTLD_NOW);
    };
    void* x11 = open("libX11.so.6");
    void* xext = open("libXext.so.6");
    l.ok = true;
    Load(x11, "XOpenDisplay", l.openDisplay, l.ok);
    Load(x11, "XCloseDisplay", l.closeDisplay, l.ok);
    Load(x11, "XGetWindowAttributes", l.getWindowAttributes, l.ok);
    Load(x11, "XCreateGC", l.createGC, l.ok);
    Load(x11, "XFreeGC", l.freeGC, l.ok);
    Load(x11, "XSync", l.sync, l.ok);
    Load(x11, "XFlush", l.flush, l.ok);
    Load(x11, "XEventsQueued", l.eventsQueued, l.ok);
    Load(x11, "XNextEvent", l.nextEvent, l.ok);
    Load(x11, "XFree", l.free, l.ok);
    Load(x11, "XQueryExtension", l.queryExtension, l.ok);
    Load(x11, "XSetErrorHandler", l.setErrorHandler, l.ok);
    Load(xext, "XShmQueryVersion", l.shmQueryVersion, l.ok);
    Load(xext, "XShmCreateImage", l.shmCreateImage, l.ok);
    Load(xext, "XShmAttach", l.shmAttach, l.ok);
    Load(xext, "XShmDetach", l.shmDetach, l.ok);
    Load(xext, "XShmPutImage", l.shmPutImage, l.ok);
    return l;
  }();
  return lib;
}

// While this connection is being set up (the window's attributes read, a
// segment attached), an error on it (shared memory not allowed to this
// client, say) means only that this path does not apply. Errors on any other
// connection still go to the program's handler.
class SetupErrors {
 public:
  explicit SetupErrors(Display* display) {
    display_ = display;
    refused_ = false;
    outer_ = Lib().setErrorHandler(&Catch);
  }
  ~SetupErrors() { Lib().setErrorHandler(outer_); }
  // Waits for the server to have handled every request so far.
  bool Refused() {
    Lib().sync(display_, False);
    return refused_;
  }

 private:
  static int Catch(Display* display, XErrorEvent* error) {
    if (display == display_) {
      refused_ = true;
      return 0;
    }
    return outer_ ? outer_(display, error) : 0;
  }
  static inline Display* display_ = nullptr;
  static inline bool refused_ = false;
  static inline XErrorHandler outer_ = nullptr;
};

// An image of width x height whose pixels are a new segment attached on this
// connection (zero-filled: black); null when it could not be made.
XImage* MakeSegmentImage(Display* display, Visual* visual, int depth, int width, int height, XShmSegmentInfo& seg) {
  const Xlib& x = Lib();
  seg = XShmSegmentInfo{};
  XImage* image = x.shmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &seg,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) return nullptr;
  // 32-bit words in this machine's byte order (little-endian), rows whole words.
  if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst || image->bytes_per_line < width * 4 ||
      image->bytes_per_line % 4 != 0) {
    x.free(image);
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
  seg.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (seg.shmid < 0) {
    x.free(image);
    return nullptr;
  }
  void* at = shmat(seg.shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(seg.shmid, IPC_RMID, nullptr);
    x.free(image);
    return nullptr;
  }
  seg.shmaddr = image->data = static_cast<char*>(at);
  seg.readOnly = True;  // the server only reads it
  bool attached = false;
  {
    SetupErrors errors(display);
    attached = x.shmAttach(display, &seg) != 0 && !errors.Refused();
  }
  // Marked for removal now: it goes once both sides have let go, even if
  // the program does not end normally.
  shmctl(seg.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(at);
    x.free(image);  // the image record only: its pixels are the segment
    seg = XShmSegmentInfo{};
    return nullptr;
  }
  return image;  // a new segment is zero-filled: black
}

}  // namespace

struct ShmPresenter::State {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  int completion = 0;  // the event type of the server's notice that a put is done
  bool (*failed)() = nullptr;
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
  bool copying = false;            // a put the server may still be reading
  const XImage* copied = nullptr;  // the image it reads
  std::vector<Shared*> shared;     // pixels made by MakeShared, still alive
};

// A segment of its own for pixels that outlive nothing but themselves: while
// its presenter lives, attached on its connection.
class ShmPresenter::Shared : public SharedPixels {
 public:
  Shared(ShmPresenter* owner, XImage* image, const XShmSegmentInfo& segment)
      : owner_(owner), image_(image), segment_(segment) {
    image_->obdata = reinterpret_cast<char*>(&segment_);  // a put reads the segment through the image
    owner_->s_->shared.push_back(this);
  }
  ~Shared() override {
    if (owner_) {
      WaitUntilRead();
      Release();
      auto& list = owner_->s_->shared;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    shmdt(segment_.shmaddr);
    Lib().free(image_);  // the image record only: its pixels are the segment
  }
  uint32_t* Data() override { return reinterpret_cast<uint32_t*>(image_->data); }
  void WaitUntilRead() override {
    if (owner_ && owner_->s_->copying && owner_->s_->copied == image_) owner_->WaitForCopy();
  }
  // Detaches the segment from the server (which has finished reading it).
  void Release() {
    Lib().shmDetach(owner_->s_->display, &segment_);
    Lib().flush(owner_->s_->display);
  }
  void Orphan() { owner_ = nullptr; }
  bool Of(const ShmPresenter* presenter) const { return owner_ == presenter; }
  XImage* Image() const { return image_; }

 private:
  ShmPresenter* owner_;
  XImage* image_;
  XShmSegmentInfo segment_;
};

ShmPresenter::ShmPresenter(std::unique_ptr<State> state) : s_(std::move(state)) {}

std::unique_ptr<ShmPresenter> ShmPresenter::Open(SDL_Window* window, bool (*failed)()) {
  const Xlib& x = Lib();
  if (!window || !x.ok) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return nullptr;
  // Shared memory needs the server on this machine: a local connection.
  const char* name = DisplayString(info.info.x11.display);
  if (!name || !(name[0] == ':' || std::strncmp(name, "unix:", 5) == 0)) return nullptr;
  // The window exists on the server before another connection names it.
  x.sync(info.info.x11.display, False);
  auto s = std::make_unique<State>();
  s->display = x.openDisplay(name);
  if (!s->display) return nullptr;
  SetupErrors errors(s->display);
  s->window = info.info.x11.window;
  s->failed = failed;
  int major = 0, minor = 0, firstEvent = 0, firstError = 0;
  Bool pixmaps = False;
  XWindowAttributes attributes{};
  int opcode = 0;
  bool usable = x.queryExtension(s->display, "MIT-SHM", &opcode, &firstEvent, &firstError) &&
                x.shmQueryVersion(s->display, &major, &minor, &pixmaps) &&
                x.getWindowAttributes(s->display, s->window, &attributes);
  if (usable) {
    // Pixels are 0x00RRGGBB words: a visual with those masks. SDL gives its
    // windows a direct-colour visual where there is one (its colour map
    // then maps each channel to itself) and puts the same words there.
    const Visual* v = attributes.visual;
    usable = v && (v->c_class == TrueColor || v->c_class == DirectColor) && v->red_mask == 0xFF0000ul && v->green_mask == 0x00FF00ul &&
             v->blue_mask == 0x0000FFul;
  }
  if (usable) {
    XGCValues values{};
    values.graphics_exposures = False;  // a put asks for no exposure events
    s->gc = x.createGC(s->display, s->window, GCGraphicsExposures, &values);
    usable = s->gc != nullptr && !errors.Refused();
  }
  if (!usable) {
    if (s->gc) x.freeGC(s->display, s->gc);
    x.closeDisplay(s->display);
    return nullptr;
  }
  s->visual = attributes.visual;
  s->depth = attributes.depth;
  s->completion = firstEvent + ShmCompletion;
  return std::unique_ptr<ShmPresenter>(new ShmPresenter(std::move(s)));
}

ShmPresenter::~ShmPresenter() {
  const Xlib& x = Lib();
  DropImage();
  WaitForCopy();
  for (Shared* p : s_->shared) {
    p->Release();
    p->Orphan();
  }
  s_->shared.clear();
  x.freeGC(s_->display, s_->gc);
  x.closeDisplay(s_->display);
}

void ShmPresenter::WaitForCopy() {
  const Xlib& x = Lib();
  while (s_->copying) {
    if (x.eventsQueued(s_->display, QueuedAfterReading) > 0) {
      XEvent e;
      x.nextEvent(s_->display, &e);
      if (e.type == s_->completion) s_->copying = false;  // one put at a time: this is its notice
      continue;
    }
    // An error (the window destroyed, say) comes instead of the notice.
    if (s_->failed && s_->failed()) {
      s_->copying = false;
      break;
    }
    pollfd p{ConnectionNumber(s_->display), POLLIN, 0};
    poll(&p, 1, -1);
  }
}

// Both wait first for a put in flight: the set-up's check for a refusal
// takes every error on the connection, and would take that put's for one.
bool ShmPresenter::MakeImage(int width, int height) {
  WaitForCopy();
  s_->image = MakeSegmentImage(s_->display, s_->visual, s_->depth, width, height, s_->segment);
  return s_->image != nullptr;
}

std::unique_ptr<SharedPixels> ShmPresenter::MakeShared(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  WaitForCopy();
  XShmSegmentInfo seg{};
  XImage* image = MakeSegmentImage(s_->display, s_->visual, s_->depth, width, height, seg);
  if (!image) return nullptr;
  if (image->bytes_per_line != width * 4) {  // rows of exactly the width, as surfaces keep them
    Lib().shmDetach(s_->display, &seg);
    Lib().flush(s_->display);
    shmdt(seg.shmaddr);
    Lib().free(image);
    return nullptr;
  }
  return std::make_unique<Shared>(this, image, seg);
}

bool ShmPresenter::PutShared(SharedPixels& pixels, int sx, int sy, int x0, int y0, int width, int height) {
  auto* shared = dynamic_cast<Shared*>(&pixels);
  if (!shared || !shared->Of(this)) return false;
  if (width <= 0 || height <= 0) return true;
  const Xlib& x = Lib();
  WaitForCopy();  // (never more than one put in flight)
  x.shmPutImage(s_->display, s_->window, s_->gc, shared->Image(), sx, sy, x0, y0, static_cast<unsigned>(width),
                static_cast<unsigned>(height), True);
  s_->copying = true;
  s_->copied = shared->Image();
  x.flush(s_->display);
  return true;
}

void ShmPresenter::DropImage() {
  if (!s_->image) return;
  const Xlib& x = Lib();
  WaitForCopy();
  x.shmDetach(s_->display, &s_->segment);
  x.flush(s_->display);
  shmdt(s_->segment.shmaddr);
  x.free(s_->image);  // the image record only: its pixels were the segment
  s_->image = nullptr;
  s_->segment = XShmSegmentInfo{};
}

uint32_t* ShmPresenter::Pixels(int width, int height, int* pitch) {
  if (width <= 0 || height <= 0) return nullptr;
  if (!s_->image || s_->image->width != width || s_->image->height != height) {
    DropImage();
    if (!MakeImage(width, height)) return nullptr;
  }
  WaitForCopy();
  *pitch = s_->image->bytes_per_line / 4;
  return reinterpret_cast<uint32_t*>(s_->image->data);
}

void ShmPresenter::Put(int x0, int y0, int width, int height) {
  if (!s_->image || width <= 0 || height <= 0) return;
  const Xlib& x = Lib();
  WaitForCopy();  // (never more than one put in flight)
  x.shmPutImage(s_->display, s_->window, s_->gc, s_->image, x0, y0, x0, y0, static_cast<unsigned>(width),
                static_cast<unsigned>(height), True);
  s_->copying = true;
  s_->copied = s_->image;
  x.flush(s_->display);
}

#else  // no X11 in this SDL: nothing here applies

struct ShmPresenter::State {};
ShmPresenter::ShmPresenter(std::unique_ptr<State> state) : s_(std::move(state)) {}
std::unique_ptr<ShmPresenter> ShmPresenter::Open(SDL_Window*, bool (*)()) { return nullptr; }
ShmPresenter::~ShmPresenter() = default;
void ShmPresenter::WaitForCopy() {}
bool ShmPresenter::MakeImage(int, int) { return false; }
void ShmPresenter::DropImage() {}
uint32_t* ShmPresenter::Pixels(int, int, int*) { return nullptr; }
void ShmPresenter::Put(int, int, int, int) {}
std::unique_ptr<SharedPixels> ShmPresenter::MakeShared(int, int) { return nullptr; }
bool ShmPresenter::PutShared(SharedPixels&, int, int, int, int, int, int) { return false; }

#endif

}  // namespace platform::x11
