// The help system: the general help, the usage text of one command, the usage texts
// of a group of commands and the texts of single boot parameters.
#include "cli/help.h"

#include "cli/cmdtable.h"
#include "cli/globals.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

void put(const char* text) { std::fputs(text, stdout); }

void putLines(const char* const* lines)
{
    for (; *lines; ++lines) {
        put(*lines);
        put("\n");
    }
}

// ---- general help ---------------------------------------------------------------

const char* const kUsageLines[] = {
    "Usage: kestro version",
    "   or  kestro { h=IPv4 Address{:port} | Hostname{:port} } <Command>",
    "   or  kestro { h={[}IPv6 Address{]:port} <Command>",
    "       Note: When specifying IPv6 address with port option, it must be",
    "             enclosed in []. Example: [fe80::6445:80e9:9878:a527]:9876",
    "",
    "Use the following syntax for issuing CIM based commands (IPv4 only):",
    "  A> kestro <h=IPv4 {:port}> <m=CIM> [u=userid][p=password][n=namespace] <cmd>",
    "  B> kestro <h=IPv4 {:port}> <m=CIM> <cmd>",
    "  Before specifying syntax B, the user should do one of the following:",
    "  1. Add the host IP with CIM credentials using the AddHost command.",
    "     e.g. kestro <m=CIM> [u=userid] [p=password] [n=namespace] AddHost <ip>",
    "  2. Set the default CIM credentials using the SetCimCred command.",
    "     e.g. kestro SetCimCred <u=userid> <p=password> <n=namespace> <o=port>",
    "",
    "",
    "Use the following syntax to specify Secure Management credentials:",
    "  kestro [h=IP Address[:port]] <m=sec> <u=username> <p=password> <Command>",
    "",
    "",
    nullptr,
};

// One section of the command summary: its title line, then its command lines.
const char* const kCommandSummary[] = {
    "  Help Commands",
    "    Help <Group>",
    "      Group: {Attributes, Authentication, Boot, CM, DCB,",
    "              Diagnostics, DriverParams, Dump, FCoE, iSCSI, LUNMasking,",
    "              Miscellaneous, PersistentBinding, Personality, Profile,",
    "              VPort, UMC, WWN}",
    "",
    "  Attributes Commands",
    "    HbaAttributes, PortAttributes, PortStatistics, ServerAttributes,",
    "    SetPhyPortSpeed SetPortEnabled",
    "",
    "  Authentication Commands",
    "    AuthConfigList, DeleteAuthConfig, GetAuthConfig, GetAuthStatus,",
    "    InitiateAuth, SetAuthConfig, SetPassword",
    "",
    "  Boot Commands",
    "    EnableBootCode, GetBootParams, SetBootParam",
    "",
    "  CM - Channel Management Commands",
    "    CMGetParams, CMMode, CMSetLPVID, CMSetBW",
    "",
    "  DCB Commands",
    "    GetDCBParams, SetDCBParam, GetPGInfo, SetDCBPriority, SetCnaPGBW",
    "",
    "  Diagnostic Commands",
    "    DPortTest, EchoTest, GetBeacon, GetXcvrData, LoadList, LoopBackTest,",
    "    LoopMap, PciData, PostTest, SetBeacon, SetCableNVP, TDRTest, Wakeup",
    "",
    "  Driver Parameter Commands",
    "    DriverConfig, GetDriverParams, GetDriverParamsGlobal, SaveConfig,",
    "    SetDriverParam, SetDriverParamDefaults",
    "",
    "  Dump Commands",
    "    DeleteDumpFiles, Dump, GetDumpDirectory, SetDumpDirectory, ",
    "    GetRetentionCount, SetRetentionCount, GetDumpFileNames, GetDumpFile",
    "",
    "  FCoE Commands",
    "    GetFIPParams, SetFIPParam, GetFCFInfo",
    "",
    "  iSCSI Commands",
    "    AddARPTableEntry, AddRouteTableEntry, AddTarget, AddTargetPortal,",
    "    CleariSNSServer, DeleteiSNSServer, DelARPTableEntry, DelRouteTableEntry,",
    "    DiscoveriSNSServer, ExportiSCSI, GetInitiatorProperties, GetiSCSILuns,",
    "    GetiSCSIPortStats, GetNetworkConfiguration, GetSessionInfo, ImportiSCSI,",
    "    iSCSIPing, ListSessions, RemoveTarget, RemoveTargetPortal,",
    "    SetBootTargetSession, SetInitiatorProperties, SetiSCSIBoot,",
    "    SetNetworkConfiguration, SetTargetLoginProperties, SetTargetProperties,",
    "    SetTPLoginProperties, ShowARPTable, ShowiSNSServer,ShowRouteTable,",
    "    ShowTarget, ShowTargetPortal, TargetLogin, TargetLogout, UpdateiSNSServer",
    "",
    "  LUN Masking Commands",
    "    GetLunList, GetLunUnmaskByHba, GetLunUnmaskByTarget, RescanLuns,",
    "    SetLunMask",
    "",
    "  Priolane Commands",
    "    GetPriolaneLunList, SetPriolaneLunState",
    "",
    "  Miscellaneous Commands",
    "    AddHost, CnaGetEventLog, CnaClearEventLog, Download, ExportSANInfo,",
    "    FecEnable, GetCimCred, GetQoSInfo, GetVPD, ListHBAs, ListVFuncs,",
    "    RemoveHost, Reset, SetCimCred, SRIOVEnable, TargetMapping,",
    "    VEPAEnable",
    "",
    "  Persistent Binding Commands",
    "    AllNodeInfo, BindingCapabilities, BindingSupport, PersistentBinding,",
    "    RemoveAllPersistentBinding, RemovePersistentBinding, SetBindingSupport,",
    "    SetPersistentBinding",
    "",
    "  Profile Management Commands",
    "    ListProfiles, GetAdapterPortConfig, GetLinkConfig, SetAdapterPortConfig,",
    "    SetLinkConfig",
    "",
    "  Personality Management Commands",
    "    ShowPersonalities, ChangePersonality",
    "",
    "  UMC - Universal MultiChannel Commands (see Channel Management Commands)",
    "    UmcGetParams, UmcEnable, UmcSetLPVID, UmcSetBW",
    "",
    "  VPort Commands",
    "    CreateVPort, DeleteVPort, ListVPorts, VPortTargets",
    "",
    "  WWN Management Commands",
    "    ChangeWWN, GetWWNCap, ReadWWN, RestoreWWN",
    "",
    "",
    nullptr,
};

// ---- group help -----------------------------------------------------------------

const char kHelpBootParamsLine[] = "Help BootParams [Param]\n\n";
const char kSelfTestUsage[] = "SelfTest <WWPN | MAC address>\n\n";
const char kAdapterParametersLine[] = "    Adapter Parameters";

// The boot-parameter table: the end of the setbootparams usage text.
const char* bootParamsTable()
{
    const char* tail = std::strstr(HELP_BOOT_SETBOOTPARAM, kAdapterParametersLine);
    return tail ? tail : "";
}

void putGroup(const char* const* texts)
{
    put("\n");
    for (; *texts; ++texts)
        put(*texts);
}

#define HELP_GROUP(fn, ...)                                   \
    void fn()                                                 \
    {                                                         \
        static const char* const texts[] = {__VA_ARGS__, nullptr}; \
        putGroup(texts);                                      \
    }

HELP_GROUP(helpAttributes, HELP_HBA_ATTRIB, HELP_PORT_ATTRIB, HELP_PORT_STAT, HELP_SERVER_ATTRIB,
           HELP_SET_PHY_PORT_SPEED, HELP_SET_PORT_ENABLED)
HELP_GROUP(helpAuthentication, HELP_DHCHAP_AUTH_LIST, HELP_DHCHAP_DELETE_AUTH_CONFIG, HELP_DHCHAP_GET_CONFIG,
           HELP_DHCHAP_AUTH_STATUS, HELP_DHCHAP_INITIATE_AUTH, HELP_DHCHAP_SET_CONFIG, HELP_DHCHAP_SET_PW)
HELP_GROUP(helpBootParams, bootParamsTable())
HELP_GROUP(helpBoot, kHelpBootParamsLine, HELP_ENABLE_BOOT_CODE, HELP_BOOT_GETBOOTPARAMS, HELP_BOOT_SETBOOTPARAM)
HELP_GROUP(helpCM, HELP_CM_GET_PARAMS, HELP_CM_MODE, HELP_CM_SET_LPVID, HELP_CM_SET_BW)
HELP_GROUP(helpDiagnostics, HELP_DPORT_TEST, HELP_ECHO_TEST, HELP_GET_BEACON, HELP_GET_SFF_DATA, HELP_LOADLIST,
           HELP_LOOPBACK_TEST, HELP_LOOPMAP, HELP_PCI_DATA, HELP_POST_TEST, HELP_SET_BEACON, HELP_WAKEUP,
           kSelfTestUsage, HELP_TDR_TEST)
HELP_GROUP(helpDCB, HELP_TS_GET_DCB_PARAMS, HELP_TS_SET_DCB_PARAM, HELP_TS_GET_PGINFO, HELP_TS_SET_DCB_PRIORITY,
           HELP_TS_SET_PG_BW)
HELP_GROUP(helpDriverParams, HELP_DRIVER_CONFIG, HELP_GET_DRIVER_PARAMS, HELP_GET_DRIVER_PARAMS_GLOBAL,
           HELP_SAVE_CONFIG, HELP_SET_DRIVER_PARAM, HELP_SET_DRIVER_PARAM_DEFAULTS)
HELP_GROUP(helpDump, HELP_DUMP_DELETE_DUMP_FILES, HELP_DUMP_DUMP, HELP_DUMP_GET_DUMP_DIRECTORY,
           HELP_DUMP_SET_DUMP_DIRECTORY, HELP_DUMP_GET_RETENTION_COUNT, HELP_DUMP_SET_RETENTION_COUNT,
           HELP_DUMP_GET_DUMP_FILENAMES, HELP_DUMP_GET_DUMP_FILE)
HELP_GROUP(helpFCoE, HELP_TALON_GET_FIP_PARAMS, HELP_CNA_SET_FIP_PARAMS, HELP_TALON_GET_FCF_INFO)
HELP_GROUP(helpISCSI, HELP_ISCSI_ADD_ARP_TABLE_ENTRY, HELP_ISCSI_ADD_ROUTE_TABLE_ENTRY, HELP_ISCSI_ADD_TARGET,
           HELP_ISCSI_ADD_TARGET_PORTAL, HELP_ISCSI_CLEAR_ISNS_SERVER, HELP_ISCSI_DEL_ARP_TABLE_ENTRY,
           HELP_ISCSI_DEL_ROUTE_TABLE_ENTRY, HELP_ISCSI_DISCOVER_ISNS_SERVERS, HELP_EXPORTISCSI,
           HELP_ISCSI_GET_INITIATOR_PROPERTIES, HELP_ISCSI_GET_ISCSI_LUNS_INFO, HELP_ISCSI_GET_ISCSI_PORT_STATS,
           HELP_ISCSI_GET_NETWORK_CONFIG_INFO, HELP_ISCSI_GET_SESSION_INFO, HELP_IMPORTISCSI, HELP_ISCSI_PING,
           HELP_ISCSI_LIST_SESSIONS_INFO, HELP_ISCSI_DELETE_ISNS_SERVER, HELP_ISCSI_REMOVE_TARGET,
           HELP_ISCSI_REMOVE_TARGET_PORTAL, HELP_ISCSI_SET_BOOT_TARGET_SESSION,
           HELP_ISCSI_SET_INITIATOR_PROPERTIES, HELP_ISCSI_SET_SET_BOOT, HELP_ISCSI_SET_NETWORK_CONFIG_INFO,
           HELP_ISCSI_SET_TARGET_LOGIN_PROPERTIES, HELP_ISCSI_SET_TARGET_PROPERTIES,
           HELP_ISCSI_SET_TP_LOGIN_PROPERTIES, HELP_ISCSI_SHOW_ARP_TABLE, HELP_ISCSI_SHOW_ISNS_SERVERS,
           HELP_ISCSI_SHOW_ROUTE_TABLE, HELP_ISCSI_SHOW_TARGET_PORTAL, HELP_ISCSI_SHOW_TARGET,
           HELP_ISCSI_TARGET_LOGIN, HELP_ISCSI_TARGET_LOGOUT, HELP_ISCSI_UPDATE_ISNS_SERVER)
HELP_GROUP(helpLunMasking, HELP_GET_LUN_LIST, HELP_GET_LUN_UNMASK_BY_HBA, HELP_GET_LUN_UNMASK_BY_TARGET,
           HELP_RESCAN_LUNS, HELP_SET_LUN_MASK)
HELP_GROUP(helpMiscellaneous, HELP_ADD_HOST, HELP_CNA_CLEAR_EVENT_LOG, HELP_CNA_GET_EVENT_LOG, HELP_DOWNLOAD,
           HELP_EXPORT_SAN_INFO, HELP_FEC_ENABLE, HELP_GET_CIM_CRED, HELP_GET_QOS_INFO, HELP_GET_VPD,
           HELP_LIST_HBAS, HELP_LIST_VFUNCS, HELP_REMOVE_HOST, HELP_RESET, HELP_SET_CIM_CRED, HELP_SRIOV_ENABLE,
           HELP_TARGET_MAPPING, HELP_VEPA_ENABLE)
HELP_GROUP(helpPersistentBinding, HELP_ALL_NODE_INFO, HELP_BINDING_CAPABILITIES, HELP_GET_BINDING_SUPPORT,
           HELP_PERSISTENT_BINDING, HELP_REMOVE_ALL_PERSISTENT_BINDING, HELP_REMOVE_PERSISTENT_BINDING,
           HELP_SET_BINDING_SUPPORT, HELP_SET_PERSISTENT_BINDING)
HELP_GROUP(helpPersonality, HELP_SHOW_PERSONALITIES, HELP_CHANGE_PERSONALITY)
HELP_GROUP(helpProfileManagement, HELP_LIST_PROFILES, HELP_GET_ADAPTER_PORT_CONFIG, HELP_GET_LINK_CONFIG,
           HELP_SET_ADAPTER_PORT_CONFIG, HELP_SET_LINK_CONFIG)
HELP_GROUP(helpUMC, HELP_UMC_GET_PARAMS, HELP_UMC_ENABLE, HELP_UMC_SET_LPVID, HELP_UMC_SET_BW)
HELP_GROUP(helpVPort, HELP_CREATE_VPORT, HELP_DELETE_VPORT, HELP_LIST_VPORTS, HELP_VPORT_TARGETS)
HELP_GROUP(helpWWN, HELP_CHANGE_WWN, HELP_READ_WWN, HELP_RESTORE_WWN)

#undef HELP_GROUP

struct HelpGroup {
    const char* word;
    size_t compareLength;  // leading characters of the word that must match
    void (*print)();
};

// Searched in this order: "bootparams" comes before "boot", so "help bootp..."
// selects the boot-parameter table and "help boot" the boot group.
const HelpGroup HelpCommandGroupTable[] = {
    {"attributes", 4, helpAttributes},
    {"authentication", 4, helpAuthentication},
    {"bootparams", 5, helpBootParams},
    {"boot", 4, helpBoot},
    {"cm", 2, helpCM},
    {"diagnostics", 4, helpDiagnostics},
    {"dcb", 3, helpDCB},
    {"driverparams", 6, helpDriverParams},
    {"dump", 4, helpDump},
    {"fcoe", 4, helpFCoE},
    {"iscsi", 4, helpISCSI},
    {"lunmasking", 4, helpLunMasking},
    {"miscellaneous", 4, helpMiscellaneous},
    {"persistentbinding", 7, helpPersistentBinding},
    {"personality", 6, helpPersonality},
    {"profilemanagement", 6, helpProfileManagement},
    {"umc", 3, helpUMC},
    {"vport", 4, helpVPort},
    {"wwn", 3, helpWWN},
};

// ---- boot-parameter help ----------------------------------------------------------

struct BootParamHelp {
    const char* word;  // matched on its first character only
    const char* text;
};

const BootParamHelp HelpTableBootParams[] = {
    {"autoscan",
     "AutoScan                X86     { 0, 1, 2, 3 }\n    0: Disable\n    1: First Device\n    2: First LUN0 "
     "Device\n    3: First non-LUN0 Device\n\n"},
    {"boottargetscan",
     "BootTargetScan          EFI     { 0, 1, 2 }\n    0: None\n    1: NRVAM Targets\n    2: Discovered "
     "Targets\n\n"},
    {"devicepathselection", "DevicePathSelection     EFI     { 0, 1 }\n    0: FC\n    1: SCSI\n\n"},
    {"linkspeed",
     "LinkSpeed               All     { 0, 1, 2, 4, 8 }\n    0: Auto\n    1: 1 Gbs\n    2: 2 Gbs\n    4: 4 "
     "Gbs\n    8: 8 Gbs\n\n"},
    {"plogiretrytimer",
     "PlogiRetryTimer         All     { 0, 1, 2, 3 }\n    0: None\n    1: 50 ms\n    2: 100 ms\n    3: 200 "
     "ms\n\n"},
    {"topology",
     "Topology                All     { 0, 1, 2, 3 }\n    0: Auto, Loop First\n    1: Auto, PTP First\n    2: "
     "Loop\n    3: PTP\n\n"},
};

}  // namespace

void DisplayGeneralHelp()
{
    put("\n");
    if (!gbRunningShell)
        putLines(kUsageLines);
    put("Command Summary\n");
    putLines(kCommandSummary);
    if (gbRunningShell)
        put("  Shell Commands\n"
            "    exit                          (exit shell)\n"
            "    setport {WWPN | MAC address}  (specify port for commands, blank=clear)\n"
            "    timer <on | off>              (show command execution time)\n");
    if (gConfiguredLocalOnly)
        put("\n***Local-only mode active: Commands can be run on local adapters only.\n");
    if (gConfiguredReadOnly)
        put("\n***Read-only mode active: Commands that affect adapter operation are not allowed.\n");
}

int DoCommandHelpRequest(int count, const char* word, const char*)
{
    if (count < 0 || !word)
        return 4;
    if (count > 1)
        return -1;
    const CommandDescriptor* row = FindCmdTableEntry(word);
    if (!row || !row->helpText || !row->helpText[0])
        return -1;
    put("\n");
    put(row->helpText);
    return 0;
}

int DoGroupHelpRequest(int count, const char* word, const char* parameter)
{
    if (count < 1 || !word)
        return 4;
    if (count > 2)
        return -1;
    if (count == 2) {
        if (std::strncmp(word, "bootp", 5) != 0)
            return -1;
        DoHelpBootParamsRequest(parameter);
        return 0;
    }
    for (const HelpGroup& group : HelpCommandGroupTable) {
        if (std::strncmp(word, group.word, group.compareLength) == 0) {
            group.print();
            return 0;
        }
    }
    return -1;
}

// Prints the text of the first boot parameter whose first character is the
// parameter's (letter case matters). Returns 0 when printed, -1 otherwise.
int DoHelpBootParamsRequest(const char* parameter)
{
    if (!parameter || !parameter[0])
        return -1;
    for (const BootParamHelp& row : HelpTableBootParams) {
        if (row.word[0] == parameter[0]) {
            put("\n");
            put(row.text);
            return 0;
        }
    }
    return -1;
}

KESTRO_HANDLER(KESTRO_DoHelpRequest)
{
    if (!record)
        return 4;
    if (record->argc < 1 || !record->argv || !record->argv[0]) {
        DisplayGeneralHelp();
        return 0;
    }
    kestro::toLowerInPlace(record->argv[0]);
    const char* word = record->argv[0];
    const char* parameter = record->argc >= 2 ? record->argv[1] : nullptr;
    if (DoCommandHelpRequest(record->argc, word, parameter) != 0 &&
        DoGroupHelpRequest(record->argc, word, parameter) != 0)
        DisplayGeneralHelp();
    return 0;
}
