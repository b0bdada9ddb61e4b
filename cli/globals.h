// Process-wide management modes and shell state, settled at start-up.
#pragma once

#include "mgmt/mxutil.h"  // gpRemoteIpAddr, gRemoteIpPortNumber: the host in effect

#include <cstdint>

extern int32_t gConfiguredLocalOnly;
extern int32_t gConfiguredReadOnly;
extern int32_t gConfiguredSecureMgmt;
extern uint8_t gRunningInVM;
extern uint32_t gSecureMgmtGroupType;
extern const char gLocalhostAddr[];    // "127.0.0.1"

extern int32_t gbRunningShell;         // set while the interactive shell runs

// The lowercased current command word (at most 255 characters).
extern char gCmdWordBuf[256];

// Path of the operating-mode file.
extern const char* const kOperatingModeFile;
