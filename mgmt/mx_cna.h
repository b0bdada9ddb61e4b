// Converged networking (DCB, FCoE FIP, DH-CHAP).
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// ==== DCB: priorities, priority groups, bandwidths ====================================

// Adapter features (MX_GetHBAFeature) that classify a converged port's function and tell
// which DCB features it has. A value of MX_FEATURE_NOT_REPORTED leads to the fallbacks.
#define MX_FEATURE_DCB_LEGACY 201u        // DCB on adapters that report no DCB feature of their own
#define MX_FEATURE_CNA 400u               // a converged function
#define MX_FEATURE_CNA_ISCSI 401u         // the function runs iSCSI (converged adapter)
#define MX_FEATURE_CNA_FCOE 403u          // the function is the FCoE function of a converged adapter
#define MX_FEATURE_FCOE 412u              // the function runs FCoE
#define MX_FEATURE_ISCSI 413u             // the function runs iSCSI
#define MX_FEATURE_DCB_CAPABLE 425u       // the port can negotiate DCB
#define MX_FEATURE_ROCE 439u              // the function runs RoCE
#define MX_FEATURE_DCB 440u               // DCB
#define MX_FEATURE_ETS_PG 441u            // priority groups and their bandwidths (ETS)
#define MX_FEATURE_PG15 442u              // priority group 15 (strict priority, RoCE ports)
#define MX_FEATURE_PFC 443u               // priority flow control
#define MX_FEATURE_QCN 445u               // congestion notification

// Statuses of the DCB calls.
enum {
    MX_ERR_DCB_HOST_MANAGED = 222,        // the host's DCB software manages this port: shown by its text alone
    MX_ERR_DCB_BANDWIDTH_SUM = 225,       // priority group bandwidths that do not add up to 100
    MX_ERR_DCB_PRIORITY_TWICE = 226,      // a priority in two priority groups
    MX_ERR_DCB_PRIORITY_UNASSIGNED = 227  // a priority in no priority group
};

// Every field of a set record that is not being changed holds this value.
#define MX_DCB_UNCHANGED 0xFFFFFFFFu
// A bitmap the port cannot report (the active PFC priorities while PFC is not operational).
#define MX_DCB_NOT_AVAILABLE 0xFFFFFFFFu

// Protocols of application-priority entries.
#define MX_APP_SELECTOR_ETHERTYPE 0u
#define MX_APP_SELECTOR_TCP_PORT 1u
#define MX_APP_PROTOCOL_FCOE 0x8906u      // 35078
#define MX_APP_PROTOCOL_FIP 0x8914u       // 35092
#define MX_APP_PROTOCOL_ISCSI 3260u       // with the TCP port selector
#define MX_APP_PROTOCOL_ROCE 0x8915u      // 35093
#define MX_APP_PROTOCOL_ROCEV2 4791u      // UDP port

#define MX_DCB_PRIORITY_GROUPS 8
#define MX_DCB_APP_ENTRIES 15

// One application-priority entry: the 802.1p priorities (bitmap) a protocol uses. An
// entry with protocol 0 or bitmap 0 is empty.
typedef struct MX_CNA_APP_PRIORITY {
    uint32_t selector;   // MX_APP_SELECTOR_...
    uint32_t protocol;   // MX_APP_PROTOCOL_...
    uint32_t reserved;
    uint32_t priorities; // bit n = priority n
} MX_CNA_APP_PRIORITY;

// The port's DCB settings: configured (the port's own) and active (operational after
// negotiation with the switch). Bitmaps have bit n for priority n; states are 0 or 1.
typedef struct MX_CNA_CEE_PARAMS {
    uint32_t lldpTxState;                  // 0
    uint32_t lldpRxState;                  // 4
    uint32_t lldpTxPortDesc;               // 8
    uint32_t lldpTxSysDesc;                // 12
    uint32_t lldpTxSysName;                // 16
    uint32_t lldpTxSysCap;                 // 20
    uint32_t reserved0[4];
    uint32_t dcbxState;                    // 40
    uint32_t dcbxOperVersion;              // 44
    uint32_t dcbxMaxVersion;               // 48
    uint32_t reserved1[3];
    uint32_t pfcPriorities;                // 64 configured
    uint32_t reserved2;
    uint32_t pfcEnabled;                   // 72
    uint32_t pfcWilling;                   // 76
    uint32_t pfcAdvertise;                 // 80
    uint32_t reserved3[25];
    uint32_t activePfcPriorities;          // 184, MX_DCB_NOT_AVAILABLE when PFC is not operational
    uint32_t reserved4;
    uint32_t activePfcEnabled;             // 192
    uint32_t reserved5[2];
    uint32_t pfcError;                     // 204
    uint32_t pfcInSync;                    // 208
    uint32_t reserved6[9];
    uint32_t activePgEnabled;              // 248
    uint32_t reserved7[2];
    uint32_t pgError;                      // 260
    uint32_t pgInSync;                     // 264
    uint32_t reserved8[4];
    uint32_t activePgBandwidth[MX_DCB_PRIORITY_GROUPS];   // 284, percent
    uint32_t activePgMembership[MX_DCB_PRIORITY_GROUPS];  // 316
    uint32_t reserved9;
    uint32_t activePg15Membership;         // 352
    uint32_t reserved10[35];
    uint32_t pgEnabled;                    // 496 configured
    uint32_t pgWilling;                    // 500
    uint32_t pgAdvertise;                  // 504
    uint32_t reserved11[6];
    uint32_t pgBandwidth[MX_DCB_PRIORITY_GROUPS];   // 532
    uint32_t pgMembership[MX_DCB_PRIORITY_GROUPS];  // 564
    uint32_t maxPgs;                       // 596, read-only
    uint32_t pg15Membership;               // 600
    uint32_t reserved12[4];
    uint32_t activeAppEnabled;             // 620
    uint32_t reserved13[2];
    uint32_t appError;                     // 632
    uint32_t appInSync;                    // 636
    uint32_t reserved14[4];
    MX_CNA_APP_PRIORITY activeApp[MX_DCB_APP_ENTRIES];  // 656
    uint32_t reserved15[78];
    uint32_t appReserved;                  // 1208: the application-priority set record starts here
    uint32_t appEnabled;                   // 1212 configured
    uint32_t appWilling;                   // 1216
    uint32_t appAdvertise;                 // 1220
    uint32_t reserved16[6];
    MX_CNA_APP_PRIORITY app[MX_DCB_APP_ENTRIES];        // 1248
    uint32_t reserved17[4];
    uint32_t requestDefaults;              // 1504: 1 on reading = the adapter's default values
    uint32_t reserved18[3];
} MX_CNA_CEE_PARAMS;

// Where the application-priority set record lies in the DCB record.
#define MX_CEE_TLV_OFFSET 1208u

// Congestion notification settings.
typedef struct MX_CNA_QCN_PARAMS {
    uint32_t reserved0[3];
    uint32_t enabled;                      // 12 configured
    uint32_t willing;                      // 16
    uint32_t advertise;                    // 20
    uint32_t reserved1[6];
    uint32_t cnpv;                         // 48: congestion notification priority values
    uint32_t reserved2[24];
    uint32_t activeEnabled;                // 148
    uint32_t reserved3[2];
    uint32_t error;                        // 160
    uint32_t inSync;                       // 164
    uint32_t reserved4[4];
    uint32_t activeCnpv;                   // 184
    uint32_t readyPriorities;              // 188
    uint32_t reserved5[4];
    uint32_t requestDefaults;              // 208, as in the DCB record
    uint32_t reserved6[4];
} MX_CNA_QCN_PARAMS;

// Set records: every field not being changed holds MX_DCB_UNCHANGED.
typedef struct MX_CNA_DCBX_PORT_VARS {
    uint32_t state;                        // 0
    uint32_t reserved0[2];
    uint32_t mode;                         // 12
    uint32_t reserved1[2];
} MX_CNA_DCBX_PORT_VARS;

typedef struct MX_CNA_LLDP_SET {
    uint32_t txState, rxState, txPortDesc, txSysDesc, txSysName, txSysCap;
    uint32_t reserved[4];
} MX_CNA_LLDP_SET;

typedef struct MX_CNA_PFC_SET {
    uint32_t priorities;                   // 0
    uint32_t reserved0;
    uint32_t enabled;                      // 8
    uint32_t willing;                      // 12
    uint32_t advertise;                    // 16
    uint32_t reserved1[9];
} MX_CNA_PFC_SET;

typedef struct MX_CNA_QCN_SET {
    uint32_t reserved0[2];
    uint32_t enabled;                      // 8
    uint32_t willing;                      // 12
    uint32_t advertise;                    // 16
    uint32_t reserved1[11];
} MX_CNA_QCN_SET;

// The application priorities as the DCB record holds them from MX_CEE_TLV_OFFSET on: the
// whole configured table, sent with the one entry changed.
typedef struct MX_CNA_TLV_SET {
    uint32_t reserved0;
    uint32_t enabled;                      // 4
    uint32_t willing;                      // 8
    uint32_t advertise;                    // 12
    uint32_t reserved1[6];
    MX_CNA_APP_PRIORITY entries[MX_DCB_APP_ENTRIES];  // 40
    uint32_t reserved2[4];
} MX_CNA_TLV_SET;

typedef struct MX_CNA_PG_BITMAPS_EXT {
    uint32_t pg[MX_DCB_PRIORITY_GROUPS];   // 0: membership of PG0 to PG7
    uint32_t pg15;                         // 32
    uint32_t reserved[3];
} MX_CNA_PG_BITMAPS_EXT;

typedef struct MX_CNA_PG_BANDWIDTH {
    uint32_t bandwidth[MX_DCB_PRIORITY_GROUPS];  // percent of PG0 to PG7
} MX_CNA_PG_BANDWIDTH;

// Which memberships MX_CNA_GetPGPriorityBitmaps reads.
#define MX_PG_BITMAPS_ACTIVE 0u
#define MX_PG_BITMAPS_CONFIGURED 1u

// Channel-management modes in which the priority groups are the switch's business.
#define MX_CHANNEL_MODE_UFP 4u                 // priority groups read-only
#define MX_CHANNEL_MODE_NPAR 5u                // priority groups read-only, configured values hidden

// The DCB record, current values or (requestDefaults = 1 on entry) the adapter's defaults.
MX_STATUS MX_CNA_GetCEE_Params(MX_WWN proxy, MX_WWN address, MX_CNA_CEE_PARAMS* record);
// Writes the configured values of a whole DCB record.
MX_STATUS MX_CNA_SetCEE_Params(MX_WWN proxy, MX_WWN address, const MX_CNA_CEE_PARAMS* record);
MX_STATUS MX_CNA_GetQCN_Params(MX_WWN proxy, MX_WWN address, MX_CNA_QCN_PARAMS* record);
// Writes congestion notification settings from either record the size names: a set record
// (sizeof(MX_CNA_QCN_SET): enabled, willing, advertise) or a whole QCN record
// (sizeof(MX_CNA_QCN_PARAMS): its configured values too). Any other size: MX_ERR_INVALID_ARG.
MX_STATUS MX_CNA_SetQCN_Params(MX_WWN proxy, MX_WWN address, const void* record, uint32_t size);
MX_STATUS MX_CNA_SetDcbxPortVars(MX_WWN proxy, MX_WWN address, const MX_CNA_DCBX_PORT_VARS* record);
MX_STATUS MX_CNA_SetLldp(MX_WWN proxy, MX_WWN address, const MX_CNA_LLDP_SET* record);
MX_STATUS MX_CNA_SetPFC(MX_WWN proxy, MX_WWN address, const MX_CNA_PFC_SET* record);
MX_STATUS MX_CNA_SetTLV(MX_WWN proxy, MX_WWN address, const MX_CNA_TLV_SET* record);
// The memberships of PG0 to PG7 (MX_PG_BITMAPS_...).
MX_STATUS MX_CNA_GetPGPriorityBitmaps(MX_WWN proxy, MX_WWN address, uint32_t bitmaps[MX_DCB_PRIORITY_GROUPS],
                                      uint32_t selector);
// Memberships and bandwidths are refused when the result breaks what a port holds to:
// bandwidths add up to 100 (MX_ERR_DCB_BANDWIDTH_SUM), every priority in exactly one
// group (MX_ERR_DCB_PRIORITY_TWICE, MX_ERR_DCB_PRIORITY_UNASSIGNED).
MX_STATUS MX_CNA_SetPGPriorityBitmapsExt(MX_WWN proxy, MX_WWN address, const MX_CNA_PG_BITMAPS_EXT* record);
MX_STATUS MX_CNA_SetPGBandwidth(MX_WWN proxy, MX_WWN address, const MX_CNA_PG_BANDWIDTH* record);
// The channel-management mode the port's adapter runs (0 none, MX_CHANNEL_MODE_...).
MX_STATUS MX_CNA_GetChannelMgmtMode(MX_WWN proxy, MX_WWN address, uint32_t* mode);

// ==== FIP: FCoE initialization parameters and FCF information =========================

// Adapter feature: value 0 = the converged FCoE function has no CIN settings.
#define MX_FEATURE_FIP_CIN 433u

// Statuses of the FIP calls.
enum {
    MX_ERR_FIP_UNAVAILABLE = 248          // FIP information unavailable now: shown by its text alone
};

// The FCF connect-list entry of a converged FCoE function (FIP settings).
#define MX_FCF_CONNECT_VLAN_FIXED 0x20u    // flags: the VLAN ID is fixed (clear: any VLAN ID)
typedef struct MX_FCF_CONNECT_ENTRY {
    uint8_t version;                       // 0: 1 on writing
    uint8_t entries;                       // 1: 1 on writing
    uint8_t namesLength;                   // 2: 16 on writing (the two names)
    uint8_t reserved0;
    uint32_t flags;                        // 4
    uint16_t vlanId;                       // 8
    uint16_t reserved1;
    uint8_t fabricName[8];                 // 12: primary fabric name
    uint8_t switchName[8];                 // 20: primary switch name
    uint32_t reserved2;
} MX_FCF_CONNECT_ENTRY;

// The CIN settings of a converged FCoE function (without FIP).
typedef struct MX_CNA_CIN_PARAMS {
    uint8_t reserved0[4];
    uint8_t fcMap[3];                      // 4: most significant first
    uint8_t vlanIdValid;                   // 7: 1 when the VLAN ID below is to be written
    uint16_t vlanId;                       // 8
    uint16_t reserved1;
} MX_CNA_CIN_PARAMS;

// The FIP settings of a port behind a Talon bridge. Bytes 8 to 15 hold the primary switch
// name while FIP is enabled, the FC-MAP and VLAN ID while it is disabled.
typedef struct MX_FIP_OFF_FIELDS {
    uint32_t fcMap;                        // low 24 bits
    uint16_t vlanId;
    uint16_t reserved;
} MX_FIP_OFF_FIELDS;
typedef union MX_FIP_SWITCH_OR_MAP {
    uint8_t switchName[8];
    MX_FIP_OFF_FIELDS fipOff;
} MX_FIP_SWITCH_OR_MAP;
#define MX_FIP_ADDR_MODE_SPMA 0x1u
#define MX_FIP_ADDR_MODE_FPMA 0x2u
typedef struct MX_FCOE_FIP_PARAMS {
    uint32_t request;                      // 0
    uint8_t fipMode;                       // 4: 0 disabled, 1 enabled
    uint8_t reserved0[3];
    MX_FIP_SWITCH_OR_MAP at8;              // 8
    uint8_t fabricName[8];                 // 16: FIP enabled
    uint8_t supportedModes;                // 24: MX_FIP_ADDR_MODE_ bits
    uint8_t preferredMode;                 // 25: 1 SPMA, 2 FPMA
    uint16_t discoveryTimeout;             // 26: read-only
    uint16_t vlanId;                       // 28: FIP enabled
    uint16_t reserved1;
} MX_FCOE_FIP_PARAMS;

// FCF lists: a header of MX_FCF_LIST_HEADER bytes (the number of entries, which the
// caller sets to its room before the call; the number of FCFs in use), then the entries.
// A list too small for every FCF gets MX_ERR_BUFFER_TOO_SMALL with the number needed.
#define MX_FCF_LIST_HEADER 8u
typedef struct MX_CNA_FCF_ENTRY {
    uint8_t fabricName[8];                 // 0
    uint8_t switchName[8];                 // 8
    uint8_t mac[6];                        // 16
    uint16_t state;                        // 22
    uint8_t vlanBitmap[512];               // 24: bit j of byte i is VLAN 8*i + j
    uint8_t fcMap[3];                      // 536
    uint8_t reserved0;
    uint32_t lkaPeriod;                    // 540
    uint16_t reserved1;
    uint16_t priority;                     // 546
    uint32_t reserved2;
} MX_CNA_FCF_ENTRY;
typedef struct MX_FCF_ENTRY {
    uint8_t mac[6];                        // 0
    uint16_t vlanId;                       // 6
    uint8_t switchName[8];                 // 8
    uint8_t fabricName[8];                 // 16
    uint32_t fcMap;                        // 24
    uint32_t lkaPeriod;                    // 28
    uint16_t state;                        // 32
    uint16_t ctrlFlags;                    // 34
    uint16_t addressModes;                 // 36: MX_FIP_ADDR_MODE_ bits
    uint16_t priority;                     // 38
} MX_FCF_ENTRY;
// FCF states.
#define MX_FCF_STATE_UNAVAILABLE 0u
#define MX_FCF_STATE_AVAILABLE 1u
#define MX_FCF_STATE_IN_USE 2u

MX_STATUS MX_CNA_FCOE_GetFCFConnectList(MX_WWN proxy, MX_WWN address, MX_FCF_CONNECT_ENTRY* entry);
MX_STATUS MX_CNA_FCOE_SetFCFConnectList(MX_WWN proxy, MX_WWN address, const MX_FCF_CONNECT_ENTRY* entry);
MX_STATUS MX_CNA_FCOE_GetFIPParams(MX_WWN proxy, MX_WWN address, MX_CNA_CIN_PARAMS* record);
MX_STATUS MX_CNA_FCOE_SetFIPParams(MX_WWN proxy, MX_WWN address, const MX_CNA_CIN_PARAMS* record);
MX_STATUS MX_GetFcoeFipParams(MX_WWN proxy, MX_WWN address, MX_FCOE_FIP_PARAMS* record);
MX_STATUS MX_SetFcoeFipParams(MX_WWN proxy, MX_WWN address, const MX_FCOE_FIP_PARAMS* record);
// FCF lists (header, then MX_CNA_FCF_ENTRY or MX_FCF_ENTRY records).
MX_STATUS MX_CNA_FCOE_GetFcfList(MX_WWN proxy, MX_WWN address, void* list);
MX_STATUS MX_GetFcfList(MX_WWN proxy, MX_WWN address, void* list);
// Whether an 8-byte name is an acceptable world-wide name: MX_ValidateWwn (mx_virt.h).
// ==== DH-CHAP authentication ==============================================================
// Authentication between a local port and a destination (the fabric switch,
// ff:ff:ff:ff:ff:ff:ff:ff). Passwords go to the library and are checked there; no call
// gives a password back.

// Statuses of DH-CHAP calls.
enum {
    MX_ERR_AUTH_FEATURES_UNAVAILABLE = 9,  // the driver cannot report its feature list
    MX_ERR_AUTH_NO_CONFIG = 70,            // no configuration (or password) for this destination
    MX_ERR_AUTH_PASSWORD = 71,             // the current password given is not the stored one
    MX_ERR_AUTH_NO_SWITCH = 72,            // no fabric switch (or destination) answers on this port
    MX_ERR_AUTH_NOT_ENABLED = 80,          // the driver's enable-auth parameter is not set
    MX_ERR_AUTH_SAME_PASSWORDS = 84,       // local and remote passwords would be the same
    MX_ERR_AUTH_DRIVER = 85,               // the port's driver does not support DH-CHAP
    MX_ERR_AUTH_NO_DRIVER_SUPPORT = 86,    // (program) no driver support, or a destination other than the switch
    MX_ERR_AUTH_LINK_DOWN = 95,            // the port's link is down
    MX_ERR_AUTH_LOCAL_ONLY = 122           // the request is served for local ports only
};

// Adapter feature (MX_GetHBAFeature): DH-CHAP in the hardware; value 0 = not there.
#define MX_FEATURE_DHCHAP 18u

// Adapter attributes (MX_GetHBAAttributes) that tell the driver's DH-CHAP support.
#define MX_HBAATTR_DRIVER_FEATURES 550           // 8 bytes of driver feature flags
#define MX_HBAATTR_DRIVER_FEATURES_UNAVAILABLE 554  // 1: the driver cannot report them
#define MX_DRIVER_FEATURE_DHCHAP_BYTE 6          // byte and bit of attribute 550: DH-CHAP
#define MX_DRIVER_FEATURE_DHCHAP_BIT 0x04u

// Password types.
#define MX_AUTH_PW_ASCII 1u
#define MX_AUTH_PW_HEX 2u
#define MX_AUTH_PW_NOT_DEFINED 3u
#define MX_AUTH_PW_MIN 12u
#define MX_AUTH_PW_MAX 128u

// A password as typed: `length` bytes of `data`; type 3 carries none.
typedef struct MX_AUTH_PASSWORD {
    uint16_t length;
    uint16_t type;
    uint8_t data[MX_AUTH_PW_MAX];
} MX_AUTH_PASSWORD;

// Configuration modes, flags, hashes and DH groups of the configuration record.
#define MX_AUTH_MODE_DISABLED 1u
#define MX_AUTH_MODE_ENABLED 2u
#define MX_AUTH_MODE_PASSIVE 3u
#define MX_AUTH_BIDIRECTIONAL 0x80u
#define MX_AUTH_HASH_MD5 1u
#define MX_AUTH_HASH_SHA1 2u
#define MX_AUTH_DH_NULL 1u    // DH groups as priorities: 1 Null, 2 1024, 3 1280, 4 1536, 5 2048
#define MX_AUTH_DH_2048 5u
#define MX_AUTH_HASHES 3
#define MX_AUTH_DH_GROUPS 8

typedef struct MX_AUTH_CONFIG {
    uint8_t localWwpn[8];
    uint8_t destinationWwpn[8];
    uint16_t timeout;                           // seconds
    uint8_t mode;                               // MX_AUTH_MODE_...
    uint8_t flags;                              // MX_AUTH_BIDIRECTIONAL
    uint8_t protocol;                           // 1 in the default configuration
    uint8_t protocolOptions;                    // 0 in the default configuration
    uint8_t reserved0[2];
    uint8_t hashPriority[MX_AUTH_HASHES];       // first to last, ended by 0
    uint8_t reserved1;
    uint8_t dhPriority[MX_AUTH_DH_GROUPS];      // first to last, ended by 0 when fewer than 8
    uint32_t reauthInterval;                    // minutes; 0 = no re-authentication
} MX_AUTH_CONFIG;

// The password change: current and new passwords of both sides; a side whose records
// have type 3 is left as it is.
typedef struct MX_AUTH_PASSWORD_CHANGE {
    uint8_t localWwpn[8];
    uint8_t destinationWwpn[8];
    MX_AUTH_PASSWORD localCurrent;
    MX_AUTH_PASSWORD remoteCurrent;
    MX_AUTH_PASSWORD localNew;
    MX_AUTH_PASSWORD remoteNew;
} MX_AUTH_PASSWORD_CHANGE;

// The types of the stored passwords (3: none stored). The passwords themselves are
// never given back.
typedef struct MX_AUTH_PASSWORD_TYPES {
    uint16_t localType;
    uint16_t remoteType;
} MX_AUTH_PASSWORD_TYPES;

// Authentication states, failure reasons, and the direction bits of the word at offset 20.
#define MX_AUTH_STATE_NOT_AUTHENTICATED 1u
#define MX_AUTH_STATE_IN_PROGRESS 2u
#define MX_AUTH_STATE_AUTHENTICATED 3u
#define MX_AUTH_STATE_FAILED 4u
#define MX_AUTH_FAIL_GENERAL 1u
#define MX_AUTH_FAIL_ELS_COMMAND_TIMEOUT 2u
#define MX_AUTH_FAIL_ELS_TRANSACTION_TIMEOUT 3u
#define MX_AUTH_FAIL_ELS_REJECT 4u
#define MX_AUTH_FAIL_ELS_BUSY 5u
#define MX_AUTH_FAIL_REJECTED 6u
#define MX_AUTH_DIR_SWITCH_AUTHENTICATED (1u << 22)  // the switch has authenticated the port
#define MX_AUTH_DIR_PORT_AUTHENTICATED (1u << 23)    // the port has authenticated the switch

// The authentication state of a port and destination. The first byte of `direction`
// in memory (offset 20) is also the hash (MX_AUTH_HASH_...): read it with
// MX_AuthStateHash; the direction bits lie elsewhere in the word.
typedef struct MX_AUTH_STATE {
    uint8_t localWwpn[8];
    uint8_t destinationWwpn[8];
    uint8_t state;              // MX_AUTH_STATE_...
    uint8_t failureReason;      // MX_AUTH_FAIL_..., with state 4
    uint8_t reserved;
    uint8_t dhGroup;            // 0 Null, 1 1024, 2 1280, 3 1536, 4 2048
    uint32_t direction;         // MX_AUTH_DIR_...; first byte in memory: the hash
    uint32_t sinceLast;         // seconds since the last authentication; 0 = not available
    int32_t untilNext;          // seconds until the next one; 0 or -1 = not available
} MX_AUTH_STATE;

static inline uint8_t MX_AuthStateHash(const MX_AUTH_STATE* record)
{
    return ((const uint8_t*)record)[offsetof(MX_AUTH_STATE, direction)];
}

// Room of the configuration list (destinations) that authconfiglist reads.
#define MX_AUTH_LIST_HEADER 4u

MX_STATUS MX_GetAuthenticationConfig(MX_WWN proxy, MX_WWN address, MX_AUTH_CONFIG* config);
// Writes the configuration of config->destinationWwpn; `current` is the current local
// password (type 3 while none is stored).
MX_STATUS MX_SetAuthenticationConfig(MX_WWN proxy, MX_WWN address, const MX_AUTH_CONFIG* config,
                                     const MX_AUTH_PASSWORD* current);
// Deletes the configuration of a destination with its passwords and state.
MX_STATUS MX_DeleteAuthenticationConfig(MX_WWN proxy, MX_WWN address, MX_WWN destination,
                                        const MX_AUTH_PASSWORD* current);
// Authenticates the port with the destination now; the outcome is the state.
MX_STATUS MX_InitiateAuthentication(MX_WWN proxy, MX_WWN address, MX_WWN destination);
MX_STATUS MX_GetAuthenticationState(MX_WWN proxy, MX_WWN address, MX_WWN destination, MX_AUTH_STATE* state);
// The destinations that have a configuration: a header whose first word is the count
// (room on entry, number on return; with MX_ERR_BUFFER_TOO_SMALL the number needed),
// then 8-byte addresses.
MX_STATUS MX_GetAuthConfigList(MX_WWN proxy, MX_WWN address, void* list);
MX_STATUS MX_GetAuthenticationPassWord(MX_WWN proxy, MX_WWN address, MX_WWN destination,
                                       MX_AUTH_PASSWORD_TYPES* types);
MX_STATUS MX_SetAuthenticationPassWord(MX_WWN proxy, MX_WWN address, const MX_AUTH_PASSWORD_CHANGE* change);
// ==== end of DH-CHAP authentication =======================================================

#ifdef __cplusplus
}  // extern "C"

// ---- DCB records ----
static_assert(sizeof(MX_CNA_APP_PRIORITY) == 16);
static_assert(sizeof(MX_CNA_CEE_PARAMS) == 1520);
static_assert(offsetof(MX_CNA_CEE_PARAMS, lldpTxSysCap) == 20);
static_assert(offsetof(MX_CNA_CEE_PARAMS, dcbxState) == 40);
static_assert(offsetof(MX_CNA_CEE_PARAMS, dcbxOperVersion) == 44 && offsetof(MX_CNA_CEE_PARAMS, dcbxMaxVersion) == 48);
static_assert(offsetof(MX_CNA_CEE_PARAMS, pfcPriorities) == 64 && offsetof(MX_CNA_CEE_PARAMS, pfcEnabled) == 72);
static_assert(offsetof(MX_CNA_CEE_PARAMS, activePfcPriorities) == 184);
static_assert(offsetof(MX_CNA_CEE_PARAMS, activePfcEnabled) == 192);
static_assert(offsetof(MX_CNA_CEE_PARAMS, pfcError) == 204 && offsetof(MX_CNA_CEE_PARAMS, pfcInSync) == 208);
static_assert(offsetof(MX_CNA_CEE_PARAMS, activePgEnabled) == 248);
static_assert(offsetof(MX_CNA_CEE_PARAMS, pgError) == 260 && offsetof(MX_CNA_CEE_PARAMS, pgInSync) == 264);
static_assert(offsetof(MX_CNA_CEE_PARAMS, activePgBandwidth) == 284);
static_assert(offsetof(MX_CNA_CEE_PARAMS, activePgMembership) == 316);
static_assert(offsetof(MX_CNA_CEE_PARAMS, activePg15Membership) == 352);
static_assert(offsetof(MX_CNA_CEE_PARAMS, pgEnabled) == 496);
static_assert(offsetof(MX_CNA_CEE_PARAMS, pgBandwidth) == 532 && offsetof(MX_CNA_CEE_PARAMS, pgMembership) == 564);
static_assert(offsetof(MX_CNA_CEE_PARAMS, maxPgs) == 596 && offsetof(MX_CNA_CEE_PARAMS, pg15Membership) == 600);
static_assert(offsetof(MX_CNA_CEE_PARAMS, activeAppEnabled) == 620);
static_assert(offsetof(MX_CNA_CEE_PARAMS, appError) == 632 && offsetof(MX_CNA_CEE_PARAMS, appInSync) == 636);
static_assert(offsetof(MX_CNA_CEE_PARAMS, activeApp) == 656);
static_assert(offsetof(MX_CNA_CEE_PARAMS, appReserved) == MX_CEE_TLV_OFFSET);
static_assert(offsetof(MX_CNA_CEE_PARAMS, appEnabled) == 1212 && offsetof(MX_CNA_CEE_PARAMS, app) == 1248);
static_assert(offsetof(MX_CNA_CEE_PARAMS, requestDefaults) == 1504);
static_assert(sizeof(MX_CNA_QCN_PARAMS) == 228);
static_assert(offsetof(MX_CNA_QCN_PARAMS, enabled) == 12 && offsetof(MX_CNA_QCN_PARAMS, cnpv) == 48);
static_assert(offsetof(MX_CNA_QCN_PARAMS, activeEnabled) == 148);
static_assert(offsetof(MX_CNA_QCN_PARAMS, error) == 160 && offsetof(MX_CNA_QCN_PARAMS, inSync) == 164);
static_assert(offsetof(MX_CNA_QCN_PARAMS, activeCnpv) == 184 && offsetof(MX_CNA_QCN_PARAMS, readyPriorities) == 188);
static_assert(offsetof(MX_CNA_QCN_PARAMS, requestDefaults) == 208);
static_assert(sizeof(MX_CNA_DCBX_PORT_VARS) == 24 && offsetof(MX_CNA_DCBX_PORT_VARS, mode) == 12);
static_assert(sizeof(MX_CNA_LLDP_SET) == 40 && offsetof(MX_CNA_LLDP_SET, txSysCap) == 20);
static_assert(sizeof(MX_CNA_PFC_SET) == 56 && offsetof(MX_CNA_PFC_SET, enabled) == 8);
static_assert(offsetof(MX_CNA_PFC_SET, willing) == 12 && offsetof(MX_CNA_PFC_SET, advertise) == 16);
static_assert(sizeof(MX_CNA_QCN_SET) == 64 && offsetof(MX_CNA_QCN_SET, enabled) == 8);
static_assert(offsetof(MX_CNA_QCN_SET, willing) == 12 && offsetof(MX_CNA_QCN_SET, advertise) == 16);
static_assert(sizeof(MX_CNA_TLV_SET) == 296 && offsetof(MX_CNA_TLV_SET, entries) == 40);
static_assert(offsetof(MX_CNA_TLV_SET, enabled) == offsetof(MX_CNA_CEE_PARAMS, appEnabled) - MX_CEE_TLV_OFFSET);
static_assert(offsetof(MX_CNA_TLV_SET, entries) == offsetof(MX_CNA_CEE_PARAMS, app) - MX_CEE_TLV_OFFSET);
static_assert(sizeof(MX_CNA_TLV_SET) == offsetof(MX_CNA_CEE_PARAMS, requestDefaults) - MX_CEE_TLV_OFFSET);
static_assert(sizeof(MX_CNA_PG_BITMAPS_EXT) == 48 && offsetof(MX_CNA_PG_BITMAPS_EXT, pg15) == 32);
static_assert(sizeof(MX_CNA_PG_BANDWIDTH) == 32);

// ---- FIP records ----
static_assert(sizeof(MX_FCF_CONNECT_ENTRY) == 32);
static_assert(offsetof(MX_FCF_CONNECT_ENTRY, flags) == 4 && offsetof(MX_FCF_CONNECT_ENTRY, vlanId) == 8);
static_assert(offsetof(MX_FCF_CONNECT_ENTRY, fabricName) == 12 && offsetof(MX_FCF_CONNECT_ENTRY, switchName) == 20);
static_assert(sizeof(MX_CNA_CIN_PARAMS) == 12);
static_assert(offsetof(MX_CNA_CIN_PARAMS, fcMap) == 4 && offsetof(MX_CNA_CIN_PARAMS, vlanIdValid) == 7);
static_assert(offsetof(MX_CNA_CIN_PARAMS, vlanId) == 8);
static_assert(sizeof(MX_FCOE_FIP_PARAMS) == 32);
static_assert(offsetof(MX_FCOE_FIP_PARAMS, fipMode) == 4 && offsetof(MX_FCOE_FIP_PARAMS, at8) == 8);
static_assert(offsetof(MX_FCOE_FIP_PARAMS, at8.fipOff.vlanId) == 12);
static_assert(offsetof(MX_FCOE_FIP_PARAMS, fabricName) == 16 && offsetof(MX_FCOE_FIP_PARAMS, supportedModes) == 24);
static_assert(offsetof(MX_FCOE_FIP_PARAMS, preferredMode) == 25);
static_assert(offsetof(MX_FCOE_FIP_PARAMS, discoveryTimeout) == 26 && offsetof(MX_FCOE_FIP_PARAMS, vlanId) == 28);
static_assert(sizeof(MX_CNA_FCF_ENTRY) == 552);
static_assert(offsetof(MX_CNA_FCF_ENTRY, mac) == 16 && offsetof(MX_CNA_FCF_ENTRY, state) == 22);
static_assert(offsetof(MX_CNA_FCF_ENTRY, vlanBitmap) == 24 && offsetof(MX_CNA_FCF_ENTRY, fcMap) == 536);
static_assert(offsetof(MX_CNA_FCF_ENTRY, lkaPeriod) == 540 && offsetof(MX_CNA_FCF_ENTRY, priority) == 546);
static_assert(sizeof(MX_FCF_ENTRY) == 40);
static_assert(offsetof(MX_FCF_ENTRY, vlanId) == 6 && offsetof(MX_FCF_ENTRY, switchName) == 8);
static_assert(offsetof(MX_FCF_ENTRY, fabricName) == 16 && offsetof(MX_FCF_ENTRY, fcMap) == 24);
static_assert(offsetof(MX_FCF_ENTRY, lkaPeriod) == 28 && offsetof(MX_FCF_ENTRY, state) == 32);
static_assert(offsetof(MX_FCF_ENTRY, ctrlFlags) == 34 && offsetof(MX_FCF_ENTRY, addressModes) == 36);
static_assert(offsetof(MX_FCF_ENTRY, priority) == 38);
// ---- DH-CHAP records -----------------------------------------------------------------------
static_assert(sizeof(MX_AUTH_PASSWORD) == 132);
static_assert(sizeof(MX_AUTH_CONFIG) == 40);
static_assert(offsetof(MX_AUTH_CONFIG, destinationWwpn) == 8 && offsetof(MX_AUTH_CONFIG, timeout) == 16);
static_assert(offsetof(MX_AUTH_CONFIG, mode) == 18 && offsetof(MX_AUTH_CONFIG, flags) == 19);
static_assert(offsetof(MX_AUTH_CONFIG, protocol) == 20 && offsetof(MX_AUTH_CONFIG, protocolOptions) == 21);
static_assert(offsetof(MX_AUTH_CONFIG, hashPriority) == 24 && offsetof(MX_AUTH_CONFIG, dhPriority) == 28);
static_assert(offsetof(MX_AUTH_CONFIG, reauthInterval) == 36);
static_assert(sizeof(MX_AUTH_PASSWORD_CHANGE) == 544);
static_assert(offsetof(MX_AUTH_PASSWORD_CHANGE, localCurrent) == 16);
static_assert(offsetof(MX_AUTH_PASSWORD_CHANGE, remoteNew) == 16 + 3 * 132);
static_assert(sizeof(MX_AUTH_STATE) == 32);
static_assert(offsetof(MX_AUTH_STATE, state) == 16 && offsetof(MX_AUTH_STATE, failureReason) == 17);
static_assert(offsetof(MX_AUTH_STATE, dhGroup) == 19 && offsetof(MX_AUTH_STATE, direction) == 20);
static_assert(offsetof(MX_AUTH_STATE, sinceLast) == 24 && offsetof(MX_AUTH_STATE, untilNext) == 28);
#endif
