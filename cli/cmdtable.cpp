// The command table. Rows are sorted by name at start-up (InitCmdDistpatchTable); they are
// kept in that order here too, so that the sort at start-up only confirms it.
#include "cli/cmdtable.h"

#include "cli/handlers.h"
#include "cli/helptexts.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t ANY = kAnyArgs;
constexpr const char* SUMMARY = nullptr;  // the general command summary

// clang-format off
CommandDescriptor cmdDispatchTable[] = {
    // name                        abbrev min max   A  W  L      handler                               help text
    {"2hbaattributes", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_GetHBAAttributes2, SUMMARY},
    {"2portattributes", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetPortAttributes2, SUMMARY},
    {"2portstat", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetPortStatistics2, SUMMARY},
    {"?", 1, 0, ANY, {0, 0, 0, 0}, KESTRO_DoHelpRequest, SUMMARY},
    {"addarptableentry", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_AddARPTableEntry, HELP_ISCSI_ADD_ARP_TABLE_ENTRY},
    {"addhost", 7, 1, ANY, {0, 0, 0, 0}, handlerAddRemHost, HELP_ADD_HOST},
    {"addisnsserver", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_AddiSNSServer, HELP_ISCSI_ADD_ISNS_SERVER},
    {"addroutetableentry", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_AddRouteTableEntry, HELP_ISCSI_ADD_ROUTE_TABLE_ENTRY},
    {"addtarget", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_AddTarget, HELP_ISCSI_ADD_TARGET},
    {"addtargetportal", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_AddTargetPortal, HELP_ISCSI_ADD_TARGET_PORTAL},
    {"allnodeinfo", 4, 1, ANY, {1, 0, 0, 0}, KESTRO_GetAllNodeInfo, HELP_ALL_NODE_INFO},
    {"applypolicy", 4, 1, 1, {0, 1, 0, 0}, KESTRO_ApplyPolicy, SUMMARY},
    {"associateelun", 4, 1, 2, {0, 1, 1, 0}, KESTRO_AssociateELun, SUMMARY},
    {"authconfiglist", 12, 1, ANY, {1, 0, 0, 0}, KESTRO_GetAuthConfigList, HELP_DHCHAP_AUTH_LIST},
    {"bindingcapabilities", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_GetBindingCapability, HELP_BINDING_CAPABILITIES},
    {"bindingsupport", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_GetBindingSupport, HELP_GET_BINDING_SUPPORT},
    {"changepersonality", 10, 2, ANY, {1, 1, 0, 0}, KESTRO_ChangeAdptrPersonality, HELP_CHANGE_PERSONALITY},
    {"changewwn", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_ChangeWWN, HELP_CHANGE_WWN},
    {"clearisnsserver", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_CleariSNSServer, HELP_ISCSI_CLEAR_ISNS_SERVER},
    {"cmgetparams", 3, 1, 1, {1, 0, 0, 0}, KESTRO_CMGetParams, HELP_CM_GET_PARAMS},
    {"cmmode", 3, 2, 2, {1, 1, 0, 0}, KESTRO_CMMode, HELP_CM_MODE},
    {"cmsetbw", 6, 2, ANY, {1, 1, 0, 0}, KESTRO_CMSetBW, HELP_CM_SET_BW},
    {"cmsetlpvid", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_UmcSetLPVID, HELP_CM_SET_LPVID},
    {"cnacleareventlog", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_CNAClearEventLog, HELP_CNA_CLEAR_EVENT_LOG},
    {"cnageteventlog", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_CNAGetEventLog, HELP_CNA_GET_EVENT_LOG},
    {"configurekeymanagerclient", 3, 1, 1, {0, 1, 1, 0}, KESTRO_ConfigureKeyManagerClient, SUMMARY},
    {"createserverkey", 7, 1, 1, {0, 1, 0, 0}, KESTRO_CreateServerKey, SUMMARY},
    {"createvport", 11, 1, ANY, {1, 1, 0, 0}, KESTRO_CreateVport, HELP_CREATE_VPORT},
    {"delarptableentry", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_DelARPTableEntry, HELP_ISCSI_DEL_ARP_TABLE_ENTRY},
    {"deleteauthconfig", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_DelAuthConfig, HELP_DHCHAP_DELETE_AUTH_CONFIG},
    {"deletedumpfiles", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_DeleteDumpFiles, HELP_DUMP_DELETE_DUMP_FILES},
    {"deleteisnsserver", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_DeleteiSNSServer, HELP_ISCSI_DELETE_ISNS_SERVER},
    {"deletevport", 11, 1, ANY, {1, 1, 0, 0}, KESTRO_DeleteVport, HELP_DELETE_VPORT},
    {"delroutetableentry", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_DelRouteTableEntry, HELP_ISCSI_DEL_ROUTE_TABLE_ENTRY},
    {"discoverisnsserver", 12, 1, ANY, {1, 1, 0, 0}, KESTRO_DiscoveriSNSServers, HELP_ISCSI_DISCOVER_ISNS_SERVERS},
    {"download", 4, 1, 2, {1, 1, 0, 0}, KESTRO_DownloadFW, HELP_DOWNLOAD},
    {"dporttest", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_DPortTest, HELP_DPORT_TEST},
    {"driverconfig", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_DriverConfig, HELP_DRIVER_CONFIG},
    {"dump", 4, 1, ANY, {1, 1, 0, 0}, KESTRO_Dump, HELP_DUMP_DUMP},
    {"echotest", 8, 4, ANY, {1, 1, 0, 0}, KESTRO_EchoTest, HELP_ECHO_TEST},
    {"enablebootcode", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_SetBootBiosState, HELP_ENABLE_BOOT_CODE},
    {"eraseconfig", 11, 2, 2, {1, 1, 1, 0}, KESTRO_EraseAdapterConfig, HELP_ERASE_ADPTR_CONFIG},
    {"exportelunassociation", 7, 2, 2, {0, 1, 1, 0}, KESTRO_ExportELunAssociation, SUMMARY},
    {"exportiscsi", 11, 0, ANY, {0, 0, 1, 0}, KESTRO_ExportISCSI, HELP_EXPORTISCSI},
    {"exportsaninfo", 13, 0, ANY, {0, 0, 0, 0}, KESTRO_GenerateSANReport, HELP_EXPORT_SAN_INFO},
    {"falchiontest", 10, 0, ANY, {1, 0, 0, 0}, KESTRO_FalchionTest, HELP_FALCHION_TEST},
    {"fecenable", 5, 2, ANY, {1, 1, 0, 0}, KESTRO_FecEnable, HELP_FEC_ENABLE},
    {"fwcli", 6, 2, ANY, {1, 0, 0, 0}, KESTRO_RunFwCli, HELP_FWCLI},
    {"getadapterportconfig", 15, 1, 2, {1, 0, 0, 0}, KESTRO_GetAdapterPortConfig, HELP_GET_ADAPTER_PORT_CONFIG},
    {"getadvanceddumpsettings", 10, 1, 2, {1, 0, 0, 0}, KESTRO_GetAdvancedDumpSettings, HELP_DUMP_GET_ADVANCED_FAT},
    {"getauthconfig", 10, 1, ANY, {1, 0, 0, 0}, KESTRO_GetAuthConfig, HELP_DHCHAP_GET_CONFIG},
    {"getauthstatus", 10, 1, ANY, {1, 0, 0, 0}, KESTRO_GetAuthStatus, HELP_DHCHAP_AUTH_STATUS},
    {"getbeacon", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_GetBeaconState, HELP_GET_BEACON},
    {"getboardtemp", 10, 1, ANY, {1, 0, 0, 0}, KESTRO_GetBoardTemp, HELP_VERSION},
    {"getbootparams", 8, 2, ANY, {1, 0, 0, 0}, KESTRO_GetBootParams, HELP_BOOT_GETBOOTPARAMS},
    {"getcimcred", 5, 0, ANY, {0, 0, 0, 0}, KESTRO_Getcimcred, HELP_GET_CIM_CRED},
    {"getcryptoparams", 5, 0, 0, {0, 0, 1, 0}, KESTRO_GetCryptoParams, SUMMARY},
    {"getdcbparams", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetDCBParams, HELP_TS_GET_DCB_PARAMS},
    {"getdriverparams", 16, 1, ANY, {1, 0, 0, 0}, KESTRO_GetDriverParams, HELP_GET_DRIVER_PARAMS},
    {"getdriverparamsglobal", 16, 1, ANY, {1, 0, 0, 0}, KESTRO_GetDriverParamsGlobal, HELP_GET_DRIVER_PARAMS_GLOBAL},
    {"getdumpdirectory", 10, 0, ANY, {0, 0, 0, 0}, KESTRO_GetDumpDirectory, HELP_DUMP_GET_DUMP_DIRECTORY},
    {"getdumpfile", 12, 1, ANY, {0, 0, 0, 0}, KESTRO_GetDumpFile, HELP_DUMP_GET_DUMP_FILE},
    {"getdumpfilenames", 13, 0, ANY, {0, 0, 0, 0}, KESTRO_GetDumpFileNames, HELP_DUMP_GET_DUMP_FILENAMES},
    {"geteluninformation", 8, 1, 1, {0, 0, 1, 0}, KESTRO_GetELunInformation, SUMMARY},
    {"getelunmigrationstatus", 8, 0, 1, {0, 0, 1, 0}, KESTRO_GetELunMigrationStatus, SUMMARY},
    {"getelunstatus", 8, 1, 1, {0, 0, 1, 0}, KESTRO_GetELunStatus, SUMMARY},
    {"getfcfinfo", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetFcfInfo, HELP_TALON_GET_FCF_INFO},
    {"getfipparams", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetFipParams, HELP_TALON_GET_FIP_PARAMS},
    {"getinitiatorproperties", 5, 1, ANY, {1, 0, 0, 0}, KESTRO_GetInitiatorProps, HELP_ISCSI_GET_INITIATOR_PROPERTIES},
    {"getiscsiluns", 9, 2, ANY, {1, 0, 0, 0}, KESTRO_GetiSCSILuns, HELP_ISCSI_GET_ISCSI_LUNS_INFO},
    {"getiscsiportstats", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_GetiSCSIPortStats, HELP_ISCSI_GET_ISCSI_PORT_STATS},
    {"getkeymanagerclientparamsfile", 14, 1, 1, {0, 0, 1, 0}, KESTRO_GetKeyManagerClientParamsFile, SUMMARY},
    {"getkeymanagerversion", 14, 0, 0, {0, 0, 1, 0}, KESTRO_GetKeyManagerVersion, SUMMARY},
    {"getlinkconfig", 7, 1, 1, {1, 0, 0, 0}, KESTRO_GetLinkConfig, HELP_GET_LINK_CONFIG},
    {"getlunlist", 7, 3, ANY, {1, 0, 0, 0}, KESTRO_GetLunList, HELP_GET_LUN_LIST},
    {"getlununmaskbyhba", 15, 2, ANY, {1, 0, 0, 0}, KESTRO_GetLunUnMaskByHba, HELP_GET_LUN_UNMASK_BY_HBA},
    {"getlununmaskbytarget", 15, 3, ANY, {1, 0, 0, 0}, KESTRO_GetLunUnMaskByTarget, HELP_GET_LUN_UNMASK_BY_TARGET},
    {"getnetworkconfiguration", 16, 1, ANY, {1, 0, 0, 0}, KESTRO_GetNetConfig, HELP_ISCSI_GET_NETWORK_CONFIG_INFO},
    {"getnixiprop", 11, 0, ANY, {0, 0, 0, 0}, KESTRO_GetNixiProp, HELP_GET_NIXI_PROP},
    {"getoaslunlist", 7, 3, 4, {1, 0, 0, 0}, KESTRO_GetOASLunList, HELP_GET_OAS_LUN_LIST},
    {"getpginfo", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_GetPgInfo, HELP_TS_GET_PGINFO},
    {"getpolicyfile", 6, 1, 1, {0, 0, 1, 0}, KESTRO_GetPolicyFile, SUMMARY},
    {"getpriolanelunlist", 5, 3, 4, {1, 0, 0, 0}, KESTRO_GetOASLunList, HELP_GET_OAS_LUN_LIST},
    {"getqosinfo", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_GetQoSInfo, HELP_GET_QOS_INFO},
    {"getretentioncount", 6, 0, ANY, {0, 0, 0, 0}, KESTRO_GetRetentionCount, HELP_DUMP_GET_RETENTION_COUNT},
    {"getsessioninfo", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetSessionInfo, HELP_ISCSI_GET_SESSION_INFO},
    {"getvdnsecinfo", 6, 0, 0, {0, 0, 1, 0}, KESTRO_GetVdnSecInfo, SUMMARY},
    {"getvmfromvp", 11, 1, ANY, {1, 0, 0, 0}, KESTRO_GetVMFromVPort, SUMMARY},
    {"getvmhostinfo", 13, 1, ANY, {1, 0, 0, 0}, KESTRO_VMGetHostInfo, SUMMARY},
    {"getvminfo", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_GetVMInfo, SUMMARY},
    {"getvpd", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetVPD, HELP_GET_VPD},
    {"getvpfromvm", 11, 1, ANY, {1, 0, 0, 0}, KESTRO_GetVPortFromVM, SUMMARY},
    {"getwwncap", 9, 1, ANY, {1, 0, 0, 0}, KESTRO_ReadWWNCapability, SUMMARY},
    {"getxcvrdata", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetDigitalDiagnosticsData, HELP_GET_SFF_DATA},
    {"hbaattributes", 6, 1, 1, {1, 0, 0, 0}, KESTRO_GetHBAAttributes, HELP_HBA_ATTRIB},
    {"help", 4, 0, ANY, {0, 0, 0, 0}, KESTRO_DoHelpRequest, SUMMARY},
    {"importiscsi", 11, 1, ANY, {0, 1, 1, 0}, KESTRO_ImportISCSI, HELP_IMPORTISCSI},
    {"initializekeymanagerclient", 8, 0, 0, {0, 1, 1, 0}, KESTRO_InitializeKeyManagerClient, SUMMARY},
    {"initiateauth", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_InitiateAuth, HELP_DHCHAP_INITIATE_AUTH},
    {"installserverkeys", 14, 1, 1, {0, 1, 1, 0}, KESTRO_InstallServerKeys, SUMMARY},
    {"iscsiping", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_iSCSIPing, HELP_ISCSI_PING},
    {"isvmsupported", 3, 1, ANY, {1, 0, 0, 0}, KESTRO_IsVMSupported, SUMMARY},
    {"listcryptoparams", 5, 0, 0, {0, 0, 1, 0}, KESTRO_ListCryptoParams, SUMMARY},
    {"listeadapters", 6, 0, 0, {0, 0, 1, 0}, KESTRO_ListEAdapters, SUMMARY},
    {"listeluns", 6, 0, 0, {0, 0, 1, 0}, KESTRO_ListELuns, SUMMARY},
    {"listhbas", 5, 0, ANY, {0, 0, 0, 0}, KESTRO_GetManageableHBAList, HELP_LIST_HBAS},
    {"listprofiles", 12, 1, 1, {1, 0, 0, 0}, KESTRO_ListProfiles, HELP_LIST_PROFILES},
    {"listserverkeyattributes", 14, 1, 1, {0, 0, 1, 0}, KESTRO_ListServerKeyAttributes, SUMMARY},
    {"listserverkeys", 14, 0, 0, {0, 0, 1, 0}, KESTRO_ListServerKeys, SUMMARY},
    {"listsessions", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_ListSessions, HELP_ISCSI_LIST_SESSIONS_INFO},
    {"listvfuncs", 10, 1, 1, {1, 0, 0, 0}, KESTRO_ListVirtFuncs, HELP_LIST_VFUNCS},
    {"listvminformation", 17, 1, ANY, {1, 0, 0, 0}, KESTRO_ListVM, SUMMARY},
    {"listvms", 7, 0, ANY, {1, 0, 0, 0}, KESTRO_ListVMS, HELP_LIST_VMS},
    {"listvports", 10, 0, ANY, {1, 0, 0, 0}, KESTRO_ListVports, HELP_LIST_VPORTS},
    {"loadlist", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetLoadListParams, HELP_LOADLIST},
    {"loopbacktest", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_LoopBack, HELP_LOOPBACK_TEST},
    {"loopmap", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_GetLoopMap, HELP_LOOPMAP},
    {"maltest", 7, 1, ANY, {0, 1, 0, 0}, KESTRO_MalTest, HELP_MAL_TEST},
    {"nixiaction", 10, 0, ANY, {0, 0, 0, 0}, KESTRO_NixiAction, HELP_NIXI_ACTION},
    {"nixireport", 10, 0, ANY, {0, 0, 0, 0}, KESTRO_NIXIReport, HELP_VERSION},
    {"nixirpt", 7, 0, ANY, {0, 0, 0, 0}, KESTRO_NIXIReport, HELP_VERSION},
    {"pauseelunmigration", 4, 1, 1, {0, 1, 1, 0}, KESTRO_PauseELunMigration, SUMMARY},
    {"pcidata", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_GetPciData, HELP_PCI_DATA},
    {"persistentbinding", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_GetPersistentBinding, HELP_PERSISTENT_BINDING},
    {"portattributes", 5, 1, 1, {1, 0, 0, 0}, KESTRO_GetPortAttributes, HELP_PORT_ATTRIB},
    {"portstatistics", 5, 1, 2, {1, 0, 0, 0}, KESTRO_GetPortStatistics, HELP_PORT_STAT},
    {"posttest", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_PostTest, HELP_POST_TEST},
    {"provisionelun", 4, 1, 1, {0, 1, 1, 0}, KESTRO_ProvisionELun, SUMMARY},
    {"readwwn", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_ReadWWN, HELP_READ_WWN},
    {"regmgmthost", 11, 0, ANY, {0, 1, 0, 0}, KESTRO_RegMmgmtHost, HELP_REG_MGMT_HOST},
    {"removeallpersistentbinding", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_RemoveAllPersistentBinding, HELP_REMOVE_ALL_PERSISTENT_BINDING},
    {"removehost", 7, 1, ANY, {0, 0, 0, 0}, handlerAddRemHost, HELP_REMOVE_HOST},
    {"removeisnsserver", 7, 1, ANY, {0, 1, 0, 0}, KESTRO_DeleteiSNSServer, HELP_ISCSI_REMOVE_ISNS_SERVER},
    {"removepersistentbinding", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_RemovePersistentBinding, HELP_REMOVE_PERSISTENT_BINDING},
    {"removetarget", 13, 1, ANY, {1, 1, 0, 0}, KESTRO_RemoveTarget, HELP_ISCSI_REMOVE_TARGET},
    {"removetargetportal", 13, 1, ANY, {1, 1, 0, 0}, KESTRO_RemoveTargetPortal, HELP_ISCSI_REMOVE_TARGET_PORTAL},
    {"rescanluns", 4, 1, ANY, {1, 0, 0, 0}, KESTRO_RescanLuns, HELP_RESCAN_LUNS},
    {"reset", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_ResetHBA, HELP_RESET},
    {"resetportstatistics", 13, 1, 1, {1, 0, 0, 0}, KESTRO_ResetPortStatistics, HELP_RESET_PORT_STAT},
    {"restorewwn", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_RestoreWWN, HELP_RESTORE_WWN},
    {"resumeelunmigration", 4, 1, 1, {0, 1, 1, 0}, KESTRO_ResumeELunMigration, SUMMARY},
    {"revision", 3, 0, ANY, {0, 0, 0, 0}, KESTRO_GetAllVersions, SUMMARY},
    {"saveconfig", 10, 1, ANY, {1, 0, 0, 0}, KESTRO_SaveConfig, HELP_SAVE_CONFIG},
    {"semaphoretestprocess", 20, 1, ANY, {1, 0, 0, 0}, KESTRO_SemaphoreTestProcess, SUMMARY},
    {"semaphoretestthread", 18, 1, ANY, {1, 0, 0, 0}, KESTRO_SemaphoreTestThread, SUMMARY},
    {"serverattributes", 4, 0, ANY, {0, 0, 0, 0}, KESTRO_GetServerAttributes, HELP_SERVER_ATTRIB},
    {"setadapterportconfig", 15, 2, ANY, {1, 1, 0, 0}, KESTRO_SetAdapterPortConfig, HELP_SET_ADAPTER_PORT_CONFIG},
    {"setadvanceddumpsettings", 16, 2, 7, {1, 1, 0, 0}, KESTRO_SetAdvancedDumpSettings, HELP_SET_ADVANCED_DUMP_FAT},
    {"setadvanceddumptracelevel", 16, 3, 4, {1, 1, 0, 0}, KESTRO_SetAdvancedDumpTraceLevel, HELP_SET_ADVANCED_TRACE_LEVEL},
    {"setauthconfig", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_SetAuthConfig, HELP_DHCHAP_SET_CONFIG},
    {"setbeacon", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_SetBeaconState, HELP_SET_BEACON},
    {"setbindingsupport", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_SetBindingSupport, HELP_SET_BINDING_SUPPORT},
    {"setbootbios", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_SetBootBiosState, HELP_ENABLE_BOOT_CODE},
    {"setbootparams", 8, 1, ANY, {1, 1, 0, 0}, KESTRO_SetBootParam, HELP_BOOT_SETBOOTPARAM},
    {"setboottargetsession", 8, 4, ANY, {1, 0, 0, 0}, KESTRO_SetBootTargetSession, HELP_ISCSI_SET_BOOT_TARGET_SESSION},
    {"setcablenvp", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_SetNVPValue, HELP_TS_SET_NVP_VALUE},
    {"setceepriority", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_CNA_SetCeePriority, HELP_TS_SET_DCB_PRIORITY},
    {"setcimcred", 5, 0, ANY, {0, 0, 0, 0}, KESTRO_Setcimcred, HELP_SET_CIM_CRED},
    {"setcnapgbw", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_CNA_SetPgBW, HELP_TS_SET_PG_BW},
    {"setcryptoparams", 5, 1, 1, {0, 1, 1, 0}, KESTRO_SetCryptoParams, SUMMARY},
    {"setdcbparam", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_SetDCBParam, HELP_TS_SET_DCB_PARAM},
    {"setdcbpriority", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_CNA_SetCeePriority, HELP_TS_SET_DCB_PRIORITY},
    {"setdebugtraces", 14, 2, 2, {0, 0, 0, 0}, KESTRO_SetDebugTraceLevels, HELP_SET_DEBUG_TRACES},
    {"setdriverparam", 15, 1, ANY, {1, 1, 0, 0}, KESTRO_SetDriverParam, HELP_SET_DRIVER_PARAM},
    {"setdriverparamdefaults", 15, 1, ANY, {1, 1, 0, 0}, KESTRO_SetDriverParamDefaults, HELP_SET_DRIVER_PARAM_DEFAULTS},
    {"setdumpdirectory", 10, 1, ANY, {0, 0, 0, 0}, KESTRO_SetDumpDirectory, HELP_DUMP_SET_DUMP_DIRECTORY},
    {"setfipparam", 6, 1, ANY, {1, 1, 0, 0}, KESTRO_SetFipParam, HELP_CNA_SET_FIP_PARAMS},
    {"setinitiatorproperties", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_SetInitiatorProps, HELP_ISCSI_SET_INITIATOR_PROPERTIES},
    {"setiscsiboot", 12, 2, 2, {1, 1, 0, 0}, KESTRO_SetIscsiBoot, HELP_ISCSI_SET_SET_BOOT},
    {"setlinkconfig", 7, 2, 2, {1, 0, 0, 0}, KESTRO_SetLinkConfig, HELP_SET_LINK_CONFIG},
    {"setlunmask", 7, 6, 6, {1, 1, 0, 0}, KESTRO_SetLunMask, HELP_SET_LUN_MASK},
    {"setnetworkconfiguration", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_SetNetConfig, HELP_ISCSI_SET_NETWORK_CONFIG_INFO},
    {"setnixiprop", 11, 0, ANY, {0, 0, 0, 0}, KESTRO_SetNixiProp, HELP_SET_NIXI_PROP},
    {"setoaslunstate", 10, 5, 6, {1, 1, 0, 0}, KESTRO_SetOASLunState, HELP_SET_OAS_LUN_STATE},
    {"setpassword", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_SetPassWord, HELP_DHCHAP_SET_PW},
    {"setpersistentbinding", 6, 1, ANY, {1, 1, 0, 0}, KESTRO_SetPersistentBinding, HELP_SET_PERSISTENT_BINDING},
    {"setpfcthrottle", 14, 2, 2, {1, 1, 0, 0}, KESTRO_SetPfcThrottle, HELP_SET_PFC_THROTTLE},
    {"setpgbw", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_CNA_SetPgBW, HELP_TS_SET_PG_BW},
    {"setphyportspeed", 15, 2, 4, {1, 1, 0, 0}, KESTRO_SetPhyPortSpeed, HELP_SET_PHY_PORT_SPEED},
    {"setportenabled", 9, 1, ANY, {1, 1, 0, 0}, KESTRO_SetPortEnabled, HELP_SET_PORT_ENABLED},
    {"setpriolanelunstate", 4, 5, 6, {1, 1, 0, 0}, KESTRO_SetOASLunState, HELP_SET_OAS_LUN_STATE},
    {"setprofileid", 11, 2, 2, {1, 1, 0, 0}, KESTRO_SetProfileID, HELP_SET_PROFILE_ID},
    {"setretentioncount", 6, 1, ANY, {0, 1, 0, 0}, KESTRO_SetRetentionCount, HELP_DUMP_SET_RETENTION_COUNT},
    {"setsoftwareencryption", 4, 2, 2, {0, 1, 1, 0}, KESTRO_SetSoftwareEncryption, SUMMARY},
    {"settargetloginproperties", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_SetTargetLoginProperties, HELP_ISCSI_SET_TARGET_LOGIN_PROPERTIES},
    {"settargetproperties", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_SetTargetProperties, HELP_ISCSI_SET_TARGET_PROPERTIES},
    {"settploginproperties", 5, 1, ANY, {1, 1, 0, 0}, KESTRO_SetTPLoginProperties, HELP_ISCSI_SET_TP_LOGIN_PROPERTIES},
    {"shell", 5, 0, ANY, {0, 0, 0, 0}, KESTRO_RunCommandShell, SUMMARY},
    {"showarptable", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowARPTable, HELP_ISCSI_SHOW_ARP_TABLE},
    {"showisnsservers", 8, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowiSNSServers, HELP_ISCSI_SHOW_ISNS_SERVERS},
    {"showpersonalities", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowAdptrPersonalities, HELP_SHOW_PERSONALITIES},
    {"showroutetable", 5, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowRouteTable, HELP_ISCSI_SHOW_ROUTE_TABLE},
    {"showtarget", 11, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowTarget, HELP_ISCSI_SHOW_TARGET},
    {"showtargetportal", 11, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowTargetPortal, HELP_ISCSI_SHOW_TARGET_PORTAL},
    {"showtargets", 11, 1, ANY, {1, 0, 0, 0}, KESTRO_ShowTarget, HELP_ISCSI_SHOW_TARGET},
    {"sriovenable", 11, 2, 2, {1, 1, 0, 0}, KESTRO_SetSRIOVEnable, HELP_SRIOV_ENABLE},
    {"startelunmigration", 4, 1, 1, {0, 1, 1, 0}, KESTRO_StartELunMigration, SUMMARY},
    {"stopelunmigration", 4, 1, 1, {0, 1, 1, 0}, KESTRO_StopELunMigration, SUMMARY},
    {"targetlogin", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_TargetLogin, HELP_ISCSI_TARGET_LOGIN},
    {"targetlogout", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_TargetLogout, HELP_ISCSI_TARGET_LOGOUT},
    {"targetmapping", 7, 1, ANY, {1, 0, 0, 0}, KESTRO_GetTargetMapping, HELP_TARGET_MAPPING},
    {"tdrtest", 7, 1, 1, {1, 1, 0, 0}, KESTRO_TDRTest, HELP_TDR_TEST},
    {"testevents", 10, 1, ANY, {1, 0, 0, 0}, KESTRO_TestEvents, HELP_VERSION},
    {"umcenable", 10, 2, 2, {1, 1, 0, 0}, KESTRO_UmcEnable, HELP_UMC_ENABLE},
    {"umcenablechanlink", 10, 3, ANY, {1, 0, 0, 0}, KESTRO_UmcEnableChanLink, HELP_UMC_ENABLE_CHAN_LINK},
    {"umcgetparams", 4, 1, 1, {1, 0, 0, 0}, KESTRO_UmcGetParams, HELP_UMC_GET_PARAMS},
    {"umcsetbw", 7, 2, ANY, {1, 1, 0, 0}, KESTRO_CMSetBW, HELP_UMC_SET_BW},
    {"umcsetlpvid", 7, 1, ANY, {1, 1, 0, 0}, KESTRO_UmcSetLPVID, HELP_UMC_SET_LPVID},
    {"unprovisionelun", 4, 1, 1, {0, 1, 1, 0}, KESTRO_UnprovisionELun, SUMMARY},
    {"updateisnsserver", 10, 1, ANY, {1, 1, 0, 0}, KESTRO_UpdateiSNSServer, HELP_ISCSI_UPDATE_ISNS_SERVER},
    {"vepaenable", 5, 2, 2, {1, 1, 0, 0}, KESTRO_SetVEPAEnable, HELP_VEPA_ENABLE},
    {"version", 3, 0, ANY, {0, 0, 0, 0}, KESTRO_GetAllVersions, HELP_VERSION},
    {"vporttargets", 12, 1, ANY, {1, 0, 0, 0}, KESTRO_VportTargets, HELP_VPORT_TARGETS},
    {"wakeup", 6, 1, ANY, {1, 0, 0, 0}, KESTRO_GetWakeupParmaeters, HELP_WAKEUP},
    {"zembl", 5, 1, ANY, {1, 1, 0, 0}, handlerSecret, HELP_SECRET},
};
// clang-format on

}  // namespace

DispatchTable gKestroDispatchTable = {cmdDispatchTable, sizeof cmdDispatchTable / sizeof cmdDispatchTable[0]};

int compareCmdTableEntry(const void* key, const void* row)
{
    const char* probe = static_cast<const CommandDescriptor*>(key)->name;
    const CommandDescriptor* r = static_cast<const CommandDescriptor*>(row);
    size_t n = std::strlen(probe);
    if (n <= r->minAbbrev)
        return std::strncmp(probe, r->name, r->minAbbrev);
    return std::strncmp(probe, r->name, n);
}

int InitCmdDistpatchTable()
{
    // Insertion sort: one comparison per row when the rows are already in order, which
    // they are, and no allocation.
    CommandDescriptor* rows = gKestroDispatchTable.rows;
    for (size_t i = 1; i < gKestroDispatchTable.count; ++i) {
        if (compareCmdTableEntry(&rows[i - 1], &rows[i]) <= 0)
            continue;
        CommandDescriptor row = rows[i];
        size_t j = i;
        for (; j > 0 && compareCmdTableEntry(&rows[j - 1], &row) > 0; --j)
            rows[j] = rows[j - 1];
        rows[j] = row;
    }
    return 0;
}

static bool selects(const char* word, size_t n, const CommandDescriptor& row)
{
    if (std::strncmp(word, row.name, n) != 0)
        return false;
    return n >= row.minAbbrev || row.name[n] == '\0';
}

const CommandDescriptor* FindCmdTableEntry(const char* word)
{
    if (!word)
        return nullptr;
    size_t n = std::strlen(word);
    // The rows whose names begin with the word form one run of the sorted table: find
    // its start by binary search, then take the first row of the run the word selects.
    size_t lo = 0, hi = gKestroDispatchTable.count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (std::strcmp(gKestroDispatchTable.rows[mid].name, word) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (size_t i = lo; i < gKestroDispatchTable.count; ++i) {
        const CommandDescriptor& row = gKestroDispatchTable.rows[i];
        if (std::strncmp(word, row.name, n) != 0)
            break;
        if (selects(word, n, row))
            return &row;
    }
    return nullptr;
}
