// iSCSI initiators, targets, sessions and networking.
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses of this area's calls.
enum {
    MX_ERR_ISCSI_ENTRY_EXISTS = 112,     // the table already holds that entry
    MX_ERR_ISCSI_NO_SUCH_ENTRY = 113,    // the table holds no such entry
    MX_ERR_ISCSI_UNREACHABLE = 114,      // no route from the port, no source address, or the link is down
    MX_ERR_ISCSI_TABLE_FULL = 115,       // the table holds as many entries as the port takes
    MX_ERR_ISCSI_DHCP_FAILED = 121       // no DHCP server answered (on the port's VLAN)
};

// An IP address with a TCP port: the host address record's layout (IPv4 in bytes 0-3,
// flags bit 15 (MX_HOSTADDR_IPV6) set for IPv6, the other flag bits kept).
typedef MX_HOSTADDR MX_IPINFO;

// ---- login and authentication options ------------------------------------------------
typedef struct MX_ISCSI_LOGIN_OPTIONS {
    uint8_t initialR2T;
    uint8_t immediateData;
    uint8_t headerDigest;    // 1: CRC32C
    uint8_t dataDigest;      // 1: CRC32C
} MX_ISCSI_LOGIN_OPTIONS;

#define MX_ISCSI_AUTH_NONE 0u
#define MX_ISCSI_AUTH_ONE_WAY_CHAP 1u
#define MX_ISCSI_AUTH_MUTUAL_CHAP 2u
#define MX_ISCSI_CHAP_NAME_MAX 255u       // characters
#define MX_ISCSI_SECRET_MIN 12u
#define MX_ISCSI_SECRET_MAX 16u

typedef struct MX_ISCSI_AUTH {
    uint32_t method;                  // MX_ISCSI_AUTH_...
    char initiatorChapName[512];      // NUL-terminated
    char targetChapName[512];
    char initiatorSecret[256];        // at most 16 characters used
    char targetSecret[256];
    uint8_t hasInitiatorChapName;     // presence flags: the field is to be used
    uint8_t hasTargetChapName;
    uint8_t hasInitiatorSecret;
    uint8_t hasTargetSecret;
} MX_ISCSI_AUTH;

// ---- network properties -------------------------------------------------------------
typedef struct MX_NETWORK_PROPS {
    uint8_t mac[6];                   // the port's MAC address
    uint8_t reserved0[2];
    MX_IPINFO ipv4Address;
    MX_IPINFO ipv4SubnetMask;
    MX_IPINFO ipv4Gateway;
    uint8_t reserved1[2];
    uint16_t vlanId;                  // 0-4094
    uint8_t reserved2;
    uint8_t vlanEnabled;
    uint8_t reserved3[3];
    uint8_t vlanPriority;             // 0-7
    uint8_t dhcpEnabled;              // the IPv4 address comes from DHCP
    uint8_t reserved4[3];
    uint8_t ipv6AutoAssign;           // the IPv6 addresses come from autoconfiguration
    uint8_t reserved5;
    MX_IPINFO ipv6LinkLocal;
    MX_IPINFO ipv6Routable1;
    MX_IPINFO ipv6Routable2;
    MX_IPINFO ipv6Gateway;
} MX_NETWORK_PROPS;

// The addresses in effect: with DHCP on, what DHCP assigned; with automatic assignment
// on, what autoconfiguration assigned.
MX_STATUS MX_Ini_GetNetworkProperties(MX_WWN proxy, MX_WWN address, MX_NETWORK_PROPS* props);
// Applies a configuration; the MAC field is not read. DHCP on asks the port's network
// for an address (MX_ERR_ISCSI_DHCP_FAILED when no server answers on the port's VLAN)
// and ignores the IPv4 fields; automatic assignment on ignores the IPv6 fields.
// MX_ERR_INVALID_ARG: a value out of range, an address of the wrong family, a subnet
// mask that is not contiguous.
MX_STATUS MX_Ini_SetNetworkProperties(MX_WWN proxy, MX_WWN address, const MX_NETWORK_PROPS* props);

// ---- lists: a 32-bit count word (the room on entry, the number of entries on return;
// with MX_ERR_BUFFER_TOO_SMALL the entries are untouched and the count word holds the
// number needed), a 32-bit word set to 0, then the entries ------------------------------
#define MX_ISCSI_LIST_HEADER 8u

// ---- iSNS servers -------------------------------------------------------------------
// The configured servers (MX_IPINFO entries).
MX_STATUS MX_iSCSI_GetiSNSServers(MX_WWN proxy, MX_WWN address, void* list);
MX_STATUS MX_iSCSI_GetiSNSState(MX_WWN proxy, MX_WWN address, uint8_t* state);
MX_STATUS MX_iSCSI_SetiSNSState(MX_WWN proxy, MX_WWN address, uint8_t state);
// MX_ERR_ISCSI_ENTRY_EXISTS: that address is configured already; MX_ERR_ISCSI_TABLE_FULL:
// the port takes no more (4 servers with profile management, else 1).
MX_STATUS MX_iSCSI_AddiSNSServer(MX_WWN proxy, MX_WWN address, const MX_IPINFO* server);
// Removes the server of that IP address (the TCP port is not compared).
MX_STATUS MX_iSCSI_RemoveiSNSServer(MX_WWN proxy, MX_WWN address, const MX_IPINFO* server);
// Asks the DHCP server of the port's network for iSNS servers, adds those not configured
// (up to the port's limit) and enables iSNS. MX_ERR_ISCSI_DHCP_FAILED: no DHCP server
// answered; MX_ERR_ISCSI_UNREACHABLE: it named no iSNS server.
MX_STATUS MX_iSCSI_DiscoveriSNSServersViaDHCP(MX_WWN proxy, MX_WWN address);

// ---- ping -----------------------------------------------------------------------------
// Pings an address from the port. Status 0 with `reachable` set when it answered, clear
// when there is a route but no answer; MX_ERR_ISCSI_UNREACHABLE when the port has no
// route to it (no source address of that family, no route, or the link is down). A
// loopback address is this machine: it answers when a process accepts a TCP connection
// on the record's port (when 0, the port the model names, 3260 by default).
MX_STATUS MX_Ping(MX_WWN proxy, MX_WWN address, const MX_IPINFO* target, uint8_t* reachable);

// ---- QoS ------------------------------------------------------------------------------
#define MX_QOS_VERSION 1u
#define MX_QOS_TYPE_NIC 1u
#define MX_QOS_TYPE_ISCSI 2u
typedef struct MX_QOS {
    uint16_t version;                 // MX_QOS_VERSION
    uint16_t type;                    // MX_QOS_TYPE_...
    uint16_t nicMaxBandwidth;         // units of 100 Mbit/s
    uint16_t reserved;
    uint16_t iscsiMaxBytesPerSecond;
    uint16_t iscsiMaxIOsPerSecond;
} MX_QOS;
MX_STATUS MX_GetQoS(MX_WWN proxy, MX_WWN address, MX_QOS* qos);

// ---- ARP and route tables -------------------------------------------------------------
typedef struct MX_ARP_ENTRY {
    MX_IPINFO ip;
    uint8_t mac[6];
    uint8_t reserved[2];
} MX_ARP_ENTRY;

// Family word of a route entry: the addresses are 4 bytes (IPv4) or 16 bytes (IPv6).
#define MX_ROUTE_FAMILY_IPV4 0u
#define MX_ROUTE_FAMILY_IPV6 1u
typedef struct MX_ROUTE_ENTRY {
    uint32_t family;
    uint8_t destination[16];
    uint8_t subnetMask[16];
    uint8_t gateway[16];
} MX_ROUTE_ENTRY;

// MX_ARP_ENTRY entries.
MX_STATUS MX_Ini_GetARPTable(MX_WWN proxy, MX_WWN address, void* list);
// An entry for an address that has one replaces its MAC address. MX_ERR_ISCSI_UNREACHABLE:
// the address is not on the port's subnet; MX_ERR_ISCSI_TABLE_FULL: no room left.
MX_STATUS MX_Ini_AddARPTableEntry(MX_WWN proxy, MX_WWN address, const MX_ARP_ENTRY* entry);
// MX_ERR_ISCSI_NO_SUCH_ENTRY: no entry with that address and MAC address.
MX_STATUS MX_Ini_DeleteARPTableEntry(MX_WWN proxy, MX_WWN address, const MX_ARP_ENTRY* entry);
// MX_ROUTE_ENTRY entries.
MX_STATUS MX_Ini_GetRouteTable(MX_WWN proxy, MX_WWN address, void* list);
// MX_ERR_INVALID_ARG: a mask that is not contiguous; MX_ERR_ISCSI_UNREACHABLE: a gateway
// not on the port's subnet; MX_ERR_ISCSI_ENTRY_EXISTS: a route of that destination and
// mask exists; MX_ERR_ISCSI_TABLE_FULL: no room left.
MX_STATUS MX_Ini_AddRouteTableEntry(MX_WWN proxy, MX_WWN address, const MX_ROUTE_ENTRY* entry);
// MX_ERR_ISCSI_NO_SUCH_ENTRY: no route with that destination, mask and gateway.
MX_STATUS MX_Ini_DeleteRouteTableEntry(MX_WWN proxy, MX_WWN address, const MX_ROUTE_ENTRY* entry);

// ---- iSCSI port statistics --------------------------------------------------------------
#define MX_ISCSI_ROLE_TARGET 1u
#define MX_ISCSI_ROLE_INITIATOR 2u
typedef struct MX_ISCSI_PORT_STATS {
    uint32_t nodeRoles;                   // MX_ISCSI_ROLE_... bits
    uint32_t portalCount;
    uint32_t nodeCount;
    uint32_t sessionCount;
    uint32_t sessionFailureCount;
    uint32_t sessionDigestErrors;
    uint32_t sessionConnectionTimeouts;
    uint32_t sessionFormatErrors;
    uint32_t loginFailures;
    uint32_t lastFailureTime;
    uint32_t loginAcceptResponses;
    uint32_t loginOtherFailureResponses;
    uint32_t loginRedirectResponses;
    uint32_t authFailureResponses;
    uint32_t authFailures;
    uint32_t loginNegotiationFailures;
    uint32_t logoutNormals;
    uint32_t logoutOthers;
    uint32_t portRowStatus;
    uint32_t portalRole;                  // as nodeRoles
    uint32_t portalProtocol;
    uint32_t portalTag;
    // Texts fill their field and are not terminated when full.
    char lastFailureType[256];
    char lastSessionFailureType[256];
    char lastTargetFailureAddress[256];
    char lastSessionRemoteNodeName[225];
    char lastTargetFailureName[224];
    uint8_t reserved[3];
} MX_ISCSI_PORT_STATS;
MX_STATUS MX_iSCSI_GetPortStatistics(MX_WWN proxy, MX_WWN address, MX_ISCSI_PORT_STATS* stats);

// ---- send-target portals, targets, logins, sessions and LUNs --------------------------------
// The initiator of an iSCSI port: the send-target portals it discovers targets through,
// the targets (found by discovery or added by hand) with their login and CHAP settings,
// the sessions its logins made and the LUNs behind them. Discovery, login and the LUN
// reports go over TCP to the target; a portal of the host's modelled SAN answers from
// the model. CHAP secrets are kept in the host's secret store: every read call returns
// the secret fields empty with their presence flags clear, and a write whose secret field
// is absent (flag clear) or empty keeps the stored secret.

enum {
    MX_ERR_ISCSI_ADDED_LOGIN_FAILED = 98,  // the target was added; its login failed
    MX_ERR_ISCSI_NO_SUCH_TARGET = 108,     // the port holds no target of that name
    MX_ERR_ISCSI_DIGEST_REFUSED = 116,     // the portal does not take the digests asked for; the portal was added
    MX_ERR_ISCSI_LOGIN_AUTH = 117,         // the target refused the login: authentication (CHAP) failed
    MX_ERR_ISCSI_LOGIN_FAILED = 118,       // the target refused the login (other reasons) or broke it off
    MX_ERR_ISCSI_NO_SUCH_SESSION = 119,    // no session of that identifier
    MX_ERR_ISCSI_NO_SUCH_PORTAL = 120,     // the port holds no send-target portal of that address and TCP port
    MX_ERR_ISCSI_NO_INITIATOR_NAME = 123,  // the initiator has no iSCSI name: nothing can log in
    MX_ERR_ISCSI_DISCOVERY_FAILED = 124,   // the portal refused or broke off discovery
    MX_ERR_ISCSI_BOOT_SESSION = 146        // a boot session is not logged out
};

// Send-target portal properties.
typedef struct MX_ISCSI_PORTAL_PROPS {
    uint8_t reserved0[20];
    MX_ISCSI_LOGIN_OPTIONS loginOptions;
    MX_ISCSI_AUTH auth;
    uint8_t reserved1[4];
} MX_ISCSI_PORTAL_PROPS;

// Session flags of a target (list entry and properties).
#define MX_ISCSI_SESSIONS_CONNECTED 0x80000000u  // connected sessions exist
#define MX_ISCSI_SESSIONS_EXIST 0x40000000u      // sessions exist
#define MX_ISCSI_SESSIONS_CLOSED 0x20000000u     // closed sessions exist

#define MX_ISCSI_NAME_SIZE 256u   // iSCSI names and aliases, NUL-terminated (at most 223 / 255 characters)

typedef struct MX_ISCSI_TARGET_ENTRY {
    char name[MX_ISCSI_NAME_SIZE];
    char alias[MX_ISCSI_NAME_SIZE];
    uint32_t sessionFlags;
} MX_ISCSI_TARGET_ENTRY;

typedef struct MX_ISCSI_TARGET_PROPS {
    char name[MX_ISCSI_NAME_SIZE];
    char alias[MX_ISCSI_NAME_SIZE];
    uint32_t sessionFlags;
    uint32_t eto;             // extended time-out, seconds (0-3600)
    uint8_t reserved[2];
    uint8_t portalCount;      // entries of the target's portal list
    uint8_t etoValid;         // 1 when the ETO is meaningful
} MX_ISCSI_TARGET_PROPS;

typedef struct MX_ISCSI_TARGET_PORTAL {
    MX_IPINFO ip;
    uint16_t groupTag;        // target portal group tag
    uint8_t reserved[2];
} MX_ISCSI_TARGET_PORTAL;

typedef struct MX_ISCSI_INITIATOR_PROPS {
    char name[MX_ISCSI_NAME_SIZE];
    char alias[MX_ISCSI_NAME_SIZE];
    uint8_t reserved[256];
    MX_ISCSI_LOGIN_OPTIONS loginOptions;   // the defaults of new portals and targets
    MX_ISCSI_AUTH auth;
} MX_ISCSI_INITIATOR_PROPS;

// The initiator's default values of the login keys it offers.
typedef struct MX_ISCSI_DEFAULT_LOGIN_OPTIONS {
    uint8_t initialR2T;
    uint8_t immediateData;
    uint8_t headerDigest;
    uint8_t dataDigest;
    uint32_t maxConnections;
    uint32_t maxOutstandingR2T;
    uint32_t firstBurstLength;
    uint32_t maxBurstLength;
    uint32_t maxRecvDataSegmentLength;
    uint8_t defaultTime2Wait;
    uint8_t defaultTime2Retain;
    uint8_t errorRecoveryLevel;
    uint8_t dataPduInOrder;
    uint8_t dataSequenceInOrder;
    uint8_t reserved[7];
} MX_ISCSI_DEFAULT_LOGIN_OPTIONS;

// A session: by its TSIH (kind 0), or by its ISID qualifier and the target's address
// (kind 1; the TCP port of the address is not compared).
#define MX_ISCSI_SESSION_BY_TSIH 0u
#define MX_ISCSI_SESSION_BY_ISID 1u
typedef struct MX_ISCSI_SESSION_ID {
    uint32_t kind;
    uint32_t value;           // the TSIH or the ISID qualifier
    uint8_t reserved[4];
    MX_IPINFO target;
} MX_ISCSI_SESSION_ID;

#define MX_ISCSI_DIRECTION_INBOUND 1u
#define MX_ISCSI_DIRECTION_OUTBOUND 2u
#define MX_ISCSI_CONNECTION_LOGGED_IN 0u
#define MX_ISCSI_CONNECTION_LOGGED_OUT 1u
enum {
    MX_ISCSI_SESSION_OPEN = 0,
    MX_ISCSI_SESSION_CLOSED = 1,
    MX_ISCSI_SESSION_LOGIN_IN_PROGRESS = 2,
    MX_ISCSI_SESSION_LOGIN_FAILED = 3,
    MX_ISCSI_SESSION_IN_RECOVERY = 4,
    MX_ISCSI_SESSION_DELETED = 5
};
#define MX_ISCSI_BOOT_UNKNOWN 255u

// What a session's login negotiated, its counters and its connection.
typedef struct MX_ISCSI_SESSION_INFO {
    uint32_t maxConnections;
    uint32_t maxOutstandingR2T;
    uint32_t firstBurstLength;
    uint32_t maxBurstLength;
    uint8_t initialR2T;
    uint8_t immediateData;
    uint8_t defaultTime2Wait;
    uint8_t defaultTime2Retain;
    uint8_t errorRecoveryLevel;
    uint8_t dataPduInOrder;
    uint8_t dataSequenceInOrder;
    uint8_t reserved0;
    uint32_t commandPdus;
    uint32_t responsePdus;
    uint32_t txDataOctets;
    uint32_t rxDataOctets;
    uint32_t digestErrors;
    uint32_t connectionTimeoutErrors;
    char targetAlias[MX_ISCSI_NAME_SIZE];
    uint32_t direction;                  // MX_ISCSI_DIRECTION_...
    MX_IPINFO source;
    MX_IPINFO destination;
    MX_IPINFO redirectedDestination;
    uint32_t maxSendDataSegmentLength;
    uint32_t tcpMss;
    uint32_t authMethod;                 // MX_ISCSI_AUTH_...
    uint8_t reserved1[2];
    uint8_t headerDigest;                // 1: CRC32C
    uint8_t dataDigest;
    uint32_t connectionId;
    uint32_t connectionStatus;           // MX_ISCSI_CONNECTION_...
    uint8_t isid[8];                     // the 6-byte ISID in bytes 0-5, most significant first; bytes 6-7 zero
    uint32_t isidQualifier;
    uint32_t sessionStatus;              // MX_ISCSI_SESSION_...
    uint16_t tsih;
    char initiatorName[MX_ISCSI_NAME_SIZE];
    uint8_t iscsiBoot;                   // 1 a boot session, 0 not, MX_ISCSI_BOOT_UNKNOWN
    uint8_t reserved2[5];
} MX_ISCSI_SESSION_INFO;

typedef struct MX_ISCSI_LUN_ENTRY {
    uint32_t lun;
    uint32_t type;            // SCSI peripheral device type
} MX_ISCSI_LUN_ENTRY;

// LUN properties: texts, NUL-terminated. Capacity in bytes as decimal digits with " MB"
// after the number of MiB, e.g. "4 MB"; block size in bytes, e.g. "512".
typedef struct MX_ISCSI_LUN_PROPS {
    uint8_t reserved0[8];
    char capacity[256];
    char blockSize[256];
    char modelNumber[256];
    char vendorName[256];
    char serialNumber[256];
    uint8_t reserved1[228];
} MX_ISCSI_LUN_PROPS;

// Lists use the iSCSI list layout above (MX_ISCSI_LIST_HEADER, then entries).
// MX_IPINFO entries: the send-target portals.
MX_STATUS MX_iSCSI_GetSendTargetPortals(MX_WWN proxy, MX_WWN address, void* list);
// MX_ERR_ISCSI_NO_SUCH_PORTAL for a portal the port does not hold (address and TCP port compared).
MX_STATUS MX_iSCSI_GetSendTargetPortalProperties(MX_WWN proxy, MX_WWN address, const MX_IPINFO* portal,
                                                 MX_ISCSI_PORTAL_PROPS* props);
MX_STATUS MX_iSCSI_SetSendTargetPortalProperties(MX_WWN proxy, MX_WWN address, const MX_IPINFO* portal,
                                                 const MX_ISCSI_PORTAL_PROPS* props);
// Adds a portal (a TCP port of 0 is 3260) with these login options and authentication,
// or the initiator's defaults where null, and discovers its targets (SendTargets=All);
// the targets found are added with the portal's login settings. The portal is kept when
// discovery fails: MX_ERR_ISCSI_UNREACHABLE (no TCP connection), MX_ERR_ISCSI_LOGIN_AUTH,
// MX_ERR_ISCSI_DISCOVERY_FAILED, MX_ERR_ISCSI_DIGEST_REFUSED (the portal does not take a
// digest asked for). MX_ERR_ISCSI_ENTRY_EXISTS: the port holds that portal already.
MX_STATUS MX_iSCSI_AddSendTargetPortal(MX_WWN proxy, MX_WWN address, const MX_IPINFO* portal, uint32_t reserved,
                                       const MX_ISCSI_LOGIN_OPTIONS* loginOptions, const MX_ISCSI_AUTH* auth);
// Removes the portal; the targets it found stay.
MX_STATUS MX_iSCSI_RemoveSendTargetPortal(MX_WWN proxy, MX_WWN address, const MX_IPINFO* portal);
// MX_ISCSI_TARGET_ENTRY entries. With `refresh` 1 every portal is asked again first.
MX_STATUS MX_iSCSI_GetTargets(MX_WWN proxy, MX_WWN address, uint32_t refresh, void* list);
MX_STATUS MX_iSCSI_GetTargetProperties(MX_WWN proxy, MX_WWN address, const char* target, MX_ISCSI_TARGET_PROPS* props);
// Sets the target's ETO from `props->eto` (0-3600). On MX_ERR_INVALID_ARG for a value the
// target's operating system does not take, `etoValid` is left 0; a failure of the call
// itself sets it to 1.
MX_STATUS MX_iSCSI_SetTargetProperties(MX_WWN proxy, MX_WWN address, const char* target, MX_ISCSI_TARGET_PROPS* props);
MX_STATUS MX_iSCSI_GetTargetLoginAuthProperties(MX_WWN proxy, MX_WWN address, const char* target, MX_ISCSI_AUTH* auth,
                                                MX_ISCSI_LOGIN_OPTIONS* loginOptions);
// Either record may be null: that part is kept.
MX_STATUS MX_iSCSI_SetTargetLoginAuthProperties(MX_WWN proxy, MX_WWN address, const char* target,
                                                const MX_ISCSI_AUTH* auth, const MX_ISCSI_LOGIN_OPTIONS* loginOptions);
// MX_ISCSI_TARGET_PORTAL entries.
MX_STATUS MX_iSCSI_GetTargetPortals(MX_WWN proxy, MX_WWN address, const char* target, void* list);
// Logs in to the target through `portal` (null: its first portal) with these login options
// and authentication (null: the target's own), and records the session. Statuses:
// MX_ERR_ISCSI_NO_INITIATOR_NAME, MX_ERR_ISCSI_UNREACHABLE, MX_ERR_ISCSI_LOGIN_AUTH,
// MX_ERR_ISCSI_LOGIN_FAILED, MX_ERR_ISCSI_NO_SUCH_TARGET.
MX_STATUS MX_iSCSI_TargetLogin(MX_WWN proxy, MX_WWN address, const char* target, uint32_t reserved,
                               const MX_IPINFO* portal, const MX_ISCSI_LOGIN_OPTIONS* loginOptions,
                               const MX_ISCSI_AUTH* auth);
// MX_ERR_ISCSI_NO_SUCH_SESSION; MX_ERR_ISCSI_BOOT_SESSION for the session of the boot target.
MX_STATUS MX_iSCSI_TargetLogout(MX_WWN proxy, MX_WWN address, const char* target, const MX_ISCSI_SESSION_ID* session);
// Adds a target reached through `portal` and, with `login` 1, logs in to it (a failed
// login keeps the target: MX_ERR_ISCSI_ADDED_LOGIN_FAILED). MX_ERR_ISCSI_ENTRY_EXISTS: the
// port holds that target already. The boot form also makes it the port's boot target.
MX_STATUS MX_iSCSI_AddTarget(MX_WWN proxy, MX_WWN address, uint32_t login, const char* target, const MX_IPINFO* portal,
                             const MX_ISCSI_LOGIN_OPTIONS* loginOptions, const MX_ISCSI_AUTH* auth);
MX_STATUS MX_iSCSI_AddBootTarget(MX_WWN proxy, MX_WWN address, uint32_t login, const char* target,
                                 const MX_IPINFO* portal, const MX_ISCSI_LOGIN_OPTIONS* loginOptions,
                                 const MX_ISCSI_AUTH* auth);
// Removes the target and its sessions. MX_ERR_ISCSI_NO_SUCH_TARGET.
MX_STATUS MX_iSCSI_RemoveTarget(MX_WWN proxy, MX_WWN address, const char* target);
// `defaults` may be null.
MX_STATUS MX_iSCSI_GetInitiatorProperties(MX_WWN proxy, MX_WWN address, MX_ISCSI_INITIATOR_PROPS* props,
                                          MX_ISCSI_DEFAULT_LOGIN_OPTIONS* defaults);
MX_STATUS MX_iSCSI_SetInitiatorProperties(MX_WWN proxy, MX_WWN address, const MX_ISCSI_INITIATOR_PROPS* props);
// MX_ISCSI_LUN_ENTRY entries of the target's logged-in session (REPORT LUNS).
// MX_ERR_ISCSI_NO_SUCH_SESSION when no session to the target is open.
MX_STATUS MX_iSCSI_GetLuns(MX_WWN proxy, MX_WWN address, const char* target, void* list);
// INQUIRY (standard and unit serial number page) and READ CAPACITY of one LUN.
MX_STATUS MX_iSCSI_GetLunProperties(MX_WWN proxy, MX_WWN address, const char* target, uint32_t lun,
                                    MX_ISCSI_LUN_PROPS* props);
// MX_ISCSI_SESSION_ID entries (by TSIH) of the target's sessions.
MX_STATUS MX_iSCSI_GetSessions(MX_WWN proxy, MX_WWN address, const char* target, void* list);
MX_STATUS MX_iSCSI_GetSessionInfo(MX_WWN proxy, MX_WWN address, const char* target, const MX_ISCSI_SESSION_ID* session,
                                  MX_ISCSI_SESSION_INFO* info);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_IPINFO) == 20);
static_assert(sizeof(MX_ISCSI_LOGIN_OPTIONS) == 4);
static_assert(sizeof(MX_ISCSI_AUTH) == 1544);
static_assert(offsetof(MX_ISCSI_AUTH, initiatorChapName) == 4 && offsetof(MX_ISCSI_AUTH, targetChapName) == 516);
static_assert(offsetof(MX_ISCSI_AUTH, initiatorSecret) == 1028 && offsetof(MX_ISCSI_AUTH, targetSecret) == 1284);
static_assert(offsetof(MX_ISCSI_AUTH, hasInitiatorChapName) == 1540 && offsetof(MX_ISCSI_AUTH, hasTargetSecret) == 1543);
static_assert(sizeof(MX_NETWORK_PROPS) == 164);
static_assert(offsetof(MX_NETWORK_PROPS, ipv4Address) == 8 && offsetof(MX_NETWORK_PROPS, ipv4SubnetMask) == 28);
static_assert(offsetof(MX_NETWORK_PROPS, ipv4Gateway) == 48 && offsetof(MX_NETWORK_PROPS, vlanId) == 70);
static_assert(offsetof(MX_NETWORK_PROPS, vlanEnabled) == 73 && offsetof(MX_NETWORK_PROPS, vlanPriority) == 77);
static_assert(offsetof(MX_NETWORK_PROPS, dhcpEnabled) == 78 && offsetof(MX_NETWORK_PROPS, ipv6AutoAssign) == 82);
static_assert(offsetof(MX_NETWORK_PROPS, ipv6LinkLocal) == 84 && offsetof(MX_NETWORK_PROPS, ipv6Routable1) == 104);
static_assert(offsetof(MX_NETWORK_PROPS, ipv6Routable2) == 124 && offsetof(MX_NETWORK_PROPS, ipv6Gateway) == 144);
static_assert(sizeof(MX_QOS) == 12);
static_assert(offsetof(MX_QOS, nicMaxBandwidth) == 4 && offsetof(MX_QOS, iscsiMaxBytesPerSecond) == 8);
static_assert(offsetof(MX_QOS, iscsiMaxIOsPerSecond) == 10);
static_assert(sizeof(MX_ARP_ENTRY) == 28 && offsetof(MX_ARP_ENTRY, mac) == 20);
static_assert(sizeof(MX_ROUTE_ENTRY) == 52);
static_assert(offsetof(MX_ROUTE_ENTRY, destination) == 4 && offsetof(MX_ROUTE_ENTRY, subnetMask) == 20);
static_assert(offsetof(MX_ROUTE_ENTRY, gateway) == 36);
static_assert(offsetof(MX_ISCSI_PORT_STATS, lastFailureTime) == 36);
static_assert(offsetof(MX_ISCSI_PORT_STATS, loginAcceptResponses) == 40);
static_assert(offsetof(MX_ISCSI_PORT_STATS, portRowStatus) == 72 && offsetof(MX_ISCSI_PORT_STATS, portalTag) == 84);
static_assert(offsetof(MX_ISCSI_PORT_STATS, lastFailureType) == 88);
static_assert(offsetof(MX_ISCSI_PORT_STATS, lastSessionFailureType) == 344);
static_assert(offsetof(MX_ISCSI_PORT_STATS, lastTargetFailureAddress) == 600);
static_assert(offsetof(MX_ISCSI_PORT_STATS, lastSessionRemoteNodeName) == 856);
static_assert(offsetof(MX_ISCSI_PORT_STATS, lastTargetFailureName) == 1081);
static_assert(sizeof(MX_ISCSI_PORT_STATS) == 1308);
static_assert(sizeof(MX_ISCSI_PORTAL_PROPS) == 1572 && offsetof(MX_ISCSI_PORTAL_PROPS, auth) == 24);
static_assert(sizeof(MX_ISCSI_TARGET_ENTRY) == 516);
static_assert(sizeof(MX_ISCSI_TARGET_PROPS) == 524 && offsetof(MX_ISCSI_TARGET_PROPS, eto) == 516);
static_assert(offsetof(MX_ISCSI_TARGET_PROPS, portalCount) == 522 && offsetof(MX_ISCSI_TARGET_PROPS, etoValid) == 523);
static_assert(sizeof(MX_ISCSI_TARGET_PORTAL) == 24 && offsetof(MX_ISCSI_TARGET_PORTAL, groupTag) == 20);
static_assert(sizeof(MX_ISCSI_INITIATOR_PROPS) == 2316 && offsetof(MX_ISCSI_INITIATOR_PROPS, loginOptions) == 768);
static_assert(sizeof(MX_ISCSI_DEFAULT_LOGIN_OPTIONS) == 36);
static_assert(offsetof(MX_ISCSI_DEFAULT_LOGIN_OPTIONS, maxConnections) == 4);
static_assert(offsetof(MX_ISCSI_DEFAULT_LOGIN_OPTIONS, defaultTime2Wait) == 24);
static_assert(sizeof(MX_ISCSI_SESSION_ID) == 32 && offsetof(MX_ISCSI_SESSION_ID, target) == 12);
static_assert(sizeof(MX_ISCSI_SESSION_INFO) == 672);
static_assert(offsetof(MX_ISCSI_SESSION_INFO, commandPdus) == 24 && offsetof(MX_ISCSI_SESSION_INFO, targetAlias) == 48);
static_assert(offsetof(MX_ISCSI_SESSION_INFO, direction) == 304 && offsetof(MX_ISCSI_SESSION_INFO, source) == 308);
static_assert(offsetof(MX_ISCSI_SESSION_INFO, maxSendDataSegmentLength) == 368);
static_assert(offsetof(MX_ISCSI_SESSION_INFO, headerDigest) == 382 && offsetof(MX_ISCSI_SESSION_INFO, connectionId) == 384);
static_assert(offsetof(MX_ISCSI_SESSION_INFO, isid) == 392 && offsetof(MX_ISCSI_SESSION_INFO, isidQualifier) == 400);
static_assert(offsetof(MX_ISCSI_SESSION_INFO, tsih) == 408 && offsetof(MX_ISCSI_SESSION_INFO, initiatorName) == 410);
static_assert(offsetof(MX_ISCSI_SESSION_INFO, iscsiBoot) == 666);
static_assert(sizeof(MX_ISCSI_LUN_ENTRY) == 8);
static_assert(sizeof(MX_ISCSI_LUN_PROPS) == 1516 && offsetof(MX_ISCSI_LUN_PROPS, serialNumber) == 1032);
#endif
