// The command table: the one source of dispatch, the help groups and the command
// summary. Rows are sorted by name at start-up (InitCmdDistpatchTable); they are kept in
// that order here too, so that the sort at start-up only confirms it.
//
// A row names the help group that prints its usage text (inGroup) and the summary
// section that names it (inSummary), each with its position there; a row in neither
// carries the hidden flag. Adding a command to "help <group>" or to the summary is its
// row's business alone.
#include "cli/cmdtable.h"

#include "cli/handlers.h"
#include "cli/helptexts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Short alias for kAnyArgs, written in the max-arguments column of the rows below where no fixed
// upper count is given. Rows with a fixed limit write a number there instead, for example cmmode's
// 2, 2 or setadvanceddumpsettings's 2, 7.
constexpr uint32_t ANY = kAnyArgs;
// Used as the help text of "help", "?", getwwncap and most hidden rows, such as the ELun,
// key-manager and crypto rows. Each of those rows therefore holds a null help pointer rather than
// a usage string.
constexpr const char* SUMMARY = nullptr;  // help text: the general command summary
using G = HelpGroup;
using S = SummarySection;

// Builds a row's help-group place and, being constexpr, can sit inside the table's aggregate
// initializer. The position is a uint8_t, so it runs from 0 to 255; the largest used below is the
// iSCSI group's 35. Positions only order rows within one group and need not be contiguous: the
// Diagnostics group uses 1 to 11 and then 13.
constexpr GroupPlace inGroup(HelpGroup group, uint8_t position) { return {group, position}; }
// Builds a row's summary place from the section, the row's rank in it, the label printed for the
// command and an optional separator. Only four rows pass a separator: setdumpdirectory (", \n"),
// setphyportspeed (" "), showisnsservers (",") and targetmapping (",\n"). Every other row gets
// nullptr from the default. The label is free text and need not match the command name: the help
// row's label is "Help <Group>" and setbootparams's is "SetBootParam".
constexpr SummaryPlace inSummary(SummarySection section, uint8_t position, const char* label,
                                 const char* separator = nullptr)
{
    return {section, position, label, separator};
}
// Place for rows that belong to no help group but still appear in the summary: getpriolanelunlist,
// getwwncap, help, setcablenvp and setpriolanelunstate. groupRows rejects HelpGroup::None, so
// these rows are never listed by any help group, whatever their position.
constexpr GroupPlace NO_GROUP = {HelpGroup::None, 0};
// Summary counterpart of NO_GROUP: section None, rank 0, no label and no separator. summaryRows
// rejects SummarySection::None, so a row given this place would be left out of every summary
// section.
[[maybe_unused]] constexpr SummaryPlace NOT_IN_SUMMARY = {SummarySection::None, 0, nullptr, nullptr};

// clang-format off
CommandDescriptor cmdDispatchTable[] = {
    // name, abbrev, min, max, flags {A, W, L, hidden}, handler, help text,
    //     help group and position, summary section, position and name
    {"2hbaattributes", 7, 1, ANY, {1, 0, 0, 1}, KESTRO_GetHBAAttributes2, SUMMARY},
    {"2portattributes", 6, 1, ANY, {1, 0, 0, 1}, KESTRO_GetPortAttributes2, SUMMARY},
    {"2portstat", 6, 1, ANY, {1, 0, 0, 1}, KESTRO_GetPortStatistics2, SUMMARY},
    {"?", 1, 0, ANY, {0, 0, 0, 1}, KESTRO_DoHelpRequest, SUMMARY},
    {"addarptableentry", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_AddARPTableEntry, HELP_ISCSI_ADD_ARP_TABLE_ENTRY, inGroup(G::ISCSI, 1), inSummary(S::ISCSI, 1, "AddARPTableEntry")},
    {"addhost", 7, 1, ANY, {0, 0, 0, 0}, handlerAddRemHost, HELP_ADD_HOST, inGroup(G::Miscellaneous, 1), inSummary(S::Miscellaneous, 1, "AddHost")},
    {"addisnsserver", 4, 1, ANY, {1, 1, 0, 1}, KESTRO_AddiSNSServer, HELP_ISCSI_ADD_ISNS_SERVER},
    {"addroutetableentry", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_AddRouteTableEntry, HELP_ISCSI_ADD_ROUTE_TABLE_ENTRY, inGroup(G::ISCSI, 2), inSummary(S::ISCSI, 2, "AddRouteTableEntry")},
    {"addtarget", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_AddTarget, HELP_ISCSI_ADD_TARGET, inGroup(G::ISCSI, 3), inSummary(S::ISCSI, 3, "AddTarget")},
    {"addtargetportal", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_AddTargetPortal, HELP_ISCSI_ADD_TARGET_PORTAL, inGroup(G::ISCSI, 4), inSummary(S::ISCSI, 4, "AddTargetPortal")},
    {"allnodeinfo", 4, 1, ANY, {1, 0, 0, 0}, KESTRO_GetAllNodeInfo, HELP_ALL_NODE_INFO, inGroup(G::PersistentBinding, 1), inSummary(S::PersistentBinding, 1, "AllNodeInfo")},
    {"applypolicy", 4, 1, 1, {0, 1, 0, 1}, KESTRO_ApplyPolicy, SUMMARY},
    {"associateelun", 4, 1, 2, {0, 1, 1, 1}, KESTRO_AssociateELun, SUMMARY},
    {"authconfiglist", 12, 1, ANY, {1, 0, 0, 0}, KESTRO_GetAuthConfigList, HELP_DHCHAP_AUTH_LIST, inGroup(G::Authentication, 1), inSummary(S::Authentication, 1, "AuthConfigList")},
    {"bindingcapabilities", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_GetBindingCapability, HELP_BINDING_CAPABILITIES, inGroup(G::PersistentBinding, 2), inSummary(S::PersistentBinding, 2, "BindingCapabilities")},
    {"bindingsupport", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_GetBindingSupport, HELP_GET_BINDING_SUPPORT, inGroup(G::PersistentBinding, 3), inSummary(S::PersistentBinding, 3, "BindingSupport")},
    {"changepersonality", 10, 2, ANY, {1, 1, 0, 0}, KESTRO_ChangeAdptrPersonality, HELP_CHANGE_PERSONALITY, inGroup(G::Personality, 2), inSummary(S::Personality, 2, "ChangePersonality")},
    {"changewwn", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_ChangeWWN, HELP_CHANGE_WWN, inGroup(G::WWN, 1), inSummary(S::WWN, 1, "ChangeWWN")},
    {"clearisnsserver", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_CleariSNSServer, HELP_ISCSI_CLEAR_ISNS_SERVER, inGroup(G::ISCSI, 5), inSummary(S::ISCSI, 5, "CleariSNSServer")},
    {"cmgetparams", 3, 1, 1, {1, 0, 0, 0}, KESTRO_CMGetParams, HELP_CM_GET_PARAMS, inGroup(G::CM, 1), inSummary(S::CM, 1, "CMGetParams")},
    {"cmmode", 3, 2, 2, {1, 1, 0, 0}, KESTRO_CMMode, HELP_CM_MODE, inGroup(G::CM, 2), inSummary(S::CM, 2, "CMMode")},
    {"cmsetbw", 6, 2, ANY, {1, 1, 0, 0}, KESTRO_CMSetBW, HELP_CM_SET_BW, inGroup(G::CM, 4), inSummary(S::CM, 4, "CMSetBW")},
    {"cmsetlpvid", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_UmcSetLPVID, HELP_CM_SET_LPVID, inGroup(G::CM, 3), inSummary(S::CM, 3, "CMSetLPVID")},
    {"cnacleareventlog", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_CNAClearEventLog, HELP_CNA_CLEAR_EVENT_LOG, inGroup(G::Miscellaneous, 2), inSummary(S::Miscellaneous, 3, "CnaClearEventLog")},
    {"cnageteventlog", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_CNAGetEventLog, HELP_CNA_GET_EVENT_LOG, inGroup(G::Miscellaneous, 3), inSummary(S::Miscellaneous, 2, "CnaGetEventLog")},
    {"configurekeymanagerclient", 3, 1, 1, {0, 1, 1, 1}, KESTRO_ConfigureKeyManagerClient, SUMMARY},
    {"createserverkey", 7, 1, 1, {0, 1, 0, 1}, KESTRO_CreateServerKey, SUMMARY},
    {"createvport", 11, 1, ANY, {1, 1, 0, 0}, KESTRO_CreateVport, HELP_CREATE_VPORT, inGroup(G::VPort, 1), inSummary(S::VPort, 1, "CreateVPort")},
    {"delarptableentry", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_DelARPTableEntry, HELP_ISCSI_DEL_ARP_TABLE_ENTRY, inGroup(G::ISCSI, 6), inSummary(S::ISCSI, 7, "DelARPTableEntry")},
    {"deleteauthconfig", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_DelAuthConfig, HELP_DHCHAP_DELETE_AUTH_CONFIG, inGroup(G::Authentication, 2), inSummary(S::Authentication, 2, "DeleteAuthConfig")},
    {"deletedumpfiles", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_DeleteDumpFiles, HELP_DUMP_DELETE_DUMP_FILES, inGroup(G::Dump, 1), inSummary(S::Dump, 1, "DeleteDumpFiles")},
    {"deleteisnsserver", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_DeleteiSNSServer, HELP_ISCSI_DELETE_ISNS_SERVER, inGroup(G::ISCSI, 18), inSummary(S::ISCSI, 6, "DeleteiSNSServer")},
    {"deletevport", 11, 1, ANY, {1, 1, 0, 0}, KESTRO_DeleteVport, HELP_DELETE_VPORT, inGroup(G::VPort, 2), inSummary(S::VPort, 2, "DeleteVPort")},
    {"delroutetableentry", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_DelRouteTableEntry, HELP_ISCSI_DEL_ROUTE_TABLE_ENTRY, inGroup(G::ISCSI, 7), inSummary(S::ISCSI, 8, "DelRouteTableEntry")},
    {"discoverisnsserver", 12, 1, ANY, {1, 1, 0, 0}, KESTRO_DiscoveriSNSServers, HELP_ISCSI_DISCOVER_ISNS_SERVERS, inGroup(G::ISCSI, 8), inSummary(S::ISCSI, 9, "DiscoveriSNSServer")},
    {"download", 4, 1, 2, {1, 1, 0, 0}, KESTRO_DownloadFW, HELP_DOWNLOAD, inGroup(G::Miscellaneous, 4), inSummary(S::Miscellaneous, 4, "Download")},
    {"dporttest", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_DPortTest, HELP_DPORT_TEST, inGroup(G::Diagnostics, 1), inSummary(S::Diagnostics, 1, "DPortTest")},
    {"driverconfig", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_DriverConfig, HELP_DRIVER_CONFIG, inGroup(G::DriverParams, 1), inSummary(S::DriverParams, 1, "DriverConfig")},
    {"dump", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_Dump, HELP_DUMP_DUMP, inGroup(G::Dump, 2), inSummary(S::Dump, 2, "Dump")},
    {"echotest", 8, 4, ANY, {1, 1, 0, 0}, KESTRO_EchoTest, HELP_ECHO_TEST, inGroup(G::Diagnostics, 2), inSummary(S::Diagnostics, 2, "EchoTest")},
    {"enablebootcode", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_SetBootBiosState, HELP_ENABLE_BOOT_CODE, inGroup(G::Boot, 1), inSummary(S::Boot, 1, "EnableBootCode")},
    {"eraseconfig", 11, 2, 2, {1, 1, 1, 1}, KESTRO_EraseAdapterConfig, HELP_ERASE_ADPTR_CONFIG},
    {"exportelunassociation", 7, 2, 2, {0, 1, 1, 1}, KESTRO_ExportELunAssociation, SUMMARY},
    {"exportiscsi", 11, 0, ANY, {0, 0, 1, 0}, KESTRO_ExportISCSI, HELP_EXPORTISCSI, inGroup(G::ISCSI, 9), inSummary(S::ISCSI, 10, "ExportiSCSI")},
    {"exportsaninfo", 13, 0, ANY, {0, 0, 0, 0}, KESTRO_GenerateSANReport, HELP_EXPORT_SAN_INFO, inGroup(G::Miscellaneous, 5), inSummary(S::Miscellaneous, 5, "ExportSANInfo")},
    {"falchiontest", 10, 0, ANY, {1, 0, 0, 1}, KESTRO_FalchionTest, HELP_FALCHION_TEST},
    {"fecenable", 5, 2, ANY, {1, 1, 0, 0}, KESTRO_FecEnable, HELP_FEC_ENABLE, inGroup(G::Miscellaneous, 6), inSummary(S::Miscellaneous, 6, "FecEnable")},
    {"fwcli", 6, 2, ANY, {1, 0, 0, 1}, KESTRO_RunFwCli, HELP_FWCLI},
    {"getadapterportconfig", 15, 1, 2, {1, 0, 0, 0}, KESTRO_GetAdapterPortConfig, HELP_GET_ADAPTER_PORT_CONFIG, inGroup(G::ProfileManagement, 2), inSummary(S::ProfileManagement, 2, "GetAdapterPortConfig")},
    {"getadvanceddumpsettings", 10, 1, 2, {1, 0, 0, 1}, KESTRO_GetAdvancedDumpSettings, HELP_DUMP_GET_ADVANCED_FAT},
    {"getauthconfig", 10, 1, ANY, {1, 0, 0, 0}, KESTRO_GetAuthConfig, HELP_DHCHAP_GET_CONFIG, inGroup(G::Authentication, 3), inSummary(S::Authentication, 3, "GetAuthConfig")},
    {"getauthstatus", 10, 1, ANY, {1, 0, 0, 0}, KESTRO_GetAuthStatus, HELP_DHCHAP_AUTH_STATUS, inGroup(G::Authentication, 4), inSummary(S::Authentication, 4, "GetAuthStatus")},
    {"getbeacon", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_GetBeaconState, HELP_GET_BEACON, inGroup(G::Diagnostics, 3), inSummary(S::Diagnostics, 3, "GetBeacon")},
    {"getboardtemp", 10, 1, ANY, {1, 0, 0, 1}, KESTRO_GetBoardTemp, HELP_VERSION},
    {"getbootparams", 8, 2, ANY, {1, 0, 0, 0}, KESTRO_GetBootParams, HELP_BOOT_GETBOOTPARAMS, inGroup(G::Boot, 2), inSummary(S::Boot, 2, "GetBootParams")},
    {"getcimcred", 5, 0, ANY, {0, 0, 0, 0}, KESTRO_Getcimcred, HELP_GET_CIM_CRED, inGroup(G::Miscellaneous, 7), inSummary(S::Miscellaneous, 7, "GetCimCred")},
    {"getcryptoparams", 5, 0, 0, {0, 0, 1, 1}, KESTRO_GetCryptoParams, SUMMARY},
    {"getdcbparams", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetDCBParams, HELP_TS_GET_DCB_PARAMS, inGroup(G::DCB, 1), inSummary(S::DCB, 1, "GetDCBParams")},
    {"getdriverparams", 16, 1, ANY, {1, 0, 0, 0}, KESTRO_GetDriverParams, HELP_GET_DRIVER_PARAMS, inGroup(G::DriverParams, 2), inSummary(S::DriverParams, 2, "GetDriverParams")},
    {"getdriverparamsglobal", 16, 1, ANY, {1, 0, 0, 0}, KESTRO_GetDriverParamsGlobal, HELP_GET_DRIVER_PARAMS_GLOBAL, inGroup(G::DriverParams, 3), inSummary(S::DriverParams, 3, "GetDriverParamsGlobal")},
    {"getdumpdirectory", 10, 0, ANY, {0, 0, 0, 0}, KESTRO_GetDumpDirectory, HELP_DUMP_GET_DUMP_DIRECTORY, inGroup(G::Dump, 3), inSummary(S::Dump, 3, "GetDumpDirectory")},
    {"getdumpfile", 12, 1, ANY, {0, 0, 0, 0}, KESTRO_GetDumpFile, HELP_DUMP_GET_DUMP_FILE, inGroup(G::Dump, 8), inSummary(S::Dump, 8, "GetDumpFile")},
    {"getdumpfilenames", 13, 0, ANY, {0, 0, 0, 0}, KESTRO_GetDumpFileNames, HELP_DUMP_GET_DUMP_FILENAMES, inGroup(G::Dump, 7), inSummary(S::Dump, 7, "GetDumpFileNames")},
    {"geteluninformation", 8, 1, 1, {0, 0, 1, 1}, KESTRO_GetELunInformation, SUMMARY},
    {"getelunmigrationstatus", 8, 0, 1, {0, 0, 1, 1}, KESTRO_GetELunMigrationStatus, SUMMARY},
    {"getelunstatus", 8, 1, 1, {0, 0, 1, 1}, KESTRO_GetELunStatus, SUMMARY},
    {"getfcfinfo", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetFcfInfo, HELP_TALON_GET_FCF_INFO, inGroup(G::FCoE, 3), inSummary(S::FCoE, 3, "GetFCFInfo")},
    {"getfipparams", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetFipParams, HELP_TALON_GET_FIP_PARAMS, inGroup(G::FCoE, 1), inSummary(S::FCoE, 1, "GetFIPParams")},
    {"getinitiatorproperties", 5, 1, ANY, {1, 0, 0, 0}, KESTRO_GetInitiatorProps, HELP_ISCSI_GET_INITIATOR_PROPERTIES, inGroup(G::ISCSI, 10), inSummary(S::ISCSI, 11, "GetInitiatorProperties")},
    {"getiscsiluns", 9, 2, ANY, {1, 0, 0, 0}, KESTRO_GetiSCSILuns, HELP_ISCSI_GET_ISCSI_LUNS_INFO, inGroup(G::ISCSI, 11), inSummary(S::ISCSI, 12, "GetiSCSILuns")},
    {"getiscsiportstats", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_GetiSCSIPortStats, HELP_ISCSI_GET_ISCSI_PORT_STATS, inGroup(G::ISCSI, 12), inSummary(S::ISCSI, 13, "GetiSCSIPortStats")},
    {"getkeymanagerclientparamsfile", 14, 1, 1, {0, 0, 1, 1}, KESTRO_GetKeyManagerClientParamsFile, SUMMARY},
    {"getkeymanagerversion", 14, 0, 0, {0, 0, 1, 1}, KESTRO_GetKeyManagerVersion, SUMMARY},
    {"getlinkconfig", 7, 1, 1, {1, 0, 0, 0}, KESTRO_GetLinkConfig, HELP_GET_LINK_CONFIG, inGroup(G::ProfileManagement, 3), inSummary(S::ProfileManagement, 3, "GetLinkConfig")},
    {"getlunlist", 7, 3, ANY, {1, 0, 0, 0}, KESTRO_GetLunList, HELP_GET_LUN_LIST, inGroup(G::LunMasking, 1), inSummary(S::LunMasking, 1, "GetLunList")},
    {"getlununmaskbyhba", 15, 2, ANY, {1, 0, 0, 0}, KESTRO_GetLunUnMaskByHba, HELP_GET_LUN_UNMASK_BY_HBA, inGroup(G::LunMasking, 2), inSummary(S::LunMasking, 2, "GetLunUnmaskByHba")},
    {"getlununmaskbytarget", 15, 3, ANY, {1, 0, 0, 0}, KESTRO_GetLunUnMaskByTarget, HELP_GET_LUN_UNMASK_BY_TARGET, inGroup(G::LunMasking, 3), inSummary(S::LunMasking, 3, "GetLunUnmaskByTarget")},
    {"getnetworkconfiguration", 16, 1, ANY, {1, 0, 0, 0}, KESTRO_GetNetConfig, HELP_ISCSI_GET_NETWORK_CONFIG_INFO, inGroup(G::ISCSI, 13), inSummary(S::ISCSI, 14, "GetNetworkConfiguration")},
    {"getnixiprop", 11, 0, ANY, {0, 0, 0, 1}, KESTRO_GetNixiProp, HELP_GET_NIXI_PROP},
    {"getoaslunlist", 7, 3, 4, {1, 0, 0, 1}, KESTRO_GetOASLunList, HELP_GET_OAS_LUN_LIST},
    {"getpginfo", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_GetPgInfo, HELP_TS_GET_PGINFO, inGroup(G::DCB, 3), inSummary(S::DCB, 3, "GetPGInfo")},
    {"getpolicyfile", 6, 1, 1, {0, 0, 1, 1}, KESTRO_GetPolicyFile, SUMMARY},
    {"getpriolanelunlist", 5, 3, 4, {1, 0, 0, 0}, KESTRO_GetOASLunList, HELP_GET_OAS_LUN_LIST, NO_GROUP, inSummary(S::Priolane, 1, "GetPriolaneLunList")},
    {"getqosinfo", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_GetQoSInfo, HELP_GET_QOS_INFO, inGroup(G::Miscellaneous, 8), inSummary(S::Miscellaneous, 8, "GetQoSInfo")},
    {"getretentioncount", 6, 0, ANY, {0, 0, 0, 0}, KESTRO_GetRetentionCount, HELP_DUMP_GET_RETENTION_COUNT, inGroup(G::Dump, 5), inSummary(S::Dump, 5, "GetRetentionCount")},
    {"getsessioninfo", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetSessionInfo, HELP_ISCSI_GET_SESSION_INFO, inGroup(G::ISCSI, 14), inSummary(S::ISCSI, 15, "GetSessionInfo")},
    {"getvdnsecinfo", 6, 0, 0, {0, 0, 1, 1}, KESTRO_GetVdnSecInfo, SUMMARY},
    {"getvmfromvp", 11, 1, ANY, {1, 0, 0, 1}, KESTRO_GetVMFromVPort, HELP_GET_VM_FROM_VPORT},
    {"getvmhostinfo", 13, 1, ANY, {1, 0, 0, 1}, KESTRO_VMGetHostInfo, HELP_GET_VM_HOST_INFO},
    {"getvminfo", 9, 1, ANY, {1, 0, 0, 1}, KESTRO_GetVMInfo, HELP_GET_VM_INFO},
    {"getvpd", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetVPD, HELP_GET_VPD, inGroup(G::Miscellaneous, 9), inSummary(S::Miscellaneous, 9, "GetVPD")},
    {"getvpfromvm", 11, 1, ANY, {1, 0, 0, 1}, KESTRO_GetVPortFromVM, HELP_GET_VPORT_FROM_VM},
    {"getwwncap", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_ReadWWNCapability, SUMMARY, NO_GROUP, inSummary(S::WWN, 2, "GetWWNCap")},
    {"getxcvrdata", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetDigitalDiagnosticsData, HELP_GET_SFF_DATA, inGroup(G::Diagnostics, 4), inSummary(S::Diagnostics, 4, "GetXcvrData")},
    {"hbaattributes", 6, 1, 1, {1, 0, 0, 0}, KESTRO_GetHBAAttributes, HELP_HBA_ATTRIB, inGroup(G::Attributes, 1), inSummary(S::Attributes, 1, "HbaAttributes")},
    {"help", 4, 0, ANY, {0, 0, 0, 0}, KESTRO_DoHelpRequest, SUMMARY, NO_GROUP, inSummary(S::Help, 1, "Help <Group>")},
    {"importiscsi", 11, 1, ANY, {0, 1, 1, 0}, KESTRO_ImportISCSI, HELP_IMPORTISCSI, inGroup(G::ISCSI, 15), inSummary(S::ISCSI, 16, "ImportiSCSI")},
    {"initializekeymanagerclient", 8, 0, 0, {0, 1, 1, 1}, KESTRO_InitializeKeyManagerClient, SUMMARY},
    {"initiateauth", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_InitiateAuth, HELP_DHCHAP_INITIATE_AUTH, inGroup(G::Authentication, 5), inSummary(S::Authentication, 5, "InitiateAuth")},
    {"installserverkeys", 14, 1, 1, {0, 1, 1, 1}, KESTRO_InstallServerKeys, SUMMARY},
    {"iscsiping", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_iSCSIPing, HELP_ISCSI_PING, inGroup(G::ISCSI, 16), inSummary(S::ISCSI, 17, "iSCSIPing")},
    {"isvmsupported", 3, 1, ANY, {1, 0, 0, 1}, KESTRO_IsVMSupported, HELP_IS_VM_SUPPORTED},
    {"listcryptoparams", 5, 0, 0, {0, 0, 1, 1}, KESTRO_ListCryptoParams, SUMMARY},
    {"listeadapters", 6, 0, 0, {0, 0, 1, 1}, KESTRO_ListEAdapters, SUMMARY},
    {"listeluns", 6, 0, 0, {0, 0, 1, 1}, KESTRO_ListELuns, SUMMARY},
    {"listhbas", 5, 0, ANY, {0, 0, 0, 0}, KESTRO_GetManageableHBAList, HELP_LIST_HBAS, inGroup(G::Miscellaneous, 10), inSummary(S::Miscellaneous, 10, "ListHBAs")},
    {"listprofiles", 12, 1, 1, {1, 0, 0, 0}, KESTRO_ListProfiles, HELP_LIST_PROFILES, inGroup(G::ProfileManagement, 1), inSummary(S::ProfileManagement, 1, "ListProfiles")},
    {"listserverkeyattributes", 14, 1, 1, {0, 0, 1, 1}, KESTRO_ListServerKeyAttributes, SUMMARY},
    {"listserverkeys", 14, 0, 0, {0, 0, 1, 1}, KESTRO_ListServerKeys, SUMMARY},
    {"listsessions", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_ListSessions, HELP_ISCSI_LIST_SESSIONS_INFO, inGroup(G::ISCSI, 17), inSummary(S::ISCSI, 18, "ListSessions")},
    {"listvfuncs", 10, 1, 1, {1, 0, 0, 0}, KESTRO_ListVirtFuncs, HELP_LIST_VFUNCS, inGroup(G::Miscellaneous, 11), inSummary(S::Miscellaneous, 11, "ListVFuncs")},
    {"listvminformation", 17, 1, ANY, {1, 0, 0, 1}, KESTRO_ListVM, HELP_LIST_VM_INFORMATION},
    {"listvms", 7, 0, ANY, {1, 0, 0, 1}, KESTRO_ListVMS, HELP_LIST_VMS},
    {"listvports", 10, 0, ANY, {1, 0, 0, 0}, KESTRO_ListVports, HELP_LIST_VPORTS, inGroup(G::VPort, 3), inSummary(S::VPort, 3, "ListVPorts")},
    {"loadlist", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetLoadListParams, HELP_LOADLIST, inGroup(G::Diagnostics, 5), inSummary(S::Diagnostics, 5, "LoadList")},
    {"loopbacktest", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_LoopBack, HELP_LOOPBACK_TEST, inGroup(G::Diagnostics, 6), inSummary(S::Diagnostics, 6, "LoopBackTest")},
    {"loopmap", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_GetLoopMap, HELP_LOOPMAP, inGroup(G::Diagnostics, 7), inSummary(S::Diagnostics, 7, "LoopMap")},
    {"maltest", 7, 1, ANY, {0, 1, 0, 1}, KESTRO_MalTest, HELP_MAL_TEST},
    {"nixiaction", 10, 0, ANY, {0, 0, 0, 1}, KESTRO_NixiAction, HELP_NIXI_ACTION},
    {"nixireport", 10, 0, ANY, {0, 0, 0, 1}, KESTRO_NIXIReport, HELP_VERSION},
    {"nixirpt", 7, 0, ANY, {0, 0, 0, 1}, KESTRO_NIXIReport, HELP_VERSION},
    {"pauseelunmigration", 4, 1, 1, {0, 1, 1, 1}, KESTRO_PauseELunMigration, SUMMARY},
    {"pcidata", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_GetPciData, HELP_PCI_DATA, inGroup(G::Diagnostics, 8), inSummary(S::Diagnostics, 8, "PciData")},
    {"persistentbinding", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_GetPersistentBinding, HELP_PERSISTENT_BINDING, inGroup(G::PersistentBinding, 4), inSummary(S::PersistentBinding, 4, "PersistentBinding")},
    {"portattributes", 5, 1, 1, {1, 0, 0, 0}, KESTRO_GetPortAttributes, HELP_PORT_ATTRIB, inGroup(G::Attributes, 2), inSummary(S::Attributes, 2, "PortAttributes")},
    {"portstatistics", 5, 1, 2, {1, 0, 0, 0}, KESTRO_GetPortStatistics, HELP_PORT_STAT, inGroup(G::Attributes, 3), inSummary(S::Attributes, 3, "PortStatistics")},
    {"posttest", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_PostTest, HELP_POST_TEST, inGroup(G::Diagnostics, 9), inSummary(S::Diagnostics, 9, "PostTest")},
    {"provisionelun", 4, 1, 1, {0, 1, 1, 1}, KESTRO_ProvisionELun, SUMMARY},
    {"readwwn", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_ReadWWN, HELP_READ_WWN, inGroup(G::WWN, 2), inSummary(S::WWN, 3, "ReadWWN")},
    {"regmgmthost", 11, 0, ANY, {0, 1, 0, 1}, KESTRO_RegMmgmtHost, HELP_REG_MGMT_HOST},
    {"removeallpersistentbinding", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_RemoveAllPersistentBinding, HELP_REMOVE_ALL_PERSISTENT_BINDING, inGroup(G::PersistentBinding, 5), inSummary(S::PersistentBinding, 5, "RemoveAllPersistentBinding")},
    {"removehost", 7, 1, ANY, {0, 0, 0, 0}, handlerAddRemHost, HELP_REMOVE_HOST, inGroup(G::Miscellaneous, 12), inSummary(S::Miscellaneous, 12, "RemoveHost")},
    {"removeisnsserver", 7, 1, ANY, {0, 1, 0, 1}, KESTRO_DeleteiSNSServer, HELP_ISCSI_REMOVE_ISNS_SERVER},
    {"removepersistentbinding", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_RemovePersistentBinding, HELP_REMOVE_PERSISTENT_BINDING, inGroup(G::PersistentBinding, 6), inSummary(S::PersistentBinding, 6, "RemovePersistentBinding")},
    {"removetarget", 13, 1, ANY, {1, 1, 0, 0}, KESTRO_RemoveTarget, HELP_ISCSI_REMOVE_TARGET, inGroup(G::ISCSI, 19), inSummary(S::ISCSI, 19, "RemoveTarget")},
    {"removetargetportal", 13, 1, ANY, {1, 1, 0, 0}, KESTRO_RemoveTargetPortal, HELP_ISCSI_REMOVE_TARGET_PORTAL, inGroup(G::ISCSI, 20), inSummary(S::ISCSI, 20, "RemoveTargetPortal")},
    {"rescanluns", 4, 1, ANY, {1, 0, 0, 0}, KESTRO_RescanLuns, HELP_RESCAN_LUNS, inGroup(G::LunMasking, 4), inSummary(S::LunMasking, 4, "RescanLuns")},
    {"reset", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_ResetHBA, HELP_RESET, inGroup(G::Miscellaneous, 13), inSummary(S::Miscellaneous, 13, "Reset")},
    {"resetportstatistics", 13, 1, 1, {1, 0, 0, 1}, KESTRO_ResetPortStatistics, HELP_RESET_PORT_STAT},
    {"restorewwn", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_RestoreWWN, HELP_RESTORE_WWN, inGroup(G::WWN, 3), inSummary(S::WWN, 4, "RestoreWWN")},
    {"resumeelunmigration", 4, 1, 1, {0, 1, 1, 1}, KESTRO_ResumeELunMigration, SUMMARY},
    {"revision", 3, 0, ANY, {0, 0, 0, 1}, KESTRO_GetAllVersions, SUMMARY},
    {"saveconfig", 10, 1, ANY, {1, 0, 0, 0}, KESTRO_SaveConfig, HELP_SAVE_CONFIG, inGroup(G::DriverParams, 4), inSummary(S::DriverParams, 4, "SaveConfig")},
    {"semaphoretestprocess", 20, 1, ANY, {1, 0, 0, 1}, KESTRO_SemaphoreTestProcess, SUMMARY},
    {"semaphoretestthread", 18, 1, ANY, {1, 0, 0, 1}, KESTRO_SemaphoreTestThread, SUMMARY},
    {"serverattributes", 4, 0, ANY, {0, 0, 0, 0}, KESTRO_GetServerAttributes, HELP_SERVER_ATTRIB, inGroup(G::Attributes, 4), inSummary(S::Attributes, 4, "ServerAttributes")},
    {"setadapterportconfig", 15, 2, ANY, {1, 1, 0, 0}, KESTRO_SetAdapterPortConfig, HELP_SET_ADAPTER_PORT_CONFIG, inGroup(G::ProfileManagement, 4), inSummary(S::ProfileManagement, 4, "SetAdapterPortConfig")},
    {"setadvanceddumpsettings", 16, 2, 7, {1, 1, 0, 1}, KESTRO_SetAdvancedDumpSettings, HELP_SET_ADVANCED_DUMP_FAT},
    {"setadvanceddumptracelevel", 16, 3, 4, {1, 1, 0, 1}, KESTRO_SetAdvancedDumpTraceLevel, HELP_SET_ADVANCED_TRACE_LEVEL},
    {"setauthconfig", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_SetAuthConfig, HELP_DHCHAP_SET_CONFIG, inGroup(G::Authentication, 6), inSummary(S::Authentication, 6, "SetAuthConfig")},
    {"setbeacon", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_SetBeaconState, HELP_SET_BEACON, inGroup(G::Diagnostics, 10), inSummary(S::Diagnostics, 10, "SetBeacon")},
    {"setbindingsupport", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_SetBindingSupport, HELP_SET_BINDING_SUPPORT, inGroup(G::PersistentBinding, 7), inSummary(S::PersistentBinding, 7, "SetBindingSupport")},
    {"setbootbios", 8, 1, ANY, {1, 1, 0, 1}, KESTRO_SetBootBiosState, HELP_ENABLE_BOOT_CODE},
    {"setbootparams", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_SetBootParam, HELP_BOOT_SETBOOTPARAM, inGroup(G::Boot, 3), inSummary(S::Boot, 3, "SetBootParam")},
    {"setboottargetsession", 8, 4, ANY, {1, 0, 0, 0}, KESTRO_SetBootTargetSession, HELP_ISCSI_SET_BOOT_TARGET_SESSION, inGroup(G::ISCSI, 21), inSummary(S::ISCSI, 21, "SetBootTargetSession")},
    {"setcablenvp", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_SetNVPValue, HELP_TS_SET_NVP_VALUE, NO_GROUP, inSummary(S::Diagnostics, 11, "SetCableNVP")},
    {"setceepriority", 9, 1, ANY, {1, 1, 0, 1}, KESTRO_CNA_SetCeePriority, HELP_TS_SET_DCB_PRIORITY},
    {"setcimcred", 5, 0, ANY, {0, 0, 0, 0}, KESTRO_Setcimcred, HELP_SET_CIM_CRED, inGroup(G::Miscellaneous, 14), inSummary(S::Miscellaneous, 14, "SetCimCred")},
    {"setcnapgbw", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_CNA_SetPgBW, HELP_TS_SET_PG_BW, inGroup(G::DCB, 5), inSummary(S::DCB, 5, "SetCnaPGBW")},
    {"setcryptoparams", 5, 1, 1, {0, 1, 1, 1}, KESTRO_SetCryptoParams, SUMMARY},
    {"setdcbparam", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_SetDCBParam, HELP_TS_SET_DCB_PARAM, inGroup(G::DCB, 2), inSummary(S::DCB, 2, "SetDCBParam")},
    {"setdcbpriority", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_CNA_SetCeePriority, HELP_TS_SET_DCB_PRIORITY, inGroup(G::DCB, 4), inSummary(S::DCB, 4, "SetDCBPriority")},
    {"setdebugtraces", 14, 2, 2, {0, 0, 0, 1}, KESTRO_SetDebugTraceLevels, HELP_SET_DEBUG_TRACES},
    {"setdriverparam", 15, 1, ANY, {1, 1, 0, 0}, KESTRO_SetDriverParam, HELP_SET_DRIVER_PARAM, inGroup(G::DriverParams, 5), inSummary(S::DriverParams, 5, "SetDriverParam")},
    {"setdriverparamdefaults", 15, 1, ANY, {1, 1, 0, 0}, KESTRO_SetDriverParamDefaults, HELP_SET_DRIVER_PARAM_DEFAULTS, inGroup(G::DriverParams, 6), inSummary(S::DriverParams, 6, "SetDriverParamDefaults")},
    {"setdumpdirectory", 10, 1, ANY, {0, 0, 0, 0}, KESTRO_SetDumpDirectory, HELP_DUMP_SET_DUMP_DIRECTORY, inGroup(G::Dump, 4), inSummary(S::Dump, 4, "SetDumpDirectory", ", \n")},
    {"setfipparam", 6, 1, ANY, {1, 1, 0, 0}, KESTRO_SetFipParam, HELP_CNA_SET_FIP_PARAMS, inGroup(G::FCoE, 2), inSummary(S::FCoE, 2, "SetFIPParam")},
    {"setinitiatorproperties", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_SetInitiatorProps, HELP_ISCSI_SET_INITIATOR_PROPERTIES, inGroup(G::ISCSI, 22), inSummary(S::ISCSI, 22, "SetInitiatorProperties")},
    {"setiscsiboot", 12, 2, 2, {1, 1, 0, 0}, KESTRO_SetIscsiBoot, HELP_ISCSI_SET_SET_BOOT, inGroup(G::ISCSI, 23), inSummary(S::ISCSI, 23, "SetiSCSIBoot")},
    {"setlinkconfig", 7, 2, 2, {1, 0, 0, 0}, KESTRO_SetLinkConfig, HELP_SET_LINK_CONFIG, inGroup(G::ProfileManagement, 5), inSummary(S::ProfileManagement, 5, "SetLinkConfig")},
    {"setlunmask", 7, 6, 6, {1, 1, 0, 0}, KESTRO_SetLunMask, HELP_SET_LUN_MASK, inGroup(G::LunMasking, 5), inSummary(S::LunMasking, 5, "SetLunMask")},
    {"setnetworkconfiguration", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_SetNetConfig, HELP_ISCSI_SET_NETWORK_CONFIG_INFO, inGroup(G::ISCSI, 24), inSummary(S::ISCSI, 24, "SetNetworkConfiguration")},
    {"setnixiprop", 11, 0, ANY, {0, 0, 0, 1}, KESTRO_SetNixiProp, HELP_SET_NIXI_PROP},
    {"setoaslunstate", 10, 5, 6, {1, 1, 0, 1}, KESTRO_SetOASLunState, HELP_SET_OAS_LUN_STATE},
    {"setpassword", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_SetPassWord, HELP_DHCHAP_SET_PW, inGroup(G::Authentication, 7), inSummary(S::Authentication, 7, "SetPassword")},
    {"setpersistentbinding", 6, 1, ANY, {1, 1, 0, 0}, KESTRO_SetPersistentBinding, HELP_SET_PERSISTENT_BINDING, inGroup(G::PersistentBinding, 8), inSummary(S::PersistentBinding, 8, "SetPersistentBinding")},
    {"setpfcthrottle", 14, 2, 2, {1, 1, 0, 1}, KESTRO_SetPfcThrottle, HELP_SET_PFC_THROTTLE},
    {"setpgbw", 7, 1, ANY, {1, 1, 0, 1}, KESTRO_CNA_SetPgBW, HELP_TS_SET_PG_BW},
    {"setphyportspeed", 15, 2, 4, {1, 1, 0, 0}, KESTRO_SetPhyPortSpeed, HELP_SET_PHY_PORT_SPEED, inGroup(G::Attributes, 5), inSummary(S::Attributes, 5, "SetPhyPortSpeed", " ")},
    {"setportenabled", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_SetPortEnabled, HELP_SET_PORT_ENABLED, inGroup(G::Attributes, 6), inSummary(S::Attributes, 6, "SetPortEnabled")},
    {"setpriolanelunstate", 4, 5, 6, {1, 1, 0, 0}, KESTRO_SetOASLunState, HELP_SET_OAS_LUN_STATE, NO_GROUP, inSummary(S::Priolane, 2, "SetPriolaneLunState")},
    {"setprofileid", 11, 2, 2, {1, 1, 0, 1}, KESTRO_SetProfileID, HELP_SET_PROFILE_ID},
    {"setretentioncount", 6, 1, ANY, {0, 1, 0, 0}, KESTRO_SetRetentionCount, HELP_DUMP_SET_RETENTION_COUNT, inGroup(G::Dump, 6), inSummary(S::Dump, 6, "SetRetentionCount")},
    {"setsoftwareencryption", 4, 2, 2, {0, 1, 1, 1}, KESTRO_SetSoftwareEncryption, SUMMARY},
    {"settargetloginproperties", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_SetTargetLoginProperties, HELP_ISCSI_SET_TARGET_LOGIN_PROPERTIES, inGroup(G::ISCSI, 25), inSummary(S::ISCSI, 25, "SetTargetLoginProperties")},
    {"settargetproperties", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_SetTargetProperties, HELP_ISCSI_SET_TARGET_PROPERTIES, inGroup(G::ISCSI, 26), inSummary(S::ISCSI, 26, "SetTargetProperties")},
    {"settploginproperties", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_SetTPLoginProperties, HELP_ISCSI_SET_TP_LOGIN_PROPERTIES, inGroup(G::ISCSI, 27), inSummary(S::ISCSI, 27, "SetTPLoginProperties")},
    {"shell", 5, 0, ANY, {0, 0, 0, 1}, KESTRO_RunCommandShell, SUMMARY},
    {"showarptable", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowARPTable, HELP_ISCSI_SHOW_ARP_TABLE, inGroup(G::ISCSI, 28), inSummary(S::ISCSI, 28, "ShowARPTable")},
    {"showisnsservers", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowiSNSServers, HELP_ISCSI_SHOW_ISNS_SERVERS, inGroup(G::ISCSI, 29), inSummary(S::ISCSI, 29, "ShowiSNSServer", ",")},
    {"showpersonalities", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowAdptrPersonalities, HELP_SHOW_PERSONALITIES, inGroup(G::Personality, 1), inSummary(S::Personality, 1, "ShowPersonalities")},
    {"showroutetable", 5, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowRouteTable, HELP_ISCSI_SHOW_ROUTE_TABLE, inGroup(G::ISCSI, 30), inSummary(S::ISCSI, 30, "ShowRouteTable")},
    {"showtarget", 11, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowTarget, HELP_ISCSI_SHOW_TARGET, inGroup(G::ISCSI, 32), inSummary(S::ISCSI, 31, "ShowTarget")},
    {"showtargetportal", 11, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowTargetPortal, HELP_ISCSI_SHOW_TARGET_PORTAL, inGroup(G::ISCSI, 31), inSummary(S::ISCSI, 32, "ShowTargetPortal")},
    {"showtargets", 11, 1, ANY, {1, 0, 0, 1}, KESTRO_ShowTarget, HELP_ISCSI_SHOW_TARGET},
    {"sriovenable", 11, 2, 2, {1, 1, 0, 0}, KESTRO_SetSRIOVEnable, HELP_SRIOV_ENABLE, inGroup(G::Miscellaneous, 15), inSummary(S::Miscellaneous, 15, "SRIOVEnable")},
    {"startelunmigration", 4, 1, 1, {0, 1, 1, 1}, KESTRO_StartELunMigration, SUMMARY},
    {"stopelunmigration", 4, 1, 1, {0, 1, 1, 1}, KESTRO_StopELunMigration, SUMMARY},
    {"targetlogin", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_TargetLogin, HELP_ISCSI_TARGET_LOGIN, inGroup(G::ISCSI, 33), inSummary(S::ISCSI, 33, "TargetLogin")},
    {"targetlogout", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_TargetLogout, HELP_ISCSI_TARGET_LOGOUT, inGroup(G::ISCSI, 34), inSummary(S::ISCSI, 34, "TargetLogout")},
    {"targetmapping", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_GetTargetMapping, HELP_TARGET_MAPPING, inGroup(G::Miscellaneous, 16), inSummary(S::Miscellaneous, 16, "TargetMapping", ",\n")},
    {"tdrtest", 7, 1, 1, {1, 1, 0, 0}, KESTRO_TDRTest, HELP_TDR_TEST, inGroup(G::Diagnostics, 13), inSummary(S::Diagnostics, 12, "TDRTest")},
    {"testevents", 10, 1, ANY, {1, 0, 0, 1}, KESTRO_TestEvents, HELP_VERSION},
    {"umcenable", 10, 2, 2, {1, 1, 0, 0}, KESTRO_UmcEnable, HELP_UMC_ENABLE, inGroup(G::UMC, 2), inSummary(S::UMC, 2, "UmcEnable")},
    {"umcenablechanlink", 10, 3, ANY, {1, 0, 0, 1}, KESTRO_UmcEnableChanLink, HELP_UMC_ENABLE_CHAN_LINK},
    {"umcgetparams", 4, 1, 1, {1, 0, 0, 0}, KESTRO_UmcGetParams, HELP_UMC_GET_PARAMS, inGroup(G::UMC, 1), inSummary(S::UMC, 1, "UmcGetParams")},
    {"umcsetbw", 7, 2, ANY, {1, 1, 0, 0}, KESTRO_CMSetBW, HELP_UMC_SET_BW, inGroup(G::UMC, 4), inSummary(S::UMC, 4, "UmcSetBW")},
    {"umcsetlpvid", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_UmcSetLPVID, HELP_UMC_SET_LPVID, inGroup(G::UMC, 3), inSummary(S::UMC, 3, "UmcSetLPVID")},
    {"unprovisionelun", 4, 1, 1, {0, 1, 1, 1}, KESTRO_UnprovisionELun, SUMMARY},
    {"updateisnsserver", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_UpdateiSNSServer, HELP_ISCSI_UPDATE_ISNS_SERVER, inGroup(G::ISCSI, 35), inSummary(S::ISCSI, 35, "UpdateiSNSServer")},
    {"vepaenable", 5, 2, 2, {1, 1, 0, 0}, KESTRO_SetVEPAEnable, HELP_VEPA_ENABLE, inGroup(G::Miscellaneous, 17), inSummary(S::Miscellaneous, 17, "VEPAEnable")},
    {"version", 3, 0, ANY, {0, 0, 0, 1}, KESTRO_GetAllVersions, HELP_VERSION},
    {"vporttargets", 12, 1, ANY, {1, 0, 0, 0}, KESTRO_VportTargets, HELP_VPORT_TARGETS, inGroup(G::VPort, 4), inSummary(S::VPort, 4, "VPortTargets")},
    {"wakeup", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetWakeupParmaeters, HELP_WAKEUP, inGroup(G::Diagnostics, 11), inSummary(S::Diagnostics, 13, "Wakeup")},
    {"zembl", 5, 1, ANY, {1, 1, 0, 1}, handlerSecret, HELP_SECRET},
};
// clang-format on

// Searched in this order: "bootparams" comes before "boot", so "help bootp..."
// selects the boot-parameter table and "help boot" the boot group.
const HelpGroupInfo HelpCommandGroupTable[] = {
    {G::Attributes, "attributes", 4},
    {G::Authentication, "authentication", 4},
    {G::BootParams, "bootparams", 5},
    {G::Boot, "boot", 4},
    {G::CM, "cm", 2},
    {G::Diagnostics, "diagnostics", 4},
    {G::DCB, "dcb", 3},
    {G::DriverParams, "driverparams", 6},
    {G::Dump, "dump", 4},
    {G::FCoE, "fcoe", 4},
    {G::ISCSI, "iscsi", 4},
    {G::LunMasking, "lunmasking", 4},
    {G::Miscellaneous, "miscellaneous", 4},
    {G::PersistentBinding, "persistentbinding", 7},
    {G::Personality, "personality", 6},
    {G::ProfileManagement, "profilemanagement", 6},
    {G::UMC, "umc", 3},
    {G::VPort, "vport", 4},
    {G::WWN, "wwn", 3},
};

// Heading for each summary section; each of the 20 sections appears once. summarySections hands
// these out in this array's order, which is not the help-group table's order: Help comes first,
// and Priolane sits between LUN Masking and Miscellaneous. There is no BootParams section, and no
// row places a command in the BootParams help group either.
const SummarySectionInfo CommandSummarySections[] = {
    {S::Help, "Help Commands"},
    {S::Attributes, "Attributes Commands"},
    {S::Authentication, "Authentication Commands"},
    {S::Boot, "Boot Commands"},
    {S::CM, "CM - Channel Management Commands"},
    {S::DCB, "DCB Commands"},
    {S::Diagnostics, "Diagnostic Commands"},
    {S::DriverParams, "Driver Parameter Commands"},
    {S::Dump, "Dump Commands"},
    {S::FCoE, "FCoE Commands"},
    {S::ISCSI, "iSCSI Commands"},
    {S::LunMasking, "LUN Masking Commands"},
    {S::Priolane, "Priolane Commands"},
    {S::Miscellaneous, "Miscellaneous Commands"},
    {S::PersistentBinding, "Persistent Binding Commands"},
    {S::ProfileManagement, "Profile Management Commands"},
    {S::Personality, "Personality Management Commands"},
    {S::UMC, "UMC - Universal MultiChannel Commands (see Channel Management Commands)"},
    {S::VPort, "VPort Commands"},
    {S::WWN, "WWN Management Commands"},
};

// The rows that `place` puts in one group or section, ordered by `position`.
template <typename Place>
std::vector<const CommandDescriptor*> rowsAt(Place place)
{
    // Filled in table order. rowsAt itself does not sort: the position ordering comes from the
    // stable sorts in groupRows and summaryRows, and visibleRows keeps table order.
    std::vector<const CommandDescriptor*> rows;
    // Reads the global table rather than cmdDispatchTable by name, so it sees the rows in whatever
    // order InitCmdDistpatchTable left them. An empty table gives an empty vector.
    for (size_t i = 0; i < gKestroDispatchTable.count; ++i)
        if (place(gKestroDispatchTable.rows[i]))
            rows.push_back(&gKestroDispatchTable.rows[i]);
    // The pointers point into the table itself. They remain valid for the program's life, but if
    // the table were reordered afterwards, each would point at whichever row then occupies its
    // slot.
    return rows;
}

}  // namespace

// The rows pointer is to the mutable array so that InitCmdDistpatchTable can reorder it in place.
// The count comes from sizeof, so it follows the table when rows are added or removed.
DispatchTable gKestroDispatchTable = {cmdDispatchTable, sizeof cmdDispatchTable / sizeof cmdDispatchTable[0]};

// Orders a probe name against a row while honouring the row's minimum abbreviation. The void
// pointer parameters match the comparator type std::qsort and std::bsearch take.
// InitCmdDistpatchTable calls it directly with two rows, passing the earlier row as the key.
int compareCmdTableEntry(const void* key, const void* row)
{
    // Only the key's name field is read, so a caller may pass a descriptor with nothing but name
    // set.
    const char* probe = static_cast<const CommandDescriptor*>(key)->name;
    const CommandDescriptor* r = static_cast<const CommandDescriptor*>(row);
    size_t n = std::strlen(probe);
    // A probe no longer than the row's minimum is compared over minAbbrev characters, so the
    // probe's terminator takes part in the comparison. For example, "get" against
    // getadapterportconfig (minimum 15) compares "get\0" with "geta" and sorts first. The same
    // rule places getdriverparams before getdriverparamsglobal.
    if (n <= r->minAbbrev)
        return std::strncmp(probe, r->name, r->minAbbrev);
    // A longer probe is compared over its own length. "getbootparamsx" against getbootparams
    // (minimum 8) compares 14 characters, meets 'x' against the terminator and sorts after it. A
    // longer probe that is a prefix of the name compares equal: "versio" against version (minimum
    // 3) matches over all 6 characters.
    return std::strncmp(probe, r->name, n);
}

// Sorts the table in place into compareCmdTableEntry order. FindCmdTableEntry's binary search
// assumes sorted rows, so this has to run before the first lookup. Calling it again on a sorted
// table only repeats the comparisons.
int InitCmdDistpatchTable()
{
    // Insertion sort: one comparison per row when the rows are already in order, which
    // they are, and no allocation.
    CommandDescriptor* rows = gKestroDispatchTable.rows;
    // The rows before i are already in order, and each pass inserts row i among them. A table of 0
    // or 1 rows skips the loop entirely.
    for (size_t i = 1; i < gKestroDispatchTable.count; ++i) {
        // An already-ordered pair (a result of 0 or less) costs one comparison and no moves. A
        // table that is already sorted is therefore checked in count − 1 comparisons.
        if (compareCmdTableEntry(&rows[i - 1], &rows[i]) <= 0)
            continue;
        // Copied out first because the shifting below overwrites rows[i].
        CommandDescriptor row = rows[i];
        size_t j = i;
        // Moves each larger row one slot to the right. Testing j > 0 first keeps rows[j - 1] in
        // range. Using > 0 rather than >= 0 stops at equal rows, so rows that compare equal keep
        // their original order.
        for (; j > 0 && compareCmdTableEntry(&rows[j - 1], &row) > 0; --j)
            rows[j] = rows[j - 1];
        // j is now the first slot whose left neighbour is not larger, or 0.
        rows[j] = row;
    }
    // There is no failure path; the result is always 0.
    return 0;
}

// True when the typed word picks this row: the word must be a prefix of the name, and it must
// either reach the row's minimum abbreviation or spell the whole name.
static bool selects(const char* word, size_t n, const CommandDescriptor& row)
{
    // A word longer than the name fails here, because strncmp meets the name's terminator before
    // the word ends. So "versions" selects nothing.
    if (std::strncmp(word, row.name, n) != 0)
        return false;
    // With version's minimum of 3, "ve" (n = 2) fails while "ver" and "vers" succeed. The second
    // test lets a name shorter than its own minimum be typed in full: getdriverparams has 15
    // letters but a minimum of 16, and name[15] is the terminator.
    return n >= row.minAbbrev || row.name[n] == '\0';
}

// Returns the row that a typed command word selects, or nullptr. The comparisons are
// case-sensitive against the lower-case names, so the word must already be lower case to match.
const CommandDescriptor* FindCmdTableEntry(const char* word)
{
    // A null word selects nothing instead of reaching strlen.
    if (!word)
        return nullptr;
    // n bounds every prefix comparison below.
    size_t n = std::strlen(word);
    // The rows whose names begin with the word form one run of the sorted table: find
    // its start by binary search, then take the first row of the run the word selects.
    size_t lo = 0, hi = gKestroDispatchTable.count;
    // This is a lower bound by strcmp: lo ends at the first row whose name is not less than the
    // word, which is where any name starting with the word must lie. For "vers", vepaenable
    // compares less and version does not, so lo lands on version. The search relies on the table's
    // order agreeing with strcmp.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        // Plain strcmp, without the abbreviation rule, so the bound is the exact lexical position
        // of the word.
        if (std::strcmp(gKestroDispatchTable.rows[mid].name, word) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Walks the run of names that start with the word and returns the first one the word selects.
    // For "setp", the run starts at setpassword, whose minimum of 9 rejects it. It then passes
    // setpersistentbinding, setpfcthrottle, setpgbw, setphyportspeed and setportenabled before
    // setpriolanelunstate, whose minimum is 4, accepts the word.
    for (size_t i = lo; i < gKestroDispatchTable.count; ++i) {
        const CommandDescriptor& row = gKestroDispatchTable.rows[i];
        // The first name that does not start with the word ends the run, and nothing after it can
        // match. For "getd", every getd row needs at least 6 letters (getdcbparams needs 6, the
        // others 10 or more), so the scan reaches geteluninformation and stops.
        if (std::strncmp(word, row.name, n) != 0)
            break;
        if (selects(word, n, row))
            return &row;
    }
    // Reached when the run is empty or no row in it accepts the word. An empty word also ends
    // here, since no shown row has a minimum of 0 and no name is empty.
    return nullptr;
}

// The span views the namespace-scope array, so it stays valid for the whole run. Its length, 19
// groups, comes from the array, and its order is the array's order.
std::span<const HelpGroupInfo> helpGroups() { return HelpCommandGroupTable; }

// Likewise a view over the 20 summary headings, in the array's order.
std::span<const SummarySectionInfo> summarySections() { return CommandSummarySections; }

// Commands listed by one help group, in ascending inGroup position. Passing HelpGroup::None
// returns an empty vector, so rows placed with NO_GROUP never appear here.
std::vector<const CommandDescriptor*> groupRows(HelpGroup group)
{
    // For example, in the iSCSI group deleteisnsserver has position 18, so it is listed after
    // listsessions (17) even though its summary rank is 6.
    auto rows = rowsAt([group](const CommandDescriptor& r) { return group != G::None && r.inGroup.group == group; });
    // stable_sort keeps table order among equal positions, so two rows given the same number come
    // out in the table's (alphabetical) order.
    std::stable_sort(rows.begin(), rows.end(), [](const CommandDescriptor* a, const CommandDescriptor* b) {
        return a->inGroup.position < b->inGroup.position;
    });
    return rows;
}

// Commands named in one summary section, in ascending inSummary position. Passing
// SummarySection::None returns an empty vector. The Priolane section, for instance, yields
// getpriolanelunlist (1) and then setpriolanelunstate (2).
std::vector<const CommandDescriptor*> summaryRows(SummarySection section)
{
    auto rows = rowsAt(
        [section](const CommandDescriptor& r) { return section != S::None && r.inSummary.section == section; });
    // Group and summary orders are independent of each other. showtargetportal is 31 and
    // showtarget is 32 in the iSCSI help group, but they are 32 and 31 in the iSCSI summary.
    // Similarly, cnageteventlog comes before cnacleareventlog only in the summary.
    std::stable_sort(rows.begin(), rows.end(), [](const CommandDescriptor* a, const CommandDescriptor* b) {
        return a->inSummary.position < b->inSummary.position;
    });
    return rows;
}

// Rows for which isHiddenRow is false, in table order rather than any group or summary order. Each
// row counts once, even where two rows share a handler.
std::vector<const CommandDescriptor*> visibleRows()
{
    return rowsAt([](const CommandDescriptor& r) { return !isHiddenRow(r); });
}
