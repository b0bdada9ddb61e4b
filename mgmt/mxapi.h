// The management library as the program uses it. The program includes only
// this header (and the area headers it pulls in) from the library side; a
// library with the same C interface can replace ours at link time. Each area
// has its own header: a command's declarations go into its area's header only.
#pragma once

#include "mgmt/mx_core.h"
#include "mgmt/mx_hosts.h"
#include "mgmt/mx_info.h"
#include "mgmt/mx_config.h"
#include "mgmt/mx_diag.h"
#include "mgmt/mx_boot.h"
#include "mgmt/mx_cna.h"
#include "mgmt/mx_portcfg.h"
#include "mgmt/mx_virt.h"
#include "mgmt/mx_iscsi.h"
#include "mgmt/mx_crypto.h"
#include "mgmt/mx_maint.h"
