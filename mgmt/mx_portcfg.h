// Port configuration, personalities, multichannel and port settings.
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- features and statuses -----------------------------------------------------------
#define MX_FEATURE_OS_SRIOV 35u              // the host's operating system supports SR-IOV
#define MX_FEATURE_PERSONALITIES 422u        // the adapter has personalities
#define MX_FEATURE_SRIOV_SETTABLE 435u       // the SR-IOV state can be set
#define MX_FEATURE_PROFILES 437u             // profiles can be listed and set
// (436, profile management, is MX_FEATURE_PROFILE_MGMT of mx_info.h)

#define MX_ERR_MC_SPEED 710                  // multichannel asked for on a port below 10Gb/s
#define MX_ERR_CM_BANDWIDTH 711              // channel bandwidths out of range or not adding up
#define MX_ERR_CM_LPVID 712                  // channel LPVIDs out of range or not unique on the port
#define MX_ERR_SPEED_NOT_SUPPORTED 713       // a port speed (or mode) the port does not offer
#define MX_ERR_PORT_BOOT_ENABLED 221         // a function of the port has boot code enabled
#define MX_ERR_MULTICHANNEL_CONFIGURED 223   // not available while multichannel is configured

#define MX_FEATURE_SRIOV_ENABLED 434u        // SR-IOV is enabled on some port of the adapter
#define MX_FEATURE_CM_MULTI_MODE 438u        // the adapter knows several channel-management modes
#define MX_FEATURE_SPEED_CHECK 431u          // speed check on channel-managed adapters
#define MX_FEATURE_PORT_REMOVAL_MC 448u      // port removal check: ports whose function 0 is None
#define MX_FEATURE_PORT_REMOVAL_COUNT 449u   // port removal check: fewer ports after the reboot

// ---- adapter port configuration -------------------------------------------------------
// Protocols of a PCI function.
enum {
    MX_PROTO_NONE = 0,
    MX_PROTO_NIC = 1,
    MX_PROTO_ISCSI = 2,
    MX_PROTO_FCOE = 3,
    MX_PROTO_ROCE = 4                        // NIC+RoCE
};

// Multichannel types (and channel-management modes).
enum {
    MX_MC_NONE = 0,
    MX_MC_UMC = 1,
    MX_MC_VNIC1 = 2,
    MX_MC_SIMODE = 3,
    MX_MC_UFP = 4,
    MX_MC_NPAR = 5,
    MX_MC_FLEX = 6,
    MX_MC_UMC2 = 7,                          // the second UMC variant
    MX_MC_FLEXQBG = 8
};

// Adapter flags of the record.
#define MX_APC_REBOOT_REQUIRED 0x80000000u
#define MX_APC_MIXED_MODE_IO 0x40000000u
#define MX_APC_CONCURRENT_MODE_IO 0x20000000u  // iSCSI and FCoE on one port
#define MX_APC_THIRD_STORAGE_FUNCTION 0x10000000u
#define MX_APC_ROCE_ALLOWED 0x02000000u

// Configuration flags of a set.
#define MX_PCS_SRIOV 0x80000000u              // SR-IOV enabled
#define MX_PCS_SRIOV_PARTIAL 0x00020000u      // SR-IOV enabled, but not adapter-wide
#define MX_PCS_ARI_SHIFT 24                   // bits 24-29: ARI (NPar EP) function count
#define MX_PCS_ARI_MAX_SHIFT 18               // bits 18-23: maximum ARI function count
#define MX_PCS_ARI_MASK 0x3Fu

// Function flags: the protocols the function may run, and its SR-IOV state.
#define MX_PCF_NIC 0x80000000u
#define MX_PCF_ROCE 0x40000000u
#define MX_PCF_ISCSI 0x20000000u
#define MX_PCF_FCOE 0x10000000u
#define MX_PCF_NONE 0x08000000u
#define MX_PCF_ALLOWED_MASK 0xF8000000u
#define MX_PCF_SRIOV 0x04000000u

#define MX_PORTCFG_MAX_PORTS 16
#define MX_PORTCFG_MAX_FUNCTIONS 16

typedef struct MX_PORTCFG_FUNCTION {
    uint32_t protocol;         // MX_PROTO_...
    uint32_t flags;            // MX_PCF_...
    uint32_t pciFunction;      // PCI function number
    MX_WWN address;            // the function's own address (WWPN or MAC); zero for a
                               // function that exists only after the next reboot
} MX_PORTCFG_FUNCTION;

typedef struct MX_PORTCFG_PORT {
    uint32_t multichannelType; // the port's channel-management mode (MX_MC_...); port 0's
                               // entry holds the adapter's
    uint32_t functionCount;    // at most MX_PORTCFG_MAX_FUNCTIONS
    MX_PORTCFG_FUNCTION functions[MX_PORTCFG_MAX_FUNCTIONS];
    uint8_t physicalPort;      // physical port number (records of version 3 and above)
    uint8_t reserved[3];
} MX_PORTCFG_PORT;

typedef struct MX_PORTCFG_SET {
    int32_t profileId;         // 0: no profile chosen
    uint32_t flags;            // MX_PCS_...
    uint32_t portCount;        // at most MX_PORTCFG_MAX_PORTS
    MX_PORTCFG_PORT ports[MX_PORTCFG_MAX_PORTS];
} MX_PORTCFG_SET;

// The adapter's limits and its two configurations: what runs now (active) and what runs
// after the next reboot of the host (reboot).
typedef struct MX_ADAPTER_PORT_CONFIG {
    uint32_t version;          // 0: first layout; 1: not supported; 2 and above: NPar EP
                               // mode and SR-IOV; 3 and above: physical port numbers;
                               // 4 and above: the active set's SR-IOV state
    uint32_t reserved0;
    uint32_t portCount;        // physical ports
    uint32_t maxFcoeFunctions;
    uint32_t maxIscsiFunctions;
    uint32_t adapterFlags;     // MX_APC_...
    uint8_t reserved1[256];
    uint32_t rebootPending;    // non-zero while a change waits for a reboot
    MX_PORTCFG_SET active;
    MX_PORTCFG_SET reboot;
} MX_ADAPTER_PORT_CONFIG;

// Fills the record of the adapter the address names (any of its functions).
MX_STATUS MX_GetAdapterPortConfig(MX_WWN proxy, MX_WWN address, MX_ADAPTER_PORT_CONFIG* record);
// Writes the record's reboot set as the configuration after the next reboot. The limits,
// the allowed protocols, the PCI function numbers and the active set are the adapter's
// and are not taken from the record. MX_ERR_INVALID_ARG: a set the adapter cannot run
// (port count, function counts, protocols, function limits, multichannel type);
// MX_ERR_MC_SPEED: multichannel on ports configured below 10Gb/s.
MX_STATUS MX_SetAdapterPortConfig(MX_WWN proxy, MX_WWN address, const MX_ADAPTER_PORT_CONFIG* record);
// The factory configuration becomes the configuration after the next reboot.
MX_STATUS MX_SetAdapterPortConfigDefaults(MX_WWN proxy, MX_WWN address);
// Sets the ARI (NPar EP) function count of the configuration after the next reboot.
MX_STATUS MX_SetAriFuncs(MX_WWN proxy, MX_WWN address, uint32_t count);

// ---- profiles ------------------------------------------------------------------------------
#define MX_PROFILE_ROCE 0x80000000u          // the profile supports RoCE
#define MX_PROFILE_NIC_ONLY 0x40000000u      // a NIC-only profile
#define MX_PROFILE_LIST_HEADER 12u
#define MX_PROFILE_LIST_COUNT_OFFSET 8u

typedef struct MX_PROFILE_ENTRY {
    uint32_t id;
    char description[64];      // NUL-terminated
    uint32_t flags;            // MX_PROFILE_...
} MX_PROFILE_ENTRY;

// Header of the profile list, followed by `count` entries.
typedef struct MX_PROFILE_LIST {
    int32_t activeProfileId;
    int32_t configuredProfileId; // the profile after the next reboot
    uint32_t count;              // in: room in entries; out: entries (the number needed
                                 // with MX_ERR_BUFFER_TOO_SMALL, entries left untouched)
    MX_PROFILE_ENTRY entries[32];
} MX_PROFILE_LIST;

MX_STATUS MX_ListProfiles(MX_WWN proxy, MX_WWN address, void* list);
// Configures the profile for the next reboot, with its protocols. `port` 0: every port.
MX_STATUS MX_SetPortProtocols(MX_WWN proxy, MX_WWN address, uint32_t port, int32_t profileId);

// ---- named personalities (adapters without profile management) ---------------------------
#define MX_PERSONALITY_HEADER 16u
#define MX_PERSONALITY_NAME 64u

// Header of the personality list, followed by `count` names of 64 bytes.
typedef struct MX_PERSONALITY_INFO {
    uint32_t count;            // in: room in names; out: names (the number needed with
                               // MX_ERR_BUFFER_TOO_SMALL, names left untouched)
    uint32_t activeIndex;
    uint32_t configuredIndex;  // the personality after the next reboot
    uint32_t reserved;
} MX_PERSONALITY_INFO;

MX_STATUS MX_GetAdapterPersonalityInfo(MX_WWN proxy, MX_WWN address, void* info);
// Configures the personality of that name (letter case aside) for the next reboot.
MX_STATUS MX_ChangeAdapterPersonality(MX_WWN proxy, MX_WWN address, const char* name);

// ---- channel management --------------------------------------------------------------------
// Capability mask of the channel-management adapter information.
#define MX_CMCAP_UMC 0x01u
#define MX_CMCAP_VNIC1 0x02u
#define MX_CMCAP_SIMODE 0x04u
#define MX_CMCAP_UFP 0x08u
#define MX_CMCAP_NPAR 0x10u
#define MX_CMCAP_UMC2 0x20u

typedef struct MX_CHANNEL_MGMT_CNA_INFO {
    uint32_t activeMode;       // the mode running now (MX_MC_...)
    uint32_t activeState;      // non-zero: channel management is running
    uint32_t configuredState;  // non-zero: enabled after the next reboot
    uint32_t capabilities;     // MX_CMCAP_...
    uint32_t configuredMode;   // the mode after the next reboot
} MX_CHANNEL_MGMT_CNA_INFO;

// Port information flags: on reading what may be set, on writing what is written.
#define MX_CMPORT_LPVID 0x04u                // LPVIDs (UMC, SIMode)
#define MX_CMPORT_BANDWIDTH 0x08u            // minimum and maximum bandwidths
#define MX_CMPORT_VNIC1_LPVID 0x20u          // LPVIDs in vNIC1 mode

// Channel types.
#define MX_CHAN_NIC 1u
#define MX_CHAN_FCOE 2u
#define MX_CHAN_ISCSI 4u
#define MX_CHAN_ROCE 8u

typedef struct MX_CHANNEL_ENTRY {
    uint32_t type;             // MX_CHAN_...; any other value: no channel
    uint32_t pciFunction;
    uint32_t reserved0;
    uint8_t mac[6];
    uint8_t reserved1[2];
    uint32_t vlanId;           // LPVID in UMC and SIMode; outer VLAN ID in vNIC1 and UFP
    uint32_t minBandwidth;     // percent
    uint32_t maxBandwidth;     // percent
    char name[32];
    uint32_t vnic1Lpvid;       // LPVID in vNIC1 mode
    uint8_t reserved2[64];
} MX_CHANNEL_ENTRY;

typedef struct MX_CHANNEL_MGMT_PORT_INFO {
    uint32_t flags;            // MX_CMPORT_...
    uint32_t channelCount;     // at most 16
    MX_CHANNEL_ENTRY channels[16];
    uint32_t reserved;
} MX_CHANNEL_MGMT_PORT_INFO;

MX_STATUS MX_GetChannelMgmtCNAInfo(MX_WWN proxy, MX_WWN address, MX_CHANNEL_MGMT_CNA_INFO* info);
// Writes the configured mode and state (applied at the next reboot). On adapters with a
// port configuration the mode is every port's multichannel type after the reboot: enabling
// it makes each free PCI function of a port that may run NIC a NIC channel, disabling it
// frees the NIC channels above a port's first function. MX_ERR_NOT_SUPPORTED: a mode the
// adapter does not know; MX_ERR_MC_SPEED: ports configured below 10Gb/s.
MX_STATUS MX_SetChannelMgmtCNAInfo(MX_WWN proxy, MX_WWN address, const MX_CHANNEL_MGMT_CNA_INFO* info);
// The channels of the physical port the address names, as configured.
MX_STATUS MX_GetChannelMgmtPortInfo(MX_WWN proxy, MX_WWN address, MX_CHANNEL_MGMT_PORT_INFO* info);
// Writes what the flags name (LPVIDs or bandwidths) of the port's channels, all or none:
// MX_ERR_CM_BANDWIDTH unless every minimum is at most its maximum, every maximum at most
// 100 and the minimums add up to 0 or 100 (NPar: 100, and no channel in use has a maximum
// of 0); MX_ERR_CM_LPVID unless every NIC and NIC+RoCE LPVID is 0 or 2-4094, the non-zero
// ones differ, and storage channels have 0.
MX_STATUS MX_SetChannelMgmtPortInfo(MX_WWN proxy, MX_WWN address, const MX_CHANNEL_MGMT_PORT_INFO* info);

// ---- link configurations ---------------------------------------------------------------------
typedef struct MX_LINK_CONFIG_ENTRY {
    uint32_t linkId;
    char description[32];      // NUL-terminated
} MX_LINK_CONFIG_ENTRY;

typedef struct MX_LINK_RECONFIG_INFO {
    uint32_t activeLinkId;
    uint32_t configuredLinkId;
    uint32_t count;            // at most 32
    MX_LINK_CONFIG_ENTRY entries[32];
} MX_LINK_RECONFIG_INFO;

MX_STATUS MX_GetPortLinkReConfigInfo(MX_WWN proxy, MX_WWN address, MX_LINK_RECONFIG_INFO* info);
// Configures link `linkId` for the next reboot, or with `useDefault` the adapter's
// factory default.
MX_STATUS MX_SetPortLinkReConfigInfo(MX_WWN proxy, MX_WWN address, uint32_t linkId, uint8_t useDefault);

// ---- port-level settings ---------------------------------------------------------------------
// Adapter attributes written with MX_SetAdapterAttribute (a 32-bit value each).
#define MX_ADAPTERATTR_PFC_THROTTLE 823u     // 1 disabled, 2 enabled
#define MX_ADAPTERATTR_SRIOV 853u            // 0 or 1; applied at the next reboot
#define MX_ADAPTERATTR_ISCSI_BOOT 854u       // 0 or 1, of the iSCSI function the address names
#define MX_ADAPTERATTR_FEC 864u              // 0 or 1
#define MX_ADAPTERATTR_VEPA 865u             // 0 or 1

// Physical port speed modes.
#define MX_SPEED_MODE_DEFAULT 1u
#define MX_SPEED_MODE_AUTONEG 2u
#define MX_SPEED_MODE_FORCE 3u

// The speed settings of the physical port the address names: `speed` one of the port's
// auto-negotiated (mode 2) or forced (mode 3) speeds ("10Gb" names "10G"), `length` the DAC
// cable length in meters (0-10, forced mode) or -1. MX_ERR_SPEED_NOT_SUPPORTED: a speed
// the port does not offer; MX_ERR_MC_SPEED: below 10Gb/s on a multichannel port.
MX_STATUS MX_SetPhyPortSpeedSettings(MX_WWN proxy, MX_WWN address, const char* speed, uint32_t mode, int32_t length);
// Writes a 32-bit adapter attribute (MX_ADAPTERATTR_...) of the physical port the address
// names (the iSCSI boot setting: of the function it names); `length` must be 4.
MX_STATUS MX_SetAdapterAttribute(MX_WWN proxy, MX_WWN address, uint32_t attribute, const void* value, uint32_t length);

// Enables (1) or disables (0) the physical port the address names; `action` tells what the
// adapter needs for the setting to take effect (5: a reset of the adapter; 0: nothing).
// MX_ERR_PORT_BOOT_ENABLED: disabling a port one of whose functions has boot code enabled.
MX_STATUS MX_SetPortEnabled(MX_WWN proxy, MX_WWN address, uint32_t state, uint8_t* action);

// The SR-IOV virtual functions of a port: a count word, then entries.
#define MX_VFUNC_LIST_HEADER 4u
typedef struct MX_VFUNC_ENTRY {
    uint8_t mac[6];
    uint8_t reserved[2];
} MX_VFUNC_ENTRY;
// Fills the list (count: in the room in entries, out the entries; the number needed with
// MX_ERR_BUFFER_TOO_SMALL, entries left untouched).
MX_STATUS MX_GetVirtualFunctionList(MX_WWN proxy, MX_WWN address, void* list);

typedef struct MX_VFUNC_PROPERTIES {
    uint32_t version;          // 1, set by the caller
    uint32_t reserved0;
    uint32_t vlanId;
    uint32_t reserved1;
    char transmitRate[64];     // NUL-terminated
} MX_VFUNC_PROPERTIES;
// The properties of the virtual function whose address (its MAC in bytes 0-5) is given.
MX_STATUS MX_GetVirtualFunctionProperties(MX_WWN proxy, MX_WWN vfAddress, MX_VFUNC_PROPERTIES* properties);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_VFUNC_ENTRY) == 8);
static_assert(offsetof(MX_VFUNC_PROPERTIES, vlanId) == 8 && offsetof(MX_VFUNC_PROPERTIES, transmitRate) == 16);

static_assert(sizeof(MX_PORTCFG_FUNCTION) == 20);
static_assert(offsetof(MX_PORTCFG_FUNCTION, flags) == 4 && offsetof(MX_PORTCFG_FUNCTION, pciFunction) == 8);
static_assert(offsetof(MX_PORTCFG_FUNCTION, address) == 12);
static_assert(sizeof(MX_PORTCFG_PORT) == 332);
static_assert(offsetof(MX_PORTCFG_PORT, functionCount) == 4 && offsetof(MX_PORTCFG_PORT, functions) == 8);
static_assert(offsetof(MX_PORTCFG_PORT, physicalPort) == 328);
static_assert(sizeof(MX_PORTCFG_SET) == 5324);
static_assert(offsetof(MX_PORTCFG_SET, flags) == 4 && offsetof(MX_PORTCFG_SET, portCount) == 8);
static_assert(offsetof(MX_PORTCFG_SET, ports) == 12);
static_assert(sizeof(MX_ADAPTER_PORT_CONFIG) == 10932);
static_assert(offsetof(MX_ADAPTER_PORT_CONFIG, portCount) == 8);
static_assert(offsetof(MX_ADAPTER_PORT_CONFIG, maxFcoeFunctions) == 12);
static_assert(offsetof(MX_ADAPTER_PORT_CONFIG, maxIscsiFunctions) == 16);
static_assert(offsetof(MX_ADAPTER_PORT_CONFIG, adapterFlags) == 20);
static_assert(offsetof(MX_ADAPTER_PORT_CONFIG, rebootPending) == 280);
static_assert(offsetof(MX_ADAPTER_PORT_CONFIG, active) == 284);
static_assert(offsetof(MX_ADAPTER_PORT_CONFIG, reboot) == 5608);
static_assert(sizeof(MX_PROFILE_ENTRY) == 72);
static_assert(offsetof(MX_PROFILE_ENTRY, description) == 4 && offsetof(MX_PROFILE_ENTRY, flags) == 68);
static_assert(sizeof(MX_PROFILE_LIST) == 2316);
static_assert(offsetof(MX_PROFILE_LIST, count) == MX_PROFILE_LIST_COUNT_OFFSET);
static_assert(offsetof(MX_PROFILE_LIST, entries) == MX_PROFILE_LIST_HEADER);
static_assert(sizeof(MX_PERSONALITY_INFO) == MX_PERSONALITY_HEADER);
static_assert(sizeof(MX_CHANNEL_MGMT_CNA_INFO) == 20);
static_assert(offsetof(MX_CHANNEL_MGMT_CNA_INFO, capabilities) == 12);
static_assert(offsetof(MX_CHANNEL_MGMT_CNA_INFO, configuredMode) == 16);
static_assert(sizeof(MX_CHANNEL_ENTRY) == 132);
static_assert(offsetof(MX_CHANNEL_ENTRY, pciFunction) == 4 && offsetof(MX_CHANNEL_ENTRY, mac) == 12);
static_assert(offsetof(MX_CHANNEL_ENTRY, vlanId) == 20 && offsetof(MX_CHANNEL_ENTRY, minBandwidth) == 24);
static_assert(offsetof(MX_CHANNEL_ENTRY, maxBandwidth) == 28 && offsetof(MX_CHANNEL_ENTRY, name) == 32);
static_assert(offsetof(MX_CHANNEL_ENTRY, vnic1Lpvid) == 64);
static_assert(sizeof(MX_CHANNEL_MGMT_PORT_INFO) == 2124);
static_assert(offsetof(MX_CHANNEL_MGMT_PORT_INFO, channels) == 8);
static_assert(sizeof(MX_LINK_CONFIG_ENTRY) == 36);
static_assert(sizeof(MX_LINK_RECONFIG_INFO) == 1164);
static_assert(offsetof(MX_LINK_RECONFIG_INFO, entries) == 12);
#endif
