// The management library as the program uses it. The program includes only
// this header (and the area headers it pulls in) from the library side; a
// library with the same C interface can replace ours at link time.
#pragma once

#include "mgmt/mx_core.h"
#include "mgmt/mx_hosts.h"
#include "mgmt/mx_info.h"
#include "mgmt/mx_config.h"
