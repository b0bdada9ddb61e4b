// iSCSI options and argument validation: the option tables, the lookups that find an
// option among a command's arguments, the single-value checks, and one validator per
// iSCSI command.
//
// Arguments are those of the invocation record: argument 0 is the adapter address text.
// Options are written name=value (the option tokenizer of cli/tokenize.h); names are
// compared without blanks and without regard to case, by their full name or, when two
// characters long, by their short name: HeaderDigest=1, headerdigest=1 and hd=1 are the
// same option.
//
// Validators print their message and return 1 for invalid input, 0 otherwise; they and
// the checks never touch the adapter.
#pragma once

#include "mgmt/mx_iscsi.h"

#include <cstddef>
#include <cstdint>

// ---- option tables ----------------------------------------------------------------------

// One option: names, and the range of its value (numeric options) or of its length (text).
struct OptionTableEntry {
    char fullName[255];
    char shortName[16];
    uint8_t min;
    uint32_t max;
};
static_assert(sizeof(OptionTableEntry) == 276);

enum LoginOptionRow { LOGIN_IMMEDIATE_DATA, LOGIN_DATA_DIGEST, LOGIN_HEADER_DIGEST, LOGIN_LOGIN, LOGIN_BOOT };
enum InitPropsRow { INIT_PROPS_NAME, INIT_PROPS_ALIAS };
enum NetworkOptionRow { NETWORK_DHCP, NETWORK_VLAN_ENABLED, NETWORK_VLAN_ID, NETWORK_PRIORITY, NETWORK_AA };
enum NetworkIpv6Row { IPV6_LL, IPV6_RA1, IPV6_RA2, IPV6_GW6 };

extern const OptionTableEntry LOGIN_OPTION_TABLE[5];
extern const OptionTableEntry INIT_PROPS_TABLE[2];
extern const OptionTableEntry AUTH_OPTION[1];
extern const OptionTableEntry NETWORK_OPTION_TABLE[5];
extern const OptionTableEntry NETWORK_IPV6_TABLE[4];

// Results of the lookups and option checks.
constexpr int OPTION_FOUND = 0;
constexpr int OPTION_NOT_FOUND = 2;
constexpr int OPTION_NOT_AN_OPTION = 1;     // no name=value form
constexpr int OPTION_UNKNOWN_NAME = 2;      // a name that is not in the table
constexpr int OPTION_OUT_OF_RANGE = 9;
constexpr int OPTION_TOO_MANY = 10;         // isValidDHCP: DHCP on with addresses
constexpr int OPTION_WRONG_COUNT = 11;      // isValidVLAN: the VLAN options do not go together
constexpr int AUTH_BAD_METHOD = 14;         // isValidAuthArgs: a method other than 0-2
constexpr int INIT_NAME_MISSING = 186;      // validate_InitName without a text

// ---- lookups ------------------------------------------------------------------------------
// 0 and the value and position of the first argument (from 1) of that name whose value is
// a number (getOptionValue) resp. text (getOptionString, at most 255 characters copied
// into 256 bytes); 2 when there is none.
int getOptionValue(int argc, const char* const* argv, const char* name, uint32_t* value, uint8_t* index);
int getOptionString(int argc, const char* const* argv, const char* name, char* text, uint8_t* index);
// The same by a table row: its full name first, then its short name.
int getLoginOptionValue(int argc, const char* const* argv, int row, uint32_t* value, uint8_t* index);
int getAuthOptionValue(int argc, const char* const* argv, int row, uint32_t* value, uint8_t* index);
int getNetworkOptionValue(int argc, const char* const* argv, int row, uint32_t* value, uint8_t* index);
// The initiator name or alias (either value form; 256 bytes): 2 when absent; for the name
// the result of validate_InitName on it, for the alias 0.
int getInitOptionValue(int argc, const char* const* argv, int row, char* text, uint8_t* index);
// One IPv6 option argument (LL=, RA1=, RA2=, GW6=, names compared on their length without
// regard to case). 1 for a row above 3 or an argument of another name; 0 when it names
// the row, and then, when the text after "=" is an address, it is written into `address`
// and `converted` raised by one.
int getIPv6Value(const char* arg, int row, MX_IPINFO* address, uint8_t* converted);

// The first argument (from 1) that is an IP address, and the TCP port after it, read as
// decimal. 0, or 1 when there is none, it is the last argument, or the port is not 1-65535
// digits ("\nERROR: Unbale to convert port string to value." for a port that does not
// convert).
int getIpPortInfo(int argc, const char* const* argv, MX_IPINFO* info);
// Login options over `record` (immediate data, header digest, data digest): each given
// with a value other than the record's is stored, and `changed` then points at the record
// (it is left as it was when nothing changes). 0.
int getLoginOptions(int argc, const char* const* argv, MX_ISCSI_LOGIN_OPTIONS** changed,
                    MX_ISCSI_LOGIN_OPTIONS* record);
// The Auth option and the CHAP names and secrets after it, into `record`; `changed` points
// at the record when Auth is given, and is null otherwise. 0, or 1 after a message.
int getAuthOptions(int argc, const char* const* argv, MX_ISCSI_AUTH** changed, MX_ISCSI_AUTH* record);
// Whether some argument is exactly headerdigest=1 or datadigest=1 (without regard to case).
int userSetDigestToCrc(int argc, const char* const* argv);

// ---- single-value checks (0 valid) ------------------------------------------------------------
int isValidIP(const char* text);
int isValidPortNumber(const char* text);           // 1-5 decimal digits, 1-65535
int isValidTargetName(const char* text);           // 11-223 characters; else 6
int isValidETO(const char* text);                  // at most 4 decimal digits, 0-3600 (empty: 0)
int isValidTSIH(const char* text);                 // under 7 characters, base 0, 1-65535
int isValidISID_Qual(const char* text);            // as TSIH, 0-65535
int isValidValueRange(const char* text, uint64_t min, uint64_t max);  // 1-10 decimal digits
// iqn., eui. and naa. names: 0 valid, 1 invalid, 186 without a text.
int validate_InitName(const char* text);

// ---- option checks ---------------------------------------------------------------------------
// 0 valid, 1 not an option, 2 a name not of the table, 9 a value out of range (with its
// message).
int isValidInitiatorProperties(const char* arg);
int isValidLoginOption(const char* arg);
int isValidAuthOption(const char* arg, uint32_t* method);
// The CHAP names and secrets a method needs after the Auth option at *index; *index
// moves past them. 0, 1 after a message, 14 for a method other than 0-2.
int isValidAuthArgs(const char* const* argv, int argc, uint32_t method, int* index);
// The argument at *index as a login option or an Auth option with its arguments (*index
// then moves past them): 0, 1 (after a message), 2 (not such an option) or 9 (out of
// range, after a message).
int isValidLoginAndAuthOpts(const char* const* argv, int argc, int* index);
// DHCP: 2 not given, 9 value above 1, 10 DHCP=1 with addresses; 0 with *mode 1 (DHCP on)
// or the number of addresses plus 1 (DHCP off).
int isValidDHCP(const char* const* argv, int argc, uint32_t* mode);
// VLAN: 2 without VLAN_ENABLED, 9 a value out of range, 11 options that do not go
// together; 0 with *mode 1 (VLAN_ENABLED=0 alone) or 3 (VLAN_ENABLED=1 with VLAN_ID and
// Priority).
int isValidVLAN(const char* const* argv, int argc, uint32_t* mode);

// ---- validators, one per command; the argument count table ----------------------------------
using IscsiValidator = int (*)(int argc, const char* const* argv);

enum IscsiCommand : uint8_t {
    ISCSI_SHOW_TARGET_PORTAL, ISCSI_SHOW_TARGET, ISCSI_SET_TARGET_PROPERTIES, ISCSI_SET_TP_LOGIN_PROPERTIES,
    ISCSI_TARGET_LOGIN, ISCSI_TARGET_LOGOUT, ISCSI_ADD_TARGET_PORTAL, ISCSI_REMOVE_TARGET_PORTAL, ISCSI_ADD_TARGET,
    ISCSI_REMOVE_TARGET, ISCSI_SET_TARGET_LOGIN_PROPERTIES, ISCSI_GET_INITIATOR_PROPERTIES,
    ISCSI_SET_INITIATOR_PROPERTIES, ISCSI_GET_ISCSI_LUNS, ISCSI_LIST_SESSIONS, ISCSI_GET_SESSION_INFO,
    ISCSI_GET_NETWORK_CONFIGURATION, ISCSI_SET_NETWORK_CONFIGURATION, ISCSI_SHOW_ISNS_SERVERS,
    ISCSI_DISCOVER_ISNS_SERVERS, ISCSI_ADD_ISNS_SERVER, ISCSI_REMOVE_ISNS_SERVER, ISCSI_CLEAR_ISNS_SERVER,
    ISCSI_SET_ISNS_STATE, ISCSI_GET_QOS_INFO, ISCSI_SET_NIC_QOS_INFO, ISCSI_SET_ISCSI_QOS_INFO,
    ISCSI_SHOW_ARP_TABLE, ISCSI_ADD_ARP_TABLE_ENTRY, ISCSI_DEL_ARP_TABLE_ENTRY, ISCSI_SHOW_ROUTE_TABLE,
    ISCSI_ADD_ROUTE_TABLE_ENTRY, ISCSI_DEL_ROUTE_TABLE_ENTRY, ISCSI_SET_PORT_ENABLED, ISCSI_GET_ISCSI_PORT_STATS,
    ISCSI_PING,
    ISCSI_COMMAND_COUNT
};

// Each command's argument counts (the adapter address included) and validator, in
// command-number order.
struct ValidArgCount {
    uint8_t command;
    uint8_t min;
    uint8_t max;
    uint8_t reserved;
    IscsiValidator validator;
};
extern const ValidArgCount VALID_NUM_OF_ARGS[ISCSI_COMMAND_COUNT];

int validate_ShowTargetPortal(int argc, const char* const* argv);
int validate_ShowTarget(int argc, const char* const* argv);
int validate_SetTargetProperties(int argc, const char* const* argv);
int validate_SetTPLoginProperties(int argc, const char* const* argv);
int validate_TargetLogin(int argc, const char* const* argv);
int validate_TargetLogout(int argc, const char* const* argv);
int validate_AddTargetPortal(int argc, const char* const* argv);
int validate_RemoveTargetPortal(int argc, const char* const* argv);
int validate_AddTarget(int argc, const char* const* argv);
int validate_RemoveTarget(int argc, const char* const* argv);
int validate_SetTargetLoginProperties(int argc, const char* const* argv);
int validate_GetInitiatorProperties(int argc, const char* const* argv);
int validate_SetInitiatorProperties(int argc, const char* const* argv);
int validate_GetiSCSILuns(int argc, const char* const* argv);
int validate_ListSessions(int argc, const char* const* argv);
int validate_GetSessionInfo(int argc, const char* const* argv);
int validate_GetNetworkConfiguration(int argc, const char* const* argv);
int validate_SetNetworkConfiguration(int argc, const char* const* argv);
int validate_ShowiSNSServers(int argc, const char* const* argv);
int validate_DiscoveriSNSServers(int argc, const char* const* argv);
int validate_AddiSNSServer(int argc, const char* const* argv);
int validate_RemoveiSNSServer(int argc, const char* const* argv);
int validate_CleariSNSServer(int argc, const char* const* argv);
int validate_SetiSNSState(int argc, const char* const* argv);
int validate_GetQoSInfo(int argc, const char* const* argv);
int validate_SetNICQoSInfo(int argc, const char* const* argv);
int validate_SetiSCSIQoSInfo(int argc, const char* const* argv);
int validate_ShowARPTable(int argc, const char* const* argv);
int validate_AddARPTableEntry(int argc, const char* const* argv);
int validate_DelARPTableEntry(int argc, const char* const* argv);
int validate_ShowRouteTable(int argc, const char* const* argv);
int validate_AddRouteTableEntry(int argc, const char* const* argv);
int validate_DelRouteTableEntry(int argc, const char* const* argv);
int validate_SetPortEnabled(int argc, const char* const* argv);
int validate_GetiSCSIPortStats(int argc, const char* const* argv);
int validate_iSCSIPing(int argc, const char* const* argv);
