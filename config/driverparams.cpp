// Driver parameter commands: getdriverparams, getdriverparamsglobal, setdriverparam,
// setdriverparamdefaults and driverconfig.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/platform.h"
#include "cli/text.h"
#include "config/driverconfig.h"
#include "config/dpvfile.h"
#include "config/paramlist.h"
#include "mgmt/call.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kestro;
using namespace kestro::config;

namespace {

// Accepted lengths of a resolved input path, checked by checkInputFile.
constexpr size_t kMinPathLength = 2;
constexpr size_t kMaxPathLength = 511;

// Prints one row per record, with every number in hex and the row index as two hex digits; the
// name is padded or cut to exactly 25 characters. The global listing shows defaultValue under the
// "Glbl" heading and prints any activation above 3 as 2.
void printListing(const ParamList& list, bool global)
{
    std::printf(global ? "\nDX                     string      Low     High     Glbl      Cur  Exp  Dyn"
                       : "\nDX                     string      Low     High      Def      Cur  Exp  Dyn");
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MX_DRIVER_PARAM& r = list[i];
        unsigned activation = r.activation;
        if (global && activation > 3)
            activation = 2;
        std::printf("\n%02x: %25.25s ", i, recordName(r).c_str());
        std::printf("%8x %8x %8x %8x %4x %4x", r.low, r.high, r.defaultValue, r.currentValue, r.exp, activation);
    }
    std::printf("\n");
}

// On an empty string this reads the terminating NUL, which then fails every letter test.
char lowerFirst(const char* text) { return toLower(text[0]); }

// Control words from the first letters of the two flags, either case: L/G and P/T.
bool controlWord(const char* flag1, const char* flag2, uint32_t& control)
{
    char c1 = lowerFirst(flag1);
    char c2 = lowerFirst(flag2);
    if ((c1 != 'l' && c1 != 'g') || (c2 != 'p' && c2 != 't'))
        return false;
    // Only first letters count: "Global" with "perm" gives MX_DRVPARAM_GLOBAL |
    // MX_DRVPARAM_PERMANENT, while "l" with "t" gives 0.
    control = (c1 == 'g' ? MX_DRVPARAM_GLOBAL : 0u) | (c2 == 'p' ? MX_DRVPARAM_PERMANENT : 0u);
    return true;
}

// A prefix test, so "linkspeed2" also counts as a link speed name; a text shorter than the prefix
// never matches.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Expects the name already lowered, as SetDriverParam passes it.
bool isLinkSpeedName(const std::string& lowerName)
{
    return startsWith(lowerName, "linkspeed") || startsWith(lowerName, "link-speed");
}

// The value of a number-valued port attribute, read from a fresh port attribute block.
enum class AttrRead { Ok, Alloc, CallFailed, ValueFailed };
AttrRead readPortAttrU32(Port& port, uint16_t id, uint32_t& value, MX_STATUS& status)
{
    // `value` is 0 on every failure. `status` is set only for CallFailed and ValueFailed, so
    // callers read it only then.
    value = 0;
    AttrBlock block(kPortAttributes);
    if (!block)
        return AttrRead::Alloc;
    status = port.fill(block);
    if (status != MX_OK)
        return AttrRead::CallFailed;
    AttrValue v = block.get(id);
    if (v.failed()) {
        status = v.status;
        return AttrRead::ValueFailed;
    }
    v.leadingU32(value);
    return AttrRead::Ok;
}

// The topology values a port takes. The value is read as every driver parameter value
// is typed: decimal, or hex after 0x.
bool validTopology(const char* value)
{
    uint32_t topology = 0;
    if (!parseU32(value, NumberBase::DecimalOrHex, topology))
        return false;
    // Example: "4" and "0x4" pass; "3" and "8" are refused.
    return topology == 0 || topology == 2 || topology == 4 || topology == 6;
}

// The checks setdriverparam makes by parameter name before asking the library.
MX_STATUS checkParameter(Port& port, const std::string& lowerName, const char* value)
{
    if (startsWith(lowerName, "enable-auth") || startsWith(lowerName, "enableauth")) {
        uint32_t isLocal = 0;
        // A failed locality query is treated the same as a remote adapter.
        if (MX_IsLocalHBA(port.address(), &isLocal) != MX_OK || !isLocal) {
            std::printf("\nAdapter WWPN supplied is not a local HBA. Remote configuration of\nthis authentication "
                        "driver parameter is not allowed at this time.\nThis authentication driver parameter can "
                        "only be changed locally.\n\n");
            return 2;
        }
    } else if (isLinkSpeedName(lowerName)) {
        // The text is checked first, then its value against the port's supported-speed mask. Both
        // refusals print the same message and return 1.
        if (!dpv::linkSpeedTextValid(value)) {
            std::printf("\nERROR: KESTRO_SetDriverParam: Invalid link speed %s\n", value);
            return 1;
        }
        uint32_t mask = 0;
        MX_STATUS status = MX_OK;
        // A failed read returns the library status, except a failed allocation, which returns 1.
        switch (readPortAttrU32(port, MX_PORTATTR_SUPPORTED_SPEED, mask, status)) {
        case AttrRead::Alloc:
            std::printf("\nERROR: KESTRO_SetDriverParam: Unable to allocate buffer\n");
            return 1;
        case AttrRead::CallFailed:
            std::printf("KESTRO_SetDriverParam:MX_GetPortAttributes call failed (%d)\n", status);
            return status;
        case AttrRead::ValueFailed:
            std::printf("\nERROR: KESTRO_SetDriverParam: MX_GetAttributeValue call failed for Port Supported Speed "
                        "(%d)\n",
                        status);
            return status;
        case AttrRead::Ok: break;
        }
        if (!dpv::linkSpeedSupported(dpv::linkSpeedValue(value), mask)) {
            std::printf("\nERROR: KESTRO_SetDriverParam: Invalid link speed %s\n", value);
            return 1;
        }
    } else if (startsWith(lowerName, "topology")) {
        uint32_t locked = 0;
        // Only a successful query reporting 1 blocks the change; a failed query lets the value
        // check proceed.
        if (port.feature(MX_FEATURE_TOPOLOGY_LOCKED, locked) == MX_OK && locked == 1) {
            std::printf("\nERROR: KESTRO_SetDriverParam: Topology cannot be modified on specified adapter\n");
            return 1;
        }
        // A value that is no number, or one too large for 32 bits, is no topology
        // either (it must not wrap around to one, nor pass as 0).
        if (!validTopology(value)) {
            std::printf("\nERROR: KESTRO_SetDriverParam: Invalid parameter value.  Valid topology settings are {0, 2, "
                        "4, 6}.\n");
            return MX_ERR_BAD_TOPOLOGY;
        }
    }
    return MX_OK;
}

// The record of `name` in a fresh read of the port's list.
enum class Lookup { Found, Missing, Unreadable };
Lookup findRecord(Port& port, const char* name, MX_DRIVER_PARAM& found)
{
    ParamList list;
    // The per-adapter list (false) is read afresh on each call, so the record reflects values
    // after a set. Names compare without regard to case.
    if (!readList(port, false, kListRoom, list).ok())
        return Lookup::Unreadable;
    for (uint32_t i = 0; i < list.count(); ++i)
        if (strcasecmp(recordName(list[i]).c_str(), name) == 0) {
            found = list[i];
            return Lookup::Found;
        }
    return Lookup::Missing;
}

// Messages after a parameter was set: where it applies, when it takes effect, and the
// RAM disk warning of a permanent global change.
int32_t reportSetSuccess(Port& port, const char* name, const char* value, uint32_t control)
{
    if (control & MX_DRVPARAM_GLOBAL) {
        uint32_t functionType = 0;
        MX_STATUS status = MX_OK;
        // A failed read of the function type falls back to the FC wording.
        bool fcoe = readPortAttrU32(port, MX_PORTATTR_FUNCTION_TYPE, functionType, status) == AttrRead::Ok &&
                    functionType == MX_FT_FCOE;
        std::printf(fcoe ? "Driver parameter '%s' successfully set to '%s' for FCoE varden adapters on this host.\n"
                         : "Driver parameter '%s' successfully set to '%s' for FC varden adapters on this host.\n",
                    name, value);
    } else {
        std::printf("Driver Parameter '%s' successfully set to '%s' for this adapter.\n", name, value);
    }
    MX_DRIVER_PARAM record;
    Lookup lookup = findRecord(port, name, record);
    // When the list cannot be read, neither the activation message nor the RAM disk warning is
    // printed, yet success is still returned. A missing record skips only the activation message.
    if (lookup == Lookup::Unreadable)
        return 0;
    if (lookup == Lookup::Found)
        printActivationMessage(record.activation);
    if ((control & MX_DRVPARAM_GLOBAL) && (control & MX_DRVPARAM_PERMANENT))
        warnIfRamDiskRebuild(port);
    return 0;
}

// The proxy address of the host in effect; a failure shows the library's text.
constexpr Failure kProxyFailure{nullptr};

}  // namespace

// Only argv[0] is used, and only in the heading; the port comes from record->address. A non-zero
// status from port.open ends the command with that status.
KESTRO_HANDLER(KESTRO_GetDriverParams)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nDriver Params for %s. Values in HEX format.\n", record->argv[0]);
    Port port(record->address);
    if (MX_STATUS status = port.open(kProxyFailure))
        return status;
    ParamList list;
    // false selects the per-adapter list; GetDriverParamsGlobal passes true.
    ListRead read = readList(port, false, kListRoom, list);
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_GetDriverParams: Unable to allocate buffer\n");
        return 1;
    }
    if (!read.ok())
        return reportFailure({"\nERROR: KESTRO_GetDriverParams: MX_GetDriverParams call failed (%d)\n"}, read.status);
    printListing(list, false);
    return 0;
}

KESTRO_HANDLER(KESTRO_GetDriverParamsGlobal)
{
    if (!record || record->argc < 1)
        return 4;
    std::printf("\nDriver Params (Global) for %s. Values in HEX format.\n", record->argv[0]);
    Port port(record->address);
    if (MX_STATUS status = port.open(kProxyFailure))
        return status;
    ParamList list;
    ListRead read = readList(port, true, kListRoom, list);
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_GetDriverParamsGlobal: Unable to allocate buffer\n");
        return 1;
    }
    // secondAttempt picks which message, "(a)" or "(b)", names the failing read.
    if (!read.ok())
        return reportFailure(
            {read.secondAttempt
                 ? "\nERROR: KESTRO_GetDriverParamsGlobal: MX_GetDriverParamsGlobal call failed (a) (%d)\n"
                 : "\nERROR: KESTRO_GetDriverParamsGlobal: MX_GetDriverParamsGlobal call failed (b) (%d)\n"},
            read.status);
    printListing(list, true);
    return 0;
}

KESTRO_HANDLER(KESTRO_SetDriverParam)
{
    if (!record || record->argc < 1)
        return 4;
    // argv[1] and argv[2] are the control flags, argv[3] the name and argv[4] the value. With
    // fewer than five arguments the help is printed and -1 returned.
    if (record->argc < 5) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_SET_DRIVER_PARAM);
        return -1;
    }
    const char* flag1 = record->argv[1];
    const char* flag2 = record->argv[2];
    const char* name = record->argv[3];
    const char* value = record->argv[4];
    // The flags' first characters are echoed before they are validated.
    std::printf("\nSet Driver Parameter %s=%s (%c %c) for %s\n\n", name, value, flag1[0], flag2[0], record->argv[0]);
    Port port(record->address);
    if (MX_STATUS status = port.open(kProxyFailure))
        return status;
    uint32_t control = 0;
    // The port is opened before the flags are checked, so an unreachable host is reported ahead of
    // bad flags.
    if (!controlWord(flag1, flag2, control)) {
        std::printf("\nERROR: KESTRO_SetDriverParam: Invalid control words <%c %c>\n", lowerFirst(flag1),
                    lowerFirst(flag2));
        return 1;
    }

    std::string lowerName = toLower(name);
    // The name-based checks run before the library call; any non-OK result becomes the command's
    // status and nothing is set.
    MX_STATUS status = checkParameter(port, lowerName, value);
    if (status != MX_OK)
        return status;

    // The library takes the pair as one "name=value" text, e.g. "link-speed=0x10".
    std::string text = std::string(name) + "=" + value;
    status = MX_SetDriverParam(port.proxy(), port.address(), text.c_str(), control);
    if (status != MX_OK) {
        MX_STATUS result = reportSetFailure(port, status);
        // Only a link speed name failing with one of these two statuses gets a second look; every
        // other failure returns what reportSetFailure gave.
        if (!isLinkSpeedName(lowerName) ||
            (status != MX_ERR_LINK_SPEED_PENDING && status != MX_ERR_LINK_SPEED_UNCONFIRMED))
            return result;
        // The change may still have gone through: look at the value the port reports.
        vdn_usleep(1000000);
        MX_DRIVER_PARAM found;
        // The set counts as done when the port reports the requested speed: "0x10" matches a
        // current value of 16. An unreadable or missing record, or any other value, keeps the
        // failure.
        if (findRecord(port, name, found) != Lookup::Found || found.currentValue != dpv::linkSpeedValue(value)) {
            std::printf("\nERROR: KESTRO_SetDriverParam: MX_SetDriverParam call failed. Unable to set link-speed.\n");
            return result;
        }
    }
    // Reached on direct success, or after a link speed was confirmed.
    return reportSetSuccess(port, name, value, control);
}

KESTRO_HANDLER(KESTRO_SetDriverParamDefaults)
{
    if (!record || record->argc < 1)
        return 4;
    // argv[1] and argv[2] are the control flags; no name or value is taken.
    if (record->argc < 3) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_SET_DRIVER_PARAM_DEFAULTS);
        return -1;
    }
    const char* flag1 = record->argv[1];
    const char* flag2 = record->argv[2];
    std::printf("\nSet Driver Parameter Defaults on %s (%c %c)\n\n", record->argv[0], flag1[0], flag2[0]);
    Port port(record->address);
    if (MX_STATUS status = port.open(kProxyFailure))
        return status;
    uint32_t control = 0;
    if (!controlWord(flag1, flag2, control)) {
        std::printf("\nERROR: KESTRO_SetDriverParamDefaults: Invalid control words <%c %c>\n", lowerFirst(flag1),
                    lowerFirst(flag2));
        return 1;
    }
    ParamList list;
    // The loop works from this single read of the per-adapter list and updates its own copy as it
    // goes.
    ListRead read = readList(port, false, kListRoom, list);
    if (read.allocFailed) {
        std::printf("\nERROR: KESTRO_GetDriverParams: Unable to allocate buffer\n");
        return 1;
    }
    if (!read.ok())
        return reportFailure({"\nERROR: KESTRO_GetDriverParams: MX_GetDriverParams call failed (%d)\n"}, read.status);
    bool permanent = (control & MX_DRVPARAM_PERMANENT) != 0;
    std::printf("Setting all parameters to their default value:\n");
    int changed = 0;
    for (uint32_t i = 0; i < list.count(); ++i) {
        MX_DRIVER_PARAM& r = list[i];
        // A temporary change touches only dynamic records (activation 1), while a permanent one
        // touches all. Dynamic records already at their default are skipped, but non-dynamic ones
        // are sent in permanent mode even when they are equal.
        bool dynamic = r.activation == 1;
        if (!permanent && !dynamic)
            continue;
        if (dynamic && r.currentValue == r.defaultValue)
            continue;
        std::string name = recordName(r);
        char text[64];
        // The default is printed as signed decimal, so 0xFFFFFFFF is sent as "-1". The text is cut
        // at 63 characters when the name is long.
        std::snprintf(text, sizeof text, "%s=%d", name.c_str(), static_cast<int32_t>(r.defaultValue));
        MX_STATUS status = MX_SetDriverParam(port.proxy(), port.address(), text, control);
        // The first library failure stops the loop; parameters set before it stay set.
        if (status != MX_OK)
            return reportSetFailure(port, status);
        if (r.currentValue != r.defaultValue)
            std::printf("  Changing %s from 0x%X to 0x%X\n", name.c_str(), r.currentValue, r.defaultValue);
        // `changed` counts every call made, including those whose value did not differ, so "No
        // parameter values were changed." appears only when no call was made.
        ++changed;
        r.currentValue = r.defaultValue;
    }
    // The RAM disk warning needs both the G and P flags and at least one call.
    if (changed == 0)
        std::printf("No parameter values were changed.\n");
    else if ((control & MX_DRVPARAM_GLOBAL) && permanent)
        warnIfRamDiskRebuild(port);
    return 0;
}

namespace kestro::config {

// The fixed repository path is passed through platform::hostPath.
std::string repositoryDir() { return platform::hostPath("/opt/VEZuri/MXRepository"); }

}  // namespace kestro::config

namespace {

// Opens a file for reading without blocking (a FIFO or device placed there must not
// hold the command up).
platform::UniqueFd openForReading(const std::string& path)
{
    return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

bool isRegularFile(const platform::UniqueFd& fd)
{
    struct stat st;
    // Also false for an invalid descriptor, so one check covers both a failed open and a
    // non-regular file.
    return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int checkInputFile(std::string& name)
{
    // The repository fallback is tried only when the name as given cannot be opened and holds
    // neither '/' nor '\\'. Example: "cfg.dpv" absent from the current folder becomes
    // repositoryDir() + "/cfg.dpv". The descriptor is closed on return and only the resolved name
    // is kept.
    std::string candidate = name;
    platform::UniqueFd fd = openForReading(candidate);
    if (!fd && candidate.find('/') == std::string::npos && candidate.find('\\') == std::string::npos) {
        candidate = repositoryDir() + "/" + name;
        fd = openForReading(candidate);
    }
    // The length of the resolved name is checked before the file type, so an over-long name is
    // reported as such even if it opened. Accepted lengths are 2 to 511.
    if (candidate.size() < kMinPathLength || candidate.size() > kMaxPathLength) {
        std::printf("\nERROR: File name string: length = %d; max length = 510 characters.\n",
                    static_cast<int>(candidate.size()));
        return 1;
    }
    // Directories, FIFOs, devices and names that failed to open all give MX_ERR_FILE_OPEN.
    if (!isRegularFile(fd)) {
        std::printf("\nERROR: File Open Error: %s\n", candidate.c_str());
        return MX_ERR_FILE_OPEN;
    }
    name = candidate;
    return 0;
}

int verifyDriverMatch(const MX_WWN& proxy, const MX_WWN& address, uint32_t driverType, const std::string& token)
{
    std::string driverName;
    // Only this driver type needs the adapter's driver name. For every other type driverName stays
    // empty and the token table decides.
    if (driverType == MX_DRIVER_TYPE_BY_NAME) {
        AttrBlock block(kHbaAttributes);
        if (!block) {
            std::printf("\nverifyDriverMatch: Error: Unable to allocate buffer for HBA Attributes\n");
            return 1;
        }
        Port port(proxy, address);
        if (port.read(block, withoutLibraryText("\nverifyDriverMatch: Error MX_GetHBAAttributes call failed (%d)\n")))
            return 1;
        AttrValue v = block.get(MX_HBAATTR_DRIVER_NAME);
        // An attribute reported as not found passes this check and is caught by the presence test
        // below; any other failure status is reported here.
        if (v.failed() && v.status != MX_ERR_ATTR_NOT_FOUND) {
            std::printf("\nverifyDriverMatch: ERROR: MX_GetAttributeValue call failed for Driver version Attribute; "
                        "status = (%d)\n",
                        v.status);
            return 1;
        }
        if (!v.present()) {
            std::printf("\nverifyDriverMatch: ERROR: MX_GetAttributeValue call could not find Driver name Attribute "
                        "ID\n");
            return 1;
        }
        driverName = v.text();
    }
    // Maps the match to the 0 or 1 status the caller tests.
    return dpv::driverTokenMatches(driverType, token, driverName) ? 0 : 1;
}

KESTRO_HANDLER(KESTRO_DriverConfig)
{
    if (!record || record->argc < 1)
        return 4;
    if (record->argc < 3) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_DRIVER_CONFIG);
        return -1;
    }
    // argv[1] names the file and argv[2] holds the flag.
    const char* flag = record->argv[2];
    std::printf("\nDriver Config for %s from file %s (%c)\n\n", record->argv[0], record->argv[1], flag[0]);
    Port port(record->address);
    if (MX_STATUS status = port.open(kProxyFailure))
        return status;

    std::string fileName = record->argv[1];
    // checkInputFile may replace fileName with its repository path, which the reopen below uses.
    if (int checked = checkInputFile(fileName))
        return checked;
    // Non-blocking, and checked again: the name may have changed since it was checked.
    platform::UniqueFd fd = openForReading(fileName);
    if (!isRegularFile(fd))
        return MX_ERR_FILE_READ;

    uint32_t control = 0;
    // 'g' applies the file globally and permanently, and 'n' permanently to this adapter only.
    // Either case is accepted, and only the first letter counts.
    char f = lowerFirst(flag);
    if (f == 'g')
        control = MX_DRVPARAM_GLOBAL | MX_DRVPARAM_PERMANENT;
    else if (f == 'n')
        control = MX_DRVPARAM_PERMANENT;
    else {
        std::printf("\nkestro: Invalid command line argument '%s' specified\n", flag);
        std::printf("%s\n", HELP_DRIVER_CONFIG);
        return 1;
    }

    // The whole file is read and checked before anything is set: a refusal sets nothing.
    std::vector<char> image(dpv::kImageSize, 0);
    size_t length = 0;
    bool endOfFile = false;
    // Reads until the block is full, the file ends, or an error occurs. Example: a 74-byte file
    // gives length 74, then a read of 0 that sets endOfFile. A file of 4096 bytes or more fills
    // the block and leaves endOfFile false.
    while (length < image.size()) {
        ssize_t n = ::read(fd.get(), image.data() + length, image.size() - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            endOfFile = n == 0;
            break;
        }
        length += static_cast<size_t>(n);
    }
    // The file is closed before any library call.
    fd.reset();
    // Accepted sizes are 65 to 4095 bytes; 65 is the header plus one byte, which is what
    // buildImage writes for an empty list.
    if (length >= dpv::kImageSize || length < dpv::kMinFileSize) {
        std::printf("\nkestro: Error, dpv file %s is too big; max size is currently %d.\n", fileName.c_str(),
                    static_cast<int>(dpv::kImageSize));
        return 1;
    }
    // Reached only after a read error, since a full block was already refused above.
    if (!endOfFile) {
        std::printf("\nkestro: Error reading driver parameter configuration file; no end-of-file detected.\n");
        return 1;
    }

    uint32_t driverType = 0;
    // The driver type is checked against the file's token before the count or items are parsed.
    MX_STATUS status = port.driverType(driverType);
    if (status != MX_OK) {
        std::printf("\nkestro: Error: Unable to get driver type; status = %x.\n", status);
        return status;
    }
    std::string token = dpv::readToken(image.data());
    if (verifyDriverMatch(port.proxy(), port.address(), driverType, token) != 0) {
        std::printf("\nkestro: Error: .dpv file driver does not match platform driver = %d and %s.\n",
                    static_cast<int>(driverType), token.c_str());
        return 1;
    }
    // The per-adapter flag is refused for this driver type, and only after the token has matched.
    if (driverType == MX_DRIVER_TYPE_RAMDISK && f == 'n') {
        std::printf("\nkestro: The Linux 8.x driver currently does not support setting driver parameters on a "
                    "per-adapter basis.  If you wish to set the driver parameters on this adapter, please repeat "
                    "this command using the 'G' option.\n");
        return 1;
    }
    int count = 0;
    bool counted = dpv::readCount(image.data(), count);
    if (counted && count > dpv::kMaxParams) {
        std::printf("\nkestro: Error: too many parameters in .dpv file = %d.\n", count);
        return 1;
    }
    std::vector<std::string> items;
    // An unreadable or negative count gives 0, reported as a failure at parameter #0. A count of 0
    // gives -1 and an empty list, so nothing is set and success is printed.
    int bad = counted && count >= 0 ? dpv::splitItems(image.data(), length, count, items) : 0;
    if (bad >= 0) {
        std::printf("\nkestro: Error parsing parameters in .dpv file at parameter #%d.\n", bad);
        return 1;
    }

    status = MX_OK;
    for (size_t i = 0; i < items.size(); ++i) {
        // Items are sent in file order, each as its own "name=value" text.
        status = MX_SetDriverParam(port.proxy(), port.address(), items[i].c_str(), control);
        // MX_ERR_PARAM_NOT_APPLIED does not stop the loop. Any other failure returns at once,
        // leaving earlier items set.
        if (status != MX_OK && status != MX_ERR_PARAM_NOT_APPLIED) {
            std::printf("\nkestro: Error setting driver parameter #%d:  %s.\n", static_cast<int>(i),
                        items[i].c_str());
            return status;
        }
    }
    // status holds only the last item's result. If the last item returns MX_ERR_PARAM_NOT_APPLIED,
    // no success message is printed and that status is returned, even when earlier items
    // succeeded.
    if (status == MX_OK)
        std::printf("\nkestro: Success setting driver configuration parameters to values in .dpv file.\n");
    return status;
}
