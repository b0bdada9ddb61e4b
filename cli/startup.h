// Start-up: signals, the management library, the management modes and the global
// options in front of the command word.
#pragma once

// Runs one invocation and returns its status.
int kestroMain(int argc, char** argv);
// The exit status a caller sees for a status: its low 8 bits, except that a nonzero
// status whose low 8 bits are zero becomes 1 (so a failure never reads as success).
int exitStatusFor(int status);
// Ends the process with exitStatusFor(status), flushing standard output.
[[noreturn]] void kestroExit(int status);

int get_operating_mode(int* localOnly, int* readOnly);
bool IsPrivilegedUser();
int authorizeUserPrivilegeCheck(int* argc, char** argv);
int SetOobTcpPortNumber(const char* text);
void terminateHandler(int signal);
