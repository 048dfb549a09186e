// DxErrors.h — symbolic names of the 3D platform's result codes, for the log.
//
// Promises: 0 gives "No error"; 0x88760000 + n gives the published name for
// the 75 Direct3D codes n it knows (705 and 706 share one name); every other
// value, DirectDraw and general codes included, gives "Unrecognized Error".
// Cannot fail.
#pragma once

#include <string>

#include "platform/DXTypes.h"

std::string ErrorName(HRESULT code);
