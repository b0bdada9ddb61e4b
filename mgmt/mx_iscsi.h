// iSCSI initiators, targets, sessions and networking.
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
