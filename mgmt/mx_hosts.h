// Management library calls of the hosts area: remote discovery, inoperative NIC ports,
// address text and the install directory.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// Node list of MX_GetAllNodeAddr: a 32-bit word (capacity on entry, number of addresses
// on return), a 32-bit word set to 0, then the 8-byte node addresses.
#define MX_NODELIST_HEADER 8u
#define MX_NODELIST_SIZE(n) (MX_NODELIST_HEADER + 8u * (uint32_t)(n))

// Fills `list` with the node (port) addresses of the host the proxy address names.
// MX_ERR_LIST_TOO_SMALL (191): the capacity was too small; the first word now holds
// the count needed.
MX_STATUS MX_GetAllNodeAddr(MX_WWN proxy, void* list);

// Discovery attribute block of a port: the size of the buffer a caller gives it (the
// adapter attribute block that stands in for it is read into the same buffer).
#define MX_DISCOVERY_BLOCK_SIZE 4096u

// Discovery attribute block of a port (adapter attribute identifiers, read with
// MX_GetAttributeValue). MX_ERR_NOT_SUPPORTED (2) when the port has no discovery
// attributes; the adapter attribute block (MX_GetHBAAttributes) then stands in.
MX_STATUS MX_GetDiscoveryAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size);

// 0 when the host is managed through CIM, nonzero otherwise.
int IsCimHost(MX_WWN proxy);

// The IP address of a host address record as text; `text` holds at least 46 bytes.
MX_STATUS MX_IPtoStrA(const MX_HOSTADDR* record, char* text);

// The application's install directory (ending with "/"). MX_ERR_BUFFER_TOO_SMALL when it
// does not fit in `size` bytes.
MX_STATUS MX_GetAppInstallDirA(char* buffer, uint32_t size);

// One inoperative NIC port. Text fields are filled up to their size and are not
// terminated when full.
typedef struct MX_DEADNICPORT {
    uint8_t mac[6];
    char serialNumber[64];
    char model[32];
} MX_DEADNICPORT;

// Inoperative NIC ports of a host. `count` holds the capacity on entry and the number of
// records filled on return. Statuses 29 and 32 come with a list that may be incomplete
// (32 also when there were more ports than the capacity).
MX_STATUS MX_ListAllDeadNicPorts(MX_WWN proxy, MX_DEADNICPORT* records, uint32_t* count);

// Registers this host with a management host (or removes the registration, with
// `unregister` nonzero) through the management host's agent: `host` is its address or
// name, with ":port" when the agent listens on another port than MX_DEFAULT_AGENT_PORT
// (IPv6 in brackets then). `reserved` must be 0. The agent's statuses (301-303) when the
// management host cannot be reached.
MX_STATUS MX_RegisterMgmtHost(const char* host, uint32_t reserved, uint32_t unregister);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_DEADNICPORT) == 102);
static_assert(offsetof(MX_DEADNICPORT, serialNumber) == 6 && offsetof(MX_DEADNICPORT, model) == 70);
#endif
