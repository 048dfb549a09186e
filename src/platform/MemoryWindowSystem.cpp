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

void MemoryWindowSystem::Updated(const MemoryWindow& window, const RECT& dirty) {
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
                  window.ClientData() + static_cast<size_t>(y - b.top) * w + (x0 - b.left),
                  static_cast<size_t>(x1 - x0) * sizeof(uint32_t));
    updatedPixels_ += static_cast<uint64_t>((x1 - x0) * (y1 - y0));
  }
  lastUpdate_ = dirty;
  ++updates_;
  if (OnUpdate) OnUpdate();
}

}  // namespace platform
