/*
 * Applies a host reboot to the iscsi area: its network state first, then its sessions.
 */
#include "lib/iscsi/iscsi_ops.h"

#include "lib/iscsi/netstate.h"

namespace mx::iscsi {

void reboot(ModelEdit& model)
{
    rebootNetwork(model);
    rebootSessions(model);
}

}  // namespace mx::iscsi
