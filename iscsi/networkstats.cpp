// getqosinfo, getiscsiportstats and iscsiping.
#include "cli/handlers.h"
#include "iscsi/addrtext.h"
#include "iscsi/common.h"
#include "mgmt/call.h"

#include <cstdio>
#include <cstring>

using namespace kestro;
using namespace kestro::iscsi;

namespace {

// Statuses of getqosinfo's own.
constexpr int32_t kQosVersionNotSupported = 117;
constexpr int32_t kQosTypeInvalid = 118;

// Only exact role values are named: the target bit alone, the initiator bit alone, or both
// together. A value of 0, or any other combination, prints "Not Available". It is used for both
// the node roles and the portal role of the statistics.
const char* rolesText(uint32_t roles)
{
    switch (roles) {
    case MX_ISCSI_ROLE_TARGET: return "Target";
    case MX_ISCSI_ROLE_INITIATOR: return "Initiator";
    case MX_ISCSI_ROLE_TARGET | MX_ISCSI_ROLE_INITIATOR: return "Initiator, Target";
    default: return "Not Available";
    }
}

// A text of the statistics record, printed no further than its field.
template <size_t N>
void printText(const char* label, const char (&field)[N])
{
    // The precision is strnlen bounded by N, so a field filled to its last byte with no terminator
    // prints all N characters and nothing beyond the array.
    std::printf("%s%.*s\n", label, static_cast<int>(strnlen(field, N)), field);
}

}  // namespace

// Returns the prologue's nonzero status, the MX status of a failed MX_GetQoS,
// kQosVersionNotSupported or kQosTypeInvalid, or 0 once one of the two kinds of QoS values has
// been printed.
KESTRO_HANDLER(KESTRO_GetQoSInfo)
{
    MX_WWN address;
    if (int status = prologue(record, validate_GetQoSInfo, address))
        return status;
    Port port(address);
    // Zero-initialised, so any field the call leaves unset reads as 0.
    MX_QOS qos{};
    // The lambda writes into qos by reference, and port.call supplies the proxy and port address
    // and is given the message text. Any status other than MX_OK is returned unchanged.
    MX_STATUS status = port.call({"\nERROR: KESTRO_GetQoSInfo: MX_GetQoS() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) { return MX_GetQoS(proxy, addr, &qos); });
    if (status != MX_OK)
        return status;
    // The version is checked before the type, so a record of another version is never read for its
    // values.
    if (qos.version != MX_QOS_VERSION) {
        std::printf("\nERROR:  QoS version not supported:  0x%x\n", qos.version);
        return kQosVersionNotSupported;
    }
    switch (qos.type) {
    case MX_QOS_TYPE_NIC: {
        std::printf("\n\nNIC QoS values for %s:\n", record->argv[0]);
        // nicMaxBandwidth 5 gives 500, shown as "Max. Mbit/sec: 500"; 25 gives 2500, shown through
        // %.4g as "Max. Gbit/sec: 2.5"; 0 prints "Not Available".
        unsigned mbits = qos.nicMaxBandwidth * 100u;  // the bandwidth is in units of 100 Mbit/s
        if (mbits == 0)
            std::printf("\nNot Available");
        else if (mbits >= 1000)
            std::printf("\nMax. Gbit/sec:  %.4g", mbits / 1000.0);
        else
            std::printf("\nMax. Mbit/sec:  %g", static_cast<double>(mbits));
        return 0;
    }
    case MX_QOS_TYPE_ISCSI:
        std::printf("\n\niSCSI QoS values for %s:\n", record->argv[0]);
        // Both iSCSI limits are printed with %d, as signed numbers.
        std::printf("\nMaxBytesPerSecond:   %d", qos.iscsiMaxBytesPerSecond);
        std::printf("\nMaxIOsPerSecond:     %d\n", qos.iscsiMaxIOsPerSecond);
        return 0;
    default:
        std::printf("\n\nERROR:  Invalid QOS type: 0x%x\n", qos.type);
        return kQosTypeInvalid;
    }
}

KESTRO_HANDLER(KESTRO_GetiSCSIPortStats)
{
    MX_WWN address;
    if (int status = prologue(record, validate_GetiSCSIPortStats, address))
        return status;
    Port port(address);
    // Zero-initialised like the QoS record, so unset counters print 0 and unset text fields print
    // empty.
    MX_ISCSI_PORT_STATS s{};
    MX_STATUS status = port.call({"\nERROR: KESTRO_GetiSCSIPortStats: MX_iSCSI_GetPortStatistics() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     return MX_iSCSI_GetPortStatistics(proxy, addr, &s);
                                 });
    if (status != MX_OK)
        return status;
    // Counters are cast to int for %d, so every counter line shares one format and one label
    // width.
    auto number = [](const char* label, uint32_t value) { std::printf("%s%d\n", label, static_cast<int>(value)); };
    std::printf("\nPort Statistics for %s:\n\n", record->argv[0]);
    std::printf("Node Roles:                          %s\n", rolesText(s.nodeRoles));
    number("Portal Count:                        ", s.portalCount);
    number("Node Count:                          ", s.nodeCount);
    number("Session Count:                       ", s.sessionCount);
    number("Session Failure Count:               ", s.sessionFailureCount);
    // Text fields go through printText, so a field without a terminator is still printed within
    // its bounds.
    printText("Last Session Failure Type:           ", s.lastSessionFailureType);
    printText("Last Session Remote Node Name:       ", s.lastSessionRemoteNodeName);
    number("Session Digest Errors:               ", s.sessionDigestErrors);
    number("Session Connection Timeout:          ", s.sessionConnectionTimeouts);
    number("Session Format Errors:               ", s.sessionFormatErrors);
    number("Login Failures:                      ", s.loginFailures);
    number("Last Failure Time:                   ", s.lastFailureTime);
    printText("Last Failure Type:                   ", s.lastFailureType);
    printText("Last Target Failure Name:            ", s.lastTargetFailureName);
    printText("Last Target Failure Address:         ", s.lastTargetFailureAddress);
    number("Login Accept Responses:              ", s.loginAcceptResponses);
    number("Login Other Failure Responses:       ", s.loginOtherFailureResponses);
    number("Login Redirect Responses:            ", s.loginRedirectResponses);
    number("Authentication Failure Responses:    ", s.authFailureResponses);
    number("Authentication Failures:             ", s.authFailures);
    number("Login Negotiation Failures:          ", s.loginNegotiationFailures);
    number("Logout Normals:                      ", s.logoutNormals);
    number("Logout Others:                       ", s.logoutOthers);
    number("Port Row Status:                     ", s.portRowStatus);
    std::printf("Portal Role:                         %s\n", rolesText(s.portalRole));
    number("Portal Protocol:                     ", s.portalProtocol);
    number("Portal Tag:                          ", s.portalTag);
    std::printf("\n");
    return 0;
}

// An answer without the reachable flag is no answer: the address is reported unreachable.
KESTRO_HANDLER(KESTRO_iSCSIPing)
{
    MX_WWN address;
    if (int status = prologue(record, validate_iSCSIPing, address))
        return status;
    MX_IPINFO target{};
    // The target address is parsed before the port is opened, so a bad address returns 1 with its
    // own message and makes no management call.
    if (ipAddr2IpInfo(record->argv[1], &target) != 0) {
        std::printf("\nError invalid IP Address.\n");
        return 1;
    }
    Port port(address);
    uint8_t reachable = 0;
    // Ping opens the port itself instead of going through port.call, so it can print its own
    // unreachable message rather than a generic call-failed text.
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_Ping(port.proxy(), port.address(), &target, &reachable);
    if (status == MX_OK && reachable) {
        std::printf("\nPing to IP address %s completed successfully.\n", record->argv[1]);
        return 0;
    }
    // A successful call that leaves reachable at 0 becomes MX_ERR_ISCSI_UNREACHABLE. The caller
    // then gets a nonzero status and the same message as when the device reports the address
    // unreachable.
    if (status == MX_OK)
        status = MX_ERR_ISCSI_UNREACHABLE;
    if (status == MX_ERR_ISCSI_UNREACHABLE)
        std::printf("\nError: IP address %s is unreachable.\n", record->argv[1]);
    else
        displayRMerror(status);
    return status;
}
