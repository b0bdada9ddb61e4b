// Boot code and boot parameters.
// The management library calls of this area as the program uses them: functions,
// records (sizes and offsets pinned with static_assert), named attribute, feature and
// status numbers.
#pragma once

#include "mgmt/mx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses of this area.
enum {
    MX_ERR_BOOT_PARAM_LOCKED = 248  // the adapter does not let this boot parameter be changed
};

// Adapter feature (MX_GetHBAFeature): value 1 when EnableAdapterBoot may not be changed.
// (Feature 202, MX_FEATURE_TOPOLOGY_LOCKED, does the same for Topology.)
#define MX_FEATURE_ADAPTER_BOOT_LOCKED 400u

// An adapter parameter a set cannot hold on this adapter (LinkSpeed, Topology,
// DefaultAlpa): the value reads as this and the report leaves its line out.
#define MX_BOOT_PARAM_NOT_AVAILABLE 0xFFFFFFFFu

// Boot devices of the X86 and EFI sets.
#define MX_BOOT_DEVICES 8

// ---- boot code ---------------------------------------------------------------------------
// Switches the boot code of a port on (1) or off (0). MX_ERR_NOT_SUPPORTED when the
// adapter has no boot code.
MX_STATUS MX_SetBootBiosState(MX_WWN proxy, MX_WWN address, uint32_t enable);
// Switches network boot of a NIC port on (1, with one of the methods the port offers,
// named in any letter case) or off (0, method NULL). MX_ERR_FUNCTION_NOT_SUPPORTED on a
// port without network boot; MX_ERR_NOT_SUPPORTED for a method the port does not offer.
MX_STATUS MX_SetNetbootParams(MX_WWN proxy, MX_WWN address, uint32_t enable, const char* method);

// ---- boot-parameter sets -----------------------------------------------------------------
// Every adapter parameter is a 32-bit value. A record is exchanged whole: a get fills
// it, a set writes every field of it (reserved bytes zero). A get given no record only
// reports whether the set can be read; a set given no record initializes the set to the
// adapter's defaults. MX_ERR_NOT_SUPPORTED when the adapter has no such set,
// MX_ERR_FUNCTION_NOT_SUPPORTED on a port that does not boot from the SAN,
// MX_ERR_BOOT_PARAM_LOCKED when a set would change a parameter the adapter locks
// (features 400 and 202).

// One boot device of the X86 set: 16 bytes.
typedef struct MX_BOOT_DEVICE_X86 {
    uint8_t targetWwpn[8];
    uint32_t dId;
    uint32_t lun;
} MX_BOOT_DEVICE_X86;

// The x86 BIOS set: 400 bytes.
typedef struct MX_BOOT_PARAMS_X86 {
    uint32_t reserved0;
    uint32_t enableAdapterBoot;       // 4   (7)
    uint32_t reserved1[3];
    uint32_t enableBootFromSan;       // 20  (8)
    uint32_t reserved2[3];
    uint32_t linkSpeed;               // 36  (10)
    uint32_t reserved3[3];
    uint32_t topology;                // 52  (17)
    uint32_t reserved4[11];
    uint32_t autoBootSectorEnable;    // 100 (2)
    uint32_t reserved5[3];
    uint32_t autoScan;                // 116 (1)
    uint32_t reserved6[3];
    uint32_t defaultAlpa;             // 132 (4)
    uint32_t reserved7[3];
    uint32_t edd30Enable;             // 148 (6)
    uint32_t reserved8[3];
    uint32_t envVarEnable;            // 164 (9)
    uint32_t reserved9[3];
    uint32_t plogiRetryTimer;         // 180 (12)
    uint32_t reserved10[3];
    uint32_t spinupDelayEnable;       // 196 (15)
    uint32_t reserved11[3];
    uint32_t startUnitCommandEnable;  // 212 (16)
    uint32_t reserved12[3];
    MX_BOOT_DEVICE_X86 bootDevice[MX_BOOT_DEVICES];  // 228 + 16n: TargetWwpn (20), D_ID (18), LUN (19)
    uint8_t reserved13[44];
} MX_BOOT_PARAMS_X86;

// One boot device of the EFI set: 24 bytes; the LUN is 64 bits, high word first.
typedef struct MX_BOOT_DEVICE_EFI {
    uint8_t targetWwpn[8];
    uint32_t dId;
    uint32_t reserved;
    uint32_t lunHigh;
    uint32_t lunLow;
} MX_BOOT_DEVICE_EFI;

// The EFI set: 400 bytes.
typedef struct MX_BOOT_PARAMS_EFI {
    uint32_t reserved0;
    uint32_t enableAdapterBoot;       // 4   (7)
    uint32_t reserved1[3];
    uint32_t enableBootFromSan;       // 20  (8)
    uint32_t reserved2[3];
    uint32_t linkSpeed;               // 36  (10)
    uint32_t reserved3[3];
    uint32_t topology;                // 52  (17)
    uint32_t reserved4[11];
    uint32_t bootTargetScan;          // 100 (3)
    uint32_t reserved5[3];
    uint32_t defaultAlpa;             // 116 (4)
    uint32_t reserved6[3];
    uint32_t devicePathSelection;     // 132 (5)
    uint32_t reserved7[3];
    uint32_t maxLunsPerTarget;        // 148 (11)
    uint32_t reserved8[3];
    uint32_t plogiRetryTimer;         // 164 (12)
    uint32_t reserved9[3];
    uint32_t resetDelayTimer;         // 180 (13)
    uint32_t reserved10[4];
    MX_BOOT_DEVICE_EFI bootDevice[MX_BOOT_DEVICES];  // 200 + 24n
    uint8_t reserved11[8];
} MX_BOOT_PARAMS_EFI;

// The OpenBoot set: 192 bytes, one boot device.
typedef struct MX_BOOT_PARAMS_OB {
    uint32_t reserved0;
    uint32_t enableAdapterBoot;       // 4   (7)
    uint32_t reserved1[3];
    uint32_t enableBootFromSan;       // 20  (8)
    uint32_t reserved2[3];
    uint32_t linkSpeed;               // 36  (10)
    uint32_t reserved3[3];
    uint32_t topology;                // 52  (17)
    uint32_t reserved4[11];
    uint32_t defaultAlpa;             // 100 (4)
    uint32_t reserved5[3];
    uint32_t plogiRetryTimer;         // 116 (12)
    uint32_t reserved6[3];
    uint32_t sfsFlag;                 // 132 (14)
    uint32_t reserved7[4];
    uint8_t targetWwpn[8];            // 152 (20)
    uint32_t dId;                     // 160 (18)
    uint32_t lun8;                    // 164 (19), LUNs up to 255
    uint32_t lunHigh;                 // 168 (19), larger LUNs: 64 bits, high word first
    uint32_t lunLow;
    uint32_t targetId;                // 176 (21)
    uint8_t reserved8[12];
} MX_BOOT_PARAMS_OB;

MX_STATUS MX_GetBootParamsX86(MX_WWN proxy, MX_WWN address, MX_BOOT_PARAMS_X86* record);
MX_STATUS MX_GetBootParamsEFI(MX_WWN proxy, MX_WWN address, MX_BOOT_PARAMS_EFI* record);
MX_STATUS MX_GetBootParamsOB(MX_WWN proxy, MX_WWN address, MX_BOOT_PARAMS_OB* record);
MX_STATUS MX_SetBootParamsX86(MX_WWN proxy, MX_WWN address, const MX_BOOT_PARAMS_X86* record);
MX_STATUS MX_SetBootParamsEFI(MX_WWN proxy, MX_WWN address, const MX_BOOT_PARAMS_EFI* record);
MX_STATUS MX_SetBootParamsOB(MX_WWN proxy, MX_WWN address, const MX_BOOT_PARAMS_OB* record);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(MX_BOOT_DEVICE_X86) == 16);
static_assert(sizeof(MX_BOOT_PARAMS_X86) == 400);
static_assert(offsetof(MX_BOOT_PARAMS_X86, enableAdapterBoot) == 4);
static_assert(offsetof(MX_BOOT_PARAMS_X86, enableBootFromSan) == 20);
static_assert(offsetof(MX_BOOT_PARAMS_X86, linkSpeed) == 36);
static_assert(offsetof(MX_BOOT_PARAMS_X86, topology) == 52);
static_assert(offsetof(MX_BOOT_PARAMS_X86, autoBootSectorEnable) == 100);
static_assert(offsetof(MX_BOOT_PARAMS_X86, autoScan) == 116);
static_assert(offsetof(MX_BOOT_PARAMS_X86, defaultAlpa) == 132);
static_assert(offsetof(MX_BOOT_PARAMS_X86, edd30Enable) == 148);
static_assert(offsetof(MX_BOOT_PARAMS_X86, envVarEnable) == 164);
static_assert(offsetof(MX_BOOT_PARAMS_X86, plogiRetryTimer) == 180);
static_assert(offsetof(MX_BOOT_PARAMS_X86, spinupDelayEnable) == 196);
static_assert(offsetof(MX_BOOT_PARAMS_X86, startUnitCommandEnable) == 212);
static_assert(offsetof(MX_BOOT_PARAMS_X86, bootDevice) == 228);
static_assert(offsetof(MX_BOOT_PARAMS_X86, bootDevice[1].dId) == 236 + 16);
static_assert(offsetof(MX_BOOT_PARAMS_X86, bootDevice[7].lun) == 240 + 16 * 7);

static_assert(sizeof(MX_BOOT_DEVICE_EFI) == 24);
static_assert(sizeof(MX_BOOT_PARAMS_EFI) == 400);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, enableAdapterBoot) == 4);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, enableBootFromSan) == 20);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, linkSpeed) == 36);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, topology) == 52);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, bootTargetScan) == 100);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, defaultAlpa) == 116);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, devicePathSelection) == 132);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, maxLunsPerTarget) == 148);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, plogiRetryTimer) == 164);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, resetDelayTimer) == 180);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, bootDevice) == 200);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, bootDevice[1].dId) == 208 + 24);
static_assert(offsetof(MX_BOOT_PARAMS_EFI, bootDevice[7].lunHigh) == 216 + 24 * 7);

static_assert(sizeof(MX_BOOT_PARAMS_OB) == 192);
static_assert(offsetof(MX_BOOT_PARAMS_OB, enableAdapterBoot) == 4);
static_assert(offsetof(MX_BOOT_PARAMS_OB, enableBootFromSan) == 20);
static_assert(offsetof(MX_BOOT_PARAMS_OB, linkSpeed) == 36);
static_assert(offsetof(MX_BOOT_PARAMS_OB, topology) == 52);
static_assert(offsetof(MX_BOOT_PARAMS_OB, defaultAlpa) == 100);
static_assert(offsetof(MX_BOOT_PARAMS_OB, plogiRetryTimer) == 116);
static_assert(offsetof(MX_BOOT_PARAMS_OB, sfsFlag) == 132);
static_assert(offsetof(MX_BOOT_PARAMS_OB, targetWwpn) == 152);
static_assert(offsetof(MX_BOOT_PARAMS_OB, dId) == 160);
static_assert(offsetof(MX_BOOT_PARAMS_OB, lun8) == 164);
static_assert(offsetof(MX_BOOT_PARAMS_OB, lunHigh) == 168);
static_assert(offsetof(MX_BOOT_PARAMS_OB, targetId) == 176);
#endif
