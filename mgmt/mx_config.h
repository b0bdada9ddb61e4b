// Management library calls of the config area.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- driver parameters -----------------------------------------------------------------
// Control word of MX_SetDriverParam: bit 1 global (every adapter of the driver on the
// host, and the driver's global list), bit 0 permanent (survives a reboot).
#define MX_DRVPARAM_PERMANENT 0x1u
#define MX_DRVPARAM_GLOBAL 0x2u

// Server attribute 262 (driver capabilities): the driver accepts no adapter-specific
// permanent setting.
#define MX_DRVCAP_NO_HBA_PERMANENT 0x40000u

// Adapter feature (MX_GetHBAFeature): value 1 when the topology cannot be changed.
#define MX_FEATURE_TOPOLOGY_LOCKED 202u

// Driver types (MX_GetDriverType) the driver-parameter commands branch on.
#define MX_DRIVER_TYPE_RAMDISK 5u          // permanent global changes rebuild the RAM disk image
#define MX_DRIVER_TYPE_BY_NAME 6u          // a .dpv file's driver is told by the driver name (525)

// One driver parameter as the list calls fill it.
typedef struct MX_DRIVER_PARAM {
    char name[32];            // NUL-terminated
    uint32_t low;             // lowest allowed value
    uint32_t high;            // highest allowed value
    uint32_t defaultValue;    // default; in the global list the global (permanent) value
    uint32_t currentValue;    // value in effect now
    uint16_t exp;             // experimental parameter
    uint16_t activation;      // 0/3 reboot, 1 dynamic, 2 none given, 4 driver reload, 5 adapter reset
    uint8_t reserved[80];
} MX_DRIVER_PARAM;

// The port's driver parameters, or its driver's global list. `count` holds the room (in
// records) on entry and the number of records on return; with MX_ERR_BUFFER_TOO_SMALL
// the buffer is left untouched and `count` holds the number needed.
MX_STATUS MX_GetDriverParams(MX_WWN proxy, MX_WWN address, MX_DRIVER_PARAM* buffer, uint32_t* count);
MX_STATUS MX_GetDriverParamsGlobal(MX_WWN proxy, MX_WWN address, MX_DRIVER_PARAM* buffer, uint32_t* count);
// Sets one parameter from "name=value" (value decimal, possibly negative, or 0x hex).
// MX_ERR_PARAM_UNKNOWN: no such parameter; MX_ERR_PARAM_RANGE: value outside low..high;
// MX_ERR_PARAM_NOT_APPLIED: not a parameter of this adapter (global only), or a temporary
// value of a parameter that is not dynamic; MX_ERR_NOT_SUPPORTED: an adapter-specific
// permanent value the driver does not accept; MX_ERR_INVALID_ARG: malformed text.
MX_STATUS MX_SetDriverParam(MX_WWN proxy, MX_WWN address, const char* nameValue, uint32_t control);

// ---- world wide names -------------------------------------------------------------------
// Read types of MX_ReadWWN.
#define MX_WWN_READ_VOLATILE 0u
#define MX_WWN_READ_NON_VOLATILE 1u
#define MX_WWN_READ_FACTORY 2u
#define MX_WWN_READ_CURRENT 3u
#define MX_WWN_READ_CONFIGURED 4u
// WWN states.
#define MX_WWN_STATE_VOLATILE_ACTIVE 1u
#define MX_WWN_STATE_CURRENT_VOLATILE 3u
#define MX_WWN_STATE_CURRENT_NON_VOLATILE 4u
#define MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT 5u
#define MX_WWN_STATE_CONFIGURED_NONVOLATILE_REBOOT 6u
#define MX_WWN_STATE_CONFIGURED_VOLATILE_RESTART 7u
#define MX_WWN_STATE_CONFIGURED_NONVOLATILE_RESTART 8u
#define MX_WWN_STATE_NONE 9u
// Status: the port has no WWN management (no world wide names: iSCSI, NIC).
#define MX_ERR_WWN_NOT_AVAILABLE 92

// The port's names of one kind (read type) and their state.
MX_STATUS MX_ReadWWN(MX_WWN proxy, MX_WWN address, uint32_t type, MX_WWN* wwpn, MX_WWN* wwnn, uint32_t* state);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_DRIVER_PARAM) == 132);
static_assert(offsetof(MX_DRIVER_PARAM, low) == 32 && offsetof(MX_DRIVER_PARAM, high) == 36);
static_assert(offsetof(MX_DRIVER_PARAM, defaultValue) == 40 && offsetof(MX_DRIVER_PARAM, currentValue) == 44);
static_assert(offsetof(MX_DRIVER_PARAM, exp) == 48 && offsetof(MX_DRIVER_PARAM, activation) == 50);
static_assert(offsetof(MX_DRIVER_PARAM, reserved) == 52);
#endif
