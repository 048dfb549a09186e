#include "app/MainForm.h"

#include <cmath>
#include <string>

#include "app/KeyCommands.h"
#include "scene/Frame.h"
#include "support/TransMat.h"
#include "support/ULog.h"
#include "world/World.h"

const char* const kLogPath = "c:\\windows\\bureau\\log3d.txt";

namespace {
using Ext = long double;
constexpr Ext kPiOver100 = 3.141592653589793238462643383279502884L / 100;

struct Quadrant {
  DWORD x, y;
  const char* label;
};
// Views 1 to 4.
constexpr Quadrant kViews[5] = {{0, 0, ""}, {0, 0, "FACE"}, {320, 0, "GAUCHE"}, {0, 240, "HAUT"}, {320, 240, "PERSPECTIVE"}};

bool IsView(int32_t v) { return v >= 1 && v <= 4; }
}  // namespace

int32_t HitView(int X, int Y) {
  if (X > 0 && X < 320) return Y >= 240 ? 3 : 1;
  if (X > 320 && X < 640) return Y >= 240 ? 4 : 2;
  return 0;
}

TMainForm::TMainForm() {
  SetBounds(109, 136, 640, 480);
  SetCaption("MainForm");
  Color = 0x00E1FFFF;  // the tooltip background
  const struct {
    TButton* button;
    int left, top, tab;
    const char* caption;
    void (TMainForm::*click)(TObject*);
  } buttons[] = {{&Button1, 576, 8, 0, "Vue1", &TMainForm::Button1Click},
                 {&Button2, 576, 48, 1, "Vue2", &TMainForm::Button2Click},
                 {&Button3, 575, 88, 2, "Vue3", &TMainForm::Button3Click},
                 {&Button4, 575, 128, 3, "Vue4", &TMainForm::Button4Click}};
  for (const auto& b : buttons) {
    b.button->Left = b.left;
    b.button->Top = b.top;
    b.button->Width = 49;
    b.button->Height = 33;
    b.button->TabOrder = b.tab;
    b.button->Caption = b.caption;
    b.button->Visible = false;
    b.button->OnClick = [this, click = b.click](TObject* s) { (this->*click)(s); };
  }
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnPaint = [this](TObject* s) { FormPaint(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
  OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
  OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { FormMouseDown(s, b, sh, x, y); };
  OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { FormMouseUp(s, b, sh, x, y); };
  OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
}

// ---- start-up, paint, close -------------------------------------------------

void TMainForm::FormCreate(TObject*) {
  Application->OnMessage = [this](TMsg& m, bool& h) { OnAppMessage(m, h); };
  SetLeft((Screen->Width() - Width()) / 2);  // integer division truncates towards zero
  SetTop((Screen->Height() - Height()) / 2);
  StartLog(kLogPath);
  World = new TWorld();
  InitWorld(World);
  Application->OnIdle = [this](TObject* s, bool& d) { AppIdle(s, d); };
}

void TMainForm::FormPaint(TObject*) {
  if (!CanRender(World)) {
    EraseToFormColor();
    return;
  }
  SetWorldMatrix(World, WorldMatrix1);
  RenderScene(World);
  PresentFrame(World);
}

void TMainForm::EraseToFormColor() {
  HWND window = HandleAllocated() ? Handle() : nullptr;
  if (!window) return;
  int w = 0, h = 0, pitch = 0;
  uint32_t* pixels = window->ClientPixels(&w, &h, &pitch);
  if (!pixels) return;
  const uint32_t value = gdi::ToPixel(Color);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * pitch + x] = value;
  window->UpdateClient(RECT{0, 0, w, h});
}

void TMainForm::FormClose(TObject*, TCloseAction&) { ReleaseWorld(World); }

void TMainForm::OnAppMessage(TMsg& Msg, bool&) {
  if (Msg.message == WM_WINDOWPOSCHANGED) WriteLog("moved");
}

void TMainForm::AppIdle(TObject*, bool&) {}

// ---- views ------------------------------------------------------------------

void TMainForm::SelectView(int32_t View) {
  if (!World || !IsView(View)) return;
  D3DVIEWPORT7& vp = World->Viewport;
  vp.dwX = kViews[View].x;
  vp.dwY = kViews[View].y;
  vp.dvMinZ = 0.0f;
  vp.dvMaxZ = 1.0f;
  vp.dwWidth = 320;
  vp.dwHeight = 240;
  if (World->Device) World->Device->SetViewport(&vp);  // result not kept
}

void TMainForm::Button1Click(TObject*) { SelectView(1); }
void TMainForm::Button2Click(TObject*) { SelectView(2); }
void TMainForm::Button3Click(TObject*) { SelectView(3); }
void TMainForm::Button4Click(TObject*) { SelectView(4); }

void TMainForm::FrameSequence(int32_t View, bool Pressed) {
  if (!World || !World->BackSurface) return;
  HDC dc = nullptr;
  if (FAILED(World->BackSurface->GetDC(&dc)) || !dc) return;
  // Record fields are unsigned; frame arithmetic is signed, as on the surface.
  const int x = static_cast<int>(World->Viewport.dwX), y = static_cast<int>(World->Viewport.dwY);
  const int w = static_cast<int>(World->Viewport.dwWidth), h = static_cast<int>(World->Viewport.dwHeight);
  const int t = (View == 1 || View == 2) ? 1 : 0;
  SetBkColor(dc, 0x00000000);
  SelectObject(dc, Pressed ? GreyPen : WhitePen);
  SetTextColor(dc, 0x0000FFFF);
  if (IsView(View)) {
    const std::string label = kViews[View].label;
    TextOutA(dc, x + 10, y + 10 + 20 * t, label.c_str(), static_cast<int>(label.size()));
  }
  MoveToEx(dc, x + 4, y + h - 5, nullptr);  // left edge
  LineTo(dc, x + 4, y + 23 * t);
  MoveToEx(dc, x + 4, y + 23 * t, nullptr);  // top edge
  LineTo(dc, x + w - 5, y + 23 * t);
  SelectObject(dc, Pressed ? WhitePen : GreyPen);
  MoveToEx(dc, x + w - 5, y + 23 * t + 2, nullptr);  // right edge
  LineTo(dc, x + w - 5, y + h - 5);
  MoveToEx(dc, x + w - 5, y + h - 5, nullptr);  // bottom edge
  LineTo(dc, x + 4, y + h - 5);
  World->BackSurface->ReleaseDC(dc);
}

void TMainForm::Draw3DCadre(int32_t View, bool Pressed) {
  if (!CanRender(World)) return;
  const D3DVIEWPORT7 saved = World->Viewport;
  if (IsView(View)) SelectView(View);
  FrameSequence(View, Pressed);
  if (World->Primary) World->Primary->Blt(&BlitRect, World->BackSurface, nullptr, DDBLT_WAIT, nullptr);
  for (int32_t n = 1; n <= 4; ++n) {
    if (n == View) continue;
    SelectView(n);
    RenderScene(World);
    PresentFrame(World);
  }
  World->Viewport = saved;  // the device keeps the quadrant rendered last
}

void TMainForm::MiniDraw3DCadre(int32_t View, bool Pressed) {
  if (!CanRender(World)) return;
  FrameSequence(View, Pressed);
}

// ---- mouse ------------------------------------------------------------------

void TMainForm::FormMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
  if (!CanRender(World)) return;
  Draw3DCadre(ActiveView, true);
  SelectView(HitView(X, Y));
  if (Button == mbLeft || Button == mbRight) {
    Tag = Button == mbLeft ? 1 : 2;
    DragStartX = X;
    DragStartY = Y;
  }
}

void TMainForm::FormMouseUp(TObject*, TMouseButton, TShiftState, int, int) {
  if (!CanRender(World)) return;
  Draw3DCadre(ActiveView, false);
  Tag = 0;
}

void TMainForm::FormMouseMove(TObject*, TShiftState, int X, int Y) {
  if (!CanRender(World)) return;
  const int32_t old = ActiveView;
  SetCaption("Vantrel. Vue active : " + std::to_string(ActiveView));
  if (X > 0 && X < 320 && Tag == 0) ActiveView = Y >= 240 ? 3 : 1;
  if (X > 320 && X < 640 && Tag == 0) ActiveView = Y >= 240 ? 4 : 2;
  if (ActiveView != old && Tag == 0) Draw3DCadre(ActiveView, false);
  if (Tag == 1) RotateStep(X, Y);
  if (Tag == 2) ScaleStep(X, Y);
}

void TMainForm::RotateStep(int X, int Y) {
  // Differences in 64 bits: coordinates far outside the window cannot overflow.
  const float dx = static_cast<float>(int64_t{X} - DragStartX);
  const float dy = static_cast<float>(int64_t{Y} - DragStartY);
  const D3DVECTOR axis{dy, dx, 0.0f};  // in the screen plane, at right angles to the drag
  const float angle = static_cast<float>(std::sqrt(Ext{dy} * dy + Ext{dx} * dx) * kPiOver100);
  RotationMatrix(DragTarget == 1 ? WorldMatrix1 : WorldMatrix2, axis, angle);
  SetWorldMatrix(World, WorldMatrix1);
  RenderScene(World);
  MiniDraw3DCadre(ActiveView, true);
  PresentFrame(World);
}

void TMainForm::ScaleStep(int X, int) {
  const float s = static_cast<float>(static_cast<Ext>(int64_t{X} - DragStartX) * kPiOver100);
  ScaleMatrix(DragTarget == 1 ? WorldMatrix1 : WorldMatrix2, s, s, s);
  SetWorldMatrix(World, WorldMatrix1);
  RenderScene(World);
  PresentFrame(World);
  MiniDraw3DCadre(ActiveView, true);
}

// ---- keys -------------------------------------------------------------------

void TMainForm::FormKeyPress(TObject*, char& Key) {
  // Independent tests, not else-if; letters in either case.
  const char k = Key;
  if (k == 27) Close();
  if (!CanRender(World)) return;  // no world, or a released one: nothing else applies
  if (k == 'w' || k == 'W') SetWireframe(World);
  if (k == 's' || k == 'S') SetSolid(World);
  if (k == 'a' || k == 'A') AmbientFromVertexColor(World);
  if (k == 'z' || k == 'Z') EmissiveFromVertexColor(World);
  if (k == 'c' || k == 'C') DragTarget = DragTarget == 1 ? 0 : 1;
  if (k == '+') RaiseApex(World);
  if (k == '-') LowerApex(World);
}
