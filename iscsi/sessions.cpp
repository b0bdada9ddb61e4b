// targetlogin, targetlogout, getiscsiluns, getsessioninfo and listsessions: the sessions
// of an iSCSI port's initiator and the LUNs behind them.
#include "cli/handlers.h"
#include "iscsi/addrtext.h"
#include "iscsi/common.h"
#include "iscsi/initiatorkit.h"
#include "mgmt/call.h"

#include <cstdio>
#include <cstring>

using namespace kestro;
using namespace kestro::iscsi;

namespace {

using LunList = GrowingList<MX_ISCSI_LUN_ENTRY>;
using SessionList = GrowingList<MX_ISCSI_SESSION_ID>;

// The session's ISID: its six bytes, most significant first.
unsigned long long isidValue(const MX_ISCSI_SESSION_INFO& info)
{
    // Each of the six ISID bytes is shifted in from the left, so bytes 00 02 3d 00 00 01 give
    // 0x23d000001; 48 bits always fit in an unsigned long long.
    unsigned long long value = 0;
    for (int i = 0; i < 6; ++i)
        value = (value << 8) | info.isid[i];
    return value;
}

// Every returned text ends in a newline, and printSessionSummary prints it with a bare "%s", so a
// new case must keep that trailing newline or the next line runs on.
const char* sessionStatusText(uint32_t status)
{
    switch (status) {
    case MX_ISCSI_SESSION_OPEN: return "Open\n";
    case MX_ISCSI_SESSION_CLOSED: return "Closed\n";
    case MX_ISCSI_SESSION_LOGIN_IN_PROGRESS: return "Login-In-Progress\n";
    case MX_ISCSI_SESSION_LOGIN_FAILED: return "Login-Failed\n";
    case MX_ISCSI_SESSION_IN_RECOVERY: return "In-Recovery\n";
    case MX_ISCSI_SESSION_DELETED: return "Deleted\n";
    default: return "Unknown\n";
    }
}

// An address line and its port line: "Not Available" when the address has no text.
void printEndpoint(const char* addressLabel, const char* portLabel, const MX_IPINFO& ip)
{
    // ipAddr2String returning 0 is taken as success. The port line is printed from ip.port whether
    // or not the address could be turned into text.
    char text[kIpTextSize];
    if (ipAddr2String(&ip, text) == 0)
        std::printf("%s%s\n", addressLabel, text);
    else
        std::printf("%sNot Available\n", addressLabel);
    std::printf("%s%d\n", portLabel, ip.port);
}

MX_STATUS readSessionInfo(Port& port, const char* target, const MX_ISCSI_SESSION_ID& session,
                          MX_ISCSI_SESSION_INFO& info)
{
    // Callers declare info without an initializer. Clearing it here means the struct holds zeros,
    // not leftovers, when open fails before the library is called.
    info = MX_ISCSI_SESSION_INFO{};
    // The port is opened on each read; if that fails, its status is returned and
    // MX_iSCSI_GetSessionInfo is not called.
    MX_STATUS status = port.open();
    return status != MX_OK ? status : MX_iSCSI_GetSessionInfo(port.proxy(), port.address(), target, &session, &info);
}

void printSessionInfo(MX_ISCSI_SESSION_INFO& info)
{
    std::printf("\nSession Info for:\n");
    // A TSIH of 0 is shown as N/A rather than as the number 0.
    if (info.tsih)
        std::printf("TSIH:                                   %u\n", info.tsih);
    else
        std::printf("TSIH:                                   N/A\n");
    std::printf("ISID Qualifier:                         %u\n\n", info.isidQualifier);

    std::printf("Session Negotiated Login Options\n");
    std::printf("--------------------------------\n");
    std::printf("ImmediateData:                          %s\n", yesOrNo(info.immediateData));
    std::printf("MaxConnections:                         %u\n", info.maxConnections);
    std::printf("MaxOutstandingsR2T:                     %u\n", info.maxOutstandingR2T);
    std::printf("FirstBurstLength:                       ");
    // With InitialR2T set to 1 and ImmediateData off, the initiator sends no unsolicited data, so
    // FirstBurstLength has no effect and is shown as N/A.
    if (info.initialR2T == 1 && info.immediateData == 0)
        std::printf("N/A\n");
    else
        std::printf("%d\n", static_cast<int>(info.firstBurstLength));
    std::printf("MaxBurstLength:                         %u\n", info.maxBurstLength);
    std::printf("DefaultTime2Wait:                       %u\n", info.defaultTime2Wait);
    std::printf("DefaultTime2Retain:                     %u\n", info.defaultTime2Retain);
    std::printf("ErrorRecoveryLevel:                     %u\n", info.errorRecoveryLevel);
    std::printf("DataPDUInOrder:                         %u\n", info.dataPduInOrder);
    std::printf("DataSequenceInOrder:                    %u\n", info.dataSequenceInOrder);
    std::printf("\n");

    std::printf("Session Statistics\n");
    std::printf("------------------\n");
    // Only the inbound value prints Inbound; every other direction value, including unexpected
    // ones, prints Outbound.
    std::printf("Session Direction:                      %s\n",
                info.direction == MX_ISCSI_DIRECTION_INBOUND ? "Inbound" : "Outbound");
    std::printf("Cmd PDUs:                               %u\n", info.commandPdus);
    std::printf("Response PDUs:                          %u\n", info.responsePdus);
    std::printf("Xmit Data Octets:                       %u\n", info.txDataOctets);
    std::printf("Recv Data Octets:                       %u\n", info.rxDataOctets);
    std::printf("Digest Errors:                          %u\n", info.digestErrors);
    std::printf("Connection Timeout Errors:              %u\n", info.connectionTimeoutErrors);
    std::printf("Session Target Alias:                   %s\n", fieldText(info.targetAlias));
    std::printf("\n");

    std::printf("Connection Information\n");
    std::printf("----------------------\n");
    std::printf("iSCSI Connection ID:                    %u\n", info.connectionId);
    std::printf("Status:                                 ");
    // Connection status values other than logged-in and logged-out fall through to Unknown.
    if (info.connectionStatus == MX_ISCSI_CONNECTION_LOGGED_IN)
        std::printf("Logged-In\n");
    else if (info.connectionStatus == MX_ISCSI_CONNECTION_LOGGED_OUT)
        std::printf("Logged-Out\n");
    else
        std::printf("Unknown\n");
    // All three endpoints share one layout: an address line that may read Not Available, followed
    // by its port line.
    printEndpoint("Source IP Address:                      ", "Source Port:                            ", info.source);
    printEndpoint("Destination IP Address:                 ", "Destination Port:                       ",
                  info.destination);
    printEndpoint("Redirected Destination IP Address:      ", "Redirected Destination Port:            ",
                  info.redirectedDestination);
    std::printf("\n");

    std::printf("Connection Negotiated Login Options\n");
    std::printf("-----------------------------------\n");
    std::printf("Authentication Method:                  %s\n", authMethodName(info.authMethod));
    std::printf("HeaderDigest:                           %s\n", crcOrNone(info.headerDigest));
    std::printf("DataDigest:                             %s\n", crcOrNone(info.dataDigest));
    std::printf("MaxSendDataSegmentLength:               %d\n", static_cast<int>(info.maxSendDataSegmentLength));
    std::printf("TCPMSS:                                 %d\n", static_cast<int>(info.tcpMss));
}

void printSessionSummary(uint32_t number, MX_ISCSI_SESSION_INFO& info)
{
    // The number comes from the caller: the 1-based position in the session list, not an
    // identifier from the library.
    std::printf("\nSession %u\n", number);
    std::printf("Initiator Name:     %s\n", fieldText(info.initiatorName));
    // There is no newline in this format because sessionStatusText supplies one.
    std::printf("Status:             %s", sessionStatusText(info.sessionStatus));
    if (info.tsih)
        std::printf("TSIH:               %d\n", info.tsih);
    else
        std::printf("TSIH:               N/A\n");
    // The ISID is shown in hex with no leading zeros, as built by isidValue.
    std::printf("ISID:               0x%llx\n", isidValue(info));
    std::printf("ISID Qualifier:     %d\n", static_cast<int>(info.isidQualifier));
    char text[kIpTextSize];
    if (ipAddr2String(&info.destination, text) == 0)
        std::printf("Target IP Address:  %s\n", text);
    else
        std::printf("Target IP Address:  Not Available\n");
    // MX_ISCSI_BOOT_UNKNOWN prints N/A; any other value goes through yesOrNo.
    if (info.iscsiBoot == MX_ISCSI_BOOT_UNKNOWN)
        std::printf("iSCSI Boot:         N/A\n");
    else
        std::printf("iSCSI Boot:         %s\n", yesOrNo(info.iscsiBoot));
}

}  // namespace

// targetlogin <address> <target name> [<portal IP> <TCP port>] [options]
KESTRO_HANDLER(KESTRO_TargetLogin)
{
    MX_WWN address;
    // A nonzero result from prologue is the handler's exit value; on zero, address holds the port
    // to act on.
    if (int status = prologue(record, validate_TargetLogin, address))
        return status;
    TargetName target(record->argv[1]);
    Port port(address);
    MX_ISCSI_AUTH auth{};
    MX_ISCSI_LOGIN_OPTIONS login{};
    // The target's current login and authentication settings are read first, so that the
    // command-line options edit them instead of starting from zeros.
    MX_STATUS status = port.call({"\nERROR: KESTRO_TargetLogin: MX_iSCSI_GetTargetLoginAuthProperties() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     return MX_iSCSI_GetTargetLoginAuthProperties(proxy, addr, target.text, &auth,
                                                                                  &login);
                                 });
    // port.call has already printed the failure text, so only the exit value is left to return.
    if (status != MX_OK)
        return 1;
    OptionEdits edits;
    // readLoginAndAuth applies the options to login and auth and records the changes in edits; it
    // returns false on a malformed option, after the matching format message.
    if (!readLoginAndAuth(record, login, auth, edits, "\nERROR: Invalid format for Login options.\n",
                          "\nERROR: Invalid format for Authentication options.\n"))
        return 1;
    MX_IPINFO portal{};
    // The portal is optional. When getIpPortInfo finds none, a null pointer is passed and no
    // portal is named for the login.
    const MX_IPINFO* through = getIpPortInfo(record->argc, record->argv, &portal) == 0 ? &portal : nullptr;

    MX_ISCSI_INITIATOR_PROPS initiator{};
    // The blank-name check runs only if the initiator query succeeds. If the query fails, the
    // login goes ahead.
    if (MX_iSCSI_GetInitiatorProperties(port.proxy(), port.address(), &initiator, nullptr) == MX_OK &&
        fieldText(initiator.name)[0] == '\0') {
        std::printf("\nError: iSCSI Initiator name is blank (empty); assign value for initiator name and retry login.\n");
        return 1;
    }
    return port.call({"\nERROR: KESTRO_TargetLogin: MX_iSCSI_TargetLogin() Failed.\n"},
                     [&](const MX_WWN& proxy, const MX_WWN& addr) {
                         // Only the edits' changed pointers are passed, not the full login and
                         // auth structs read above.
                         return MX_iSCSI_TargetLogin(proxy, addr, target.text, 0, through, edits.changedLogin,
                                                     edits.changedAuth);
                     });
}

// targetlogout <address> <target name> <TSIH> | <ISID qualifier> <target IP>. A failure
// is reported without the library's text and ends with 1.
KESTRO_HANDLER(KESTRO_TargetLogout)
{
    MX_WWN address;
    if (int status = prologue(record, validate_TargetLogout, address))
        return status;
    TargetName target(record->argv[1]);
    MX_ISCSI_SESSION_ID session;
    // readSessionId reads either a TSIH or an ISID qualifier with a target IP into session; on bad
    // input it ends the command with 1.
    if (!readSessionId(record, "KESTRO_TargetLogout", session))
        return 1;
    Port port(address);
    // A failed open leaves its status in place, so the logout is skipped and the same failure
    // lines follow.
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_iSCSI_TargetLogout(port.proxy(), port.address(), target.text, &session);
    if (status == MX_OK)
        return 0;
    std::printf("\nERROR: KESTRO_TargetLogout: ");
    std::printf("MX_iSCSI_TargetLogout() Failed.\n");
    // Logging out of a boot session gets an extra explanatory line; every failure still exits with
    // 1.
    if (status == MX_ERR_ISCSI_BOOT_SESSION)
        std::printf("Attempt to logout of a 'boot' session.\n");
    return 1;
}

KESTRO_HANDLER(KESTRO_GetiSCSILuns)
{
    MX_WWN address;
    if (int status = prologue(record, validate_GetiSCSILuns, address))
        return status;
    TargetName target(record->argv[1]);
    Port port(address);
    LunList list(MX_ISCSI_LIST_HEADER);
    // The lambda opens the port itself, so every call readGrowingList makes to fill the list
    // starts with an opened port.
    ListRead read = readGrowingList(list, 1, [&](LunList& l) {
        MX_STATUS status = port.open();
        return status != MX_OK ? status : MX_iSCSI_GetLuns(port.proxy(), port.address(), target.text, l.buffer());
    });
    // An allocation failure gets its own message and exit value, separate from a failed library
    // call.
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_GetiSCSILuns: Unable to allocate buffer. \n");
        return 1;
    }
    if (!read.ok())
        return reportFailure({"\nERROR: KESTRO_GetiSCSILuns: MX_iSCSI_GetLuns() Failed."}, read.status);
    // One failed property read prints a note for that LUN, and the loop moves on to the next LUN.
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MX_ISCSI_LUN_ENTRY entry = list[i];
        // props starts zeroed, so fields the library leaves unset print as empty text.
        MX_ISCSI_LUN_PROPS props{};
        if (MX_iSCSI_GetLunProperties(port.proxy(), port.address(), target.text, entry.lun, &props) != MX_OK) {
            std::printf("\n\nUnable to get properties for LUN [%d]", static_cast<int>(entry.lun));
            continue;
        }
        std::printf("\n\n");
        std::printf("LUN %d:\n", static_cast<int>(entry.lun));
        std::printf("Vendor Name:      %s\n", fieldText(props.vendorName));
        std::printf("Model Number:     %s\n", fieldText(props.modelNumber));
        std::printf("Serial Number:    %s\n", fieldText(props.serialNumber));
        // The LUN type comes from the list entry, while the other fields come from the property
        // query.
        std::printf("LUN Type:         %d\n", static_cast<int>(entry.type));
        std::printf("Capacity:         %s\n", fieldText(props.capacity));
        std::printf("Block Size:       %s\n", fieldText(props.blockSize));
    }
    std::printf("\n");
    return 0;
}

// getsessioninfo <address> <target name> <TSIH> | <ISID qualifier> <target IP>
KESTRO_HANDLER(KESTRO_GetSessionInfo)
{
    MX_WWN address;
    if (int status = prologue(record, validate_GetSessionInfo, address))
        return status;
    TargetName target(record->argv[1]);
    MX_ISCSI_SESSION_ID session;
    if (!readSessionId(record, "KESTRO_GetSessionInfo", session))
        return 1;
    Port port(address);
    MX_ISCSI_SESSION_INFO info;
    // Any nonzero status, whether from open or from the query, is passed to reportFailure, whose
    // result becomes the exit value.
    if (MX_STATUS status = readSessionInfo(port, target.text, session, info))
        return reportFailure({"\nERROR: KESTRO_GetSessionInfo: MX_iSCSI_GetSessionInfo() Failed."}, status);
    printSessionInfo(info);
    return 0;
}

// listsessions <address> <target name>. A session whose information cannot be read is
// named by the identifier the list gave and the report goes on.
KESTRO_HANDLER(KESTRO_ListSessions)
{
    MX_WWN address;
    if (int status = prologue(record, validate_ListSessions, address))
        return status;
    TargetName target(record->argv[1]);
    Port port(address);
    SessionList list(MX_ISCSI_LIST_HEADER);
    ListRead read = readGrowingList(list, 1, [&](SessionList& l) {
        MX_STATUS status = port.open();
        return status != MX_OK ? status : MX_iSCSI_GetSessions(port.proxy(), port.address(), target.text, l.buffer());
    });
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_ListSessions: Unable to allocate buffer. \n");
        return 1;
    }
    if (!read.ok())
        return reportFailure({"\nERROR: KESTRO_ListSessions: MX_iSCSI_GetSessions() Failed."}, read.status);
    // The total counts every listed session, including those whose information later fails to
    // load.
    std::printf("\nTotal Sessions: %d\n", static_cast<int>(list.count()));
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MX_ISCSI_SESSION_ID session = list[i];
        MX_ISCSI_SESSION_INFO info;
        // readSessionInfo reopens the port for each session, so one failure does not stop the
        // loop.
        if (readSessionInfo(port, target.text, session, info) != MX_OK) {
            // For example, a third entry identified by TSIH 7 prints "session 3 (TSIH=7)". Any
            // kind other than TSIH is labelled ISID Qualifier.
            std::printf("\nUnable to list session information for session %d (%s=%d).\n", static_cast<int>(i + 1),
                        session.kind == MX_ISCSI_SESSION_BY_TSIH ? "TSIH" : "ISID Qualifier",
                        static_cast<int>(session.value));
            continue;
        }
        // The summary uses the same 1-based numbering as the failure line.
        printSessionSummary(i + 1, info);
    }
    std::printf("\n");
    return 0;
}
