#include "support/TransMat.h"

#include <cfenv>
#include <cmath>

const D3DMATRIX IdentityMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {
using Ext = long double;
inline float Store(Ext v) { return static_cast<float>(v); }  // round to nearest, ties to even
}  // namespace

void NormalizeVector(const D3DVECTOR& source, D3DVECTOR& dest) {
  const Ext x = source.x, y = source.y, z = source.z;
  const float length = Store(std::sqrt(x * x + y * y + z * z));
  dest.x = Store(x / length);
  dest.y = Store(y / length);
  dest.z = Store(z / length);
}

void RotationMatrix(D3DMATRIX& m, const D3DVECTOR& axis, float angle) {
  const float c = Store(std::cos(static_cast<Ext>(angle)));
  const float s = Store(std::sin(static_cast<Ext>(angle)));
  m = IdentityMatrix;
  if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) return;  // no direction: leave the identity
  D3DVECTOR u;
  NormalizeVector(axis, u);
  const Ext ux = u.x, uy = u.y, uz = u.z, t = Ext{1} - c;
  m._11 = Store(ux * ux * t + c);
  m._12 = Store(ux * uy * t - uz * s);
  m._13 = Store(ux * uz * t + uy * s);
  m._21 = Store(uy * ux * t + uz * s);
  m._22 = Store(uy * uy * t + c);
  m._23 = Store(uy * uz * t - ux * s);
  m._31 = Store(uz * ux * t - uy * s);
  m._32 = Store(uz * uy * t + ux * s);
  m._33 = Store(uz * uz * t + c);
}

void ScaleMatrix(D3DMATRIX& m, float x, float y, float z) {
  m = IdentityMatrix;
  m._11 = x;
  m._22 = y;
  m._33 = z;
}

D3DCOLOR PackRGBA(float r, float g, float b, float a) {
  const auto channel = [](float v) -> D3DCOLOR {
    const float clamped = v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;  // NaN fails both tests: 0
    // A float times 255 is exact in double (24 + 8 bits), so one rounding
    // gives the nearest level; the default mode takes halves to even. (In
    // double the rounding is one instruction; in long double it saves and
    // restores the whole floating-point environment, about 0.1 µs.)
    return static_cast<D3DCOLOR>(std::nearbyint(static_cast<double>(clamped) * 255.0));
  };
  return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}
