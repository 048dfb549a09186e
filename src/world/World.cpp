#include "world/World.h"

#include "scene/DeviceSetup.h"
#include "scene/Frame.h"
#include "scene/SceneSetup.h"
#include "support/TransMat.h"

TForm* MainForm = nullptr;
TWorld* World = nullptr;
HWND WindowHandle = nullptr;
HPEN WhitePen = nullptr;
HPEN GreyPen = nullptr;
HRESULT LastResult = 0;
D3DMATRIX WorldMatrix1{};
D3DMATRIX WorldMatrix2{};
int32_t DragTarget = 0;
int32_t ActiveView = 0;
int32_t DragStartX = 0;
int32_t DragStartY = 0;
int32_t SegmentCount = 0;
RECT BlitRect{0, 0, 0, 0};

void InitWorld(TWorld* W) {
  WindowHandle = MainForm->Handle();  // creates the window, still hidden
  WhitePen = CreatePen(PS_SOLID, 1, 0xFFFFFF);
  GreyPen = CreatePen(PS_SOLID, 1, 0x808080);
  InitDirectDraw(W);
  InitDirect3D(W);
  BuildScene(W);
  WorldMatrix1 = IdentityMatrix;
  SetWorldMatrix(W, WorldMatrix1);
  RenderScene(W);
  PresentFrame(W);
}

void BuildScene(TWorld* W) {
  BuildCones(W);
  SetupMaterial(W);
  SetupTransforms(W);
}

void ReleaseWorld(TWorld* W) {
  if (!W) return;
  SafeRelease(W->Device);
  SafeRelease(W->D3D);
  SafeRelease(W->Clipper);
  SafeRelease(W->BackSurface);
  SafeRelease(W->Primary);
  SafeRelease(W->DD);
}

void ResetConeModule() {
  if (World) {
    ReleaseWorld(World);
    delete World;
  }
  if (WhitePen) DeleteObject(WhitePen);
  if (GreyPen) DeleteObject(GreyPen);
  MainForm = nullptr;
  World = nullptr;
  WindowHandle = nullptr;
  WhitePen = GreyPen = nullptr;
  LastResult = 0;
  WorldMatrix1 = WorldMatrix2 = D3DMATRIX{};
  DragTarget = ActiveView = DragStartX = DragStartY = SegmentCount = 0;
  BlitRect = RECT{0, 0, 0, 0};
}
