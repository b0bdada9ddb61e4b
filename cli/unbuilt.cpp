// Handlers of commands that are not built yet. Each says so and fails; building a
// command means defining its handler in its area folder and removing its line here.
#include "cli/handlers.h"

#include <cstdio>

static int32_t notBuiltYet(InvocationRecord* record)
{
    std::printf("\nERROR: The %s command is not available yet in this version of kestro.\n",
                record && record->row ? record->row->name : "requested");
    return 1;
}

#define NOT_BUILT_YET(name) \
    KESTRO_HANDLER(name) { return notBuiltYet(record); }

NOT_BUILT_YET(KESTRO_AddTarget)
NOT_BUILT_YET(KESTRO_AddTargetPortal)
NOT_BUILT_YET(KESTRO_ExportISCSI)
NOT_BUILT_YET(KESTRO_GetInitiatorProps)
NOT_BUILT_YET(KESTRO_GetSessionInfo)
NOT_BUILT_YET(KESTRO_GetiSCSILuns)
NOT_BUILT_YET(KESTRO_ImportISCSI)
NOT_BUILT_YET(KESTRO_ListSessions)
NOT_BUILT_YET(KESTRO_RemoveTarget)
NOT_BUILT_YET(KESTRO_RemoveTargetPortal)
NOT_BUILT_YET(KESTRO_SetInitiatorProps)
NOT_BUILT_YET(KESTRO_SetIscsiBoot)
NOT_BUILT_YET(KESTRO_SetTPLoginProperties)
NOT_BUILT_YET(KESTRO_SetTargetLoginProperties)
NOT_BUILT_YET(KESTRO_SetTargetProperties)
NOT_BUILT_YET(KESTRO_ShowTarget)
NOT_BUILT_YET(KESTRO_ShowTargetPortal)
NOT_BUILT_YET(KESTRO_TargetLogin)
NOT_BUILT_YET(KESTRO_TargetLogout)
