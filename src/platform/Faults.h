// Faults.h — failures a test can inject into the platform.
//
// Owns: a table from operation name ("DirectDrawCreateEx", "CreateSurface",
// "CreateClipper", "QueryInterface", "CreateDevice", "SetViewport", "GetDC",
// "LoadDirectDraw") to the result code that operation returns instead of
// doing its work. Empty in a normal run; nothing but tests writes it.
#pragma once

#include <string>

#include "platform/DXTypes.h"

namespace platform {

// From now on, every call of `operation` fails with `code` (until cleared).
void InjectFault(const std::string& operation, HRESULT code);
void ClearFaults();
// The injected code for `operation`, or DD_OK.
HRESULT InjectedFault(const std::string& operation);

}  // namespace platform
