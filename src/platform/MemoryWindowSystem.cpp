#include "platform/MemoryWindowSystem.h"

#include <algorithm>
#include <cstring>

#include "platform/ErrorBox.h"

namespace platform {

namespace {
// Content versions are unique among all windows, so a window made where
// another was never inherits what was known of it.
uint64_t NextVersion() {
  static uint64_t last = 0;
  return ++last;
}
}  // namespace

MemoryWindow::MemoryWindow(MemoryWindowSystem& system, int width, int height, std::string title)
    : system_(system), bounds_{0, 0, width, height}, title_(std::move(title)) {
  Resize();  // a first version too
}

MemoryWindow::~MemoryWindow() { system_.Forget(this); }

void MemoryWindow::Resize() {
  const int w = std::max(0, static_cast<int>(bounds_.right - bounds_.left));
  const int h = std::max(0, static_cast<int>(bounds_.bottom - bounds_.top));
  client_.assign(static_cast<size_t>(w) * h, 0u);
  version_ = NextVersion();
}

void MemoryWindow::SetBounds(int left, int top, int width, int height) {
  const bool resized = width != bounds_.right - bounds_.left || height != bounds_.bottom - bounds_.top;
  bounds_ = RECT{left, top, left + std::max(0, width), top + std::max(0, height)};
  if (resized) Resize();
}

void MemoryWindow::SetIcon(const uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) {
    icon_.clear();
    iconWidth_ = iconHeight_ = 0;
    return;
  }
  icon_.assign(pixels, pixels + static_cast<size_t>(width) * height);
  iconWidth_ = width;
  iconHeight_ = height;
}

void MemoryWindow::Show() {
  if (visible_) return;
  visible_ = true;
  system_.Paint();  // a newly shown window is exposed
}

uint32_t* MemoryWindow::ClientPixels(int* width, int* height, int* pitch) {
  *width = bounds_.right - bounds_.left;
  *height = bounds_.bottom - bounds_.top;
  *pitch = *width;
  version_ = NextVersion();  // whoever takes the pixels may write anywhere in them
  return client_.empty() ? nullptr : client_.data();
}

void MemoryWindow::Exposed() { version_ = NextVersion(); }

uint32_t MemoryWindow::ClientPixel(int x, int y) const {
  return client_[static_cast<size_t>(y) * (bounds_.right - bounds_.left) + x];
}

void MemoryWindow::UpdateClient(const RECT& dirty) { system_.Updated(*this, dirty); }

bool MemoryWindow::ClientPixelsShared() const { return system_.SharedClientPixels; }

MemoryWindowSystem::MemoryWindowSystem(int screenWidth, int screenHeight)
    : width_(screenWidth), height_(screenHeight), screen_(static_cast<size_t>(screenWidth) * screenHeight, 0u) {}

std::unique_ptr<Window> MemoryWindowSystem::CreateWindow(int width, int height, const std::string& title) {
  auto window = std::make_unique<MemoryWindow>(*this, width, height, title);
  window_ = window.get();
  return window;
}

void MemoryWindowSystem::Forget(const MemoryWindow* window) {
  if (window_ == window) window_ = nullptr;
}

bool MemoryWindowSystem::PollEvent(Event* event) {
  if (queue_.empty()) return false;
  *event = queue_.front();
  queue_.pop_front();
  return true;
}

void MemoryWindowSystem::WaitEvent(Event* event) {
  if (!PollEvent(event)) *event = Event{EventType::Quit};
}

void MemoryWindowSystem::PostQuit() { queue_.push_back(Event{EventType::Quit}); }

void MemoryWindowSystem::ShowErrorBox(const std::string& title, const std::string& text) {
  ErrorBoxes.push_back(text);
  const ErrorBox box(text);
  ShownBoxes.push_back(ShownBox{title, text, box.Width(), box.Height(), box.Image()});
}

void MemoryWindowSystem::MouseMove(int x, int y) {
  Event e{EventType::MouseMove};
  e.x = x;
  e.y = y;
  Push(e);
}

void MemoryWindowSystem::MouseDown(MouseButton button, int x, int y) {
  Event e{EventType::MouseDown, button, x, y};
  Push(e);
}

void MemoryWindowSystem::MouseUp(MouseButton button, int x, int y) {
  Event e{EventType::MouseUp, button, x, y};
  Push(e);
}

void MemoryWindowSystem::Key(unsigned char key) {
  Event e{EventType::KeyPress};
  e.key = key;
  Push(e);
}

void MemoryWindowSystem::Paint() {
  Settle();  // puts sent before the window was uncovered
  if (window_) {
    window_->Exposed();
    if (LoseOnExpose) {
      const RECT b = window_->ClientBounds();
      for (int y = std::max(0, static_cast<int>(b.top)); y < std::min(height_, static_cast<int>(b.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(b.left)); x < std::min(width_, static_cast<int>(b.right)); ++x)
          screen_[static_cast<size_t>(y) * width_ + x] = kLostPixel;
    }
  }
  Push(Event{EventType::Paint});
}
void MemoryWindowSystem::CloseRequest() { Push(Event{EventType::CloseRequest}); }

void MemoryWindowSystem::MoveWindow(int left, int top) {
  if (window_) {
    const RECT b = window_->Bounds();
    window_->SetBounds(left, top, b.right - b.left, b.bottom - b.top);
  }
  Push(Event{EventType::Moved});
}

void MemoryWindowSystem::ResizeWindow(int width, int height) {
  if (window_) {
    const RECT b = window_->Bounds();
    window_->SetBounds(b.left, b.top, width, height);
  }
  Push(Event{EventType::Moved});
  Paint();
}

class MemorySharedPixels : public SharedPixels {
 public:
  MemorySharedPixels(MemoryWindowSystem& system, const MemoryWindow& window, const std::shared_ptr<int>& life,
                     int width, int height)
      : system_(system),
        systemLife_(system.life_),
        window_(&window),
        life_(life),
        width_(width),
        pixels_(static_cast<size_t>(width) * height, 0u) {}
  ~MemorySharedPixels() override { WaitUntilRead(); }
  uint32_t* Data() override { return pixels_.data(); }
  void WaitUntilRead() override {
    if (!systemLife_.expired()) system_.Settle(this);
  }
  // Made by this window, and the window still there.
  bool Of(const MemoryWindow& window) const { return window_ == &window && !life_.expired(); }
  const uint32_t* Pixels() const { return pixels_.data(); }
  int Width() const { return width_; }

 private:
  MemoryWindowSystem& system_;
  std::weak_ptr<int> systemLife_;  // gone with the system: nothing left to read them
  const MemoryWindow* window_;
  std::weak_ptr<int> life_;
  int width_;
  std::vector<uint32_t> pixels_;
};

namespace {
uint64_t HashOf(const MemorySharedPixels& pixels, const RECT& r) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      h = (h ^ pixels.Pixels()[static_cast<size_t>(y) * pixels.Width() + x]) * 0x100000001B3ull;
  return h;
}
}  // namespace

std::unique_ptr<SharedPixels> MemoryWindow::CreateSharedPixels(int width, int height) {
  if (!system_.SharedSurfaces || width <= 0 || height <= 0) return nullptr;
  return std::make_unique<MemorySharedPixels>(system_, *this, life_, width, height);
}

bool MemoryWindow::PutShared(SharedPixels& pixels, const RECT& src, int x, int y) {
  auto* own = dynamic_cast<MemorySharedPixels*>(&pixels);
  if (!own || !own->Of(*this) || !system_.SharedSurfaces) return false;
  system_.Settle();  // the server reads in order
  ++system_.sharedPuts_;
  version_ = NextVersion();  // the screen no longer shows what others last put
  const MemoryWindowSystem::LateRead r{own, src, bounds_.left + x, bounds_.top + y,
                                       system_.ServerReadsLater ? HashOf(*own, src) : 0};
  const RECT dirty{x, y, x + (src.right - src.left), y + (src.bottom - src.top)};
  if (system_.ServerReadsLater) {
    system_.late_.push_back(r);
    system_.NoteUpdate(dirty);
    return true;
  }
  system_.CopyToScreen(*this, dirty, own->Pixels(), own->Width(), src.left - x, src.top - y);
  return true;
}

void MemoryWindowSystem::Read(const LateRead& r) {
  if (HashOf(*r.pixels, r.src) != r.hash) ++unwaitedWrites_;
  const int w = r.src.right - r.src.left, h = r.src.bottom - r.src.top;
  const int x0 = std::max(0, r.x), x1 = std::min(width_, r.x + w);
  for (int y = std::max(0, r.y); y < std::min(height_, r.y + h); ++y) {
    for (int x = x0; x < x1; ++x)
      screen_[static_cast<size_t>(y) * width_ + x] =
          r.pixels->Pixels()[static_cast<size_t>(y - r.y + r.src.top) * r.pixels->Width() + (x - r.x + r.src.left)];
    updatedPixels_ += static_cast<uint64_t>(std::max(0, x1 - x0));
  }
}

void MemoryWindowSystem::Settle() {
  for (const LateRead& r : late_) Read(r);
  late_.clear();
}

void MemoryWindowSystem::Settle(const MemorySharedPixels* pixels) {
  // Reads in order up to this one's last put.
  size_t last = 0;
  for (size_t i = 0; i < late_.size(); ++i)
    if (late_[i].pixels == pixels) last = i + 1;
  for (size_t i = 0; i < last; ++i) Read(late_[i]);
  late_.erase(late_.begin(), late_.begin() + static_cast<ptrdiff_t>(last));
}

void MemoryWindowSystem::Updated(const MemoryWindow& window, const RECT& dirty) {
  Settle();
  CopyToScreen(window, dirty, window.ClientData(), window.ClientBounds().right - window.ClientBounds().left, 0, 0);
}

void MemoryWindowSystem::CopyToScreen(const MemoryWindow& window, const RECT& dirty, const uint32_t* from, int pitch,
                                      int dx, int dy) {
  const RECT b = window.ClientBounds();
  const int w = b.right - b.left, h = b.bottom - b.top;
  // The dirty part, in screen coordinates, within the client area and the screen.
  const int64_t x0 = std::max<int64_t>({0, b.left, int64_t{b.left} + dirty.left});
  const int64_t x1 = std::min<int64_t>({width_, b.right, int64_t{b.left} + dirty.right});
  const int64_t y0 = std::max<int64_t>({0, b.top, int64_t{b.top} + dirty.top});
  const int64_t y1 = std::min<int64_t>({height_, b.bottom, int64_t{b.top} + dirty.bottom});
  if (x0 < x1 && y0 < y1 && w > 0 && h > 0) {
    for (int64_t y = y0; y < y1; ++y)
      std::memcpy(&screen_[static_cast<size_t>(y) * width_ + x0],
                  from + static_cast<ptrdiff_t>(y - b.top + dy) * pitch + (x0 - b.left + dx),
                  static_cast<size_t>(x1 - x0) * sizeof(uint32_t));
    updatedPixels_ += static_cast<uint64_t>((x1 - x0) * (y1 - y0));
  }
  NoteUpdate(dirty);
}

void MemoryWindowSystem::NoteUpdate(const RECT& dirty) {
  lastUpdate_ = dirty;
  ++updates_;
  if (OnUpdate) OnUpdate();
}

}  // namespace platform
