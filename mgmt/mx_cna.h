// Converged networking (DCB, FCoE FIP, DH-CHAP).
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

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
