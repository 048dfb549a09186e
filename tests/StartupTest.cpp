// Start-up, the world's life, the log lines of a start, moves and closing,
// driven through the in-memory window system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "TestSupport.h"
#include "support/TransMat.h"
#include "support/ULog.h"

using namespace testing_support;

namespace {
const std::vector<std::string> kSetupLines = {"Creation de la surface fenetree", "Create clipper", "Handle",
                                              "Set Clipper", "Viewport"};

std::vector<std::string> LogLines(const ScopedStateHome& home) { return SplitCrLf(ReadFile(home.LogPath())); }
}  // namespace

TEST(Startup, CentresTheWindowWithTruncatingDivision) {
  const struct {
    int sw, sh, left, top;
  } cases[] = {{1024, 768, 192, 144}, {800, 600, 80, 60}, {640, 480, 0, 0},
               {600, 480, -20, 0},    {639, 479, 0, 0},   {1920, 1080, 640, 300}};
  for (const auto& c : cases) {
    ScopedStateHome home;
    Viewer v(c.sw, c.sh);
    EXPECT_EQ(v.Form().Left(), c.left) << c.sw << "x" << c.sh;
    EXPECT_EQ(v.Form().Top(), c.top) << c.sw << "x" << c.sh;
    const RECT b = v.ws.LastWindow()->Bounds();
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.top, c.top);
    EXPECT_EQ(b.right - b.left, 640);
    EXPECT_EQ(b.bottom - b.top, 480);
  }
}

TEST(Startup, NormalStartWritesTenLinesAndSetsUpTheWorld) {
  ScopedStateHome home;
  Viewer v;
  const auto lines = LogLines(home);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2].rfind("Debut du debugging : ", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), kSetupLines);
  const std::string text = ReadFile(home.LogPath());
  EXPECT_EQ(text.substr(0, 2), "\r\n");

  ASSERT_NE(World, nullptr);
  EXPECT_TRUE(World->DD && World->Primary && World->BackSurface && World->Clipper && World->D3D && World->Device);
  EXPECT_EQ(std::memcmp(&WorldMatrix1, &IdentityMatrix, sizeof(D3DMATRIX)), 0);
  const D3DMATRIX zero{};
  EXPECT_EQ(std::memcmp(&WorldMatrix2, &zero, sizeof(D3DMATRIX)), 0);
  EXPECT_EQ(LastResult, 0) << "the fourth draw's result";
  EXPECT_EQ(SegmentCount, 100);
  D3DVIEWPORT7 vp{};
  World->Device->GetViewport(&vp);
  EXPECT_EQ(vp.dwWidth, 640u);
  EXPECT_EQ(vp.dwHeight, 480u);
  EXPECT_EQ(World->Viewport.dwWidth, 640u);
  EXPECT_EQ(BlitRect.left, 192);
  EXPECT_EQ(BlitRect.top, 144);
  EXPECT_EQ(BlitRect.right, 832);
  EXPECT_EQ(BlitRect.bottom, 624);
  EXPECT_EQ(v.Form().Caption(), "MainForm");
  EXPECT_EQ(v.ws.LastWindow()->Title(), "MainForm");
  EXPECT_FALSE(v.ws.LastWindow()->Visible()) << "hidden until the loop shows it";
  EXPECT_EQ(v.ws.UpdateCount(), 1) << "the first frame was presented while hidden";
  D3DLIGHT7 light{};
  BOOL on = 0;
  ASSERT_EQ(World->Device->GetLight(1, &light), 0);
  EXPECT_EQ(World->Device->GetLightEnable(1, &on), 0);
  EXPECT_NE(on, 0);
  EXPECT_EQ(std::memcmp(&light, &World->Light, sizeof light), 0);
  EXPECT_EQ(light.dcvDiffuse.a, 0.0f);
  EXPECT_EQ(light.dcvAmbient.a, 0.0f);

  v.Show();
  EXPECT_TRUE(v.ws.LastWindow()->Visible());
  EXPECT_EQ(LogLines(home).size(), 10u) << "showing the window writes nothing";
}

TEST(Startup, SecondRunMakesTwentyLines) {
  ScopedStateHome home;
  { Viewer first; }
  { Viewer second; }
  const auto lines = LogLines(home);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], std::string(53, '-'));
  EXPECT_EQ(lines[19], "Viewport");
}

TEST(Startup, EachMoveOrResizeWritesOneMovedLine) {
  ScopedStateHome home;
  Viewer v;
  v.Show();
  v.ws.MoveWindow(10, 20);
  v.ws.MoveWindow(-5, 700);
  v.ws.ResizeWindow(300, 200);
  v.Pump();
  auto lines = LogLines(home);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[10], "moved");
  EXPECT_EQ(lines[12], "moved");
  EXPECT_EQ(v.Form().Left(), -5);
  EXPECT_EQ(v.Form().Width(), 300);
}

TEST(Startup, CloseReleasesEachObjectOnceInOrder) {
  ScopedStateHome home;
  const int before = platform::LiveObjectCount();
  Viewer v;
  v.Show();
  EXPECT_EQ(platform::LiveObjectCount(), before + 6);
  ReleaseRecorder rec;
  v.ws.Key(27);
  v.ws.Key(27);            // a second Esc already queued runs the close again
  v.ws.MouseMove(100, 100);  // input queued after the close
  v.ws.MouseDown(platform::MouseButton::Left, 100, 100);
  v.ws.MouseMove(150, 120);
  v.ws.Key('w');
  v.ws.Key('+');
  v.ws.Paint();
  v.Pump();
  EXPECT_TRUE(v.program->App().Terminated());
  EXPECT_EQ(rec.names, (std::vector<std::string>{"Device", "Direct3D", "Clipper", "Surface", "Primary", "DirectDraw"}));
  EXPECT_EQ(platform::LiveObjectCount(), before) << "each object destroyed exactly once";
  EXPECT_TRUE(!World->DD && !World->Primary && !World->BackSurface && !World->Clipper && !World->D3D && !World->Device);
  EXPECT_EQ(World->Cone1Side.size(), 103u) << "the arrays survive";
  EXPECT_EQ(World->Cone1Side[0].z, 1.0f) << "input after the close changed nothing";
  EXPECT_EQ(World->Viewport.dwWidth, 640u);
  EXPECT_NE(WhitePen, nullptr);
  ReleaseWorld(World);
  EXPECT_EQ(rec.names.size(), 6u) << "a second release releases nothing";
}

TEST(Startup, RunProgramEndsWithStatusZeroOnEsc) {
  ScopedStateHome home;
  platform::MemoryWindowSystem ws;
  ws.MouseMove(50, 50);
  ws.Key(27);
  ws.MouseMove(60, 60);
  EXPECT_EQ(RunProgram(ws), 0);
  EXPECT_EQ(World, nullptr) << "the module is reset at the end";
}

TEST(Startup, UnusableLogFolderShowsTheErrorAndRunsWithoutAWorld) {
  ScopedStateHome home;
  std::ofstream(home.Root() + "/plain") << "x";
  home.Point(home.Root() + "/plain");
  Viewer v;
  ASSERT_EQ(v.ws.ErrorBoxes.size(), 1u);
  EXPECT_EQ(v.ws.ErrorBoxes[0], "Nom de fichier incorrect.");
  EXPECT_EQ(World, nullptr);
  EXPECT_FALSE(static_cast<bool>(v.program->App().OnIdle)) << "steps after the failing one do not run";
  EXPECT_TRUE(static_cast<bool>(v.program->App().OnMessage));
  v.Show();
  EXPECT_EQ(v.Screen(10, 10), 0x00FFFFE1u) << "the form colour";
  EXPECT_EQ(v.Screen(639, 479), 0x00FFFFE1u);
  v.ws.MoveWindow(3, 4);  // writes to a log never started: nothing
  for (int i = 0; i < 50; ++i) v.ws.MouseMove(i * 13, i * 7);
  v.ws.MouseDown(platform::MouseButton::Right, 400, 300);
  v.ws.MouseMove(500, 300);
  v.ws.MouseUp(platform::MouseButton::Right, 500, 300);
  for (char k : std::string("wsazc+-xW")) v.ws.Key(static_cast<unsigned char>(k));
  v.ws.Paint();
  v.Pump();
  EXPECT_FALSE(v.program->App().Terminated());
  EXPECT_EQ(v.ws.ErrorBoxes.size(), 1u);
  EXPECT_EQ(v.Form().Caption(), "MainForm");
  v.ws.Key(27);
  v.Pump();
  EXPECT_TRUE(v.program->App().Terminated());
}

TEST(Startup, DeletedLogThenMoveShowsOneErrorAndKeepsRunning) {
  ScopedStateHome home;
  Viewer v;
  v.Show();
  ASSERT_EQ(::unlink(home.LogPath().c_str()), 0);
  v.ws.MoveWindow(1, 1);
  v.ws.MoveWindow(2, 2);
  v.ws.MouseMove(100, 100);
  v.Pump();
  ASSERT_EQ(v.ws.ErrorBoxes.size(), 1u);
  EXPECT_EQ(v.ws.ErrorBoxes[0], "Fichier introuvable.");
  EXPECT_FALSE(v.program->App().Terminated());
  EXPECT_EQ(ActiveView, 1) << "events after the failed line are still handled";
  EXPECT_EQ(v.Form().Left(), 2);
}

TEST(Startup, FailingViewportLogsTheCodeName) {
  ScopedStateHome home;
  platform::InjectFault("SetViewport", MAKE_DDHRESULT(734));
  Viewer v;
  platform::ClearFaults();
  const auto lines = LogLines(home);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[9], "Viewport");
  EXPECT_EQ(lines[10], "D3DERR_SETVIEWPORTDATA_FAILED");
}

TEST(Startup, FailingDeviceLeavesAPartWorldThatPaintsTheFormColour) {
  ScopedStateHome home;
  const int before = platform::LiveObjectCount();
  platform::InjectFault("CreateDevice", MAKE_DDHRESULT(705));
  Viewer v;
  platform::ClearFaults();
  EXPECT_EQ(LogLines(home).size(), 10u) << "every set-up line is still written";
  ASSERT_NE(World, nullptr);
  EXPECT_EQ(World->Device, nullptr);
  EXPECT_NE(World->BackSurface, nullptr);
  EXPECT_EQ(LastResult, MAKE_DDHRESULT(705));
  v.Show();
  EXPECT_EQ(v.Screen(320, 240), 0x00FFFFE1u);
  v.ws.MouseMove(100, 100);
  v.ws.MouseDown(platform::MouseButton::Left, 100, 100);
  v.ws.MouseMove(200, 100);
  v.ws.Key('+');
  v.Pump();
  ReleaseRecorder rec;
  v.ws.Key(27);
  v.Pump();
  EXPECT_EQ(rec.names, (std::vector<std::string>{"Direct3D", "Clipper", "Surface", "Primary", "DirectDraw"}));
  EXPECT_EQ(platform::LiveObjectCount(), before);
}

TEST(Startup, MissingSurfaceLibraryCreatesNothing) {
  ScopedStateHome home;
  platform::InjectFault("LoadDirectDraw", E_FAIL);
  Viewer v;
  platform::ClearFaults();
  ASSERT_NE(World, nullptr);
  EXPECT_EQ(World->DD, nullptr);
  EXPECT_EQ(LogLines(home).size(), 10u);
  v.Show();
  EXPECT_EQ(v.Screen(0, 0), 0x00FFFFE1u);
  v.ws.Key(27);
  v.Pump();
  EXPECT_TRUE(v.program->App().Terminated());
}
