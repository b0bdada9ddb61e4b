/*
 * Defines the process-wide mode flags and shell state, each starting at zero or empty.
 */
#include "cli/globals.h"

int32_t gConfiguredLocalOnly = 0;
int32_t gConfiguredReadOnly = 0;
int32_t gConfiguredSecureMgmt = 0;
uint8_t gRunningInVM = 0;
uint32_t gSecureMgmtGroupType = 0;
const char gLocalhostAddr[] = "127.0.0.1";
int32_t gbRunningShell = 0;
// The extra byte holds the terminator after the longest 255-character word.
char gCmdWordBuf[256];
const char* const kOperatingModeFile = "/etc/vardenDiscConfig";
