#include "app/KeyCommands.h"

#include "world/World.h"

void SetWireframe(TWorld* W) {
  if (!W || !W->Device) return;
  LastResult = W->Device->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME);
  LastResult = W->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
}

void SetSolid(TWorld* W) {
  if (!W || !W->Device) return;
  LastResult = W->Device->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
  LastResult = W->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW);
}

void AmbientFromVertexColor(TWorld* W) {
  if (!W || !W->Device) return;
  LastResult = W->Device->SetRenderState(D3DRENDERSTATE_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
}

void EmissiveFromVertexColor(TWorld* W) {
  if (!W || !W->Device) return;
  LastResult = W->Device->SetRenderState(D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1);
}

namespace {
// 0.1 itself, not its nearest float: the sum is rounded once when stored.
void MoveApex(TWorld* W, long double delta) {
  if (!W || W->Cone1Side.empty()) return;
  float& z = W->Cone1Side[0].z;
  z = static_cast<float>(static_cast<long double>(z) + delta);
}
}  // namespace

void RaiseApex(TWorld* W) { MoveApex(W, 0.1L); }
void LowerApex(TWorld* W) { MoveApex(W, -0.1L); }
