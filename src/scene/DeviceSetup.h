// DeviceSetup.h — creation of the surfaces, the clipper and the 3D device.
//
// InitDirectDraw creates the factory, the primary surface, the 640x480 render
// surface and a clipper bound to the window; InitDirect3D the 3D factory, the
// device on the render surface and the full-surface viewport. Each writes a
// progress line to the log before its main steps, and the name of the code
// when setting the viewport fails. A step whose object is missing (an earlier
// creation failed) is skipped; its log line is still written.
#pragma once

#include "platform/DirectDraw.h"

class TWorld;

// The library entry, looked up when the program starts (null if missing).
extern platform::DirectDrawCreateExFn DirectDrawCreateExProc;
void LoadDirectDrawModule();
void UnloadDirectDrawModule();

void InitDirectDraw(TWorld* W);
void InitDirect3D(TWorld* W);
