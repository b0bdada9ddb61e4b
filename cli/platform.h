// What the program takes from the operating system, in one place. Fixed file paths
// resolve inside the emulated host directory (MX_HOST_DIR, or the build tree's demo
// host), so the program can run against a host of its own.
#pragma once

#include <string>

namespace platform {

// The path of a fixed file of the host, e.g. hostPath("/etc/vardenDiscConfig").
std::string hostPath(const char* absolute);
// True when the real user id is 0.
bool isPrivilegedUser();
// Writes one message to the system log at error priority.
void logError(const char* message);
void sleepSeconds(unsigned seconds);

}  // namespace platform
