// Faults on the log as the user meets them: at start-up the error box shows
// the error's text and the window runs on without (part of) a world; while
// running, a failed "moved" line shows the box once and is dropped.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Files.h"

using namespace testing_support;

namespace {
// Fails one kind of step from the n-th call of that kind on, with one code.
class FaultyFiles : public platform::FileService {
 public:
  enum Step { kOpen, kWrite, kClose };
  FaultyFiles(Step step, int fromCall, int code) : step_(step), from_(fromCall), code_(code) {}
  int OpenAppend(const std::string& path, bool create, int* handle) override {
    if (Fails(kOpen)) return code_;
    return platform::RealFiles().OpenAppend(path, create, handle);
  }
  int Write(int handle, const char* data, size_t size) override {
    if (Fails(kWrite)) return code_;
    return platform::RealFiles().Write(handle, data, size);
  }
  int Close(int handle) override {
    const int real = platform::RealFiles().Close(handle);
    return Fails(kClose) ? code_ : real;
  }

 private:
  bool Fails(Step s) { return s == step_ && ++calls_ >= from_; }
  Step step_;
  int from_, code_, calls_ = 0;
};

struct ServiceScope {
  explicit ServiceScope(platform::FileService* s) { platform::SetFileService(s); }
  ~ServiceScope() { platform::SetFileService(nullptr); }
};
}  // namespace

TEST(LogFaults, AtStartUp) {
  const struct {
    const char* what;
    FaultyFiles::Step step;
    int fromCall, code;
    const char* box;
    bool worldCreated;  // the fault came after the header, during the device set-up
  } cases[] = {
      {"folder not writable", FaultyFiles::kOpen, 1, 5, "Accès au fichier refusé.", false},
      {"no handle left", FaultyFiles::kOpen, 1, 4, "Trop de fichiers ouverts.", false},
      {"disk full on the header", FaultyFiles::kWrite, 1, 101, "Disque plein.", false},
      {"disk full on closing", FaultyFiles::kClose, 1, 101, "Disque plein.", false},
      {"an unnamed failure", FaultyFiles::kOpen, 1, 30, "Erreur E/S 30.", false},
      {"disk full on the first set-up line", FaultyFiles::kWrite, 2, 101, "Disque plein.", true},
      {"file gone before the third set-up line", FaultyFiles::kOpen, 4, 2, "Fichier introuvable.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedStateHome home;
    FaultyFiles files(c.step, c.fromCall, c.code);
    ServiceScope scope(&files);
    Viewer v;
    ASSERT_EQ(v.ws.ErrorBoxes.size(), 1u);
    EXPECT_EQ(v.ws.ErrorBoxes[0], c.box);
    EXPECT_EQ(World != nullptr, c.worldCreated);
    if (World) {
      EXPECT_EQ(World->Device, nullptr) << "start-up stopped before the device";
    }
    EXPECT_FALSE(static_cast<bool>(v.program->App().OnIdle));
    v.Show();
    EXPECT_EQ(v.Screen(320, 240), 0x00FFFFE1u) << "the form colour";
    v.ws.MouseMove(100, 100);
    v.ws.MouseDown(platform::MouseButton::Left, 100, 100);
    v.ws.MouseMove(130, 140);
    v.ws.MoveWindow(5, 5);
    v.ws.Key('+');
    v.ws.Key(27);
    v.Pump();
    EXPECT_TRUE(v.program->App().Terminated());
  }
}

TEST(LogFaults, WhileRunningTheBoxShowsOnceAndTheViewerGoesOn) {
  const struct {
    const char* what;
    FaultyFiles::Step step;
    int code;
    const char* box;
  } cases[] = {
      {"file made read-only", FaultyFiles::kOpen, 5, "Accès au fichier refusé."},
      {"file deleted", FaultyFiles::kOpen, 2, "Fichier introuvable."},
      {"disk full", FaultyFiles::kWrite, 101, "Disque plein."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedStateHome home;
    Viewer v;
    v.Show();
    const std::string before = ReadFile(home.LogPath());
    FaultyFiles files(c.step, 1, c.code);
    ServiceScope scope(&files);
    for (int i = 0; i < 5; ++i) v.ws.MoveWindow(10 * i, 10 * i);
    v.ws.MouseMove(400, 100);
    v.Pump();
    ASSERT_EQ(v.ws.ErrorBoxes.size(), 1u);
    EXPECT_EQ(v.ws.ErrorBoxes[0], c.box);
    EXPECT_FALSE(v.program->App().Terminated());
    EXPECT_EQ(ActiveView, 2) << "events after the failure are handled";
    EXPECT_EQ(v.Form().Left(), 40);
    EXPECT_EQ(ReadFile(home.LogPath()), before) << "the lines are dropped";
  }
}
