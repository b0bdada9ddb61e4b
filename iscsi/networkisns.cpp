// showisnsservers, addisnsserver, updateisnsserver, deleteisnsserver (and
// removeisnsserver), clearisnsserver and discoverisnsserver: the iSNS servers of an iSCSI
// port.
#include "cli/handlers.h"
#include "iscsi/addrtext.h"
#include "iscsi/common.h"
#include "mgmt/call.h"

#include <cstdio>

using namespace kestro;
using namespace kestro::iscsi;

namespace {

using ServerList = GrowingList<MX_IPINFO>;

// Reads the server list by the resize rule, first with room for one.
ListRead readServers(Port& port, ServerList& list)
{
    // readGrowingList calls this with the list, starting from room for one entry. Each call
    // reopens the port before reading into the list's buffer.
    return readGrowingList(list, 1, [&](ServerList& l) {
        MX_STATUS status = port.open();
        return status != MX_OK ? status : MX_iSCSI_GetiSNSServers(port.proxy(), port.address(), l.buffer());
    });
}

// Reads the servers into `list` for a handler that must see them all: the handler's own
// messages on failure. 0, or the handler's result.
int readAllServers(Port& port, ServerList& list, const char* handler)
{
    ListRead read = readServers(port, list);
    // An allocation failure returns 1. A failed read shows the library error and returns its
    // status.
    if (read.allocFailed) {
        std::printf("\nERROR: %s: ", handler);
        std::printf("Unable to allocate buffer. \n");
        return 1;
    }
    if (!read.ok()) {
        std::printf("\nERROR: %s: ", handler);
        std::printf("MX_iSCSI_GetiSNSServers() Failed.\n");
        displayRMerror(read.status);
        return read.status;
    }
    return 0;
}

// How many servers are configured, read into room for `room`: a list too small still
// tells the number; any other failure counts as none.
uint32_t configuredServers(Port& port, ServerList& list)
{
    // The list must already have room from allocateServers.
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_iSCSI_GetiSNSServers(port.proxy(), port.address(), list.buffer());
    if (status == MX_OK)
        return list.count();
    // A too-small buffer still yields the reported number of servers. Any other failure counts as
    // zero, so it passes the callers' limit checks.
    return status == MX_ERR_BUFFER_TOO_SMALL ? list.reported() : 0;
}

bool allocateServers(ServerList& list, uint32_t room)
{
    if (list.allocate(room))
        return true;
    std::printf("\nERROR: KESTRO_ShowiSNSServers: ");
    std::printf("Unable to allocate buffer. \n");
    return false;
}

// Reads the iSNS state only to print a message when the read fails; the caller goes on either way.
void readStateQuietly(Port& port)
{
    uint8_t state = 0;
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_iSCSI_GetiSNSState(port.proxy(), port.address(), &state);
    if (status != MX_OK)
        std::printf("\nError retrieving iSNS server info \n ");
}

bool readServerAddress(const InvocationRecord* record, MX_IPINFO& server)
{
    // The server's IP address and port number are read from the arguments.
    if (getIpPortInfo(record->argc, record->argv, &server) == 0)
        return true;
    std::printf("\nError retrieving IP Address and ");
    std::printf("port number of iSNS Server\n.");
    std::printf("\n-- Use --\n");
    return false;
}

// Whether the server answers a ping from the port (the ping's status is not reported).
bool answersPing(Port& port, const MX_IPINFO& server)
{
    uint8_t reachable = 0;
    // A port that cannot be opened, or a failed ping, counts as unreachable.
    if (port.open() == MX_OK && MX_Ping(port.proxy(), port.address(), &server, &reachable) == MX_OK)
        return reachable != 0;
    return false;
}

MX_STATUS addServer(Port& port, const MX_IPINFO& server)
{
    MX_STATUS status = port.open();
    return status != MX_OK ? status : MX_iSCSI_AddiSNSServer(port.proxy(), port.address(), &server);
}

MX_STATUS removeServer(Port& port, const MX_IPINFO& server)
{
    MX_STATUS status = port.open();
    return status != MX_OK ? status : MX_iSCSI_RemoveiSNSServer(port.proxy(), port.address(), &server);
}

void enableIsnsAndWarn(Port& port, bool reachable)
{
    // In the handlers here it is called only after addServer succeeded, which opened the port. The
    // status of the set is not checked.
    MX_iSCSI_SetiSNSState(port.proxy(), port.address(), 1);
    if (!reachable)
        std::printf("\nWarning: iSNS server has been updated, but IP address is unreachable.\n");
}

}  // namespace

KESTRO_HANDLER(KESTRO_ShowiSNSServers)
{
    MX_WWN address;
    if (int status = prologue(record, validate_ShowiSNSServers, address))
        return status;
    Port port(address);
    ServerList list(MX_ISCSI_LIST_HEADER);
    // Any read failure ends the command before anything is printed.
    if (int status = readAllServers(port, list, "KESTRO_ShowiSNSServers"))
        return status;
    uint8_t state = 0;
    MX_STATUS status = port.call({"\nERROR: KESTRO_ShowiSNSServers: MX_iSCSI_GetiSNSState() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     return MX_iSCSI_GetiSNSState(proxy, addr, &state);
                                 });
    // A failed state read also ends the command before any output.
    if (status != MX_OK)
        return status;

    std::printf("\n");
    std::printf("iSNS Server\n");
    for (uint32_t i = 0; i < list.count(); ++i) {
        char text[kIpTextSize];
        // An entry that cannot be formatted prints an error and is skipped; the others are still
        // listed.
        if (ipAddr2String(&list[i], text) != 0) {
            std::printf("\nError retrieving information for iSNS Server\n");
            continue;
        }
        std::printf("  IP Address:  %s\n", text);
        std::printf("  Port Number: %d\n", list[i].port);
    }
    if (list.count() == 0) {
        std::printf("  IP Address:  none\n");
        std::printf("  Port Number: none\n");
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_AddiSNSServer)
{
    MX_WWN address;
    if (int status = prologue(record, validate_AddiSNSServer, address))
        return status;
    Port port(address);
    ServerList list(MX_ISCSI_LIST_HEADER);
    // Room for four entries, the largest limit used below.
    if (!allocateServers(list, 4))
        return 1;
    uint32_t limit = port.hasFeature(MX_FEATURE_PROFILE_MGMT) ? 4 : 1;
    uint32_t configured = configuredServers(port, list);
    readStateQuietly(port);
    // Only more servers than the limit is refused. Example: with profile management and 4 already
    // configured, 4 > 4 is false, so the add is still attempted.
    if (configured > limit) {
        std::printf("\nERROR: KESTRO_AddiSNSServers: ");
        std::printf("For this command no more than %d iSNS servers should be configured. \n", limit);
        return 1;
    }
    MX_IPINFO server{};
    if (!readServerAddress(record, server))
        return 1;
    // The ping comes before the add, but an unreachable server only yields a warning after a
    // successful add.
    bool reachable = answersPing(port, server);
    MX_STATUS status = addServer(port, server);
    if (status != MX_OK)
        return reportFailure({"\nERROR: Update iSNSServer.\n"}, status);
    enableIsnsAndWarn(port, reachable);
    return 0;
}

// Replaces the one configured server. The old server is removed only after the new one's
// address was read, and is put back when the new one cannot be added.
KESTRO_HANDLER(KESTRO_UpdateiSNSServer)
{
    MX_WWN address;
    if (int status = prologue(record, validate_AddiSNSServer, address))
        return status;
    Port port(address);
    ServerList list(MX_ISCSI_LIST_HEADER);
    // Room for one entry, enough to hold the single server that may be replaced.
    if (!allocateServers(list, 1))
        return 1;
    uint32_t configured = configuredServers(port, list);
    readStateQuietly(port);
    if (configured > 1) {
        std::printf("\nERROR: KESTRO_ShowiSNSServers: ");
        std::printf("For this command no more than 1 iSNS server should be configured. \n");
        return 1;
    }
    MX_IPINFO server{};
    if (!readServerAddress(record, server))
        return 1;
    bool reachable = answersPing(port, server);
    bool removed = false;
    MX_IPINFO old{};
    // The old server is removed only when exactly one was read into the list. If its removal
    // fails, removed stays false and it will not be re-added.
    if (configured == 1 && list.count() == 1) {
        old = list[0];
        removed = removeServer(port, old) == MX_OK;
    }
    MX_STATUS status = addServer(port, server);
    if (status != MX_OK) {
        // The restore's status is ignored; the reported failure is the add's.
        if (removed)
            addServer(port, old);
        return reportFailure({"\nERROR: Update iSNSServer.\n"}, status);
    }
    enableIsnsAndWarn(port, reachable);
    return 0;
}

KESTRO_HANDLER(KESTRO_DeleteiSNSServer)
{
    MX_WWN address;
    if (int status = prologue(record, validate_RemoveiSNSServer, address))
        return status;
    MX_IPINFO server{};
    // Only an IP address is read from argument 1. The zero-initialized record keeps port 0.
    if (ipAddr2IpInfo(record->argv[1], &server) != 0) {
        std::printf("\nError retrieving IP Address and ");
        std::printf("port number of iSNS Server\n.");
        return 1;
    }
    Port port(address);
    return port.call({"\nERROR: KESTRO_RemoveiSNSServer: MX_iSCSI_RemoveiSNSServer() Failed.\n"},
                     [&](const MX_WWN& proxy, const MX_WWN& addr) {
                         return MX_iSCSI_RemoveiSNSServer(proxy, addr, &server);
                     });
}

KESTRO_HANDLER(KESTRO_CleariSNSServer)
{
    MX_WWN address;
    if (int status = prologue(record, validate_CleariSNSServer, address))
        return status;
    Port port(address);
    ServerList list(MX_ISCSI_LIST_HEADER);
    if (int status = readAllServers(port, list, "KESTRO_CleariSNSServer"))
        return status;
    // Exactly one configured server is required; zero servers is also refused.
    if (list.count() != 1) {
        std::printf("\nERROR: KESTRO_CleariSNSServer: ");
        std::printf("For this command only 1 single server should be configured. .\n");
        return 1;
    }
    MX_IPINFO server = list[0];
    MX_STATUS status = port.call({"\nERROR: KESTRO_CleariSNSServer: MX_iSCSI_RemoveiSNSServer() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     return MX_iSCSI_RemoveiSNSServer(proxy, addr, &server);
                                 });
    if (status != MX_OK)
        return status;
    uint8_t state = 0;
    status = port.call({"\nERROR: KESTRO_CleariSNSServer: MX_iSCSI_GetiSNSState() Failed.\n"},
                       [&](const MX_WWN& proxy, const MX_WWN& addr) {
                           return MX_iSCSI_GetiSNSState(proxy, addr, &state);
                       });
    if (status != MX_OK)
        return status;
    // iSNS is disabled only when it is currently enabled.
    if (state)
        return port.call({"\nERROR: KESTRO_CleariSNSServer: MX_iSCSI_SetiSNSState failed.\n"},
                         [&](const MX_WWN& proxy, const MX_WWN& addr) {
                             return MX_iSCSI_SetiSNSState(proxy, addr, 0);
                         });
    return 0;
}

KESTRO_HANDLER(KESTRO_DiscoveriSNSServers)
{
    MX_WWN address;
    if (int status = prologue(record, validate_DiscoveriSNSServers, address))
        return status;
    Port port(address);
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_iSCSI_DiscoveriSNSServersViaDHCP(port.proxy(), port.address());
    if (status != MX_OK) {
        std::printf("\nDiscover iSNSServer via DHCP failed.\n");
        // An unreachable result prints only the DHCP message, without the library error text; its
        // status is still returned.
        if (status != MX_ERR_ISCSI_UNREACHABLE)
            displayRMerror(status);
        return status;
    }
    return 0;
}
