// Management library calls of the config area.
#pragma once

#include "mgmt/mx_core.h"
#include "mgmt/mx_info.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- driver parameters -----------------------------------------------------------------
// Control word of MX_SetDriverParam: bit 1 global (every adapter of the driver on the
// host, and the driver's global list), bit 0 permanent (survives a reboot).
#define MX_DRVPARAM_PERMANENT 0x1u
#define MX_DRVPARAM_GLOBAL 0x2u

// Server attribute 262 (driver capabilities): the driver accepts no adapter-specific
// permanent setting.
#define MX_DRVCAP_NO_HBA_PERMANENT 0x40000u

// Adapter feature (MX_GetHBAFeature): value 1 when the topology cannot be changed.
#define MX_FEATURE_TOPOLOGY_LOCKED 202u

// Driver types (MX_GetDriverType) the driver-parameter commands branch on.
#define MX_DRIVER_TYPE_RAMDISK 5u          // permanent global changes rebuild the RAM disk image
#define MX_DRIVER_TYPE_BY_NAME 6u          // a .dpv file's driver is told by the driver name (525)

// One driver parameter as the list calls fill it.
typedef struct MX_DRIVER_PARAM {
    char name[32];            // NUL-terminated
    uint32_t low;             // lowest allowed value
    uint32_t high;            // highest allowed value
    uint32_t defaultValue;    // default; in the global list the global (permanent) value
    uint32_t currentValue;    // value in effect now
    uint16_t exp;             // experimental parameter
    uint16_t activation;      // 0/3 reboot, 1 dynamic, 2 none given, 4 driver reload, 5 adapter reset
    uint8_t reserved[80];
} MX_DRIVER_PARAM;

// The port's driver parameters, or its driver's global list. `count` holds the room (in
// records) on entry and the number of records on return; with MX_ERR_BUFFER_TOO_SMALL
// the buffer is left untouched and `count` holds the number needed.
MX_STATUS MX_GetDriverParams(MX_WWN proxy, MX_WWN address, MX_DRIVER_PARAM* buffer, uint32_t* count);
MX_STATUS MX_GetDriverParamsGlobal(MX_WWN proxy, MX_WWN address, MX_DRIVER_PARAM* buffer, uint32_t* count);
// Sets one parameter from "name=value" (value decimal, possibly negative, or 0x hex).
// MX_ERR_PARAM_UNKNOWN: no such parameter; MX_ERR_PARAM_RANGE: value outside low..high;
// MX_ERR_PARAM_NOT_APPLIED: not a parameter of this adapter (global only), or a temporary
// value of a parameter that is not dynamic; MX_ERR_NOT_SUPPORTED: an adapter-specific
// permanent value the driver does not accept; MX_ERR_INVALID_ARG: malformed text.
MX_STATUS MX_SetDriverParam(MX_WWN proxy, MX_WWN address, const char* nameValue, uint32_t control);

// ---- persistent binding -------------------------------------------------------------------
// Binding flags (capability and support words).
#define MX_BIND_D_ID 0x1u
#define MX_BIND_WWPN 0x2u
#define MX_BIND_WWNN 0x4u
#define MX_BIND_LUID 0x8u
#define MX_BIND_ANY_LUNS 0x400u
#define MX_BIND_TARGETS 0x800u
#define MX_BIND_AUTOMAP 0x1000u
#define MX_BIND_CONFIGURED 0x2000u

// Bind types of a binding entry.
#define MX_BINDTYPE_D_ID 1u
#define MX_BINDTYPE_WWPN 2u
#define MX_BINDTYPE_WWNN 4u
#define MX_BINDTYPE_LUID 8u
#define MX_BINDTYPE_TARGETS 2048u

// Sources of binding lists and support words.
#define MX_BIND_SOURCE_CONFIG 0u          // the configuration: in effect after the next reboot
#define MX_BIND_SOURCE_LIVE 1u            // the driver: in effect now

// Scope of a new binding.
#define MX_BIND_SCOPE_PERMANENT 1u        // the configuration only
#define MX_BIND_SCOPE_IMMEDIATE 2u        // the driver only
#define MX_BIND_SCOPE_BOTH 3u

// Entry statuses of a set or remove (the call itself returns 0).
enum {
    MX_BIND_DUPLICATE = 20,               // the bus and target are used by another target
    MX_BIND_PENDING_ABSENT = 229,         // configured; the target is not logged in now: active after a reboot
    MX_BIND_PENDING_MAPPED = 230,         // configured; the target is mapped at another SCSI ID now: active after a reboot
    MX_BIND_TARGET_MAPPED = 231,          // not made: the target is mapped at another SCSI ID now
    MX_BIND_NOT_FOUND = 232               // no such binding to remove
};

// One binding. Text fields are terminated when shorter than their field.
typedef struct MX_BINDING_ENTRY {
    uint32_t bindType;        // MX_BINDTYPE_...
    char osDeviceName[256];
    uint32_t scsiBus;
    uint32_t scsiTarget;
    uint32_t scsiOsLun;
    uint32_t fcId;            // the D_ID
    uint8_t nodeWWN[8];
    uint8_t portWWN[8];
    uint32_t reserved0;
    uint8_t fcpLun[8];
    uint8_t luid[256];
    uint32_t status;          // 0: valid, or the outcome of the operation on this entry
    uint32_t reserved1;
} MX_BINDING_ENTRY;

// Binding list: a header of MX_BINDING_LIST_HEADER bytes whose first word is the entry
// count (room on entry, number on return), then the entries.
#define MX_BINDING_LIST_HEADER 8u

// Bus and target numbers a binding may use (both bounds inclusive).
typedef struct MX_BINDING_RANGE {
    uint32_t busLow;
    uint32_t busHigh;
    uint32_t targetLow;
    uint32_t targetHigh;
} MX_BINDING_RANGE;

MX_STATUS MX_GetBindingCapability(MX_WWN proxy, MX_WWN address, uint32_t* flags);
MX_STATUS MX_GetBindingSupport(MX_WWN proxy, MX_WWN address, uint32_t source, uint32_t* flags);
// Sets the configured support (in effect after the next reboot). MX_ERR_NOT_SUPPORTED
// for a flag the port is not capable of.
MX_STATUS MX_SetBindingSupport(MX_WWN proxy, MX_WWN address, uint32_t flags);
// MX_ERR_BUFFER_TOO_SMALL: the count word holds the number needed.
MX_STATUS MX_GetPersistentBinding(MX_WWN proxy, MX_WWN address, uint32_t source, void* list);
MX_STATUS MX_GetRangeValue(MX_WWN proxy, MX_WWN address, MX_BINDING_RANGE* range);
// Sets (or removes) the first entry of a one-entry list; its status word tells the outcome.
MX_STATUS MX_SetPersistentBinding(MX_WWN proxy, MX_WWN address, uint32_t scope, void* list);
MX_STATUS MX_RemovePersistentBinding(MX_WWN proxy, MX_WWN address, void* list);
// Empties the configuration: every binding goes at the next reboot.
MX_STATUS MX_RemoveAllPersistentBindings(MX_WWN proxy, MX_WWN address);

// ---- LUN masking ----------------------------------------------------------------------------
// Mask operations: the low bits name the level (MX_UNMASK_... of the LUN list); alone they
// unmask at that level, with MX_MASK_CLEAR they take the unmask back.
#define MX_MASK_CLEAR 0x80000000u
#define MX_MASKOP_MASK_LUN 0x80000001u
#define MX_MASKOP_CLEAR_TARGET 0x80000002u
#define MX_MASKOP_CLEAR_HBA 0x80000004u
#define MX_MASKOP_UNMASK_LUN 0x1u
#define MX_MASKOP_UNMASK_TARGET 0x2u
#define MX_MASKOP_UNMASK_HBA 0x4u
// Destinations of a change (the sources MX_SOURCE_DRIVER and MX_SOURCE_CONFIG, or both).
#define MX_DEST_BOTH 2u

// Changes the masking of LUNs first..first+count-1 of a target (the adapter and target
// levels take no LUN numbers into account). MX_ERR_NO_SUCH_LUN when a LUN of the range
// does not exist at LUN level (nothing is changed then).
MX_STATUS MX_SetLunMask(MX_WWN proxy, MX_WWN address, MX_WWN target, uint32_t option, uint32_t firstLun,
                        uint32_t lunCount, uint32_t maskOp);
// Unmask state words, in the bits of the mask byte: the adapter level (by HBA), the
// adapter and target levels (by target).
MX_STATUS MX_GetLunUnMaskByHba(MX_WWN proxy, MX_WWN address, uint32_t option, uint32_t* state);
MX_STATUS MX_GetLunUnMaskByTarget(MX_WWN proxy, MX_WWN address, MX_WWN target, uint32_t option, uint32_t* state);

// ---- Priolane (optimized access) LUNs -------------------------------------------------------
enum {
    MX_ERR_PRIOLANE_MASKED = 233          // Priolane cannot be enabled for a masked LUN
};
// One LUN of a Priolane list.
typedef struct MX_OAS_LUN_ENTRY {
    uint8_t fcpLun[8];
    uint8_t osLun[8];         // 64-bit number, host byte order (entries are not aligned: copy it out)
    uint8_t reserved0;
    uint8_t enabled;          // non-zero: Priolane is enabled for the LUN
    uint8_t reserved1[18];
} MX_OAS_LUN_ENTRY;
// Priolane list: a 32-bit entry count (room on entry, number on return), then the entries.
#define MX_OAS_LIST_HEADER 4u
// The LUNs of a target seen through a port (the physical port, or one of its virtual
// ports: `vport` is then its WWPN, else the physical port's own) with their Priolane state.
MX_STATUS MX_GetOASLunList(MX_WWN proxy, MX_WWN address, MX_WWN vport, MX_WWN target, uint32_t option, void* list);
// Enables (state 1) or disables (0) Priolane for one OS LUN; option 0 driver, 1
// configuration, 2 both.
MX_STATUS MX_SetOASLunState(MX_WWN proxy, MX_WWN address, MX_WWN vport, MX_WWN target, uint64_t lun, uint32_t state,
                            uint32_t option);
// ---- world wide names -------------------------------------------------------------------
// Read types of MX_ReadWWN.
#define MX_WWN_READ_VOLATILE 0u
#define MX_WWN_READ_NON_VOLATILE 1u
#define MX_WWN_READ_FACTORY 2u
#define MX_WWN_READ_CURRENT 3u
#define MX_WWN_READ_CONFIGURED 4u
// WWN states.
#define MX_WWN_STATE_VOLATILE_ACTIVE 1u
#define MX_WWN_STATE_CURRENT_VOLATILE 3u
#define MX_WWN_STATE_CURRENT_NON_VOLATILE 4u
#define MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT 5u
#define MX_WWN_STATE_CONFIGURED_NONVOLATILE_REBOOT 6u
#define MX_WWN_STATE_CONFIGURED_VOLATILE_RESTART 7u
#define MX_WWN_STATE_CONFIGURED_NONVOLATILE_RESTART 8u
#define MX_WWN_STATE_NONE 9u
// Refusals a change or restore qualifies with its state word.
#define MX_WWN_STATE_DUPLICATE_CONFIGURED 11u  // the names are the configured ones already
#define MX_WWN_STATE_REFUSED_NON_VOLATILE 12u  // non-volatile names used as temporary ones
#define MX_WWN_STATE_REFUSED_FACTORY 13u       // factory names used as temporary ones
// Write types of MX_ChangeWWN; MX_WWN_WRITE_FORCE skips the library's duplicate check.
#define MX_WWN_WRITE_VOLATILE 0u
#define MX_WWN_WRITE_NON_VOLATILE 1u
#define MX_WWN_WRITE_FORCE 0x80000000u
// Types of MX_RestoreWWN.
#define MX_WWN_RESTORE_FACTORY 0u
#define MX_WWN_RESTORE_NVRAM 1u
// Capability flags (MX_GetWWNCapability).
#define MX_WWNCAP_CHANGE_NON_VOLATILE 0x4u
#define MX_WWNCAP_CHANGE_VOLATILE 0x8u
#define MX_WWNCAP_ACTIVATE_REBOOT 0x1000u
#define MX_WWNCAP_ACTIVATE_RESET 0x2000u
#define MX_WWNCAP_READ_ONLY 0x8000u
// Adapter feature: value 1 when the adapter's names cannot be changed.
#define MX_FEATURE_WWN_LOCKED 404u
// Statuses.
#define MX_ERR_WWN_NOT_SUPPORTED 89     // qualified by the state word
#define MX_ERR_WWN_DUPLICATE 91
#define MX_ERR_WWN_NOT_AVAILABLE 92     // the port has no WWN management (iSCSI, NIC)
#define MX_ERR_WWN_BUSY 97              // operation in progress: call again

// The port's names of one kind (read type) and their state.
MX_STATUS MX_ReadWWN(MX_WWN proxy, MX_WWN address, uint32_t type, MX_WWN* wwpn, MX_WWN* wwnn, uint32_t* state);
MX_STATUS MX_GetWWNCapability(MX_WWN proxy, MX_WWN address, uint32_t* flags);
// Configures new names (type MX_WWN_WRITE_..., possibly with MX_WWN_WRITE_FORCE); `state`
// tells how they wait for activation, or qualifies a refusal. 97: call again.
MX_STATUS MX_ChangeWWN(MX_WWN proxy, MX_WWN address, MX_WWN wwpn, MX_WWN wwnn, uint32_t type, uint32_t* state);
// Configures the factory (0) or NVRAM (1) names again; state 1: they are in use already.
MX_STATUS MX_RestoreWWN(MX_WWN proxy, MX_WWN address, uint32_t type, uint32_t* state);

// ---- firmware and adapter reset ----------------------------------------------------------
// Adapter features asked before a download.
#define MX_FEATURE_DOWNLOAD_REBOOT_OK 400u   // extended result rule; "reboot to activate" is success
#define MX_FEATURE_DOWNLOAD_EXTENDED_1 200u  // extended result rule
#define MX_FEATURE_DOWNLOAD_EXTENDED_2 201u  // extended result rule
#define MX_FEATURE_DOWNLOAD_DIRECT 444u      // the adapter takes the file directly
// Statuses of the firmware calls.
#define MX_ERR_FW_STATUS_TEXT 169            // reported with the library's own text
#define MX_ERR_FW_MAILBOX_FAILED 148
#define MX_ERR_FW_MAILBOX_TIMEOUT 149
#define MX_ERR_FW_MAILBOX_BUSY 150           // (the number of MX_ERR_PARAM_UNKNOWN too)
#define MX_ERR_FW_BAD_SIGNATURE 203          // the image's signature does not match
#define MX_ERR_FW_NO_SIGNATURE 209           // the adapter takes signed images only
#define MX_ERR_FW_REBOOT_TO_ACTIVATE 247     // loaded; runs after the next reboot
#define MX_ERR_FW_NOT_AN_IMAGE 260
#define MX_ERR_FW_TRUNCATED 261
#define MX_ERR_FW_CHECKSUM 262
#define MX_ERR_FW_WRONG_MODEL 263
#define MX_ERR_FW_TOO_LARGE 264
#define MX_ERR_RESET_NOT_DONE 231            // the attribute read after a reset: the adapter did not come back

// Each reads the whole image file on this host and checks it: the format, length and
// checksum (import), and also that it fits the adapter and its signature (verify, send,
// download). A download that succeeds changes the adapter's firmware at once, or after
// the next reset or reboot (247) as the adapter activates firmware. `flags` must be 0.
MX_STATUS MX_ImportHBAFileA(const char* path);
MX_STATUS MX_VerifyFirmwareA(MX_WWN proxy, MX_WWN address, const char* path);
MX_STATUS MX_SendHBAFileA(MX_WWN proxy, MX_WWN address, const char* path);
MX_STATUS MX_DownloadFirmwareA(MX_WWN proxy, MX_WWN address, const char* path, uint32_t flags);
// Restarts the adapter of the port: counters start from zero, firmware and names waiting
// for an adapter restart become active.
MX_STATUS MX_ResetHBA(MX_WWN proxy, MX_WWN address);

// ---- dumps and the firmware event log (FAT) -------------------------------------------------
// Adapter features asked by dump.
#define MX_FEATURE_DUMP_CORE 421u          // the adapter makes firmware core dumps
#define MX_FEATURE_DUMP_EFD 424u           // the adapter makes extended FAT dumps on demand
#define MX_FEATURE_FAT_FUNCMASK_8BIT 425u  // function masks take 8 bits (else 4)
#define MX_FEATURE_DUMP_CORE_DIRECT 430u   // the core dump call is served by the adapter
// Statuses of the dump calls.
#define MX_ERR_DUMP_DIR_UNOPENABLE 27      // the dump directory named cannot be opened
#define MX_ERR_DUMP_DIR_NOT_SET 70         // no dump directory is set (the number of MX_ERR_AUTH_NO_CONFIG too)
#define MX_ERR_DUMP_NO_EFD_ENTRIES 108     // the event log is empty: no extended FAT dump file
#define MX_ERR_DUMP_CONFIG_FILE 160        // the dump configuration file cannot be opened
#define MX_ERR_DUMP_ADAPTER_STOPPED 247    // dumped; the adapter stays stopped until a reboot
#define MX_ERR_DUMP_NO_FAT_DATA 600        // the adapter holds no valid FAT data
#define MX_DUMP_RETENTION_MIN 1u
#define MX_DUMP_RETENTION_MAX 20u
#define MX_DUMP_NAME_SIZE 256u             // a file name of the list, with its terminating zero
#define MX_DUMP_LIST_HEADER 8u             // the list's header: count word, then one not used
#define MX_DUMP_FILE_MAX (384u * 1024u)    // the largest dump file MX_GetDumpFile copies (one agent message)
// Snapshot modes of MX_GenerateEfdDump.
#define MX_EFD_SNAPSHOT_FLASH 0u
#define MX_EFD_SNAPSHOT_RAM 1u
// Trace level codes of the event log.
#define MX_TRACE_DISABLE 1u
#define MX_TRACE_ALL 2u
#define MX_TRACE_ENTER_FUNCTION 3u
#define MX_TRACE_VERBOSE 4u
#define MX_TRACE_INFO 5u
#define MX_TRACE_TEST 6u
#define MX_TRACE_SHOW 7u
#define MX_TRACE_WARNING 8u
#define MX_TRACE_ERROR 9u
#define MX_TRACE_FATAL 10u
#define MX_TRACE_ALWAYS 11u
#define MX_FAT_UNCHANGED 0xFFFFFFFFu       // a module setting's value left as it is
#define MX_FAT_MAX_MODES 4u
#define MX_FAT_MAX_MODULES 32u             // module records a configuration reply holds

typedef struct {
    uint32_t portMask;
    uint32_t funcMask;
    uint32_t traceLevel;
    char name[8];
} MX_FAT_MODE;

typedef struct {
    MX_FAT_MODE modes[MX_FAT_MAX_MODES];
    char name[32];
} MX_FAT_MODULE;

// The event-log configuration of an adapter: the module count says how many module
// records are filled, never more than MX_FAT_MAX_MODULES.
typedef struct {
    uint32_t maxLogEntries;
    uint32_t logEntrySize;
    uint32_t modesPerModule;
    uint32_t moduleCount;
    uint32_t reserved;
    char logType[32];
    MX_FAT_MODULE modules[MX_FAT_MAX_MODULES];
} MX_FAT_CONFIG;

// One module's setting: MX_FAT_UNCHANGED leaves a value as it is.
typedef struct {
    uint32_t portMask;
    uint32_t funcMask;
    uint32_t traceLevel;
    char moduleName[32];
    char modeName[8];
} MX_FAT_MODULE_SETTING;

// Dump settings of the host; `address` is all zero where no adapter is named.
MX_STATUS MX_GetDumpRetentionCount(MX_WWN proxy, MX_WWN address, uint32_t* count);
MX_STATUS MX_SetDumpRetentionCount(MX_WWN proxy, MX_WWN address, uint32_t count);
// The dump directory's full path (under /vmfs/volumes); 70 when none is set.
MX_STATUS MX_GetDumpDirectoryA(MX_WWN proxy, MX_WWN address, char* buffer, uint32_t size);
// `directory` is a folder under /vmfs/volumes that exists; 2 on a host without that base.
MX_STATUS MX_SetDumpDirectory(MX_WWN proxy, MX_WWN address, const char* directory);
// The names of the files of the dump directory: a header of MX_DUMP_LIST_HEADER bytes whose
// first word is the room (in) and the count (out), then names of MX_DUMP_NAME_SIZE bytes.
// 191: the room is too small, the count word holds the count needed.
MX_STATUS MX_GetDumpFileNames(MX_WWN proxy, MX_WWN address, void* list);
// Copies the dump file `name` (a plain file name) of the remote host the proxy names into
// this host's dump directory; 2 for this host itself.
MX_STATUS MX_GetDumpFile(MX_WWN proxy, MX_WWN address, const char* name);
// Removes the dump files of the port's adapter.
MX_STATUS MX_DeleteDumpFiles(MX_WWN proxy, MX_WWN address);
// Dumps of the port's adapter, written into the dump directory, each pruned to the
// retention count of the adapter's files.
MX_STATUS MX_GenerateDump(MX_WWN proxy, MX_WWN address);
MX_STATUS MX_GenerateCoreDump(MX_WWN proxy, MX_WWN address, const char* options);
MX_STATUS MX_GenerateEfdDump(MX_WWN proxy, MX_WWN address, uint32_t snapshotMode, uint32_t flags);
MX_STATUS MX_RetrieveFATDump2(MX_WWN proxy, MX_WWN address);
// The event-log (FAT) configuration of the port's adapter.
MX_STATUS MX_Get_BE_EventLogConfigDataAll(MX_WWN proxy, MX_WWN address, MX_FAT_CONFIG* config);
MX_STATUS MX_Set_BE_EventLogConfigDataModule(MX_WWN proxy, MX_WWN address, const MX_FAT_MODULE_SETTING* setting);
MX_STATUS MX_Set_BE_DefaultLoggingConfig(MX_WWN proxy, MX_WWN address);
// The trace level of every module in the modes flagged.
MX_STATUS MX_Set_BE_EventLogTraceLevel(MX_WWN proxy, MX_WWN address, uint32_t level, uint32_t uart, uint32_t ram);
// The adapter semaphore of a board of this host: a lock between processes and threads
// alike (each holder has its own lock). 0 when taken or released, 1 when it could not be.
MX_STATUS acquireHbaSemaphoreByBoardNumber(uint32_t board);
MX_STATUS releaseHbaSemaphoreByBoardNumber(uint32_t board);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_DRIVER_PARAM) == 132);
static_assert(offsetof(MX_DRIVER_PARAM, low) == 32 && offsetof(MX_DRIVER_PARAM, high) == 36);
static_assert(offsetof(MX_DRIVER_PARAM, defaultValue) == 40 && offsetof(MX_DRIVER_PARAM, currentValue) == 44);
static_assert(offsetof(MX_DRIVER_PARAM, exp) == 48 && offsetof(MX_DRIVER_PARAM, activation) == 50);
static_assert(offsetof(MX_DRIVER_PARAM, reserved) == 52);
static_assert(sizeof(MX_BINDING_ENTRY) == 568);
static_assert(offsetof(MX_BINDING_ENTRY, osDeviceName) == 4 && offsetof(MX_BINDING_ENTRY, scsiBus) == 260);
static_assert(offsetof(MX_BINDING_ENTRY, scsiTarget) == 264 && offsetof(MX_BINDING_ENTRY, scsiOsLun) == 268);
static_assert(offsetof(MX_BINDING_ENTRY, fcId) == 272 && offsetof(MX_BINDING_ENTRY, nodeWWN) == 276);
static_assert(offsetof(MX_BINDING_ENTRY, portWWN) == 284 && offsetof(MX_BINDING_ENTRY, fcpLun) == 296);
static_assert(offsetof(MX_BINDING_ENTRY, luid) == 304 && offsetof(MX_BINDING_ENTRY, status) == 560);
static_assert(sizeof(MX_BINDING_RANGE) == 16);
static_assert(sizeof(MX_OAS_LUN_ENTRY) == 36);
static_assert(offsetof(MX_OAS_LUN_ENTRY, osLun) == 8 && offsetof(MX_OAS_LUN_ENTRY, enabled) == 17);
static_assert(sizeof(MX_FAT_MODE) == 20 && sizeof(MX_FAT_MODULE) == 112);
static_assert(offsetof(MX_FAT_MODULE, name) == 80);
static_assert(offsetof(MX_FAT_CONFIG, logType) == 20 && offsetof(MX_FAT_CONFIG, modules) == 52);
static_assert(sizeof(MX_FAT_MODULE_SETTING) == 52);
#endif
