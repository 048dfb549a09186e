// TransMat.h — object matrices, vector normalisation and colour packing.
//
// Owns nothing: pure functions of their arguments, and one constant.
//
// Numbers: arithmetic runs in extended precision (long double, a 64-bit
// significand here) and a value is rounded to the nearest 32-bit float, ties
// to even, only where it is stored. Matrices act on row vectors on the left.
#pragma once

#include "platform/DXTypes.h"

extern const D3DMATRIX IdentityMatrix;

// Rotation by `angle` radians about `axis` (any non-zero length). A zero axis
// gives the identity.
void RotationMatrix(D3DMATRIX& m, const D3DVECTOR& axis, float angle);
// Scale by x, y, z along the axes; the factors are copied as they are.
void ScaleMatrix(D3DMATRIX& m, float x, float y, float z);
// dest := source / |source|, the length rounded to a float first. A zero
// vector gives NaN components.
void NormalizeVector(const D3DVECTOR& source, D3DVECTOR& dest);
// Four channels in 0..1 to 0xAARRGGBB, each channel·255 rounded half to even.
// Channels outside 0..1 (NaN included) are clamped to it first.
D3DCOLOR PackRGBA(float r, float g, float b, float a);
