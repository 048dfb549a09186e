#include "scene/Frame.h"

#include "support/TransMat.h"
#include "world/World.h"

namespace {
HRESULT DrawFan(TWorld* W, std::vector<D3DLVERTEX>& fan) {
  // The array always holds SegmentCount + 3 vertices; never pass more than it has.
  const size_t wanted = static_cast<size_t>(SegmentCount) + 3;
  const DWORD count = static_cast<DWORD>(wanted <= fan.size() ? wanted : fan.size());
  // An empty array has no first element: the device gets no address at all.
  return W->Device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_LVERTEX, fan.empty() ? nullptr : fan.data(), count, 0);
}
}  // namespace

void RenderScene(TWorld* W) {
  if (MainForm)
    BlitRect = RECT{MainForm->Left(), MainForm->Top(), MainForm->Left() + MainForm->Width(),
                    MainForm->Top() + MainForm->Height()};
  if (!CanRender(W)) return;
  const D3DCOLOR black = PackRGBA(0, 0, 0, 1);
  LastResult = W->Device->Clear(1, nullptr, D3DCLEAR_TARGET, black, 0.0f, 0);
  LastResult = W->Device->BeginScene();
  SetWorldMatrix(W, WorldMatrix1);
  LastResult = DrawFan(W, W->Cone1Side);
  LastResult = DrawFan(W, W->Cone1Base);
  SetWorldMatrix(W, WorldMatrix2);
  LastResult = DrawFan(W, W->Cone2Side);
  LastResult = DrawFan(W, W->Cone2Base);
  W->Device->EndScene();
}

void SetWorldMatrix(TWorld* W, D3DMATRIX M) {
  if (W && W->Device) W->Device->SetTransform(D3DTRANSFORMSTATE_WORLD, &M);
}

void PresentFrame(TWorld* W) {
  if (!W || !W->Primary || !W->BackSurface) return;
  W->Primary->Blt(&BlitRect, W->BackSurface, nullptr, DDBLT_WAIT, nullptr);
}
