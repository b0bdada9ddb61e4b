// Boot-parameter sets as getbootparams and setbootparams see them: the set types, the
// parameter tables of the three sets, the record displays and their decoders.
#pragma once

#include "mgmt/call.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kestro::boot {

// Set types: the set and how it is read or written.
enum BootSetType : uint32_t {
    kSetNone = 0,
    kSetX86 = 1,
    kSetEFI = 2,
    kSetOB = 3,
    kSetX86Raw = 4,
    kSetEFIRaw = 5,
    kSetOBRaw = 6,
    kSetX86Init = 7,
    kSetEFIInit = 8,
    kSetOBInit = 9,
};

// The type a getbootparams or setbootparams type text selects (lower case, compared by
// prefix: a text that begins with "x86" and not with a longer known prefix is X86).
BootSetType getTypeOf(std::string_view lowerText);
BootSetType setTypeOf(std::string_view lowerText);

// Parameter identifiers.
enum : uint32_t {
    kBfsAutoScan = 1,
    kBfsAutoBootSectorEnable = 2,
    kBfsBootTargetScan = 3,
    kBfsDefaultAlpa = 4,
    kBfsDevicePathSelection = 5,
    kBfsEdd30Enable = 6,
    kBfsEnableAdapterBoot = 7,
    kBfsEnableBootFromSan = 8,
    kBfsEnvVarEnable = 9,
    kBfsLinkSpeed = 10,
    kBfsMaxLunsPerTarget = 11,
    kBfsPlogiRetryTimer = 12,
    kBfsResetDelayTimer = 13,
    kBfsSfsFlag = 14,
    kBfsSpinupDelayEnable = 15,
    kBfsStartUnitCommandEnable = 16,
    kBfsTopology = 17,
    kBfsDId = 18,
    kBfsLun = 19,
    kBfsTargetWwpn = 20,
    kBfsTargetId = 21,
};

// One row of a set's parameter table.
struct SbpParam {
    uint32_t id;
    bool adapter;           // adapter parameter (else boot-device parameter)
    std::string_view name;  // as the help shows it ("LinkSpeed"); matched in lower case
};

// The parameter table of a set (X86, EFI or OB), in the set's order.
std::span<const SbpParam> sbpParamTable(BootSetType set);
// The first row of the set's table whose name (in lower case) begins `lowerText`.
const SbpParam* findSbpParam(BootSetType set, std::string_view lowerText);

}  // namespace kestro::boot

// Validates a setbootparams command line (argc counts the port): 0 with the parameter
// and set type, or the command's status (messages printed).
int32_t KESTRO_SBP_Verify(kestro::Port& port, int32_t argc, char* type, char* param, char* value, char* token,
                          char* device, uint32_t* paramId, uint32_t* typeCode);

void KESTRO_DisplayBootParamsX86(const MX_BOOT_PARAMS_X86* record);
void KESTRO_DisplayBootParamsEFI(const MX_BOOT_PARAMS_EFI* record);
void KESTRO_DisplayBootParamsOB(const MX_BOOT_PARAMS_OB* record);

// The decodings the displays print after a value: three spaces, then the value's word
// (nothing more for a value without one).
void KESTRO_PrintDecodedEnableParam(uint32_t value);
void KESTRO_PrintDecodedLinkSpeed(uint32_t value);
void KESTRO_PrintDecodedTopology(uint32_t value);
void KESTRO_PrintDecodedAutoScan(uint32_t value);
void KESTRO_PrintDecodedBootTargetScan(uint32_t value);
void KESTRO_PrintDecodedDevicePathSel(uint32_t value);
void KESTRO_PrintDecodedPlogiRetryTimer(uint32_t value);
