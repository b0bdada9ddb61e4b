// Maintenance and engineering commands.
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status of a property-tree call that found no property or action at the path.
#define MX_NIXI_NOT_FOUND 27
// Room for a property value.
#define MX_NIXI_VALUE_SIZE 2048u
// Most name=value parameters an action takes.
#define MX_NIXI_MAX_PARAMS 6u

// Statuses of the erase call beyond 0.
#define MX_ERASE_REBOOT_REQUIRED 247
#define MX_ERASE_NOT_SUPPORTED 251

// Erase types.
enum { MX_ERASE_ALL = 101, MX_ERASE_PORT = 102, MX_ERASE_FUNCTION = 103 };

// Raw dump commands.
enum { MX_SECRET_DUMP = 1, MX_SECRET_DUMP_CFG = 2 };

// Components of the management stack whose trace level can be set.
enum { MX_TRACE_NIXI = 106, MX_TRACE_PROVIDER = 107 };
#define MX_TRACE_LEVEL_MAX 6u

// One entry of a converged adapter's event log.
typedef struct MX_CNA_EVENT_ENTRY {
    uint32_t sequenceNumber;
    uint32_t timeStamp;      // seconds since the epoch
    char severity[256];
    char description[256];
    uint32_t errorCode;
} MX_CNA_EVENT_ENTRY;
// The event log buffer: a 32-bit entry count (room on entry, entries on return; 7 when
// the room was too small), then the entries.
#define MX_CNA_EVENT_LOG_HEADER 4u

// The session an iSCSI boot setting names: by TSIH, or by ISID qualifier and target IP
// address.
typedef struct MX_ISCSI_BOOT_SESSION {
    char targetName[224];
    uint32_t byTsih;         // 1: tsih names the session; 0: isidQualifier and targetIp
    uint32_t tsih;
    uint32_t isidQualifier;
    uint32_t ipVersion;      // 4 or 6
    uint8_t targetIp[16];    // IPv4 in the first four bytes
} MX_ISCSI_BOOT_SESSION;

// Runs a command line on the adapter's firmware; its answer is written into outputFile,
// an existing regular file (never through a link).
MX_STATUS MX_RunFwCli(MX_WWN proxy, MX_WWN address, const char* commandLine, const char* outputFile);
// Raw dumps of the adapter's memory (command 1) or configuration (command 2), kept in the
// host's dump records.
MX_STATUS MX_SecretCommand(MX_WWN proxy, MX_WWN address, uint32_t command, uint32_t type, uint32_t idOrAddress,
                           uint32_t wordCount);
// The engineering test consoles: an opcode and up to six parameter texts (empty when
// not given).
MX_STATUS MX_MalTest(MX_WWN proxy, MX_WWN address, uint32_t opcode, const char* const params[6]);
MX_STATUS MX_FalchionTest(MX_WWN proxy, MX_WWN address, uint32_t opcode, const char* const params[6]);
MX_STATUS MX_CNA_GetEventLog(MX_WWN proxy, MX_WWN address, void* log);
MX_STATUS MX_CNA_ClearEventLog(MX_WWN proxy, MX_WWN address);
// The adapter property tree of this host. The report is printed on standard output:
// every node down to `level` levels (0: all).
MX_STATUS MX_NixiReport(uint32_t level, uint32_t options);
MX_STATUS MX_GetNixiPropValFromPath(const char* path, char* value, uint32_t* size, uint32_t* nixiStatus);
MX_STATUS MX_SetNixiPropValFromPath(const char* path, const char* value, uint32_t length, uint32_t* nixiStatus);
MX_STATUS MX_DoNixiActionFromPath(const char* path, uint32_t count, const char* const* params, uint32_t* nixiStatus);
MX_STATUS MX_EraseAdapterConfig(MX_WWN proxy, MX_WWN address, uint32_t type);
MX_STATUS MX_iSCSI_SetBootSession(MX_WWN proxy, MX_WWN address, const MX_ISCSI_BOOT_SESSION* session, uint32_t enable);
MX_STATUS MX_SetDebugTraces(MX_WWN proxy, uint32_t component, uint32_t level);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_CNA_EVENT_ENTRY) == 524);
static_assert(offsetof(MX_CNA_EVENT_ENTRY, timeStamp) == 4);
static_assert(offsetof(MX_CNA_EVENT_ENTRY, severity) == 8);
static_assert(offsetof(MX_CNA_EVENT_ENTRY, description) == 264);
static_assert(offsetof(MX_CNA_EVENT_ENTRY, errorCode) == 520);
static_assert(sizeof(MX_ISCSI_BOOT_SESSION) == 256);
#endif
