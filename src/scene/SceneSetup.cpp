#include "scene/SceneSetup.h"

#include <cmath>

#include "support/TransMat.h"
#include "world/World.h"

namespace {
using Ext = long double;
constexpr Ext kPi = 3.141592653589793238462643383279502884L;

D3DLVERTEX Vertex(float x, float y, float z, D3DCOLOR color) {
  D3DLVERTEX v{};
  v.x = x;
  v.y = y;
  v.z = z;
  v.dcColor = color;
  return v;
}

// One cone: its two fans around (c, c), apex at z = 1. The ring point at angle
// a is (c + sin a, c + cos a, 0): angle 0 points along +y and angles grow
// towards +x. The side ring runs with the angle falling, the base ring with
// it rising, so the two fans wind opposite ways.
void BuildCone(std::vector<D3DLVERTEX>& side, std::vector<D3DLVERTEX>& base, float centre, Ext offset) {
  const int n = SegmentCount;
  const D3DCOLOR centreColor = PackRGBA(1, 0.5f, 0.5f, 1);
  base[0] = Vertex(centre, centre, 0, centreColor);
  side[0] = Vertex(centre, centre, 1, centreColor);
  const Ext step = 2 * kPi / n;
  for (int i = 0; i <= n + 1; ++i) {
    const int f = i - 1;
    const Ext sideAngle = step * (n - f);
    const Ext baseAngle = step * f;
    const float odd = static_cast<float>(i % 2);
    // Stripes: green follows trunc(i / pi), so runs of three or four.
    const float green = static_cast<float>(static_cast<long long>(std::trunc(i / kPi)) % 2);
    side[i + 1] = Vertex(static_cast<float>(std::sin(sideAngle) + offset), static_cast<float>(std::cos(sideAngle) + offset),
                         0, PackRGBA(odd, green, 1, 1));
    base[i + 1] = Vertex(static_cast<float>(std::sin(baseAngle) + offset), static_cast<float>(std::cos(baseAngle) + offset),
                         0, PackRGBA(odd, 0, 1, 1));
  }
}
}  // namespace

void BuildCones(TWorld* W) {
  SegmentCount = 100;
  const size_t size = static_cast<size_t>(SegmentCount) + 3;
  W->Cone1Side.assign(size, D3DLVERTEX{});
  W->Cone1Base.assign(size, D3DLVERTEX{});
  W->Cone2Side.assign(size, D3DLVERTEX{});
  W->Cone2Base.assign(size, D3DLVERTEX{});
  BuildCone(W->Cone1Side, W->Cone1Base, 0.6f, 0.6L);
  BuildCone(W->Cone2Side, W->Cone2Base, -0.6f, -0.6L);
  SetupLight(W);
  SetInitialRenderStates(W);
}

void SetupLight(TWorld* W) {
  D3DLIGHT7& L = W->Light;
  L.dltType = D3DLIGHT_DIRECTIONAL;
  L.dcvDiffuse.r = 0.5f;
  L.dcvDiffuse.g = 0.5f;
  L.dcvDiffuse.b = 1.0f;
  L.dcvSpecular = {1.0f, 1.0f, 1.0f, 1.0f};
  L.dcvAmbient.r = 1.0f;
  L.dcvAmbient.g = 1.0f;
  L.dcvAmbient.b = 1.0f;
  L.dvPosition = {-2.0f, 0.0f, -2.0f};
  L.dvDirection = {1.0f, 0.0f, 1.0f};
  L.dvRange = 1.8439089e18f;
  L.dvFalloff = 1.0f;
  L.dvAttenuation0 = 0.0f;
  L.dvAttenuation1 = 1.0f;
  L.dvAttenuation2 = 0.0f;
  L.dvTheta = 0.43633232f;
  L.dvPhi = 0.52359879f;
  if (!W->Device) return;
  W->Device->SetLight(1, &L);
  W->Device->LightEnable(1, -1);  // TRUE with every bit set
}

void SetInitialRenderStates(TWorld* W) {
  if (!W->Device) return;
  IDirect3DDevice7* d = W->Device;
  LastResult = d->SetRenderState(D3DRENDERSTATE_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
  LastResult = d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, 1);
  LastResult = d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  LastResult = d->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
  LastResult = d->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
  LastResult = d->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_PHONG);
  LastResult = d->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME);
  LastResult = d->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS);
}

void SetupMaterial(TWorld* W) {
  if (!W->Device) return;
  D3DMATERIAL7 material{};
  material.dcvAmbient.r = 1.0f;
  material.dcvAmbient.g = 1.0f;
  material.dcvAmbient.b = 1.0f;
  LastResult = W->Device->SetMaterial(&material);
}

void SetupTransforms(TWorld* W) {
  if (!W->Device) return;
  D3DMATRIX world{};
  world._11 = world._22 = world._33 = world._44 = 1.0f;
  D3DMATRIX view{};
  view._11 = view._22 = view._33 = view._44 = 1.0f;
  view._43 = 3.0f;
  D3DMATRIX projection{};
  projection._11 = 2.0f;
  projection._22 = 2.0f;
  projection._33 = 1.0f;
  projection._34 = 1.0f;
  projection._43 = -1.0f;
  projection._44 = 0.0f;
  W->Device->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  W->Device->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  W->Device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
}
