// DCB parameters: getdcbparams shows a port's configured and active DCB settings,
// setdcbparam changes one of them or sets the defaults.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "cna/dcb.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kestro;
using namespace kestro::cna;

namespace {

// Statuses the commands return themselves, beside the library's: 2 when the adapter or its
// configuration lacks the feature, and 4 for a bad name, value or parameter count.
constexpr MX_STATUS kNotSupported = 2;
constexpr MX_STATUS kBadArgument = 4;

void state(uint32_t v) { KESTRO_PrintCEEParamState(v); }
void yesNo(uint32_t v) { KESTRO_PrintCEEFeatureState(v); }

// "Yes"/"No" of the active and the configured value, tab between.
void activeConfigured(uint32_t active, uint32_t configured)
{
    yesNo(active);
    std::printf("\t");
    yesNo(configured);
}

// A sync'd or error line with its active value and "-" for the configured column.
void activeOnly(const char* label, uint32_t active)
{
    std::fputs(label, stdout);
    yesNo(active);
    std::printf("\t-");
}

// The start of an application-priority row, with its tab alignment. The RoCEv2 row shows "-" in
// the name column. Other gives null, and printDcbParams skips that row.
const char* appLabel(AppProtocol p)
{
    switch (p) {
    case AppProtocol::Iscsi: return "\niSCSI Priority\t\tiscsipriority\t";
    case AppProtocol::Fcoe: return "\nFCoE Priority\t\tfcoepriority\t";
    case AppProtocol::Roce: return "\nRoCE Priority\t\trocepriority\t";
    case AppProtocol::RoceV2: return "\nRoCEv2 Priority\t\t-\t\t";
    case AppProtocol::Other: break;
    }
    return nullptr;
}

// Prints the getdcbparams report. DCBX and LLDP states come first. Then comes an Active/Configured
// table: its PFC part only when pfc is true, application priorities only for a storage function,
// PG rows always, and QCN rows only when qcn is not null.
void printDcbParams(const MX_CNA_CEE_PARAMS& cee, const PortType& type, bool pfc, const MX_CNA_QCN_PARAMS* qcn)
{
    std::printf("\nDCBX");
    std::printf("\n----");
    std::printf("\nOperating Version\t: %d", static_cast<int>(cee.dcbxOperVersion));
    std::printf("\nMaximum Version\t\t: %d", static_cast<int>(cee.dcbxMaxVersion));
    std::printf("\n\nParam Description\t\tParam Name\tValue");
    std::printf("\n-----------------\t\t----------\t-------");
    std::printf("\nDCBX State\t\t\tdcbxstate\t");
    state(cee.dcbxState);
    std::printf("\n\nLLDP");
    std::printf("\n----");
    // Each LLDP row is a label that already holds its tabs, followed by the value printed as
    // Enabled, Disabled or Unknown.
    const struct {
        const char* label;
        uint32_t value;
    } lldp[] = {
        {"\nTransmit State\t\t\ttxstate\t\t", cee.lldpTxState},
        {"\nReceive State\t\t\trxstate\t\t", cee.lldpRxState},
        {"\nTransmit Port Description\ttxportdesc\t", cee.lldpTxPortDesc},
        {"\nTransmit System Description\ttxsysdesc\t", cee.lldpTxSysDesc},
        {"\nTransmit System Name\t\ttxsysname\t", cee.lldpTxSysName},
        {"\nTransmit System Capabilities\ttxsyscap\t", cee.lldpTxSysCap},
    };
    for (const auto& l : lldp) {
        std::fputs(l.label, stdout);
        state(l.value);
    }
    std::printf("\n\nParam Description\tParam Name\tActive\tConfigured");
    std::printf("\n-----------------\t----------\t------\t----------\n");

    if (pfc) {
        std::printf("PFC Priorities\t\tpfcpriority\t");
        // MX_DCB_NOT_AVAILABLE shows n/a and a zero bitmap shows "-"; for example, 0x48 prints
        // 3,6.
        if (cee.activePfcPriorities == MX_DCB_NOT_AVAILABLE)
            std::printf("n/a");
        else
            printBitmapOr(cee.activePfcPriorities, "-");
        std::printf("\t");
        printBitmapOr(cee.pfcPriorities, "-");
        std::printf("\nPFC Enabled\t\tpfcenable\t");
        activeConfigured(cee.activePfcEnabled, cee.pfcEnabled);
        // While PFC is configured off or DCBX is off (0), sync and error show n/a instead of their
        // values.
        if (cee.pfcEnabled == 0 || cee.dcbxState == 0) {
            std::printf("\nPFC Sync'd\t\t-\t\tn/a\t-");
            std::printf("\nPFC Error\t\t-\t\tn/a\t-");
        } else {
            activeOnly("\nPFC Sync'd\t\t-\t\t", cee.pfcInSync);
            activeOnly("\nPFC Error\t\t-\t\t", cee.pfcError);
        }
        std::printf("\n");
    }

    if (type.storage()) {
        // Active and configured entries are walked in step by index. The walk stops at the first
        // index where both are empty, so entries after such a pair are never shown.
        for (int i = 0; i < MX_DCB_APP_ENTRIES; ++i) {
            const MX_CNA_APP_PRIORITY& active = cee.activeApp[i];
            const MX_CNA_APP_PRIORITY& configured = cee.app[i];
            if (appEntryEmpty(active) && appEntryEmpty(configured))
                break;
            // The configured entry chooses the label when it has a protocol; otherwise the active
            // one does, so an entry present only on the active side still gets a row. A protocol
            // with no label is skipped without ending the walk.
            const char* label = appLabel(appProtocol(configured.protocol != 0 ? configured : active));
            if (!label)
                continue;
            std::fputs(label, stdout);
            printBitmapOr(active.priorities, "n/a");
            std::printf("\t");
            printBitmapOr(configured.priorities, "n/a");
        }
        std::printf("\nPriority Enabled\t-\t\t");
        activeConfigured(cee.activeAppEnabled, cee.appEnabled);
        // Here only a DCBX state of exactly 1 shows the sync and error values, while the PFC rows
        // above hide them only when the state is 0.
        if (cee.dcbxState == 1) {
            activeOnly("\nPriority Sync'd\t\t-\t\t", cee.appInSync);
            activeOnly("\nPriority Error\t\t-\t\t", cee.appError);
        } else {
            std::printf("\nPriority Synced\t\t-\t\tn/a\t-");
            std::printf("\nPriority Error\t\t-\t\tn/a\t-");
        }
        std::printf("\n");
    }

    std::printf("\nPG Enabled\t\t-\t\t");
    activeConfigured(cee.activePgEnabled, cee.pgEnabled);
    if (cee.dcbxState == 1) {
        activeOnly("\nPG Sync'd\t\t-\t\t", cee.pgInSync);
        activeOnly("\nPG Error\t\t-\t\t", cee.pgError);
    } else {
        std::printf("\nPG Sync'd\t\t-\t\tn/a\t-");
        std::printf("\nPG Error\t\t-\t\tn/a\t-");
    }
    std::printf("\n");

    if (qcn) {
        std::printf("\nQCN Enabled\t\tqcnenable\t");
        activeConfigured(qcn->activeEnabled, qcn->enabled);
        activeOnly("\nQCN Sync'd\t\t-\t\t", qcn->inSync);
        activeOnly("\nQCN Error\t\t-\t\t", qcn->error);
        std::printf("\nQCN CNPV\t\t-\t\t");
        printBitmapOr(qcn->activeCnpv, "-");
        std::printf("\t");
        printBitmapOr(qcn->cnpv, "-");
        std::printf("\nQCN Ready Priorities\t-\t\t");
        printBitmapOr(qcn->readyPriorities, "-");
        std::printf("\t-");
        std::printf("\n");
    }
}

MX_STATUS readCee(Port& port, MX_CNA_CEE_PARAMS& cee, const char* line)
{
    // The record is zeroed before the read so fields the library does not fill read as 0. On
    // failure dcbCall prints `line` with the library's text.
    std::memset(&cee, 0, sizeof cee);
    return dcbCall(port, line, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_CNA_GetCEE_Params(proxy, address, &cee);
    });
}

MX_STATUS readQcn(Port& port, MX_CNA_QCN_PARAMS& qcn, const char* line)
{
    std::memset(&qcn, 0, sizeof qcn);
    return dcbCall(port, line, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_CNA_GetQCN_Params(proxy, address, &qcn);
    });
}

// ---- setdcbparam ------------------------------------------------------------------------

void setUsage()
{
    std::printf("\n");
    std::printf("\nERROR: Incorrect number of parameters\n\n");
    std::fputs(HELP_TS_SET_DCB_PARAM, stdout);
}

// The set call a parameter name leads to. None is a name not in kGroupNames.
enum class Group { None, Dcbx, Lldp, Pfc, Qcn, Pg, App };

struct GroupName {
    const char* name;
    Group group;
};
// Names as they stand after lowering and after the "d" suffix has been added to pfcenable,
// pgenable, tlvenable and qcnenable. A name found here can still be refused later.
const GroupName kGroupNames[] = {
    {"dcbxmode", Group::Dcbx},     {"dcbxstate", Group::Dcbx},    {"txstate", Group::Lldp},
    {"rxstate", Group::Lldp},      {"txportdesc", Group::Lldp},   {"txsysdesc", Group::Lldp},
    {"txsysname", Group::Lldp},    {"txsyscap", Group::Lldp},     {"pfcenabled", Group::Pfc},
    {"pfcwilling", Group::Pfc},    {"pfcadvertise", Group::Pfc},  {"pfcpriority", Group::Pfc},
    {"qcnenabled", Group::Qcn},    {"qcnwilling", Group::Qcn},    {"qcnadvertise", Group::Qcn},
    {"pgenabled", Group::Pg},      {"pgwilling", Group::Pg},      {"pgadvertise", Group::Pg},
    {"fcoepriority", Group::App},  {"iscsipriority", Group::App}, {"rocepriority", Group::App},
    {"rocev2priority", Group::App},
};

// Exact, case-sensitive match against the table, first hit wins.
Group groupOf(const std::string& name)
{
    for (const GroupName& g : kGroupNames)
        if (name == g.name)
            return g.group;
    return Group::None;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// ValidatePriority: the value of a parameter as its name wants it.
bool validatePriority(const std::string& name, const char* text, uint32_t& value)
{
    // Turns the value text into what the parameter takes. An application priority 0 to 7 becomes a
    // one-bit bitmap (5 gives 0x20), pfcpriority becomes a priority-list bitmap ("3,4" gives
    // 0x18), and every other name takes 0 or 1.
    const struct {
        const char* name;
        const char* range;
    } kProtocols[] = {
        {"fcoepriority", "\nERROR: FCoE priority valid range is 0 to 7\n"},
        {"iscsipriority", "\nERROR: iSCSI priority valid range is 0 to 7\n"},
        {"rocepriority", "\nERROR: RoCE priority valid range is 0 to 7\n"},
    };
    for (const auto& p : kProtocols) {
        if (name != p.name)
            continue;
        uint32_t priority = 0;
        if (!readPriority(text, priority)) {
            // Only the application names print a range message here. Other refusals get only the
            // caller's Bad Parameter Value text.
            std::fputs(p.range, stdout);
            return false;
        }
        value = 1u << priority;
        return true;
    }
    if (name == "pfcpriority") {
        value = ConvertPGPriString(text);
        // A refused list comes back as kInvalidPriorities. The list "-" gives 0 and passes.
        return value != kInvalidPriorities && value <= 0xFF;
    }
    uint32_t onOff = 0;
    // readPriority already limits the number to 0..7, and anything above 1 is refused here. So
    // every name not matched above, rocev2priority included, takes only 0 or 1.
    if (!readPriority(text, onOff) || onOff > 1)
        return false;
    value = onOff;
    return true;
}

// Asks the library for the default CEE record by setting requestDefaults in a zeroed record,
// writes it back, then does the same for QCN when the port supports it. The first failure returns
// its status after dcbCall has reported it. The success line prints only when every step passed.
MX_STATUS SetCEEDefaults(DcbPort& dcb)
{
    Port& port = dcb.port();
    MX_CNA_CEE_PARAMS cee;
    std::memset(&cee, 0, sizeof cee);
    cee.requestDefaults = 1;
    MX_STATUS status =
        dcbCall(port, "\nERROR:Setting CNA DCB defaults failed. Unable to get default values.\n",
                [&](const MX_WWN& proxy, const MX_WWN& address) { return MX_CNA_GetCEE_Params(proxy, address, &cee); });
    if (status != MX_OK)
        return status;
    status = dcbCall(port, "\nERROR:Setting CNA DCB defaults failed.\n",
                     [&](const MX_WWN& proxy, const MX_WWN& address) { return MX_CNA_SetCEE_Params(proxy, address, &cee); });
    if (status != MX_OK)
        return status;
    if (dcb.qcnSupported()) {
        MX_CNA_QCN_PARAMS qcn;
        std::memset(&qcn, 0, sizeof qcn);
        qcn.requestDefaults = 1;
        status = dcbCall(port, "\nERROR:Setting CNA QCN defaults failed. Unable to get default values.\n",
                         [&](const MX_WWN& proxy, const MX_WWN& address) {
                             return MX_CNA_GetQCN_Params(proxy, address, &qcn);
                         });
        if (status != MX_OK)
            return status;
        status = dcbCall(port, "\nERROR:Setting CNA QCN defaults failed.\n",
                         [&](const MX_WWN& proxy, const MX_WWN& address) {
                             return MX_CNA_SetQCN_Params(proxy, address, &qcn, sizeof qcn);
                         });
        if (status != MX_OK)
            return status;
    }
    std::printf("\nCNA DCB defaults are set successfully.\n");
    return status;
}

// The application-priority entry the value goes to: the first of the fifteen that is
// free (no protocol) or already carries the protocol. An entry of another protocol is
// never taken, whatever its priorities.
MX_CNA_APP_PRIORITY* appEntryFor(MX_CNA_TLV_SET& tlv, uint32_t protocol)
{
    for (MX_CNA_APP_PRIORITY& e : tlv.entries)
        if (e.protocol == 0 || e.protocol == protocol)
            return &e;
    return nullptr;
}

// ValidateDcbxSettings: what the port's current settings allow. 0 or the status.
MX_STATUS validateDcbxSettings(DcbPort& dcb, const MX_CNA_CEE_PARAMS& cee, const std::string& name, Group group,
                               uint32_t value)
{
    // The checks run in a fixed order, and the first one that fails decides the message and
    // status. Each check reads the CEE record read at the start of the command, not the value
    // being set.
    const PortType& type = dcb.type();
    if (group == Group::Pfc && !dcb.pfcSupported()) {
        std::printf("\nERROR: PFC not supported on adapter or current adapter configuration.\n");
        return kNotSupported;
    }
    if (name == "dcbxstate" && cee.lldpTxState == 0) {
        std::printf("\nERROR: Cannot enable dcbxstate when lldp transmit(txstate) is disabled.\n");
        return kBadArgument;
    }
    // Turning an LLDP setting off (value 0) is refused while DCBX is on.
    if (group == Group::Lldp && value == 0 && cee.dcbxState == 1) {
        std::printf("\nERROR: Cannot disable %s when DCBX is enabled.\n", name.c_str());
        return kBadArgument;
    }
    if (name == "pfcpriority") {
        if (cee.pfcEnabled == 0) {
            std::printf("\nERROR: Cannot set pfcpriority when PFC is disabled.\n");
            return kBadArgument;
        }
        // priorityCount counts set bits. For example, "3,4,6" is 0x58, which holds 3 priorities: a
        // NIC-only function refuses it (2 or more), and so does an FCoE or iSCSI function (more
        // than 2). A RoCE-only function meets neither limit.
        int count = priorityCount(value);
        if (!type.storage() && count >= 2) {
            std::printf("\nERROR: Only one PFC priority can be configured on this adapter.\n");
            return kBadArgument;
        }
        // Two PFC priorities at most where storage traffic (FCoE, iSCSI) runs.
        if ((type.fcoe || type.iscsi) && count > 2) {
            std::printf("\nERROR: Only two PFC priorities can be configured on this adapter.\n");
            return kBadArgument;
        }
    }
    // Transmit description settings need transmit or DCBX on. txstate and rxstate are exempt,
    // which leaves a way to turn transmit back on.
    if (group == Group::Lldp && name != "txstate" && name != "rxstate" && cee.dcbxState == 0 &&
        cee.lldpTxState == 0) {
        std::printf("\nERROR: Cannot set transmit properties when transmit state is disabled.\n");
        return kBadArgument;
    }
    return MX_OK;
}

// Sets fields[i] to value where names[i] equals the parameter name, and to MX_DCB_UNCHANGED
// elsewhere, so the set call changes only the named field.
void setRecordValue(uint32_t* fields, size_t count, const char* const* names, const std::string& name,
                    uint32_t value)
{
    for (size_t i = 0; i < count; ++i)
        fields[i] = name == names[i] ? value : MX_DCB_UNCHANGED;
}

MX_STATUS sendFailed(MX_STATUS status)
{
    reportDcbFailure(status, "\nSetting DCB parameter failed\n");
    return status;
}

}  // namespace

namespace kestro::cna {

int32_t KESTRO_CNA_GetCEEParams(const MX_WWN& address, int argc, const char* /*parameter*/)
{
    // Only the command word is accepted; the parameter is never read.
    if (argc != 1) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::fputs(HELP_TS_GET_DCB_PARAMS, stdout);
        return 1;
    }
    DcbPort dcb(address);
    // Support is tested before classify. The classification it sets is then read by later tests
    // and by the report.
    if (!dcb.dcbSupported()) {
        std::printf("\nERROR: DCB is not supported on this adapter or current adapter configuration.\n");
        return kNotSupported;
    }
    MX_STATUS status = dcb.classify();
    if (status != MX_OK) {
        reportDcbFailure(status, "\nERROR: Unable to determine port type.\n");
        return status;
    }
    MX_CNA_CEE_PARAMS cee;
    status = readCee(dcb.port(), cee, "\nERROR: Unable to get DCB parameters\n");
    if (status != MX_OK)
        return status;
    MX_CNA_QCN_PARAMS qcn;
    // QCN is read and shown only for a RoCE function whose adapter supports QCN. Otherwise qcn is
    // never read and null is passed.
    bool withQcn = dcb.type().roce && dcb.qcnSupported();
    if (withQcn) {
        status = readQcn(dcb.port(), qcn, "\nERROR: Unable to get QCN parameters\n");
        if (status != MX_OK)
            return status;
    }
    printDcbParams(cee, dcb.type(), dcb.pfcSupported(), withQcn ? &qcn : nullptr);
    return MX_OK;
}

int32_t KESTRO_CNA_SetCEEParams(const MX_WWN& address, int argc, const char* parameter, const char* valueText)
{
    // argc counts the command word: 2 is a name alone (only "defaults" goes further), and 3 is a
    // name and a value.
    if (argc < 2 || !parameter) {
        setUsage();
        return kBadArgument;
    }
    DcbPort dcb(address);
    if (!dcb.dcbSupported()) {
        std::printf("\nERROR: DCB not supported on this adapter or current adapter configuration.\n");
        return kNotSupported;
    }
    MX_STATUS status = dcb.classify();
    if (status != MX_OK) {
        reportDcbFailure(status, "\nERROR: Unable to determine port type.\n");
        return status;
    }
    Port& port = dcb.port();
    const PortType& type = dcb.type();

    MX_CNA_CEE_PARAMS cee;
    std::memset(&cee, 0, sizeof cee);
    // This read does not go through dcbCall. A host-managed port is reported by displayRMerror;
    // any other failure prints a fixed line and returns 1, not the library's status.
    status = port.open();
    if (status == MX_OK)
        status = MX_CNA_GetCEE_Params(port.proxy(), port.address(), &cee);
    if (status == MX_ERR_DCB_HOST_MANAGED) {
        displayRMerror(status);
        return status;
    }
    if (status != MX_OK) {
        std::printf("\nERROR:SetCeeParam failed: Unable to get current DCB settings\n");
        return 1;
    }
    MX_CNA_TLV_SET tlv;
    // The application-priority TLV set is copied out of the CEE record at MX_CEE_TLV_OFFSET. A
    // later MX_CNA_SetTLV therefore sends all current entries, with only the one edited below
    // changed.
    std::memcpy(&tlv, reinterpret_cast<const uint8_t*>(&cee) + MX_CEE_TLV_OFFSET, sizeof tlv);

    char lowered[64];
    // Parameter names are compared in lower case.
    toLowerInto(lowered, sizeof lowered, parameter);
    std::string name = lowered;

    // QCN is tested before the "d" suffix is added, so both spellings are caught. The QCN record
    // read here only has to succeed and is not used afterwards.
    if (name == "qcnenable" || name == "qcnenabled") {
        if (!type.roce) {
            std::printf("\nERROR: QCN is not supported when RoCE is not active on the adapter.\n");
            return kBadArgument;
        }
        if (!dcb.qcnSupported()) {
            displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
            return MX_ERR_FUNCTION_NOT_SUPPORTED;
        }
        MX_CNA_QCN_PARAMS qcn;
        std::memset(&qcn, 0, sizeof qcn);
        status = MX_CNA_GetQCN_Params(port.proxy(), port.address(), &qcn);
        if (status == MX_ERR_DCB_HOST_MANAGED) {
            displayRMerror(status);
            return status;
        }
        if (status != MX_OK) {
            std::printf("\nERROR:SetCeeParam failed: Unable to get current DCB settings\n");
            return 1;
        }
    }
    if (name == "dcbxmode") {
        std::printf("\nERROR: DCBX Mode is no longer supported.\n");
        return kNotSupported;
    }
    // From here on, "pfcenable" and "pfcenabled" are the same name for validatePriority, groupOf
    // and the set switch.
    if (name == "pfcenable" || name == "pgenable" || name == "tlvenable" || name == "qcnenable")
        name += "d";

    if (argc != 3) {
        // Defaults are set only for a storage function. Any other two-word command is a usage
        // error.
        if (argc == 2 && name == "defaults") {
            if (type.storage())
                return SetCEEDefaults(dcb);
            std::printf("\nERROR: Setting DCB default values is not supported on this adapter or current adapter "
                        "configuration.\n");
            return kNotSupported;
        }
        setUsage();
        return kBadArgument;
    }

    uint32_t value = 0;
    // The value is checked before the name is known to be valid. So an unknown name given, for
    // example, 5 gets Bad Parameter Value, not Invalid DCB parameter name.
    if (!validatePriority(name, valueText, value)) {
        std::printf("\n");
        std::printf("\nERROR: Bad Parameter Value\n\n");
        std::fputs(HELP_TS_SET_DCB_PARAM, stdout);
        return kBadArgument;
    }

    Group group = groupOf(name);
    bool pfcWarning = false;
    if (group == Group::App) {
        struct Protocol {
            const char* name;
            bool runs;
            const char* refusal;
            uint32_t selector;
            uint32_t protocol;
        };
        // Each application name, with the function flag that must be set, its refusal, and the
        // selector and protocol written into a newly claimed entry.
        const Protocol kProtocols[] = {
            {"fcoepriority", type.fcoe, "\nERROR: Cannot set fcoepriority on function not running FCoE.\n",
             MX_APP_SELECTOR_ETHERTYPE, MX_APP_PROTOCOL_FCOE},
            {"iscsipriority", type.iscsi, "\nERROR: Cannot set iscsipriority on function not running iSCSI.\n",
             MX_APP_SELECTOR_TCP_PORT, MX_APP_PROTOCOL_ISCSI},
            {"rocepriority", type.roce, "\nERROR: Cannot set rocepriority on function not running RoCE.\n",
             MX_APP_SELECTOR_ETHERTYPE, MX_APP_PROTOCOL_ROCE},
            {"rocev2priority", type.roce, "\nERROR: Cannot set rocev2priority on function not running RoCE.\n", 0,
             MX_APP_PROTOCOL_ROCEV2},
        };
        for (const Protocol& p : kProtocols) {
            if (name != p.name)
                continue;
            if (!p.runs) {
                std::fputs(p.refusal, stdout);
                return kBadArgument;
            }
            MX_CNA_APP_PRIORITY* entry = nullptr;
            // RoCEv2 only updates an entry that already carries its protocol and never claims a
            // free one.
            if (p.protocol == MX_APP_PROTOCOL_ROCEV2) {
                for (MX_CNA_APP_PRIORITY& e : tlv.entries)
                    if (e.protocol == MX_APP_PROTOCOL_ROCEV2) {
                        entry = &e;
                        break;
                    }
                if (!entry) {
                    std::printf("\nERROR: Cannot set rocev2priority on function not running RoCEv2.\n");
                    return kBadArgument;
                }
            } else {
                entry = appEntryFor(tlv, p.protocol);
                if (!entry) {
                    // Fifteen entries of other protocols: there is no room for this one.
                    std::printf("\nSetting DCB parameter failed\n");
                    return 1;
                }
                // A free entry is claimed by writing the selector and protocol. An entry already
                // holding the protocol keeps its selector.
                if (entry->protocol == 0) {
                    entry->selector = p.selector;
                    entry->protocol = p.protocol;
                }
            }
            entry->priorities = value;
            // Chooses the warning shown on success: true when none of the new priorities is among
            // the configured PFC priorities. For example, value 0x08 (priority 3) against PFC
            // bitmap 0x18 shares bit 3, so only the priority-group warning shows.
            pfcWarning = (value & cee.pfcPriorities) == 0;
        }
    }

    // Any name holding "advertise", "willing" or "enable" is refused except pfcenabled and
    // qcnenabled. This covers every willing, advertise and pg name in kGroupNames, so Group::Pg
    // never reaches the switch below.
    if (group == Group::None ||
        ((contains(name, "advertise") || contains(name, "willing") || contains(name, "enable")) &&
         name != "pfcenabled" && name != "qcnenabled")) {
        std::printf("\nERROR: Invalid DCB parameter name.\n\n");
        std::fputs(HELP_TS_SET_DCB_PARAM, stdout);
        return kBadArgument;
    }

    status = validateDcbxSettings(dcb, cee, name, group, value);
    if (status != MX_OK)
        return status;

    switch (group) {
    case Group::Dcbx: {
        MX_CNA_DCBX_PORT_VARS r;
        // Every field other than the one written keeps all bytes 0xFF, as in the Lldp, Pfc and Qcn
        // records below.
        std::memset(&r, 0xFF, sizeof r);
        r.state = value;
        status = MX_CNA_SetDcbxPortVars(port.proxy(), port.address(), &r);
        if (status != MX_OK)
            return sendFailed(status);
        std::printf("\nDCB parameter successfully set.\n");
        break;
    }
    case Group::Lldp: {
        static const char* const kNames[] = {"txstate", "rxstate", "txportdesc", "txsysdesc", "txsysname", "txsyscap"};
        MX_CNA_LLDP_SET r;
        std::memset(&r, 0xFF, sizeof r);
        uint32_t fields[6];
        // kNames is in the order of the six fields copied out below. For example, txsysname sets
        // fields[4] and leaves the other five MX_DCB_UNCHANGED.
        setRecordValue(fields, 6, kNames, name, value);
        r.txState = fields[0];
        r.rxState = fields[1];
        r.txPortDesc = fields[2];
        r.txSysDesc = fields[3];
        r.txSysName = fields[4];
        r.txSysCap = fields[5];
        status = MX_CNA_SetLldp(port.proxy(), port.address(), &r);
        if (status != MX_OK)
            return sendFailed(status);
        std::printf("\nDCB parameter successfully set.\n");
        std::printf("\nNote: This setting will only be used when not provided by the switch.\n");
        break;
    }
    case Group::Pfc: {
        MX_CNA_PFC_SET r;
        std::memset(&r, 0xFF, sizeof r);
        if (name == "pfcpriority") {
            r.priorities = value;
        } else {
            // Enabling PFC also makes the port willing and advertising; disabling stops both.
            r.enabled = value;
            r.willing = value;
            r.advertise = value;
        }
        status = MX_CNA_SetPFC(port.proxy(), port.address(), &r);
        if (status != MX_OK)
            return sendFailed(status);
        std::printf("\nDCB parameter successfully set.\n");
        break;
    }
    case Group::Qcn: {
        // As with pfcenabled, the one value turns QCN enable, willing and advertise on or off
        // together.
        MX_CNA_QCN_SET r;
        std::memset(&r, 0xFF, sizeof r);
        r.enabled = value;
        r.willing = value;
        r.advertise = value;
        status = MX_CNA_SetQCN_Params(port.proxy(), port.address(), &r, sizeof r);
        if (status != MX_OK)
            return sendFailed(status);
        std::printf("\nDCB parameter successfully set.\n");
        std::printf("\nNotes: This setting will only be used when not provided by the switch.\n");
        break;
    }
    case Group::App: {
        // The whole TLV set goes back, with the one entry edited above.
        status = MX_CNA_SetTLV(port.proxy(), port.address(), &tlv);
        if (status != MX_OK)
            return sendFailed(status);
        std::printf("\nDCB parameter successfully set.\n");
        std::printf("This setting will only be used when not provided by the switch.\n");
        if (pfcWarning)
            std::printf("\nWarning: Update PFC and priority group priorities, if necessary.\n");
        else
            std::printf("\nWarning: Update priority group priorities, if necessary.\n");
        break;
    }
    case Group::Pg:
    case Group::None: break;  // refused above
    }
    return status;
}

}  // namespace kestro::cna

KESTRO_HANDLER(KESTRO_GetDCBParams)
{
    // A null record gives 4, the same value as kBadArgument. argv[1] and argv[2] are read only
    // when argc shows they are present.
    if (!record)
        return 4;
    return KESTRO_CNA_GetCEEParams(record->address, record->argc, record->argc > 1 ? record->argv[1] : nullptr);
}

KESTRO_HANDLER(KESTRO_SetDCBParam)
{
    if (!record)
        return 4;
    return KESTRO_CNA_SetCEEParams(record->address, record->argc, record->argc > 1 ? record->argv[1] : nullptr,
                                   record->argc > 2 ? record->argv[2] : nullptr);
}
