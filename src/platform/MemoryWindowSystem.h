// MemoryWindowSystem.h — a window system that lives in memory.
//
// Owns: a screen buffer (0x00RRGGBB, black at start), at most a few windows,
// an event queue that tests fill, and the texts of every error box shown.
//
// Promises: windows have no frame (outer and client rectangles agree), as on
// a display without a window manager. Showing or resizing a window queues a
// paint; moving or resizing it queues one Moved notification. UpdateClient
// copies the dirty part of the client pixels onto the screen buffer (clipped
// to the screen). With LoseOnExpose set, a paint request first fills the
// window's part of the screen with kLostPixel, as a display that keeps no
// copy of a covered window, so a test sees what a repaint left out. With
// SharedClientPixels set, windows say their client pixels are shared. With
// SharedSurfaces set, windows make SharedPixels and put them onto the screen
// buffer as an update does (the client pixels untouched); with
// ServerReadsLater as well, such a put is only read when the pixels are
// waited for, at the next update, an expose or Settle, as by a display
// server reading on its own time: a put whose pixels changed before they
// were read counts in UnwaitedWrites.
// WaitEvent on an empty queue returns Quit, so a loop run in a test ends when
// its events do. An error box is laid out and painted exactly as on a display
// (ErrorBox.h); its title, text and pixels are recorded and it returns at
// once, as if dismissed.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace platform {

class MemoryWindowSystem;

class MemoryWindow : public Window {
 public:
  MemoryWindow(MemoryWindowSystem& system, int width, int height, std::string title);
  ~MemoryWindow() override;
  RECT Bounds() const override { return bounds_; }
  RECT ClientBounds() const override { return bounds_; }
  void SetBounds(int left, int top, int width, int height) override;
  void SetTitle(const std::string& title) override {
    title_ = title;
    Titles.push_back(title);
  }
  std::string Title() const override { return title_; }
  void SetIcon(const uint32_t* pixels, int width, int height) override;
  void Show() override;
  bool Visible() const override { return visible_; }
  uint32_t* ClientPixels(int* width, int* height, int* pitch) override;
  void UpdateClient(const RECT& dirty) override;
  uint64_t ContentVersion() const override { return version_; }
  bool ClientPixelsShared() const override;
  std::unique_ptr<SharedPixels> CreateSharedPixels(int width, int height) override;
  bool PutShared(SharedPixels& pixels, const RECT& src, int x, int y) override;

  uint32_t ClientPixel(int x, int y) const;
  const uint32_t* ClientData() const { return client_.data(); }
  // The last icon set (empty, 0 x 0, before any).
  const std::vector<uint32_t>& Icon() const { return icon_; }
  int IconWidth() const { return iconWidth_; }
  int IconHeight() const { return iconHeight_; }
  // The screen lost the window's pixels: the next present sends everything.
  void Exposed();
  // Every title set, in order (the one given at creation not included).
  std::vector<std::string> Titles;

 private:
  void Resize();
  MemoryWindowSystem& system_;
  RECT bounds_{0, 0, 0, 0};
  std::string title_;
  bool visible_ = false;
  std::vector<uint32_t> client_;
  std::vector<uint32_t> icon_;
  int iconWidth_ = 0, iconHeight_ = 0;
  uint64_t version_ = 0;  // set by Resize
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // what its shared pixels know of it
};

class MemoryWindowSystem : public WindowSystem {
 public:
  MemoryWindowSystem(int screenWidth = 1024, int screenHeight = 768);

  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
  std::unique_ptr<Window> CreateWindow(int width, int height, const std::string& title) override;
  bool PollEvent(Event* event) override;
  void WaitEvent(Event* event) override;
  void PostQuit() override;
  void ShowErrorBox(const std::string& title, const std::string& text) override;

  // ---- for tests ----
  void Push(const Event& event) { queue_.push_back(event); }
  void MouseMove(int x, int y);
  void MouseDown(MouseButton button, int x, int y);
  void MouseUp(MouseButton button, int x, int y);
  void Key(unsigned char key);
  void Paint();
  void CloseRequest();
  // The user moves or resizes the window: new bounds and one notification.
  void MoveWindow(int left, int top);
  void ResizeWindow(int width, int height);
  size_t Pending() const { return queue_.size(); }
  void ClearQueue() { queue_.clear(); }

  MemoryWindow* LastWindow() const { return window_; }
  uint32_t ScreenPixel(int x, int y) const { return screen_[static_cast<size_t>(y) * width_ + x]; }
  const std::vector<uint32_t>& ScreenBuffer() const { return screen_; }
  int UpdateCount() const { return updates_; }
  // The part of the client area (client coordinates) the last update sent.
  RECT LastUpdate() const { return lastUpdate_; }
  // Pixels of the screen sent by updates so far (their areas, summed).
  uint64_t UpdatedPixels() const { return updatedPixels_; }
  bool LoseOnExpose = false;
  // Windows say their client pixels are shared with the display, as on X
  // with shared memory (so presents stream into them).
  bool SharedClientPixels = false;
  bool SharedSurfaces = false;
  bool ServerReadsLater = false;
  // Reads every put not read yet.
  void Settle();
  // Puts from shared pixels so far, and those read after their pixels
  // changed (written without waiting for the read).
  int SharedPuts() const { return sharedPuts_; }
  int UnwaitedWrites() const { return unwaitedWrites_; }
  static constexpr uint32_t kLostPixel = 0x00FF00FF;
  // Called after every screen update (a present), e.g. to take a snapshot.
  std::function<void()> OnUpdate;
  std::vector<std::string> ErrorBoxes;  // the text of every error box shown
  struct ShownBox {
    std::string title, text;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // width x height, 0x00RRGGBB
  };
  std::vector<ShownBox> ShownBoxes;  // every error box shown, with its pixels

 private:
  friend class MemoryWindow;
  friend class MemorySharedPixels;
  void Updated(const MemoryWindow& window, const RECT& dirty);
  // Copies the client rectangle dirty of `window` from `from`, whose pixel
  // (x, y) of the client area is from[(y + dy) * pitch + x + dx], and counts
  // one update.
  void CopyToScreen(const MemoryWindow& window, const RECT& dirty, const uint32_t* from, int pitch, int dx, int dy);
  void NoteUpdate(const RECT& dirty);  // one update of the client rectangle dirty
  struct LateRead {
    const class MemorySharedPixels* pixels;
    RECT src;
    int x, y;       // screen position
    uint64_t hash;  // of the src pixels when put
  };
  void Read(const LateRead& r);
  void Settle(const MemorySharedPixels* pixels);  // its puts only
  std::vector<LateRead> late_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // what shared pixels know of the system
  int sharedPuts_ = 0;
  int unwaitedWrites_ = 0;
  void Forget(const MemoryWindow* window);
  int width_, height_;
  std::vector<uint32_t> screen_;
  std::deque<Event> queue_;
  MemoryWindow* window_ = nullptr;
  int updates_ = 0;
  RECT lastUpdate_{0, 0, 0, 0};
  uint64_t updatedPixels_ = 0;
};

}  // namespace platform
