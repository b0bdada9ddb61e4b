// Storage encryption.
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
//
// Every call takes the request pair first: the proxy address of the host and an adapter
// slot that is always zero. Texts are NUL-terminated within their fields.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// Number of rows of the encryption type table (types are named by their row index).
#define MX_CRYPTO_TYPE_COUNT 13u

// Statuses of the security library (their texts come from MX_GetVdnSecErrorString).
enum {
    MX_SEC_NO_SUCH_EADAPTER = 400,
    MX_SEC_NO_SUCH_ELUN = 401,
    MX_SEC_BAD_ELUN_STATE = 402,        // the eLUN is not in a state that allows this
    MX_SEC_NO_MIGRATION = 403,          // no migration of the eLUN to act on
    MX_SEC_MIGRATION_STATE = 404,       // the migration is not in a state that allows this
    MX_SEC_TYPE_NOT_SUPPORTED = 405,    // encryption type not offered by the eAdapters
    MX_SEC_BAD_FILE = 406,              // a policy, association, key or parameter file that cannot be used
    MX_SEC_NO_SUCH_LUN = 407,           // a range names a physical LUN the host does not have
    MX_SEC_RANGE = 408,                 // a range lies outside its physical LUN or overlaps another
    MX_SEC_NO_SUCH_KEY = 409,
    MX_SEC_KEY_EXISTS = 410,
    MX_SEC_KEY_MANAGER = 411,           // the key manager client is not configured or not initialized
    MX_SEC_NO_KEY = 412,                // the eLUN has no key: it is not associated
    MX_SEC_FILE_WRITE = 413,            // an output file could not be written
    MX_SEC_SOFTWARE_ENCRYPTION = 414    // the eAdapter cannot encrypt in software
};

typedef struct MX_EADAPTER_ENTRY {
    char adapterId[1024];
    uint32_t portNumber;
    char osPath[256];
} MX_EADAPTER_ENTRY;

typedef struct MX_ELUN_ENTRY {
    char elunId[128];
} MX_ELUN_ENTRY;

typedef struct MX_CRYPTO_PARAM_ENTRY {
    uint32_t type;  // row index of the encryption type table
} MX_CRYPTO_PARAM_ENTRY;

// The eLUN information: this header, then rangeCount range entries. rangeCount holds the
// room for ranges on entry and the number of ranges on return (7: the room was too small).
typedef struct MX_ELUN_INFO_HEADER {
    uint32_t state;
    char devicePath[288];
    uint32_t rangeCount;
} MX_ELUN_INFO_HEADER;

typedef struct MX_ELUN_RANGE {
    uint64_t startingOffset;
    uint64_t size;           // bytes
    char physicalLunId[128];
} MX_ELUN_RANGE;

// Time values: hours in bits 5-9, minutes in bits 10-15, seconds in bits 16-21 of the
// most significant 32-bit word.
typedef struct MX_ELUN_MIGRATION {
    char physicalLunId[128];
    uint32_t state;
    uint32_t status;
    uint64_t totalBlocks;
    uint64_t blocksCompleted;
    uint32_t softErrorCount;
    uint32_t hardErrorCount;
    uint64_t startTime;
    uint64_t endTime;
} MX_ELUN_MIGRATION;

// Migration states.
enum {
    MX_MIGRATION_PENDING = 1,
    MX_MIGRATION_INITIALIZING = 2,
    MX_MIGRATION_ACTIVE = 3,
    MX_MIGRATION_PAUSED = 4,
    MX_MIGRATION_PAUSED_ERROR = 5,
    MX_MIGRATION_PAUSED_NO_LUN = 6,
    MX_MIGRATION_PAUSED_SYS_ERROR = 7,
    MX_MIGRATION_COMPLETE = 8,
    MX_MIGRATION_FAILED = 9,
    MX_MIGRATION_EXITING = 10
};

typedef struct MX_SERVER_KEY_ENTRY {
    uint32_t strength;       // bits
    char keyId[1024];
} MX_SERVER_KEY_ENTRY;

typedef struct MX_SERVER_KEY_ATTR {
    uint32_t flags;
    char name[68];
    char value[448];
} MX_SERVER_KEY_ATTR;

typedef struct MX_VDNSEC_INFO {
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t interfaceVersion;
    char hostId[256];
} MX_VDNSEC_INFO;

// Room for a created key's identifier.
#define MX_SERVER_KEY_TEXT_SIZE 132u
#define MX_KEY_MANAGER_VERSION_SIZE 256u

MX_STATUS MX_ListEAdapters(MX_WWN* proxy, uint64_t* slot, uint32_t* count, MX_EADAPTER_ENTRY* entries);
MX_STATUS MX_SetSoftwareEncryption(MX_WWN* proxy, uint64_t* slot, const char* eAdapterId, uint32_t option);
// elunId may be null: the association file names its eLUN.
MX_STATUS MX_AssociateELun(MX_WWN* proxy, uint64_t* slot, const char* elunId, const char* path);
MX_STATUS MX_ExportELunAssociation(MX_WWN* proxy, uint64_t* slot, const char* elunId, const char* path);
MX_STATUS MX_GetCryptoParams(MX_WWN* proxy, uint64_t* slot, uint32_t* type);
MX_STATUS MX_ListCryptoParams(MX_WWN* proxy, uint64_t* slot, uint32_t* count, MX_CRYPTO_PARAM_ENTRY* entries);
MX_STATUS MX_SetCryptoParams(MX_WWN* proxy, uint64_t* slot, uint32_t type);
MX_STATUS MX_ListELuns(MX_WWN* proxy, uint64_t* slot, uint32_t* count, MX_ELUN_ENTRY* entries);
MX_STATUS MX_GetELunInformation(MX_WWN* proxy, uint64_t* slot, const char* elunId, MX_ELUN_INFO_HEADER* info);
MX_STATUS MX_ProvisionELun(MX_WWN* proxy, uint64_t* slot, const char* elunId);
MX_STATUS MX_UnprovisionELun(MX_WWN* proxy, uint64_t* slot, const char* elunId);
MX_STATUS MX_StartELunMigration(MX_WWN* proxy, uint64_t* slot, const char* elunId);
MX_STATUS MX_StopELunMigration(MX_WWN* proxy, uint64_t* slot, const char* elunId);
MX_STATUS MX_PauseELunMigration(MX_WWN* proxy, uint64_t* slot, const char* elunId);
MX_STATUS MX_ResumeELunMigration(MX_WWN* proxy, uint64_t* slot, const char* elunId);
// elunId may be null: the migrations of every eLUN.
MX_STATUS MX_GetELunMigrationStatus(MX_WWN* proxy, uint64_t* slot, const char* elunId, uint32_t* count,
                                    MX_ELUN_MIGRATION* entries);
MX_STATUS MX_ConfigureKeyManagerClient(MX_WWN* proxy, uint64_t* slot, const char* path);
MX_STATUS MX_GetKeyManagerClientParamsFile(MX_WWN* proxy, uint64_t* slot, const char* path);
MX_STATUS MX_GetKeyManagerVersion(MX_WWN* proxy, uint64_t* slot, char* version /* MX_KEY_MANAGER_VERSION_SIZE */);
MX_STATUS MX_InitializeKeyManagerClient(MX_WWN* proxy, uint64_t* slot);
MX_STATUS MX_ApplyPolicy(MX_WWN* proxy, uint64_t* slot, const char* path);
MX_STATUS MX_GetPolicyFile(MX_WWN* proxy, uint64_t* slot, const char* path);
// Creates a key in the host's key store and gives back its identifier (never the key).
MX_STATUS MX_CreateServerKey(MX_WWN* proxy, uint64_t* slot, uint32_t strength, char* keyId /* MX_SERVER_KEY_TEXT_SIZE */);
MX_STATUS MX_InstallServerKeys(MX_WWN* proxy, uint64_t* slot, const char* path);
MX_STATUS MX_ListServerKeys(MX_WWN* proxy, uint64_t* slot, uint32_t* count, MX_SERVER_KEY_ENTRY* entries);
MX_STATUS MX_ListServerKeyAttributes(MX_WWN* proxy, uint64_t* slot, const char* keyId, uint32_t* count,
                                     MX_SERVER_KEY_ATTR* entries);
MX_STATUS MX_GetVdnSecInfo(MX_WWN* proxy, uint64_t* slot, MX_VDNSEC_INFO* info);
// The text of the last failure of this family's calls in this process; null when there
// is none.
const char* MX_GetVdnSecErrorString(MX_WWN* proxy, uint64_t* slot);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_EADAPTER_ENTRY) == 1284);
static_assert(offsetof(MX_EADAPTER_ENTRY, portNumber) == 1024);
static_assert(offsetof(MX_EADAPTER_ENTRY, osPath) == 1028);
static_assert(sizeof(MX_ELUN_ENTRY) == 128);
static_assert(sizeof(MX_CRYPTO_PARAM_ENTRY) == 4);
static_assert(sizeof(MX_ELUN_INFO_HEADER) == 296);
static_assert(offsetof(MX_ELUN_INFO_HEADER, devicePath) == 4);
static_assert(offsetof(MX_ELUN_INFO_HEADER, rangeCount) == 292);
static_assert(sizeof(MX_ELUN_RANGE) == 144);
static_assert(offsetof(MX_ELUN_RANGE, physicalLunId) == 16);
static_assert(sizeof(MX_ELUN_MIGRATION) == 176);
static_assert(offsetof(MX_ELUN_MIGRATION, state) == 128);
static_assert(offsetof(MX_ELUN_MIGRATION, totalBlocks) == 136);
static_assert(offsetof(MX_ELUN_MIGRATION, softErrorCount) == 152);
static_assert(offsetof(MX_ELUN_MIGRATION, startTime) == 160);
static_assert(offsetof(MX_ELUN_MIGRATION, endTime) == 168);
static_assert(sizeof(MX_SERVER_KEY_ENTRY) == 1028);
static_assert(offsetof(MX_SERVER_KEY_ENTRY, keyId) == 4);
static_assert(sizeof(MX_SERVER_KEY_ATTR) == 520);
static_assert(offsetof(MX_SERVER_KEY_ATTR, name) == 4);
static_assert(offsetof(MX_SERVER_KEY_ATTR, value) == 72);
#endif
