// World.h — the world object and the module globals of the viewer.
//
// Owns: every 3D-platform object (one counted reference each, from creation
// until ReleaseWorld), the light and viewport records, the four vertex arrays
// of the two cones, and the globals that the handlers share: object matrices,
// interaction state, pens, the window handle, the blit rectangle and the last
// platform result.
//
// Promises: a new TWorld is all empty and zero. ReleaseWorld releases Device,
// D3D, Clipper, BackSurface, Primary and DD in that order, each at most once,
// emptying each field before releasing it and skipping empty ones; nothing
// else is freed or reset. Everything runs on the one user-interface thread.
#pragma once

#include <vector>

#include "platform/Direct3D.h"
#include "platform/DirectDraw.h"
#include "platform/Forms.h"
#include "platform/Gdi.h"

class TWorld : public TObject {
 public:
  IDirectDraw7* DD = nullptr;
  IDirectDrawSurface7* Primary = nullptr;
  IDirectDrawSurface7* BackSurface = nullptr;
  IDirectDrawClipper* Clipper = nullptr;
  IDirect3D7* D3D = nullptr;
  IDirect3DDevice7* Device = nullptr;
  D3DLIGHT7 Light{};
  D3DVIEWPORT7 Viewport{};
  std::vector<D3DLVERTEX> Cone1Side;
  std::vector<D3DLVERTEX> Cone1Base;
  std::vector<D3DLVERTEX> Cone2Side;
  std::vector<D3DLVERTEX> Cone2Base;
};

// The form variable, set before the form's OnCreate runs.
extern TForm* MainForm;

extern TWorld* World;
extern HWND WindowHandle;
extern HPEN WhitePen;
extern HPEN GreyPen;
extern HRESULT LastResult;
extern D3DMATRIX WorldMatrix1;
extern D3DMATRIX WorldMatrix2;
extern int32_t DragTarget;
extern int32_t ActiveView;
extern int32_t DragStartX;
extern int32_t DragStartY;
extern int32_t SegmentCount;
extern RECT BlitRect;

// The creation sequence: window handle, pens, surfaces and device, scene,
// then the first frame.
void InitWorld(TWorld* W);
// Cones (with light and initial render states), material, transforms.
void BuildScene(TWorld* W);
void ReleaseWorld(TWorld* W);

// True while W holds a device to draw with: created and not yet released.
inline bool CanRender(const TWorld* W) { return W && W->Device && W->BackSurface; }

// Puts the module back as it is when the program loads: releases and frees
// the world, deletes the pens, zeroes every global. For tests and for the end
// of the program.
void ResetConeModule();
