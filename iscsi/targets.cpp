// showtargetportal, addtargetportal, settploginproperties, removetargetportal,
// showtarget(s), addtarget, settargetloginproperties, settargetproperties and
// removetarget: the send-target portals of an iSCSI port and the targets it knows.
#include "cli/handlers.h"
#include "iscsi/addrtext.h"
#include "iscsi/common.h"
#include "iscsi/initiatorkit.h"
#include "mgmt/call.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

using namespace kestro;
using namespace kestro::iscsi;

namespace {

// The first room given to the target list. It is used only by readTargets.
constexpr uint32_t kTargetListRoom = 128;
// Added to the count the library reports before the second call, so 300 reported targets get room
// for 332.
constexpr uint32_t kTargetListSlack = 32;

using PortalList = GrowingList<MX_IPINFO>;
using TargetList = GrowingList<MX_ISCSI_TARGET_ENTRY>;
using TargetPortalList = GrowingList<MX_ISCSI_TARGET_PORTAL>;

// ---- send-target portals ----------------------------------------------------------------

void printPortalBlock(const MX_WWN& address, MX_ISCSI_PORTAL_PROPS& props)
{
    // The first six bytes of the port address are printed as a MAC address.
    const uint8_t* mac = address.wwn;
    std::printf("--------------------------\n");
    std::printf("MAC Address:     %02x-%02x-%02x-%02x-%02x-%02x\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    std::printf("ImmediateData:   %s\n", yesOrNo(props.loginOptions.immediateData));
    std::printf("HeaderDigest:    %s\n", crcOrNone(props.loginOptions.headerDigest));
    std::printf("DataDigest:      %s\n", crcOrNone(props.loginOptions.dataDigest));
    std::printf("AuthMethod:      %s\n", authMethodName(props.auth.method));
    std::printf("TargetCHAPName:  %s\n", fieldText(props.auth.targetChapName));
    std::printf("InitCHAPName:    %s\n", fieldText(props.auth.initiatorChapName));
}

MX_STATUS readPortalProps(Port& port, const MX_IPINFO& portal, MX_ISCSI_PORTAL_PROPS& props, const Failure& failure)
{
    // props is cleared before the query, so a failed call leaves zeros behind. port.call prints
    // the given failure text itself.
    props = MX_ISCSI_PORTAL_PROPS{};
    return port.call(failure, [&](const MX_WWN& proxy, const MX_WWN& addr) {
        return MX_iSCSI_GetSendTargetPortalProperties(proxy, addr, &portal, &props);
    });
}

// Shared by the all-portals and one-portal paths so that both report a property failure with the
// same text.
const Failure kShowPortalPropsFailed{"\nERROR: KESTRO_ShowTargetPortal: MX_iSCSI_GetSendTargetPortalProperties() Failed."};

int showAllPortals(Port& port)
{
    PortalList list(MX_ISCSI_LIST_HEADER);
    // The lambda opens the port on each call readGrowingList makes.
    ListRead read = readGrowingList(list, 1, [&](PortalList& l) {
        MX_STATUS status = port.open();
        return status != MX_OK ? status : MX_iSCSI_GetSendTargetPortals(port.proxy(), port.address(), l.buffer());
    });
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_ShowTargetPortal: Unable to allocate buffer. \n");
        return 1;
    }
    if (!read.ok())
        return reportFailure({"\nERROR: KESTRO_ShowTargetPortal: MX_iSCSI_GetSendTargetPortals() Failed."}, read.status);
    // A property read failure ends the whole listing, and its status becomes the exit value.
    for (uint32_t i = 0; i < list.count(); ++i) {
        MX_ISCSI_PORTAL_PROPS props;
        if (MX_STATUS status = readPortalProps(port, list[i], props, kShowPortalPropsFailed))
            return status;
        char text[kIpTextSize];
        std::printf("\n");
        // A portal whose address cannot be turned into text also ends the listing, with exit value
        // 1.
        if (ipAddr2String(&list[i], text) != 0) {
            std::printf("\nError: Unable to convert IP Address to string.\n");
            return 1;
        }
        std::printf("%s : %d\n", text, list[i].port);
        printPortalBlock(port.address(), props);
    }
    return 0;
}

int showOnePortal(Port& port, const InvocationRecord* record)
{
    MX_IPINFO portal{};
    // getIpPortInfo reads the portal from the command arguments; a nonzero result means none was
    // found.
    if (getIpPortInfo(record->argc, record->argv, &portal) != 0) {
        std::printf("\nERROR: Unable to retrieve portal information.\n\n");
        std::printf("Please verify that the portal information was\n");
        std::printf("entered correctly and try again.\n");
        return 1;
    }
    MX_ISCSI_PORTAL_PROPS props;
    if (MX_STATUS status = readPortalProps(port, portal, props, kShowPortalPropsFailed))
        return status;
    std::printf("\n");
    // The header repeats the address and port as typed, not as converted text.
    std::printf("[%s]:%s\n", record->argv[1], record->argv[2]);
    printPortalBlock(port.address(), props);
    return 0;
}

bool readPortalArgument(const InvocationRecord* record, MX_IPINFO& portal)
{
    // portal is cleared first, so on failure the caller holds zeros.
    portal = MX_IPINFO{};
    if (getIpPortInfo(record->argc, record->argv, &portal) == 0)
        return true;
    std::printf("\nERROR: No valid TargetPortal found.\n");
    return false;
}

// Whether the portal answers a ping from the port; the ping's own status is not reported.
bool portalAnswers(Port& port, const MX_IPINFO& portal)
{
    // reachable stays 0 when open fails or when the ping never sets it, so either case counts as
    // unreachable.
    uint8_t reachable = 0;
    if (port.open() == MX_OK)
        MX_Ping(port.proxy(), port.address(), &portal, &reachable);
    return reachable != 0;
}

MX_STATUS addPortal(Port& port, const MX_IPINFO& portal, const MX_ISCSI_LOGIN_OPTIONS* login, const MX_ISCSI_AUTH* auth)
{
    MX_STATUS status = port.open();
    // Opens the port before adding. The add receives the login and auth pointers exactly as given.
    return status != MX_OK ? status : MX_iSCSI_AddSendTargetPortal(port.proxy(), port.address(), &portal, 0, login, auth);
}

// ---- targets ------------------------------------------------------------------------------

// A target's properties and its login and authentication settings.
struct TargetView {
    // Value-initialized so that each query starts from zeros.
    MX_ISCSI_TARGET_PROPS props{};
    MX_ISCSI_LOGIN_OPTIONS login{};
    MX_ISCSI_AUTH auth{};
};

void printSessionLines(uint32_t flags)
{
    // Each line tests one bit of the session flags; the list path and the detail path both use it.
    std::printf("Sessions:             %s\n", yesOrNo(flags & MX_ISCSI_SESSIONS_EXIST));
    std::printf("Connected Sessions:   %s\n", yesOrNo(flags & MX_ISCSI_SESSIONS_CONNECTED));
    std::printf("Closed Sessions:      %s\n", yesOrNo(flags & MX_ISCSI_SESSIONS_CLOSED));
}

// withInitialR2T is true on the target-list path and false when a single named target is shown.
void printTargetBlock(TargetView& view, bool withInitialR2T)
{
    std::printf("\n\n");
    std::printf("Target iSCSI Name:    %s\n", fieldText(view.props.name));
    std::printf("Target Alias:         %s\n", fieldText(view.props.alias));
    // The ETO line appears only when etoValid is exactly 1.
    if (view.props.etoValid == 1)
        std::printf("ETO:                  %d\n", static_cast<int>(view.props.eto));
    printSessionLines(view.props.sessionFlags);
    std::printf("\n");
    std::printf("Login Options\n");
    if (withInitialR2T)
        std::printf("InitialR2T:           %s\n", yesOrNo(view.login.initialR2T));
    std::printf("ImmediateData:        %s\n", yesOrNo(view.login.immediateData));
    std::printf("HeaderDigest:         %s\n", crcOrNone(view.login.headerDigest));
    std::printf("DataDigest:           %s\n", crcOrNone(view.login.dataDigest));
    std::printf("AuthMethod:           %s\n", authMethodName(view.auth.method));
    std::printf("TargetCHAPName:       %s\n", fieldText(view.auth.targetChapName));
    std::printf("InitCHAPName:         %s\n", fieldText(view.auth.initiatorChapName));
    std::printf("\n");
}

// The target's portals; a list that cannot be read is said and the report goes on.
// 0, or 1 when no room could be allocated.
int printTargetPortals(Port& port, const char* name, uint32_t portalCount)
{
    // The list is sized once from the portal count in the target's properties; it is not grown or
    // retried.
    TargetPortalList list(MX_ISCSI_LIST_HEADER);
    // Only an allocation failure returns 1, which ends the caller's report.
    if (!list.allocate(portalCount)) {
        std::printf("\nERROR: KESTRO_ShowTarget: Unable to allocate buffer. \n");
        return 1;
    }
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_iSCSI_GetTargetPortals(port.proxy(), port.address(), name, list.buffer());
    // A failed read prints a note and returns 0, so the caller goes on with the next target.
    if (status != MX_OK) {
        std::printf("\nUnable to get TargetPortal Info for %s.\n", name);
        return 0;
    }
    // The count comes from the list's header as the library filled it.
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MX_ISCSI_TARGET_PORTAL& portal = list[i];
        char text[kIpTextSize];
        // A portal whose address cannot be converted is skipped; the rest are still printed.
        if (ipAddr2String(&portal.ip, text) != 0) {
            std::printf("\nError: Unable to convert IP Address to string.\n");
            continue;
        }
        // IPv6 addresses are bracketed so that the colon before the port cannot be confused with
        // the address.
        if (portal.ip.flags & MX_HOSTADDR_IPV6)
            std::printf("     Target Portal              [%s]:%d\n", text, portal.ip.port);
        else
            std::printf("     Target Portal              %s:%d\n", text, portal.ip.port);
        std::printf("     Target Portal Group Tag:   %d\n", portal.groupTag);
        std::printf("\n");
    }
    return 0;
}

// Reads a target's properties and its login and authentication settings, with the
// handler's failure lines. 0, or the status.
MX_STATUS readTargetView(Port& port, const char* name, TargetView& view, const char* propsCall)
{
    // The Failure given to port.call has no text. The failure lines are printed below instead, so
    // that they carry this handler's prefix.
    MX_STATUS status = port.call({nullptr, false}, [&](const MX_WWN& proxy, const MX_WWN& addr) {
        return MX_iSCSI_GetTargetProperties(proxy, addr, name, &view.props);
    });
    if (status != MX_OK) {
        std::printf("\nERROR: KESTRO_ShowTarget: ");
        // propsCall comes from the caller, so the two show paths name the failed call differently.
        std::printf("%s", propsCall);
        displayRMerror(status);
        return status;
    }
    // The login and authentication query runs only after the property query has succeeded.
    status = port.call({nullptr, false}, [&](const MX_WWN& proxy, const MX_WWN& addr) {
        return MX_iSCSI_GetTargetLoginAuthProperties(proxy, addr, name, &view.auth, &view.login);
    });
    if (status != MX_OK) {
        std::printf("\nERROR: KESTRO_ShowTarget: ");
        std::printf("MX_iSCSI_GetTargetLoginAuthProperties() Failed.");
        displayRMerror(status);
    }
    return status;
}

int showOneTarget(Port& port, const char* name)
{
    TargetView view;
    // A nonzero status from readTargetView becomes the exit value.
    if (MX_STATUS status = readTargetView(port, name, view, "MX_iSCSI_GetTargetsProperties() Failed."))
        return status;
    printTargetBlock(view, false);
    // Portal listing comes last; its result, 0 or 1 on allocation failure, is the exit value.
    return printTargetPortals(port, name, view.props.portalCount);
}

// The target list by the resize rule of this list: first room for 128; when that is too
// small, room for the count asked plus 32, and one more call.
ListRead readTargets(Port& port, TargetList& list, uint32_t refresh)
{
    // The lambda opens the port before each MX_iSCSI_GetTargets, so both attempts start from an
    // opened port.
    auto call = [&]() {
        MX_STATUS status = port.open();
        return status != MX_OK ? status : MX_iSCSI_GetTargets(port.proxy(), port.address(), refresh, list.buffer());
    };
    ListRead r;
    // If the first allocation fails, no call is made and the result carries MX_ERR_NO_MEMORY.
    if (!list.allocate(kTargetListRoom)) {
        r.allocFailed = true;
        r.status = MX_ERR_NO_MEMORY;
        return r;
    }
    r.status = call();
    // Success and any failure other than a too-small list are returned from the first call
    // unchanged.
    if (!isListTooSmall(r.status))
        return r;
    // needed is the count the library reported in the list after the too-small answer.
    r.needed = list.reported();
    r.secondAttempt = true;
    // This guard stops needed plus 32 from wrapping. For example, 200 needed gives room for 232,
    // while a count within 32 of UINT32_MAX is treated as an allocation failure.
    if (r.needed > UINT32_MAX - kTargetListSlack || !list.allocate(r.needed + kTargetListSlack)) {
        r.allocFailed = true;
        r.status = MX_ERR_NO_MEMORY;
        return r;
    }
    // The status of the second call is returned as it is; there is no third attempt.
    r.status = call();
    return r;
}

int showTargetList(Port& port, bool refresh, bool quick)
{
    TargetList list(MX_ISCSI_LIST_HEADER);
    // The refresh flag is passed to the library as 1 or 0.
    ListRead read = readTargets(port, list, refresh ? 1 : 0);
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_ShowTarget: Out of memory, unable to allocate target list.\n");
        return 1;
    }
    if (!read.ok())
        return reportFailure({"\nERROR: KESTRO_ShowTarget: MX_iSCSI_GetTargets() Failed."}, read.status);
    for (uint32_t i = 0; i < list.count(); ++i) {
        MX_ISCSI_TARGET_ENTRY& entry = list[i];
        const char* name = fieldText(entry.name);
        // Quick mode prints only what the list entry holds and makes no further calls per target.
        if (quick) {
            std::printf("\nTarget iSCSI Name:    %s\n", name);
            std::printf("Target Alias:         %s\n", fieldText(entry.alias));
            printSessionLines(entry.sessionFlags);
            std::printf("\n");
            continue;
        }
        TargetView view;
        // In full mode, any failure reading one target stops the listing.
        if (MX_STATUS status = readTargetView(port, name, view, "MX_iSCSI_GetTargetProperties() Failed."))
            return status;
        printTargetBlock(view, true);
        // Only a portal-list allocation failure stops the loop; a failed portal read does not.
        if (int status = printTargetPortals(port, name, view.props.portalCount))
            return status;
    }
    return 0;
}

}  // namespace

KESTRO_HANDLER(KESTRO_ShowTargetPortal)
{
    MX_WWN address;
    if (int status = prologue(record, validate_ShowTargetPortal, address))
        return status;
    Port port(address);
    // With no argument after the address, every portal is shown; otherwise the arguments name one
    // portal.
    return record->argc == 1 ? showAllPortals(port) : showOnePortal(port, record);
}

KESTRO_HANDLER(KESTRO_AddTargetPortal)
{
    MX_WWN address;
    if (int status = prologue(record, validate_AddTargetPortal, address))
        return status;
    Port port(address);
    MX_ISCSI_INITIATOR_PROPS initiator{};
    // The initiator's login and authentication settings become the starting values for the new
    // portal.
    MX_STATUS status = port.call({"\nERROR: KESTRO_AddTargetPortal: MX_iSCSI_GetInitiatorProperties() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     return MX_iSCSI_GetInitiatorProperties(proxy, addr, &initiator, nullptr);
                                 });
    if (status != MX_OK)
        return status;
    // The initiator's defaults are kept apart from login, because the digest retry below tests the
    // defaults, not the edited values.
    const MX_ISCSI_LOGIN_OPTIONS defaults = initiator.loginOptions;
    MX_ISCSI_LOGIN_OPTIONS login = defaults;
    MX_ISCSI_AUTH auth = initiator.auth;
    OptionEdits edits;
    if (!readLoginAndAuth(record, login, auth, edits, "\nERROR: Invalid format for Login options.\n",
                          "\nERROR: Invalid format for Authentication options.\n"))
        return 1;
    MX_IPINFO portal;
    if (!readPortalArgument(record, portal))
        return 1;
    // Reachability is tested before the add; it only decides whether the warning is printed after
    // a successful add.
    bool reachable = portalAnswers(port, portal);
    status = addPortal(port, portal, edits.changedLogin, edits.changedAuth);
    // The retry happens only when the portal refuses digests, the initiator's defaults turned on a
    // header or data digest, and the user did not ask for CRC digests.
    if (status == MX_ERR_ISCSI_DIGEST_REFUSED && (defaults.headerDigest == 1 || defaults.dataDigest == 1) &&
        !userSetDigestToCrc(record->argc, record->argv)) {
        // The portal does not take the digests the initiator asks for by default: add it
        // again without them.
        MX_iSCSI_RemoveSendTargetPortal(port.proxy(), port.address(), &portal);
        // The retry passes the whole login struct with digests cleared, not edits.changedLogin.
        // The status of the removal above is not checked.
        login.headerDigest = 0;
        login.dataDigest = 0;
        status = addPortal(port, portal, &login, edits.changedAuth);
    }
    // After a failure, reportFailure prints the lines; the exit value is always 1.
    if (status != MX_OK) {
        reportFailure({"\nERROR: KESTRO_AddTargetPortal: MX_iSCSI_AddSendTargetPortal() Failed.\n"}, status);
        return 1;
    }
    // An unreachable portal is still added; it only gets this warning.
    if (!reachable)
        std::printf("\nWarning: Target Portal has been added, but IP address is unreachable.\n");
    return 0;
}

KESTRO_HANDLER(KESTRO_SetTPLoginProperties)
{
    MX_WWN address;
    if (int status = prologue(record, validate_SetTPLoginProperties, address))
        return status;
    MX_IPINFO portal;
    // The portal must parse before any call is made.
    if (!readPortalArgument(record, portal))
        return 1;
    Port port(address);
    MX_ISCSI_PORTAL_PROPS props{};
    // The portal's current settings are read so that the options edit them in place.
    MX_STATUS status = port.call({nullptr, false}, [&](const MX_WWN& proxy, const MX_WWN& addr) {
        return MX_iSCSI_GetSendTargetPortalProperties(proxy, addr, &portal, &props);
    });
    if (status != MX_OK) {
        std::printf("\nERROR: Unable to retrieve portal's current information.\n");
        std::printf("\nPlease verify the portal information is correct.\n");
        displayRMerror(status);
        return 1;
    }
    OptionEdits edits;
    // The edits are applied directly to props, so the later set call sends the portal's full
    // settings.
    if (!readLoginAndAuth(record, props.loginOptions, props.auth, edits, "\nERROR: Invalid format for Login options.\n",
                          "\nERROR: Invalid format for Authentication options.\n"))
        return 1;
    // When no option changes anything, nothing is sent and the exit value is 0.
    if (!edits.any()) {
        std::printf("\nThe specified Target Portal is already using");
        std::printf("\nthe desired settings.\n");
        std::printf("\nNo changes made. \n");
        return 0;
    }
    status = port.call({"\nERROR: KESTRO_SetTPLoginProperties: MX_iSCSI_SetSendTargetPortalProperties() Failed.\n"},
                       [&](const MX_WWN& proxy, const MX_WWN& addr) {
                           return MX_iSCSI_SetSendTargetPortalProperties(proxy, addr, &portal, &props);
                       });
    // Library statuses are folded into 0 or 1 here; port.call has already printed the failure
    // text.
    return status == MX_OK ? 0 : 1;
}

KESTRO_HANDLER(KESTRO_RemoveTargetPortal)
{
    MX_WWN address;
    if (int status = prologue(record, validate_RemoveTargetPortal, address))
        return status;
    MX_IPINFO portal;
    if (!readPortalArgument(record, portal))
        return 1;
    Port port(address);
    MX_STATUS status = port.call({"\nERROR: KESTRO_RemoveTargetPortal: MX_iSCSI_RemoveSendTargetPortal() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     return MX_iSCSI_RemoveSendTargetPortal(proxy, addr, &portal);
                                 });
    return status == MX_OK ? 0 : 1;
}

// showtarget [name | quick | refreshtargets [quick | refreshtargets]]
KESTRO_HANDLER(KESTRO_ShowTarget)
{
    MX_WWN address;
    if (int status = prologue(record, validate_ShowTarget, address))
        return status;
    bool refresh = false, quick = false;
    const char* name = nullptr;
    // Keywords are matched case-insensitively and may appear in any order. The first other
    // argument is taken as the name, and later ones are ignored; "quick refreshtargets" sets both
    // flags.
    for (int i = 1; i < record->argc; ++i) {
        const char* arg = record->argv[i];
        if (strcasecmp(arg, "refreshtargets") == 0)
            refresh = true;
        else if (strcasecmp(arg, "quick") == 0)
            quick = true;
        else if (!name)
            name = arg;
    }
    Port port(address);
    // Naming a target shows only that target, and refreshtargets and quick have no effect.
    if (name) {
        TargetName target(name);
        return showOneTarget(port, target.text);
    }
    return showTargetList(port, refresh, quick);
}

// addtarget <address> <portal IP> <TCP port> <target name> [options]
KESTRO_HANDLER(KESTRO_AddTarget)
{
    MX_WWN address;
    if (int status = prologue(record, validate_AddTarget, address))
        return status;
    // The target name is the fourth argument here, after the portal address and TCP port.
    TargetName target(record->argv[3]);
    Port port(address);
    MX_ISCSI_INITIATOR_PROPS initiator{};
    MX_STATUS status = port.call({"\nERROR: KESTRO_AddTarget: MX_iSCSI_GetInitiatorProperties() Failed.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& addr) {
                                     return MX_iSCSI_GetInitiatorProperties(proxy, addr, &initiator, nullptr);
                                 });
    if (status != MX_OK)
        return status;
    OptionEdits edits;
    // The initiator's settings are the base that the options edit, so an unedited field follows
    // the initiator.
    if (!readLoginAndAuth(record, initiator.loginOptions, initiator.auth, edits,
                          "\nERROR: Invalid Format for Login options.\n",
                          "\nERROR: Invalid Format for Authentication options.\n"))
        return 1;
    MX_IPINFO portal{};
    if (getIpPortInfo(record->argc, record->argv, &portal) != 0) {
        std::printf("\nERROR: Bad portal information.\n");
        return 1;
    }
    uint32_t value = 0;
    uint8_t at = 0;
    // Login defaults to 1; only an explicit login option of 0 turns it off. Boot is used only for
    // an explicit value of 1.
    uint32_t login = 1;
    // value and at are reused by both lookups, so each result is tested straight after its own
    // lookup.
    if (getLoginOptionValue(record->argc, record->argv, LOGIN_LOGIN, &value, &at) == OPTION_FOUND && value == 0)
        login = 0;
    bool boot = getLoginOptionValue(record->argc, record->argv, LOGIN_BOOT, &value, &at) == OPTION_FOUND && value == 1;
    status = port.open();
    if (status == MX_OK)
        status = (boot ? MX_iSCSI_AddBootTarget : MX_iSCSI_AddTarget)(port.proxy(), port.address(), login, target.text,
                                                                      &portal, edits.changedLogin, edits.changedAuth);
    // When the target is added but its login fails, a note is printed and that status, which is
    // nonzero, is the exit value.
    if (status == MX_ERR_ISCSI_ADDED_LOGIN_FAILED) {
        std::printf("\nThe target has been successfully added. However, the target login failed.\n");
        return status;
    }
    if (status != MX_OK)
        return reportFailure({"\nERROR: KESTRO_AddTarget: MX_iSCSI_AddTarget() Failed.\n"}, status);
    return 0;
}

KESTRO_HANDLER(KESTRO_SetTargetLoginProperties)
{
    MX_WWN address;
    if (int status = prologue(record, validate_SetTargetLoginProperties, address))
        return status;
    TargetName target(record->argv[1]);
    Port port(address);
    MX_ISCSI_AUTH auth{};
    MX_ISCSI_LOGIN_OPTIONS login{};
    // The Failure has no text; the lines below replace the library failure message.
    MX_STATUS status = port.call({nullptr, false}, [&](const MX_WWN& proxy, const MX_WWN& addr) {
        return MX_iSCSI_GetTargetLoginAuthProperties(proxy, addr, target.text, &auth, &login);
    });
    if (status != MX_OK) {
        std::printf("\nERROR: Unable to retrieve target's current information.\n");
        std::printf("\nPlease verify that the iSCSI Target Name is valid.\n");
        displayRMerror(status);
        return 1;
    }
    OptionEdits edits;
    if (!readLoginAndAuth(record, login, auth, edits, "\nERROR: Invalid format for Login options.\n",
                          "\nERROR: Invalid format for Authentication options.\n"))
        return 1;
    // When the options change nothing, no set call is made and the exit value is 0.
    if (!edits.any()) {
        std::printf("\n\nNo changes made. The desired values are already set.\n");
        return 0;
    }
    status = port.call({"\nERROR: KESTRO_SetTargetLoginProperties: MX_iSCSI_SetTargetLoginAuthProperties() Failed.\n"},
                       [&](const MX_WWN& proxy, const MX_WWN& addr) {
                           // This call takes the auth pointer before the login pointer, the
                           // opposite order from the get call above.
                           return MX_iSCSI_SetTargetLoginAuthProperties(proxy, addr, target.text, edits.changedAuth,
                                                                        edits.changedLogin);
                       });
    return status == MX_OK ? 0 : 1;
}

// settargetproperties <address> <target name> <ETO>. The ETO is read as decimal from the
// digits the validator allowed ("010" is ten; an empty text is 0).
KESTRO_HANDLER(KESTRO_SetTargetProperties)
{
    MX_WWN address;
    if (int status = prologue(record, validate_SetTargetProperties, address))
        return status;
    TargetName target(record->argv[1]);
    uint32_t eto = 0;
    // The bound is tested before each digit is added, so the value before a digit is at most 3600
    // and the result stays within 36009. "99999" is rejected at its fifth digit, because 9999
    // exceeds 3600.
    for (const char* p = record->argv[2]; *p; ++p) {
        if (*p < '0' || *p > '9' || eto > 3600) {
            std::printf("\nERROR: KESTRO_SetTargetProperties: ");
            std::printf("Invalid ETO value format.\n");
            return 1;
        }
        eto = eto * 10 + static_cast<uint32_t>(*p - '0');
    }
    MX_ISCSI_TARGET_PROPS props{};
    // Only eto is set; every other property, etoValid included, is sent as zero.
    props.eto = eto;
    Port port(address);
    MX_STATUS status = port.open();
    // When open fails, callFailed stays true and the library failure lines are printed.
    bool callFailed = status != MX_OK;
    if (!callFailed) {
        status = MX_iSCSI_SetTargetProperties(port.proxy(), port.address(), target.text, &props);
        // After the call, callFailed comes from etoValid as the library left it, not from status.
        // A nonzero status with etoValid 0 gives the not-supported message.
        callFailed = props.etoValid != 0;
    }
    if (status == MX_OK)
        return 0;
    if (callFailed) {
        std::printf("\nERROR: KESTRO_SetTargetProperties: ");
        std::printf("MX_iSCSI_SetTargetProperties() Failed.\n");
        displayRMerror(status);
    } else {
        std::printf("\nThe ETO value is not supported by the target ");
        std::printf("operating system.\n");
    }
    return 1;
}

KESTRO_HANDLER(KESTRO_RemoveTarget)
{
    MX_WWN address;
    if (int status = prologue(record, validate_RemoveTarget, address))
        return status;
    TargetName target(record->argv[1]);
    Port port(address);
    // A failed open skips the removal and is reported through the general failure path below.
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_iSCSI_RemoveTarget(port.proxy(), port.address(), target.text);
    if (status == MX_OK)
        return 0;
    // An unknown target gets its own message, and its status, rather than 1, is the exit value.
    if (status == MX_ERR_ISCSI_NO_SUCH_TARGET) {
        std::printf("\nThe specified iSCSI Target Name does not exist.\n");
        return status;
    }
    // Every other failure is reported in full and exits with 1.
    reportFailure({"\nERROR: KESTRO_RemoveTarget: MX_iSCSI_RemoveTarget() Failed.\n"}, status);
    return 1;
}
