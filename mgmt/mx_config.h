// Management library calls of the config area.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
