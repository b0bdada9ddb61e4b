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
#endif
