// Frame.h — drawing a frame and putting it on the screen.
//
// RenderScene records the form's outer bounds in BlitRect, clears the
// device's current viewport to black and draws the four fans (cone 1 under
// WorldMatrix1, cone 2 under WorldMatrix2); LastResult ends as the fourth
// draw's result. PresentFrame stretches the whole render surface onto
// BlitRect, clipped to the window. Both do nothing without a device or
// surfaces (a world that failed to start, or one already released).
#pragma once

#include "platform/DXTypes.h"

class TWorld;

void RenderScene(TWorld* W);
void SetWorldMatrix(TWorld* W, D3DMATRIX M);  // by value: the device gets a copy
void PresentFrame(TWorld* W);
