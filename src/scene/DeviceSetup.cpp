#include "scene/DeviceSetup.h"

#include "platform/DxErrors.h"
#include "support/ULog.h"
#include "world/World.h"

platform::DirectDrawCreateExFn DirectDrawCreateExProc = nullptr;

void LoadDirectDrawModule() { DirectDrawCreateExProc = platform::LoadDirectDraw("DDraw.dll", "DirectDrawCreateEx"); }
void UnloadDirectDrawModule() { DirectDrawCreateExProc = nullptr; }

void InitDirectDraw(TWorld* W) {
  if (Application) Application->ProcessMessages();
  if (DirectDrawCreateExProc)
    LastResult = DirectDrawCreateExProc(nullptr, reinterpret_cast<void**>(&W->DD), IID_IDirectDraw7, nullptr);
  if (W->DD) LastResult = W->DD->SetCooperativeLevel(WindowHandle, DDSCL_NORMAL);

  DDSURFACEDESC2 primary{};
  primary.dwSize = sizeof(DDSURFACEDESC2);
  primary.dwFlags = DDSD_CAPS;
  primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (W->DD) LastResult = W->DD->CreateSurface(&primary, &W->Primary, nullptr);

  DDSURFACEDESC2 render{};
  render.dwSize = sizeof(DDSURFACEDESC2);
  render.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  render.dwHeight = 480;
  render.dwWidth = 640;
  render.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
  WriteLog("Creation de la surface fenetree");
  if (W->DD) LastResult = W->DD->CreateSurface(&render, &W->BackSurface, nullptr);

  WriteLog("Create clipper");
  if (W->DD) W->DD->CreateClipper(0, &W->Clipper, nullptr);  // result not recorded
  WriteLog("Handle");
  if (W->Clipper) LastResult = W->Clipper->SetHWnd(0, WindowHandle);
  WriteLog("Set Clipper");
  if (W->Primary) LastResult = W->Primary->SetClipper(W->Clipper);
}

void InitDirect3D(TWorld* W) {
  if (W->DD) LastResult = W->DD->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&W->D3D));
  if (W->D3D) LastResult = W->D3D->CreateDevice(IID_IDirect3DHALDevice, W->BackSurface, &W->Device);
  W->Viewport = D3DVIEWPORT7{0, 0, 640, 480, 0.0f, 1.0f};
  WriteLog("Viewport");
  if (!W->Device) return;
  LastResult = W->Device->SetViewport(&W->Viewport);
  if (FAILED(LastResult)) WriteLog(ErrorName(LastResult));
}
