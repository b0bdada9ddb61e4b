// Virtual ports and virtual machines.
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- statuses ---------------------------------------------------------------------------
enum {
    MX_ERR_VPORT_NOT_SUPPORTED = 128,     // no virtual ports on this adapter or host
    MX_ERR_NO_SUCH_VPORT = 235,           // the physical port has no virtual port of that WWPN
    MX_ERR_NO_SUCH_VM = 236,              // the host reports no virtual machine of that id
    MX_ERR_VPORT_FABRIC = 241,            // created, but the fabric login failed: see the fabric flags
    MX_ERR_WWN_GENERATOR_RESET = 242,     // automatic creation with the reset name: nothing created
    MX_ERR_INVALID_WWN = 243,             // not an acceptable world wide name
    MX_ERR_VPORT_WWN_IN_USE = 244,        // a port of the host already uses the WWPN
    MX_ERR_VPORT_CREATING = 302,          // the creation goes on in the background (also 254)
    MX_ERR_VPORT_CREATING_2 = 254
};

// ---- world wide names ---------------------------------------------------------------------
// 0 when an 8-byte name is acceptable for a port: 10:00:xx..., or a first hex digit of
// 2, 3, 5, C, D, E or F; MX_ERR_INVALID_WWN otherwise.
MX_STATUS MX_ValidateWwn(MX_WWN name);

// ---- virtual ports ------------------------------------------------------------------------
#define MX_VPORT_RECORD_VERSION 2u
#define MX_VPORT_NAME_MAX 99u             // characters of a vport name
#define MX_VPORT_AUTOGEN_RESET "***RESET***"  // automatic creation with this name resets the generator

// Fabric flags of a creation.
#define MX_VPFABRIC_NPIV_SWITCH 0x40u     // the switch supports NPIV
#define MX_VPFABRIC_LOGIN_REFUSED 0x80u   // the fabric refused the vport's login

// Ready state flags (MX_VPReadyStatus).
#define MX_VPREADY_RESET_NEEDED 0x4u      // a vport waits for a reset of the physical port

// The attributes of a vport being created. Text fields are terminated when shorter
// than their field.
typedef struct MX_VPORT_ATTRIBUTES {
    uint32_t version;         // MX_VPORT_RECORD_VERSION, set by the caller
    uint8_t wwpn[8];          // input of a manual creation, output of an automatic one
    uint8_t wwnn[8];
    char name[260];           // the name the vport was given (empty: none)
    uint32_t fcId;
    uint8_t reserved0[24];
    uint32_t fabricFlags;     // MX_VPFABRIC_...
    uint8_t reserved1[32];
} MX_VPORT_ATTRIBUTES;

// One vport of a list (also the vports of a virtual machine).
typedef struct MX_VPORT_ENTRY {
    uint8_t wwpn[8];
    uint8_t wwnn[8];
    uint32_t fcId;
    uint32_t reserved;
} MX_VPORT_ENTRY;

// Vport lists: a 32-bit entry count (room on entry, number on return), then the entries.
#define MX_VPORT_LIST_HEADER 4u

// Creates a vport of the physical port with the record's WWPN and WWNN (VPCreate) or with
// generated ones (VPAutoGenCreate, which fills them in). `name` may be NULL. 241 leaves
// the vport made in the host until it is deleted; 302 (or 254): it appears later.
MX_STATUS MX_VPCreate(MX_WWN proxy, MX_WWN address, MX_VPORT_ATTRIBUTES* record, const char* name);
MX_STATUS MX_VPAutoGenCreate(MX_WWN proxy, MX_WWN address, MX_VPORT_ATTRIBUTES* record, const char* name);
// The number of active vports of the physical port and its ready state flags.
MX_STATUS MX_VPReadyStatus(MX_WWN proxy, MX_WWN address, uint32_t* word, uint32_t* state);
// MX_ERR_GENERIC when LUNs reached through the vport are mounted.
MX_STATUS MX_VPDelete(MX_WWN proxy, MX_WWN address, MX_WWN vport);
// MX_ERR_BUFFER_TOO_SMALL: the count word holds the number needed.
MX_STATUS MX_VPList(MX_WWN proxy, MX_WWN address, void* list);
// The targets a vport reaches, one entry per mapped LUN, in the FCP target mapping
// layout (header of MX_TARGET_LIST_HEADER bytes, MX_FCP_TARGET_ENTRY entries).
MX_STATUS MX_VPListTargets(MX_WWN proxy, MX_WWN address, MX_WWN vport, void* list);

// ---- virtual machines ---------------------------------------------------------------------
#define MX_VM_ID_SIZE 256u                // a VM id: at most 255 characters

// The virtualization server.
typedef struct MX_VM_HOST_INFO {
    char serverName[256];
    char serverVersion[256];
    char managementUrl[256];
    uint32_t uptime;          // seconds
} MX_VM_HOST_INFO;

// One VM id of the list.
typedef struct MX_VM_ID_ENTRY {
    uint32_t reserved;
    char id[508];
} MX_VM_ID_ENTRY;
// VM list: a 32-bit entry count (room on entry, number on return), then the entries.
#define MX_VM_LIST_HEADER 4u

typedef struct MX_VM_INFO {
    uint32_t reserved;
    MX_VM_HOST_INFO server;   // the server that runs the VM
    char vmName[256];
    uint32_t powerState;      // 0 off, 1 on, 2 suspended
    uint32_t memory;          // MB
    char guestOsName[256];
} MX_VM_INFO;

// Calls of a host that reports virtual machines (server attribute 265); others answer
// MX_ERR_NOT_SUPPORTED.
MX_STATUS MX_VMGetHostInfo(MX_WWN proxy, MX_WWN address, MX_VM_HOST_INFO* info);
MX_STATUS MX_ListVM(MX_WWN proxy, MX_WWN address, void* list);
MX_STATUS MX_GetVMInfo(MX_WWN proxy, MX_WWN address, const char* vmId, MX_VM_INFO* info);
// The id of the VM that uses the vport (empty: none) into `vmId`, MX_VM_ID_SIZE bytes.
MX_STATUS MX_GetVMFromVPort(MX_WWN proxy, MX_WWN address, MX_WWN vport, char* vmId);
// The vports of the physical port that a VM uses, in a vport list.
MX_STATUS MX_GetVPortFromVM(MX_WWN proxy, MX_WWN address, const char* vmId, void* list);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_VPORT_ATTRIBUTES) == 344);
static_assert(offsetof(MX_VPORT_ATTRIBUTES, wwpn) == 4 && offsetof(MX_VPORT_ATTRIBUTES, wwnn) == 12);
static_assert(offsetof(MX_VPORT_ATTRIBUTES, name) == 20 && offsetof(MX_VPORT_ATTRIBUTES, fcId) == 280);
static_assert(offsetof(MX_VPORT_ATTRIBUTES, fabricFlags) == 308);
static_assert(sizeof(MX_VPORT_ENTRY) == 24 && offsetof(MX_VPORT_ENTRY, fcId) == 16);
static_assert(sizeof(MX_VM_HOST_INFO) == 772);
static_assert(offsetof(MX_VM_HOST_INFO, serverVersion) == 256 && offsetof(MX_VM_HOST_INFO, managementUrl) == 512);
static_assert(offsetof(MX_VM_HOST_INFO, uptime) == 768);
static_assert(sizeof(MX_VM_ID_ENTRY) == 512 && offsetof(MX_VM_ID_ENTRY, id) == 4);
static_assert(sizeof(MX_VM_INFO) == 1296);
static_assert(offsetof(MX_VM_INFO, server) == 4 && offsetof(MX_VM_INFO, vmName) == 776);
static_assert(offsetof(MX_VM_INFO, powerState) == 1032 && offsetof(MX_VM_INFO, memory) == 1036);
static_assert(offsetof(MX_VM_INFO, guestOsName) == 1040);
#endif
