// Boot-parameter commands: getbootparams and setbootparams. A set is read from the
// adapter whole, shown, or changed in one field and written back whole.
#include "boot/bootparams.h"

#include "cli/addressing.h"
#include "cli/bootparams.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"

#include <cstdio>
#include <cstring>

using namespace kestro;
using namespace kestro::boot;

namespace kestro::boot {
namespace {

// Every parameter once: identifier, adapter or boot-device parameter, and its help text,
// which begins with its name.
struct BootParamDef {
    uint32_t id;
    bool adapter;
    const char* text;
};

// Each row macro turns one entry of the parameter list macros into a table row and drops the
// single column. The adapter list expands first, so all adapter rows precede the boot-device rows.
#define KESTRO_BOOT_ADAPTER_ROW(identifier, single, text) {identifier, true, text},
#define KESTRO_BOOT_DEVICE_ROW(identifier, single, text) {identifier, false, text},
constexpr BootParamDef kBootParams[] = {KESTRO_BOOT_ADAPTER_PARAMS(KESTRO_BOOT_ADAPTER_ROW)
                                            KESTRO_BOOT_DEVICE_PARAMS(KESTRO_BOOT_DEVICE_ROW)};
#undef KESTRO_BOOT_ADAPTER_ROW
#undef KESTRO_BOOT_DEVICE_ROW

// Linear search by identifier. Here it runs only in constant evaluation of the tables, so an
// identifier missing from kBootParams reaches the throw and stops the build instead of failing at
// run time.
constexpr const BootParamDef& bootParam(uint32_t id)
{
    for (const BootParamDef& p : kBootParams)
        if (p.id == id)
            return p;
    throw "no boot parameter of this identifier";
}

// The row's name is the help text up to its first space, or all of it when there is none: a text
// such as "LinkSpeed <value>" yields "LinkSpeed". The name is a view of the static help string.
constexpr SbpParam row(uint32_t id)
{
    const BootParamDef& p = bootParam(id);
    std::string_view text = p.text;
    return {id, p.adapter, text.substr(0, text.find(' '))};
}

// Each set's parameters, in the order setbootparams searches them.
constexpr SbpParam SbpParamTableX86[] = {
    row(kBfsEnableAdapterBoot), row(kBfsEnableBootFromSan),  row(kBfsLinkSpeed),
    row(kBfsTopology),          row(kBfsAutoBootSectorEnable), row(kBfsAutoScan),
    row(kBfsDefaultAlpa),       row(kBfsEdd30Enable),        row(kBfsEnvVarEnable),
    row(kBfsPlogiRetryTimer),   row(kBfsSpinupDelayEnable),  row(kBfsStartUnitCommandEnable),
    row(kBfsDId),               row(kBfsLun),                row(kBfsTargetWwpn),
    row(kBfsTargetId),
};
// The EFI set drops the X86 scan and enable switches and adds target scan, path selection, LUN
// limit and reset delay; its order is the order findSbpParam searches.
constexpr SbpParam SbpParamTableEFI[] = {
    row(kBfsEnableAdapterBoot), row(kBfsEnableBootFromSan),   row(kBfsLinkSpeed),
    row(kBfsTopology),          row(kBfsBootTargetScan),      row(kBfsDefaultAlpa),
    row(kBfsDevicePathSelection), row(kBfsMaxLunsPerTarget),  row(kBfsPlogiRetryTimer),
    row(kBfsResetDelayTimer),   row(kBfsDId),                 row(kBfsLun),
    row(kBfsTargetWwpn),        row(kBfsTargetId),
};
// The OB set has a single boot device, so its DId, Lun, TargetWwpn and TargetId are set without an
// entry number.
constexpr SbpParam SbpParamTableOB[] = {
    row(kBfsEnableAdapterBoot), row(kBfsEnableBootFromSan), row(kBfsLinkSpeed), row(kBfsTopology),
    row(kBfsDefaultAlpa),       row(kBfsPlogiRetryTimer),   row(kBfsSfsFlag),   row(kBfsDId),
    row(kBfsLun),               row(kBfsTargetWwpn),        row(kBfsTargetId),
};
// Pins the table sizes, so adding or dropping a row without updating these counts stops the build.
static_assert(std::size(SbpParamTableX86) == 16 && std::size(SbpParamTableEFI) == 14 &&
              std::size(SbpParamTableOB) == 11);

// Pairs a type-text prefix with the set type it selects.
struct TypePrefix {
    const char* prefix;
    BootSetType type;
};

// Searched in this order: the raw and init forms before the plain names they begin with.
constexpr TypePrefix kGetTypes[] = {{"x86raw", kSetX86Raw}, {"efiraw", kSetEFIRaw}, {"obraw", kSetOBRaw},
                                    {"x86", kSetX86},       {"efi", kSetEFI},       {"ob", kSetOB}};
// The setbootparams forms replace raw with init. Every init type value is at least kSetX86Init,
// which KESTRO_SBP_Verify and the handler use to tell init writes apart.
constexpr TypePrefix kSetTypes[] = {{"x86init", kSetX86Init}, {"efiinit", kSetEFIInit}, {"obinit", kSetOBInit},
                                    {"x86", kSetX86},         {"efi", kSetEFI},         {"ob", kSetOB}};

// Returns the first entry whose prefix begins the text. A shorter text compares only its own
// length, so "x8" matches nothing and "x86abc" is X86. Table order lets "x86raw" reach kSetX86Raw
// before the plain x86 entry would claim it.
BootSetType typeOf(std::span<const TypePrefix> table, std::string_view text)
{
    for (const TypePrefix& t : table)
        if (text.substr(0, std::strlen(t.prefix)) == t.prefix)
            return t.type;
    return kSetNone;
}

}  // namespace

BootSetType getTypeOf(std::string_view lowerText) { return typeOf(kGetTypes, lowerText); }
BootSetType setTypeOf(std::string_view lowerText) { return typeOf(kSetTypes, lowerText); }

// Raw, init and unknown types have no table, so the empty span makes findSbpParam return nullptr
// for them.
std::span<const SbpParam> sbpParamTable(BootSetType set)
{
    switch (set) {
    case kSetX86: return SbpParamTableX86;
    case kSetEFI: return SbpParamTableEFI;
    case kSetOB: return SbpParamTableOB;
    default: return {};
    }
}

// Compares each name, lowered, with the same number of leading characters of the text, so extra
// typed characters are ignored: "linkspeedx" still finds LinkSpeed. When several names begin the
// text, the earlier row in the set's table wins.
const SbpParam* findSbpParam(BootSetType set, std::string_view lowerText)
{
    for (const SbpParam& p : sbpParamTable(set))
        if (lowerText.size() >= p.name.size() && toLower(p.name) == lowerText.substr(0, p.name.size()))
            return &p;
    return nullptr;
}

}  // namespace kestro::boot

// ---- decoders and displays ------------------------------------------------------------------
namespace {

const char STR_BFS_DISPLAY_SPACES1[] = "   ";

// A null word prints only the three spaces, which is how values without a decoding appear.
void printDecoded(const char* word)
{
    std::fputs(STR_BFS_DISPLAY_SPACES1, stdout);
    if (word)
        std::fputs(word, stdout);
}

// Prints eight bytes as lower-case hex separated by colons, for example 01:02:03:04:05:06:07:08.
// The caller must pass at least eight bytes.
void printWwpn(const uint8_t* wwpn)
{
    for (int i = 0; i < 7; ++i)
        std::printf("%02x:", wwpn[i]);
    std::printf("%02x", wwpn[7]);
}

// Reinterprets the value as signed for %d, so 0xFFFFFFFF prints as -1.
int asInt(uint32_t v) { return static_cast<int32_t>(v); }

// Joins the two 32-bit words with the high one on top: high 1 and low 2 give 4294967298.
long long lun64(uint32_t high, uint32_t low)
{
    return static_cast<long long>((static_cast<uint64_t>(high) << 32) | low);
}

// The lines every set begins with.
void displayStandard(uint32_t enableAdapterBoot, uint32_t enableBootFromSan, uint32_t linkSpeed, uint32_t topology,
                     const char* linkSpeedFormat)
{
    std::printf("\nParameter Name         Value");
    std::printf("\n--------------         -----");
    std::printf("\n Standard Parameters");
    std::printf("\n  EnableAdapterBoot        %1d", asInt(enableAdapterBoot));
    KESTRO_PrintDecodedEnableParam(enableAdapterBoot);
    std::printf("\n  EnableBootFromSAN        %1d", asInt(enableBootFromSan));
    KESTRO_PrintDecodedEnableParam(enableBootFromSan);
    // The link speed and topology lines are left out entirely when the adapter reports
    // MX_BOOT_PARAM_NOT_AVAILABLE. The link speed format is passed in because the X86 display
    // prints it two wide and the others one wide.
    if (linkSpeed != MX_BOOT_PARAM_NOT_AVAILABLE) {
        std::printf(linkSpeedFormat, asInt(linkSpeed));
        KESTRO_PrintDecodedLinkSpeed(linkSpeed);
    }
    if (topology != MX_BOOT_PARAM_NOT_AVAILABLE) {
        std::printf("\n  Topology                 %1d", asInt(topology));
        KESTRO_PrintDecodedTopology(topology);
    }
    std::printf("\n Advanced Parameters");
}

// Printed as at least two upper-case hex digits, for example 0x0A, and omitted when not available.
void displayDefaultAlpa(uint32_t alpa)
{
    if (alpa != MX_BOOT_PARAM_NOT_AVAILABLE)
        std::printf("\n  DefaultAlpa           0x%02X", alpa);
}

}  // namespace

void KESTRO_PrintDecodedEnableParam(uint32_t v) { printDecoded(v == 0 ? "Disabled" : v == 1 ? "Enabled" : nullptr); }

// The value is the speed in Gbps, with 0 for Auto; any other number, such as 3, prints without a
// word.
void KESTRO_PrintDecodedLinkSpeed(uint32_t v)
{
    const char* word = nullptr;
    switch (v) {
    case 0: word = "Auto"; break;
    case 1: word = "1 Gbps"; break;
    case 2: word = "2 Gbps"; break;
    case 4: word = "4 Gbps"; break;
    case 8: word = "8 Gbps"; break;
    case 16: word = "16 Gbps"; break;
    case 32: word = "32 Gbps"; break;
    }
    printDecoded(word);
}

// The value indexes the word table directly; 4 and above print without a word.
void KESTRO_PrintDecodedTopology(uint32_t v)
{
    static const char* const words[] = {"Auto, Loop First", "Auto, PTP First", "Loop", "PTP"};
    printDecoded(v < 4 ? words[v] : nullptr);
}

void KESTRO_PrintDecodedAutoScan(uint32_t v)
{
    static const char* const words[] = {"Disabled", "First Device", "First Lun 0 Device", "First non-Lun 0 Device"};
    printDecoded(v < 4 ? words[v] : nullptr);
}

void KESTRO_PrintDecodedBootTargetScan(uint32_t v)
{
    static const char* const words[] = {"Boot Path: NVRAM Targets", "Boot Path: Discovered Targets", "None"};
    printDecoded(v < 3 ? words[v] : nullptr);
}

void KESTRO_PrintDecodedDevicePathSel(uint32_t v) { printDecoded(v == 0 ? "FC" : v == 1 ? "SCSI" : nullptr); }

void KESTRO_PrintDecodedPlogiRetryTimer(uint32_t v)
{
    static const char* const words[] = {"None", "50 ms", "100 ms", "200 ms"};
    printDecoded(v < 4 ? words[v] : nullptr);
}

// Prints all MX_BOOT_DEVICES entries. Each has a LUN zero-padded to three digits and a six-digit
// upper-case hex D_ID, followed by the WWPN.
void KESTRO_DisplayBootParamsX86(const MX_BOOT_PARAMS_X86* r)
{
    displayStandard(r->enableAdapterBoot, r->enableBootFromSan, r->linkSpeed, r->topology,
                    "\n  LinkSpeed               %2d");
    std::printf("\n  AutoBootSectorEnable     %1d", asInt(r->autoBootSectorEnable));
    KESTRO_PrintDecodedEnableParam(r->autoBootSectorEnable);
    std::printf("\n  AutoScan                 %1d", asInt(r->autoScan));
    KESTRO_PrintDecodedAutoScan(r->autoScan);
    displayDefaultAlpa(r->defaultAlpa);
    std::printf("\n  EDD30Enable              %1d", asInt(r->edd30Enable));
    KESTRO_PrintDecodedEnableParam(r->edd30Enable);
    std::printf("\n  EnvVarEnable             %1d", asInt(r->envVarEnable));
    KESTRO_PrintDecodedEnableParam(r->envVarEnable);
    std::printf("\n  PlogiRetryTimer          %1d", asInt(r->plogiRetryTimer));
    KESTRO_PrintDecodedPlogiRetryTimer(r->plogiRetryTimer);
    std::printf("\n  SpinupDelayEnable        %1d", asInt(r->spinupDelayEnable));
    KESTRO_PrintDecodedEnableParam(r->spinupDelayEnable);
    std::printf("\n  StartUnitCommandEnable   %1d", asInt(r->startUnitCommandEnable));
    KESTRO_PrintDecodedEnableParam(r->startUnitCommandEnable);
    std::printf("\n Boot Device Parameters");
    std::printf("\n  Entry  Lun    D_ID        TargetWwpn");
    std::printf("\n  -----  ---  ------  -----------------------");
    for (int n = 0; n < MX_BOOT_DEVICES; ++n) {
        const MX_BOOT_DEVICE_X86& d = r->bootDevice[n];
        std::printf("\n      %1d  %03d  %06X  ", n, asInt(d.lun), d.dId);
        printWwpn(d.targetWwpn);
    }
}

void KESTRO_DisplayBootParamsEFI(const MX_BOOT_PARAMS_EFI* r)
{
    displayStandard(r->enableAdapterBoot, r->enableBootFromSan, r->linkSpeed, r->topology,
                    "\n  LinkSpeed                %1d");
    std::printf("\n  BootTargetScan           %1d", asInt(r->bootTargetScan));
    KESTRO_PrintDecodedBootTargetScan(r->bootTargetScan);
    displayDefaultAlpa(r->defaultAlpa);
    std::printf("\n  DevicePathSelection      %1d", asInt(r->devicePathSelection));
    KESTRO_PrintDecodedDevicePathSel(r->devicePathSelection);
    std::printf("\n  MaxLunsPerTarget      %4d", asInt(r->maxLunsPerTarget));
    std::printf("\n  PlogiRetryTimer          %1d", asInt(r->plogiRetryTimer));
    KESTRO_PrintDecodedPlogiRetryTimer(r->plogiRetryTimer);
    std::printf("\n  ResetDelayTimer        %3d", asInt(r->resetDelayTimer));
    std::printf("\n Boot Device Parameters");
    // A single LUN above 255 in any entry widens every row and the header to eight digits, so the
    // columns stay aligned: LUN 256 prints as 00000256 and LUN 5 as 00000005.
    bool wide = false;
    for (const MX_BOOT_DEVICE_EFI& d : r->bootDevice)
        wide = wide || lun64(d.lunHigh, d.lunLow) > 255;
    if (wide) {
        std::printf("\n  Entry       Lun    D_ID        TargetWwpn");
        std::printf("\n  -----  --------  ------  -----------------------");
    } else {
        std::printf("\n  Entry  Lun    D_ID        TargetWwpn");
        std::printf("\n  -----  ---  ------  -----------------------");
    }
    for (int n = 0; n < MX_BOOT_DEVICES; ++n) {
        const MX_BOOT_DEVICE_EFI& d = r->bootDevice[n];
        std::printf("\n      %1d", n);
        std::printf(wide ? "  %08lld" : "  %03lld", lun64(d.lunHigh, d.lunLow));
        std::printf("  %06X  ", d.dId);
        printWwpn(d.targetWwpn);
    }
}

// The OB record holds one boot device, shown as separate lines rather than an entry table; both
// the 8-bit LUN and the 64-bit LUN are printed.
void KESTRO_DisplayBootParamsOB(const MX_BOOT_PARAMS_OB* r)
{
    displayStandard(r->enableAdapterBoot, r->enableBootFromSan, r->linkSpeed, r->topology,
                    "\n  LinkSpeed                %1d");
    displayDefaultAlpa(r->defaultAlpa);
    std::printf("\n  PlogiRetryTimer          %1d", asInt(r->plogiRetryTimer));
    std::printf("\n  SfsFlag                  %1d", asInt(r->sfsFlag));
    KESTRO_PrintDecodedEnableParam(r->sfsFlag);
    std::printf("\n Boot Device Parameters");
    std::printf("\n  TargetId                       %04d", asInt(r->targetId));
    std::printf("\n  Lun(8)                          %3d", asInt(r->lun8));
    std::printf("\n  Lun(64)            %16lld", lun64(r->lunHigh, r->lunLow));
    std::printf("\n  D_ID                       0x%06X", r->dId);
    std::printf("\n  TargetWwpn  ");
    printWwpn(r->targetWwpn);
}

// ---- getbootparams ---------------------------------------------------------------------------
namespace {

// The proxy address of the host in effect; a failure shows the library's text.
constexpr Failure kProxyFailure{nullptr};

const char STR_INCORRECT_PARAM_COUNT[] = "\nERROR: Incorrect number of parameters\n\n";
const char STR_BAD_TYPE[] = "\nERROR: Bad Type\n\n";

// One set read into its record, whichever it is.
union BootRecord {
    MX_BOOT_PARAMS_X86 x86;
    MX_BOOT_PARAMS_EFI efi;
    MX_BOOT_PARAMS_OB ob;
};

// Reads the set of `type` (1-3 into `record`, 4-6 with none).
MX_STATUS readSet(Port& port, BootSetType type, BootRecord* record)
{
    const MX_WWN& p = port.proxy();
    const MX_WWN& a = port.address();
    switch (type) {
    case kSetX86: return MX_GetBootParamsX86(p, a, &record->x86);
    case kSetEFI: return MX_GetBootParamsEFI(p, a, &record->efi);
    case kSetOB: return MX_GetBootParamsOB(p, a, &record->ob);
    case kSetX86Raw: return MX_GetBootParamsX86(p, a, nullptr);
    case kSetEFIRaw: return MX_GetBootParamsEFI(p, a, nullptr);
    case kSetOBRaw: return MX_GetBootParamsOB(p, a, nullptr);
    default: return MX_ERR_INVALID_ARG;
    }
}

// Writes the set of `type` (1-3 from `record`, 7-9 with none).
MX_STATUS writeSet(Port& port, BootSetType type, const BootRecord* record)
{
    const MX_WWN& p = port.proxy();
    const MX_WWN& a = port.address();
    switch (type) {
    case kSetX86: return MX_SetBootParamsX86(p, a, &record->x86);
    case kSetEFI: return MX_SetBootParamsEFI(p, a, &record->efi);
    case kSetOB: return MX_SetBootParamsOB(p, a, &record->ob);
    case kSetX86Init: return MX_SetBootParamsX86(p, a, nullptr);
    case kSetEFIInit: return MX_SetBootParamsEFI(p, a, nullptr);
    case kSetOBInit: return MX_SetBootParamsOB(p, a, nullptr);
    default: return MX_ERR_INVALID_ARG;
    }
}

}  // namespace

// Expects exactly the port and a type text. The type is lowered in place before the prefix lookup,
// so "X86" and "x86" select the same set. The port is opened before the read, and a library
// failure is shown through displayRMerror and returned.
KESTRO_HANDLER(KESTRO_GetBootParams)
{
    if (!record)
        return 4;
    if (record->argc != 2) {
        std::fputs(STR_INCORRECT_PARAM_COUNT, stdout);
        std::fputs(HELP_BOOT_GETBOOTPARAMS, stdout);
        return 1;
    }
    toLowerInPlace(record->argv[1]);
    BootSetType type = getTypeOf(record->argv[1]);
    if (type == kSetNone) {
        std::fputs(STR_BAD_TYPE, stdout);
        std::fputs(HELP_BOOT_GETBOOTPARAMS, stdout);
        return 1;
    }
    Port port(record->address);
    if (MX_STATUS status = port.open(kProxyFailure))
        return status;
    BootRecord set;
    // The record starts all zero, so a field the read does not fill shows as 0 rather than
    // leftover stack contents.
    std::memset(&set, 0, sizeof set);
    MX_STATUS status = readSet(port, type, &set);
    if (status != MX_OK) {
        std::printf("\n\nKESTRO_GetBootParams: Error\n");
        displayRMerror(status);
        return status;
    }
    std::printf("\n\nKESTRO_GetBootParams: Success\n");
    // Raw types read with no record and so print only the success line; the returned status is
    // MX_OK here.
    if (type == kSetX86)
        KESTRO_DisplayBootParamsX86(&set.x86);
    else if (type == kSetEFI)
        KESTRO_DisplayBootParamsEFI(&set.efi);
    else if (type == kSetOB)
        KESTRO_DisplayBootParamsOB(&set.ob);
    return status;
}

// ---- setbootparams ----------------------------------------------------------------------------
namespace {

const char STR_BAD_PARAM_NAME[] = "\nERROR: Bad Parameter Name\n\nHelp BootParams [Param]\n\n";
const char STR_BAD_PARAM_VALUE[] = "\nERROR: Bad Parameter Value\n\n";

// Prints the message and the setbootparams help, and gives the command status 1.
int32_t refuse(const char* message)
{
    std::fputs(message, stdout);
    std::fputs(HELP_BOOT_SETBOOTPARAM, stdout);
    return 1;
}

// A number as typed: decimal, or hexadecimal after 0x, within 32 bits.
bool typedNumber(const char* text, uint32_t& value)
{
    return text && IsValidNumber(text) && parseU32(text, NumberBase::DecimalOrHex, value);
}

}  // namespace

// The argv positions after the port are type, parameter, value, the bootdev token and the entry.
// So argc is 2 for an init type, 4 for an adapter parameter or any OB parameter, and 6 for an X86
// or EFI boot-device parameter. Every given text is lowered in place, and the caller sees this
// when it reads the value again.
int32_t KESTRO_SBP_Verify(Port& port, int32_t argc, char* type, char* param, char* value, char* token, char* device,
                          uint32_t* paramId, uint32_t* typeCode)
{
    if (argc < 2 || !type)
        return refuse(STR_INCORRECT_PARAM_COUNT);
    for (char* text : {type, param, value, token, device})
        if (text)
            toLowerInPlace(text);
    BootSetType set = setTypeOf(type);
    if (set == kSetNone)
        return refuse(STR_BAD_TYPE);
    // Init types take nothing but the type and report parameter 0.
    if (set >= kSetX86Init) {
        if (argc != 2)
            return refuse(STR_INCORRECT_PARAM_COUNT);
        *paramId = 0;
        *typeCode = set;
        return 0;
    }
    bool countFits = set == kSetOB ? argc == 4 : (argc == 4 || argc == 6);
    if (!countFits || !param || !value)
        return refuse(STR_INCORRECT_PARAM_COUNT);
    const SbpParam* p = findSbpParam(set, param);
    if (!p) {
        std::fputs(STR_BAD_PARAM_NAME, stdout);
        return 1;
    }
    // For X86 and EFI the count must also fit the parameter's kind: "lun" with four arguments, or
    // "linkspeed" with six, is refused.
    if (set != kSetOB && argc != (p->adapter ? 4 : 6))
        return refuse(STR_INCORRECT_PARAM_COUNT);

    // The WWPN value is left to str2HBAName in the handler. Other values must be numbers, and a
    // LUN may not exceed 255 in X86 or 65535 in EFI, while OB takes any 32-bit LUN.
    if (p->id != kBfsTargetWwpn) {
        uint32_t v = 0;
        if (!typedNumber(value, v) || (p->id == kBfsLun && set == kSetX86 && v > 255) ||
            (p->id == kBfsLun && set == kSetEFI && v > 65535))
            return refuse(STR_BAD_PARAM_VALUE);
    }
    uint32_t entry = 0;
    if (argc == 6 && !typedNumber(device, entry))
        return refuse(STR_BAD_PARAM_VALUE);

    uint32_t locked = 0;
    // Only a hidden instance stops the command here; any other failure of the lock query skips the
    // lock check. A locked adapter refuses only EnableAdapterBoot.
    MX_STATUS status = port.feature(MX_FEATURE_ADAPTER_BOOT_LOCKED, locked);
    if (status == MX_ERR_INSTANCE_HIDDEN) {
        displayRMerror(status);
        return status;
    }
    if (status == MX_OK && locked == 1 && p->id == kBfsEnableAdapterBoot) {
        displayRMerror(MX_ERR_BOOT_PARAM_LOCKED);
        return MX_ERR_BOOT_PARAM_LOCKED;
    }

    // strncmp checks just the first seven characters, so "bootdev" and "bootdev1" both pass;
    // entries run 0 to 7.
    if (argc == 6) {
        if (!token || std::strncmp(token, "bootdev", 7) != 0)
            return refuse("\nERROR: Bad BootDev Token\n\n");
        if (entry > 7)
            return refuse(STR_BAD_PARAM_VALUE);
    }
    *paramId = p->id;
    *typeCode = set;
    return 0;
}

namespace {

// The field of a 32-bit adapter parameter in the set's record, or nullptr.
uint32_t* adapterField(BootRecord& r, BootSetType set, uint32_t id)
{
    switch (set) {
    case kSetX86:
        switch (id) {
        case kBfsEnableAdapterBoot: return &r.x86.enableAdapterBoot;
        case kBfsEnableBootFromSan: return &r.x86.enableBootFromSan;
        case kBfsLinkSpeed: return &r.x86.linkSpeed;
        case kBfsTopology: return &r.x86.topology;
        case kBfsAutoBootSectorEnable: return &r.x86.autoBootSectorEnable;
        case kBfsAutoScan: return &r.x86.autoScan;
        case kBfsDefaultAlpa: return &r.x86.defaultAlpa;
        case kBfsEdd30Enable: return &r.x86.edd30Enable;
        case kBfsEnvVarEnable: return &r.x86.envVarEnable;
        case kBfsPlogiRetryTimer: return &r.x86.plogiRetryTimer;
        case kBfsSpinupDelayEnable: return &r.x86.spinupDelayEnable;
        case kBfsStartUnitCommandEnable: return &r.x86.startUnitCommandEnable;
        }
        break;
    case kSetEFI:
        switch (id) {
        case kBfsEnableAdapterBoot: return &r.efi.enableAdapterBoot;
        case kBfsEnableBootFromSan: return &r.efi.enableBootFromSan;
        case kBfsLinkSpeed: return &r.efi.linkSpeed;
        case kBfsTopology: return &r.efi.topology;
        case kBfsBootTargetScan: return &r.efi.bootTargetScan;
        case kBfsDefaultAlpa: return &r.efi.defaultAlpa;
        case kBfsDevicePathSelection: return &r.efi.devicePathSelection;
        case kBfsMaxLunsPerTarget: return &r.efi.maxLunsPerTarget;
        case kBfsPlogiRetryTimer: return &r.efi.plogiRetryTimer;
        case kBfsResetDelayTimer: return &r.efi.resetDelayTimer;
        }
        break;
    case kSetOB:
        switch (id) {
        case kBfsEnableAdapterBoot: return &r.ob.enableAdapterBoot;
        case kBfsEnableBootFromSan: return &r.ob.enableBootFromSan;
        case kBfsLinkSpeed: return &r.ob.linkSpeed;
        case kBfsTopology: return &r.ob.topology;
        case kBfsDefaultAlpa: return &r.ob.defaultAlpa;
        case kBfsPlogiRetryTimer: return &r.ob.plogiRetryTimer;
        case kBfsSfsFlag: return &r.ob.sfsFlag;
        case kBfsTargetId: return &r.ob.targetId;
        case kBfsDId: return &r.ob.dId;
        }
        break;
    default: break;
    }
    return nullptr;
}

// Stores a boot-device value into entry n of the X86 or EFI set, or into the OB set's
// device. False when the set has no field for it.
bool storeDeviceValue(BootRecord& r, BootSetType set, uint32_t id, uint32_t n, uint32_t value, const MX_WWN& wwpn)
{
    if (set == kSetX86) {
        MX_BOOT_DEVICE_X86& d = r.x86.bootDevice[n];
        switch (id) {
        case kBfsDId: d.dId = value; return true;
        case kBfsLun: d.lun = value; return true;
        case kBfsTargetWwpn: std::memcpy(d.targetWwpn, wwpn.wwn, 8); return true;
        }
    } else if (set == kSetEFI) {
        MX_BOOT_DEVICE_EFI& d = r.efi.bootDevice[n];
        switch (id) {
        case kBfsDId: d.dId = value; return true;
        case kBfsLun:
            // A 32-bit LUN in the 64-bit field, high word first.
            d.lunHigh = 0;
            d.lunLow = value;
            return true;
        case kBfsTargetWwpn: std::memcpy(d.targetWwpn, wwpn.wwn, 8); return true;
        }
    } else if (set == kSetOB) {
        switch (id) {
        // An OB LUN up to 255 fills only the 8-bit field, and a larger one fills only the 64-bit
        // pair, leaving the other as read: 300 gives lunHigh 0 and lunLow 300.
        case kBfsLun:
            if (value <= 255) {
                r.ob.lun8 = value;
            } else {
                r.ob.lunHigh = 0;
                r.ob.lunLow = value;
            }
            return true;
        case kBfsTargetWwpn: std::memcpy(r.ob.targetWwpn, wwpn.wwn, 8); return true;
        }
    }
    return false;
}

}  // namespace

// The port is opened before validation because KESTRO_SBP_Verify queries adapter features through
// it. Changes follow read, modify, write: the whole set is read, one field is changed and the
// whole set is written back, so every other parameter keeps the adapter's value.
KESTRO_HANDLER(KESTRO_SetBootParam)
{
    if (!record)
        return 4;
    Port port(record->address);
    if (MX_STATUS status = port.open(kProxyFailure))
        return status;
    // Positions past argc give nullptr, which KESTRO_SBP_Verify treats as an absent argument.
    auto arg = [&](int i) { return i < record->argc ? record->argv[i] : nullptr; };
    uint32_t id = 0;
    uint32_t typeCode = 0;
    int32_t verified = KESTRO_SBP_Verify(port, record->argc, arg(1), arg(2), arg(3), arg(4), arg(5), &id, &typeCode);
    if (verified != 0)
        return verified;
    BootSetType type = static_cast<BootSetType>(typeCode);

    // A topology change is refused with status 4 when the adapter reports topology locked; a
    // failed lock query lets the change proceed.
    if (id == kBfsTopology) {
        uint32_t locked = 0;
        if (port.feature(MX_FEATURE_TOPOLOGY_LOCKED, locked) == MX_OK && locked == 1) {
            std::printf("\nERROR: KESTRO_SetBootParam: Topology cannot be modified on specified adapter\n");
            return 4;
        }
    }
    // Init types write with no record, and nothing is read first.
    if (type >= kSetX86Init) {
        MX_STATUS status = writeSet(port, type, nullptr);
        if (status != MX_OK) {
            std::printf("\n\nKESTRO_SetBootParam: Error\n");
            displayRMerror(status);
        }
        return status;
    }

    BootRecord set;
    std::memset(&set, 0, sizeof set);
    MX_STATUS status = readSet(port, type, &set);
    if (status != MX_OK) {
        std::printf("\n\nKESTRO_SetBootParam: Error\n");
        displayRMerror(status);
        return status;
    }

    // Every value is a 32-bit number, decimal or hexadecimal after 0x (checked above);
    // a WWPN is an adapter address.
    uint32_t value = 0;
    MX_WWN wwpn{};
    // The value is parsed again from the lowered text: a WWPN in either WWN or MAC form, anything
    // else as a number.
    if (id == kBfsTargetWwpn) {
        if (str2HBAName(&wwpn, arg(3)) != 0) {
            std::fputs(STR_BAD_PARAM_VALUE, stdout);
            return 1;
        }
    } else if (!typedNumber(arg(3), value)) {
        std::fputs(STR_BAD_PARAM_VALUE, stdout);
        return 1;
    }
    // The entry is given only with six arguments. Otherwise it stays 0, which only OB device
    // values reach, and they ignore it.
    uint32_t entry = 0;
    if (record->argc == 6 && (!typedNumber(arg(5), entry) || entry > 7))
        return 1;

    bool stored = false;
    // Adapter fields are tried first, then the boot-device fields; a parameter that neither knows
    // for the set is reported as a bad name.
    if (uint32_t* field = adapterField(set, type, id)) {
        *field = value;
        stored = true;
    } else {
        stored = storeDeviceValue(set, type, id, entry, value, wwpn);
    }
    if (!stored) {
        std::fputs(STR_BAD_PARAM_NAME, stdout);
        return 1;
    }
    // Success is printed only when the write returns MX_OK; a failure is shown through
    // displayRMerror without the Error line.
    status = writeSet(port, type, &set);
    if (status == MX_OK)
        std::printf("\n\nKESTRO_SetBootParam: Success\n");
    else
        displayRMerror(status);
    return status;
}
