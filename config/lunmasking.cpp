// LUN masking and Priolane commands: setlunmask, getlununmaskbyhba,
// getlununmaskbytarget, getpriolanelunlist (getoaslunlist) and setpriolanelunstate
// (setoaslunstate).
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "mgmt/call.h"
#include "virt/virt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace kestro;

namespace {

// Prints the bad-value refusal followed by the usage text of the command that was given.
void badValue(const char* usage)
{
    std::printf("\nERROR: Bad Parameter Value\n\n");
    std::fputs(usage, stdout);
}

void invalidTarget(const char* usage)
{
    std::printf("\nERROR: Invalid format for World Wide Port Name or MAC Address\n\n");
    std::fputs(usage, stdout);
}

// A number field of setlunmask: decimal as C reads it from the start of the text; a
// field that reads as 0 without starting with the digit 0 is no number. Negative
// numbers and numbers beyond 32 bits are no values of these fields either.
bool readMaskField(const char* text, uint32_t& value)
{
    // errno is cleared so that a later ERANGE can only come from this strtoll call.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(text, &end, 10);
    // Examples: "12abc" reads 12 because trailing text is ignored. "abc" fails because end equals
    // text. "+0" and " 0" read 0 but do not start with '0', so they are refused. "-1" is negative
    // and "4294967296" exceeds 32 bits, so both are refused.
    if (end == text || (n == 0 && text[0] != '0') || errno == ERANGE || n < 0 || n > 0xFFFFFFFFll)
        return false;
    value = static_cast<uint32_t>(n);
    return true;
}

bool maskOperation(const char* text, uint32_t& op)
{
    // Only the first character counts, in either case: "abort" reads as 'a', masking a LUN. An
    // empty text meets its terminator and is refused.
    switch (toLower(text[0])) {
    case 'a': op = MX_MASKOP_MASK_LUN; return true;
    case 'b': op = MX_MASKOP_CLEAR_TARGET; return true;
    case 'c': op = MX_MASKOP_CLEAR_HBA; return true;
    case 'd': op = MX_MASKOP_UNMASK_LUN; return true;
    case 'e': op = MX_MASKOP_UNMASK_TARGET; return true;
    case 'f': op = MX_MASKOP_UNMASK_HBA; return true;
    default: return false;
    }
}

// An option of the unmask-state reads: 0 (driver) or 1 (configuration).
bool readSourceOption(const char* text, uint32_t& option)
{
    // Decimal only; any value above MX_SOURCE_CONFIG is refused, as is text that parseU32 rejects.
    return parseU32(text, NumberBase::Decimal, option) && option <= MX_SOURCE_CONFIG;
}

// A case-insensitive prefix test; the six characters of "vport=" are skipped when the name is
// read.
bool isVportArgument(const char* text) { return strncasecmp(text, "vport=", 6) == 0; }

// Where the Priolane commands find their arguments: after the adapter address an
// optional vport=<WWPN>, then the target.
struct PriolaneArgs {
    MX_WWN vport{};
    MX_WWN target{};
    // Index into argv of the first argument after the target, set only when the parse succeeds.
    int next = 0;  // the argument after the target
};

// Reads the vport form and the target; prints the refusal and gives false.
bool readPriolaneArgs(InvocationRecord* record, int needed, const char* usage, PriolaneArgs& args, MX_STATUS& status)
{
    // Nothing shown here changes status again, so every refusal, including the VM check, ends the
    // command with 1.
    status = 1;
    int at = 1;
    // Without the vport= form, the port's own address is passed on as the vport.
    args.vport = record->address;  // the port's own WWPN stands in for the vport
    if (isVportArgument(record->argv[1])) {
        // In the vport form, argc is checked against the full count before argv[2] is read as the
        // target.
        if (record->argc < needed) {
            std::printf("\nERROR: Insufficient number of parameters\n");
            std::fputs(usage, stdout);
            return false;
        }
        // When virt::reportsVMs gives true for the port's IsVMSupported result, the parse stops
        // here with false and prints nothing itself.
        if (kestro::virt::reportsVMs(IsVMSupported(record->address)))
            return false;
        if (str2HBAName(&args.vport, record->argv[1] + 6) != 0) {
            invalidTarget(usage);
            return false;
        }
        at = 2;
    }
    if (str2HBAName(&args.target, record->argv[at]) != 0) {
        invalidTarget(usage);
        return false;
    }
    args.next = at + 1;
    // needed counts the adapter, the vport, the target and the arguments after it, so needed - 3
    // arguments must follow the target. Example, getoaslunlist with needed 4 and no vport: next is
    // 2, so argc must be at least 3. With a vport, next is 3, so argc must be at least 4.
    if (args.next + (needed - 3) > record->argc) {
        std::printf("\nERROR: Insufficient number of parameters\n");
        std::fputs(usage, stdout);
        return false;
    }
    return true;
}

uint64_t oasLunNumber(const MX_OAS_LUN_ENTRY& e)
{
    uint64_t n;
    // The first eight bytes of osLun are read as one number in host byte order; memcpy makes no
    // assumption about their alignment.
    std::memcpy(&n, e.osLun, sizeof n);
    return n;
}

}  // namespace

KESTRO_HANDLER(KESTRO_SetLunMask)
{
    if (!record)
        return 4;
    char** argv = record->argv;
    auto refuse = [](const char* message) {
        std::printf("%s", message);
        std::fputs(HELP_SET_LUN_MASK, stdout);
        return 1;
    };
    // Exactly six arguments: adapter, target, option, LUN, count and operation letter.
    if (record->argc != 6)
        return refuse("\nERROR: Incorrect number of parameters\n\n");
    MX_WWN target;
    if (str2HBAName(&target, argv[1]) != 0)
        return refuse("\nERROR: Invalid format for World Wide Port Name or MAC Address\n\n");
    uint32_t option = 0, lun = 0, count = 0, op = 0;
    // Every field is checked before the port is touched. The option may be at most MX_DEST_BOTH, a
    // count of 0 is refused, and the LUN may be any 32-bit value.
    if (!readMaskField(argv[2], option) || !readMaskField(argv[3], lun) || !readMaskField(argv[4], count) ||
        option > MX_DEST_BOTH || count == 0 || !maskOperation(argv[5], op))
        return refuse("\nERROR: Bad Parameter Value\n\n");

    Port port(record->address);
    MX_STATUS status = port.call({"\nERROR: KESTRO_SetLunMask: MX_SetLunMask call failed (%d)\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& address) {
                                     return MX_SetLunMask(proxy, address, target, option, lun, count, op);
                                 });
    // The status is returned whether or not the call succeeded; only MX_OK prints the success
    // line.
    if (status == MX_OK)
        std::printf("\nKESTRO_SetLunMask: Success\n");
    return status;
}

KESTRO_HANDLER(KESTRO_GetLunUnMaskByHba)
{
    if (!record)
        return 4;
    // Two arguments: the adapter and the source option.
    if (record->argc != 2) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::fputs(HELP_GET_LUN_UNMASK_BY_HBA, stdout);
        return 1;
    }
    uint32_t option = 0;
    if (!readSourceOption(record->argv[1], option)) {
        badValue(HELP_GET_LUN_UNMASK_BY_HBA);
        return 1;
    }
    Port port(record->address);
    uint32_t state = 0;
    MX_STATUS status = port.call({"\nERROR: KESTRO_GetLunUnMaskByHba: MX_GetLunUnMaskByHba call failed (%d)\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& address) {
                                     return MX_GetLunUnMaskByHba(proxy, address, option, &state);
                                 });
    if (status == MX_OK) {
        std::printf("\nKESTRO_GetLunUnMaskByHba: Success\n");
        // The state is printed as eight hex digits with no trailing newline.
        std::printf("UnMaskState = %08x", state);
    }
    return status;
}

KESTRO_HANDLER(KESTRO_GetLunUnMaskByTarget)
{
    if (!record)
        return 4;
    // Three arguments: the adapter, the target and the source option.
    if (record->argc != 3) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::fputs(HELP_GET_LUN_UNMASK_BY_TARGET, stdout);
        return 1;
    }
    MX_WWN target;
    if (str2HBAName(&target, record->argv[1]) != 0) {
        invalidTarget(HELP_GET_LUN_UNMASK_BY_TARGET);
        return 1;
    }
    uint32_t option = 0;
    if (!readSourceOption(record->argv[2], option)) {
        badValue(HELP_GET_LUN_UNMASK_BY_TARGET);
        return 1;
    }
    Port port(record->address);
    uint32_t state = 0;
    MX_STATUS status =
        port.call({"\nERROR: KESTRO_GetLunUnMaskByTarget: MX_GetLunUnMaskByTarget call failed (%d)\n"},
                  [&](const MX_WWN& proxy, const MX_WWN& address) {
                      return MX_GetLunUnMaskByTarget(proxy, address, target, option, &state);
                  });
    if (status == MX_OK) {
        std::printf("\nKESTRO_GetLunUnMaskByTarget: Success\n");
        std::printf("UnMaskState = %08x", state);
    }
    return status;
}

KESTRO_HANDLER(KESTRO_GetOASLunList)
{
    if (!record || record->argc < 1)
        return 4;
    PriolaneArgs args;
    MX_STATUS refused = 1;
    // argc is tested first because readPriolaneArgs reads argv[1] without checking it.
    if (record->argc < 2 || !readPriolaneArgs(record, 4, HELP_GET_OAS_LUN_LIST, args, refused))
        return refused;
    // The option is read as C reads a decimal number; the library refuses values other
    // than 0 and 1 (a value out of range is passed as one it refuses).
    long long typed = std::strtoll(record->argv[args.next], nullptr, 10);
    // Examples: "-1" and "4294967296" fall outside 32 bits and are passed as 0xFFFFFFFF, a value
    // the library refuses; "5" is passed as 5.
    uint32_t option = typed < 0 || typed > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(typed);

    Port port(record->address);
    GrowingList<MX_OAS_LUN_ENTRY> list(MX_OAS_LIST_HEADER);
    ListRead read;
    read.status = port.open();
    if (read.ok())
        read = readGrowingList(list, 1, [&](GrowingList<MX_OAS_LUN_ENTRY>& l) {
            return MX_GetOASLunList(port.proxy(), port.address(), args.vport, args.target, option, l.buffer());
        });
    // An allocation failure is reported before the status, and both end the command with 1 rather
    // than the library status.
    if (read.allocFailed) {
        std::printf("\nERROR: Unable to allocate buffer\n\n");
        return 1;
    }
    if (!read.ok()) {
        displayRMerror(read.status);
        return 1;
    }
    std::printf("\n      FCP_LUN         OS_LUN    Priolane LUN");
    std::printf("\n-------------------  --------  -----------------\n");
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MX_OAS_LUN_ENTRY& e = list[i];
        // FCP_LUN prints as four groups of two bytes, e.g. bytes 00 01 00 00 00 00 00 00 give
        // "0001 0000 0000 0000 ".
        for (int b = 0; b < 8; b += 2)
            std::printf("%02x%02x ", e.fcpLun[b], e.fcpLun[b + 1]);
        std::printf("   ");
        std::printf("%-4llu", static_cast<unsigned long long>(oasLunNumber(e)));
        std::printf(" ");
        std::printf("%s", e.enabled ? "          Yes" : "          No");
        std::printf("\n");
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_SetOASLunState)
{
    if (!record || record->argc < 1)
        return 4;
    PriolaneArgs args;
    MX_STATUS refused = 1;
    // needed is 6 here: after the target come the LUN, the state and the option.
    if (record->argc < 2 || !readPriolaneArgs(record, 6, HELP_SET_OAS_LUN_STATE, args, refused))
        return refused;
    uint64_t lun = 0;
    uint32_t state = 0, option = 0;
    // The LUN takes the full 64-bit decimal range, the state must be 0 or 1, and the option must
    // be at most MX_DEST_BOTH.
    if (!parseUnsigned(record->argv[args.next], NumberBase::Decimal, UINT64_MAX, lun) ||
        !parseU32(record->argv[args.next + 1], NumberBase::Decimal, state) ||
        !parseU32(record->argv[args.next + 2], NumberBase::Decimal, option) || option > MX_DEST_BOTH || state > 1) {
        badValue(HELP_SET_OAS_LUN_STATE);
        return 1;
    }
    Port port(record->address);
    MX_STATUS status = port.call(Failure{nullptr}, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetOASLunState(proxy, address, args.vport, args.target, lun, state, option);
    });
    if (status == MX_OK) {
        std::printf("\nKESTRO_SetPriolaneLunState : Success");
        // The reboot notice appears only when the option equals MX_SOURCE_CONFIG.
        if (option == MX_SOURCE_CONFIG)
            std::printf("\n\nReboot required for the changes to take effect");
    }
    return status;
}
