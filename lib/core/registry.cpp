// The central registry: every area of the library, listed once. An area keeps its
// operations and its reboot hook in its own folder (lib/<area>/<area>_ops.h and .cpp).
#include "lib/boot/boot_ops.h"
#include "lib/cna/cna_ops.h"
#include "lib/config/config_ops.h"
#include "lib/core/core_ops.h"
#include "lib/crypto/crypto_ops.h"
#include "lib/diag/diag_ops.h"
#include "lib/hosts/hosts_ops.h"
#include "lib/info/info_ops.h"
#include "lib/iscsi/iscsi_ops.h"
#include "lib/maint/maint_ops.h"
#include "lib/portcfg/portcfg_ops.h"
#include "lib/virt/virt_ops.h"

namespace mx {

std::span<const Area> areas()
{
    // The core first: a reboot records the boot time before the areas restart from it.
    static const Area kAreas[] = {
        {"core", core::kOps, core::reboot},          {"hosts", hosts::kOps, hosts::reboot},
        {"info", info::kOps, info::reboot},          {"config", config::kOps, config::reboot},
        {"diag", diag::kOps, diag::reboot},          {"boot", boot::kOps, boot::reboot},
        {"cna", cna::kOps, cna::reboot},             {"portcfg", portcfg::kOps, portcfg::reboot},
        {"virt", virt::kOps, virt::reboot},          {"iscsi", iscsi::kOps, iscsi::reboot},
        {"crypto", crypto::kOps, crypto::reboot},    {"maint", maint::kOps, maint::reboot},
    };
    return kAreas;
}

}  // namespace mx
