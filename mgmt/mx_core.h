// Core of the management library interface: status, addresses, records,
// lifetime, secure management, address helpers, the global lock and the
// attribute-buffer accessor.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t MX_STATUS;

// Statuses the program branches on. Every status has a text (MX_StatusString).
enum {
    MX_OK = 0,
    MX_ERR_GENERIC = 1,
    MX_ERR_NOT_SUPPORTED = 2,          // the operation does not apply to this port/driver
    MX_ERR_INVALID_ARG = 4,
    MX_ERR_NO_SUCH_ADAPTER = 5,
    MX_ERR_ATTR_NOT_FOUND = 6,         // per-value status: the attribute is not reported
    MX_ERR_BUFFER_TOO_SMALL = 7,       // count now holds the size needed
    MX_ERR_OUT_OF_MEMORY = 8,
    MX_ERR_ADAPTER_LIST_INCOMPLETE = 29,
    MX_ERR_PORT_LIST_INCOMPLETE = 32,
    MX_ERR_NOT_ROOT = 65,
    MX_ERR_PARAM_UNKNOWN = 150,
    MX_ERR_PARAM_RANGE = 151,
    MX_ERR_BAD_TOPOLOGY = 156,
    MX_ERR_CREDENTIAL_LENGTH = 165,    // user name or password length out of range
    MX_ERR_AUTH_FAILED = 170,
    MX_ERR_FILE_READ = 177,
    MX_ERR_FILE_OPEN = 178,
    MX_ERR_NOT_PERMITTED = 181,
    MX_ERR_INSTANCE_HIDDEN = 190,
    MX_ERR_LIST_TOO_SMALL = 191,       // node list capacity too small; first word holds the count needed
    MX_ERR_NO_MEMORY = 193,
    MX_ERR_MODE_NOT_SET = 199,
    MX_ERR_SECURE_SETTINGS = 200,
    MX_ERR_HBAAPI_INIT = 202,
    MX_ERR_PARAM_NOT_APPLIED = 208,
    MX_ERR_FUNCTION_NOT_SUPPORTED = 251,
    MX_ERR_LINK_SPEED_PENDING = 252,   // a link speed change may still take effect
    MX_ERR_LINK_SPEED_UNCONFIRMED = 254,
    MX_ERR_HOST_NOT_FOUND = 301,       // no such host / nothing listening
    MX_ERR_AGENT_NOT_RUNNING = 302,    // connection refused or dropped
    MX_ERR_AGENT_NO_ANSWER = 303,      // timed out or answered nonsense
    MX_ERR_MODEL = 310,                // the host model is missing or broken
    MX_ERR_READ_ONLY_HOST = 311,       // the agent serves its host read-only
    MX_ERR_MODEL_WRITE = 312,          // a change could not be written (disk full, ...)
    MX_ERR_MODEL_BUSY = 313,           // another process held the model lock too long
    MX_ERR_INTERRUPTED = 314,          // interrupted while waiting for the model lock
    MX_ERR_SECRET_STORE = 315,         // the host's secret store is unreadable or not private
    MX_ERR_AGENT_TLS_REQUIRED = 316,   // the agent takes only encrypted connections here
    MX_ERR_AGENT_CERT_CHANGED = 317,   // the agent's certificate is not the one pinned for it
    MX_ERR_AGENT_CERT_UNKNOWN = 318,   // no certificate is pinned for the agent (addhost pins)
    MX_ERR_AGENT_TLS_FAILED = 319,     // the encrypted connection could not be set up
    MX_ERR_AGENT_NOT_GENUINE = 320     // the local agent's socket is served by another user
};

// TCP port of the management agent when a host is named without one.
#define MX_DEFAULT_AGENT_PORT 23333

// 8-byte adapter address (WWPN, or MAC in bytes 0-5 and logical HBA number in byte 6)
// and 8-byte proxy address (all zero for this host).
typedef struct MX_WWN {
    uint8_t wwn[8];
} MX_WWN;

// Host address record: IP address (IPv4 in bytes 0-3), TCP port, flags.
#define MX_HOSTADDR_IPV6 0x8000u
typedef struct MX_HOSTADDR {
    uint8_t ip[16];
    uint16_t port;
    uint16_t flags;
} MX_HOSTADDR;

// Port description filled by MX_GetLocalHBAInfoV4.
#define MX_AIB_FLAG_TARGET_MODE (1u << 29)
#define MX_PT_NUMERIC_PORT 0x2u
#define MX_PT_ISCSI 0x4u
#define MX_PT_NIC 0x8u
#define MX_PT_FCOE 0x10u
#define MX_PT_ROCE 0x400u
typedef struct MX_AIB {
    uint8_t portWWN[8];
    uint8_t nodeWWN[8];
    uint8_t fabricName[8];
    uint32_t flags;
    char hostName[32];
    char manufacturer[32];
    char model[80];
    char serialNumber[60];
    char portNumberText[8];
    uint16_t portNumber;
    uint16_t pciFunction;
    uint32_t portTypeBits;
    uint16_t pciBusNumber;
    char subAdapterId[34];
} MX_AIB;

// ---- lifetime and status -----------------------------------------------------------
MX_STATUS MX_InitLib(void);
MX_STATUS MX_ExitLib(void);
// For a process that runs many commands (the shell): forgets what the library keeps of
// this host (facts, adapter model) when another process changed it since, so that the
// next command sees the change. Cheap when nothing changed (a few stat calls).
MX_STATUS MX_RefreshHostView(void);
MX_STATUS MX_LoadVdnSecLibrary(void);
MX_STATUS MX_CloseVdnSecLibrary(void);
// Copies the text of a status into buf (at most size-1 characters, always terminated).
MX_STATUS MX_StatusString(MX_STATUS status, char* buf, int size);

// ---- host facts and secure management --------------------------------------------
uint8_t MX_RunningInVM(void);
MX_STATUS MX_GetSecureMgmtConfig(uint32_t* configured);
MX_STATUS MX_AuthenticateUser(const char* user, const char* password, uint32_t* groupType);

// ---- agents: identity and credentials -----------------------------------------------
// The credentials this process presents to every agent it connects to from now on (the
// secure-management user and password); a NULL or empty user clears them. The library
// keeps its own copy, wiped when cleared.
MX_STATUS MX_SetAgentCredentials(const char* user, const char* password);
// Lets the next encrypted connection to the agent `proxy` names pin the agent's
// certificate in the file of known agents, when none is pinned for it yet (addhost).
MX_STATUS MX_PinAgentOnFirstUse(MX_WWN proxy);
// Forgets the certificate pinned for the agent at this address and port (removehost);
// port 0 is MX_DEFAULT_AGENT_PORT. MX_OK also when none was pinned.
MX_STATUS MX_ForgetAgent(const MX_HOSTADDR* record);

// ---- adapters of this host ---------------------------------------------------------
MX_STATUS MX_IsLocalHBA(MX_WWN address, uint32_t* isLocal);
MX_STATUS MX_GetAllLocalHBAInstances(uint32_t* count, uint32_t* instances);
MX_STATUS MX_GetLocalHBAInfoV4(MX_WWN handle, MX_AIB* record);

// ---- remote hosts --------------------------------------------------------------------
// Resolves a host name or address; port 0 means MX_DEFAULT_AGENT_PORT.
MX_STATUS MX_RemoteOOBHostAddrV2(const char* host, uint16_t port, MX_HOSTADDR* record);
// Enters a host in this process's lookup table and gives the proxy address that names it.
MX_STATUS MX_AddOOBAddressToLookupTable(MX_WWN* proxy, const MX_HOSTADDR* record);

// ---- address text helpers ------------------------------------------------------------
int VDN_IsIpv4(const char* text);
int VDN_IsIpv6(const char* text);
// Rewrites IPv6 text in place in its compressed form; returns 0, or 1 when not IPv6.
int VDN_CompressIPv6Address(char* text);
// Parses IPv4 or IPv6 text (no name lookup) into a host address record; 0 on success.
int VDN_HostAddrStrToIPAddr(const char* text, MX_HOSTADDR* record);
int VDN_IsLocalHostAddress(const char* text);
void vdn_usleep(uint32_t microseconds);

// ---- global lock, named and shared by every process of this host ---------------------
typedef int32_t MX_LOCKHANDLE;
MX_STATUS MX_OpenGlobalLock(const char* name, MX_LOCKHANDLE* handle);
MX_STATUS MX_GetGlobalLock(MX_LOCKHANDLE handle);
MX_STATUS MX_ReleaseGlobalLock(MX_LOCKHANDLE handle);
MX_STATUS MX_CloseGlobalLock(MX_LOCKHANDLE handle);

// ---- attribute buffers ------------------------------------------------------------------
// Finds one value in an attribute buffer filled by the library. Returns a pointer to the
// value (or NULL) and sets its length and a per-value status (0 = present).
const void* MX_GetAttributeValue(const void* buffer, uint16_t id, uint16_t* length, int32_t* status);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_WWN) == 8);
static_assert(sizeof(MX_HOSTADDR) == 20);
static_assert(offsetof(MX_HOSTADDR, port) == 16 && offsetof(MX_HOSTADDR, flags) == 18);
static_assert(sizeof(MX_AIB) == 284);
static_assert(offsetof(MX_AIB, nodeWWN) == 8 && offsetof(MX_AIB, fabricName) == 16);
static_assert(offsetof(MX_AIB, flags) == 24 && offsetof(MX_AIB, hostName) == 28);
static_assert(offsetof(MX_AIB, manufacturer) == 60 && offsetof(MX_AIB, model) == 92);
static_assert(offsetof(MX_AIB, serialNumber) == 172 && offsetof(MX_AIB, portNumberText) == 232);
static_assert(offsetof(MX_AIB, portNumber) == 240 && offsetof(MX_AIB, pciFunction) == 242);
static_assert(offsetof(MX_AIB, portTypeBits) == 244 && offsetof(MX_AIB, pciBusNumber) == 248);
static_assert(offsetof(MX_AIB, subAdapterId) == 250);
#endif
