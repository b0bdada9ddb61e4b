// The checks of a new adapter port configuration that need no library call: parsing a
// port's protocol list, the two rule sets, the NPar EP trimming, re-enabled ports, and
// the speed text test.
#include "portcfg/portcfg.h"

#include "cli/text.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kestro::portcfg {

namespace {
// Indexed by protocol code: protocolFromName returns the table index and ParsePortOption stores it
// as the protocol, so the order here is the numbering.
constexpr const char* kProtocolNames[] = {"None", "NIC", "iSCSI", "FCoE", "NIC+RoCE"};
// Indexed by multichannel type; indexes 1 and 7 both print as "UMC".
constexpr const char* kMcTypeNames[] = {"None", "UMC", "vNIC1", "SIMode", "UFP", "NPar", "FLEX", "UMC", "FLEXQbg"};
}  // namespace

const char* protocolName(uint32_t protocol)
{
    // Codes past the table print as "None", the same text as code 0.
    return protocol < std::size(kProtocolNames) ? kProtocolNames[protocol] : "None";
}

// Matches the table without regard to case, so "iscsi" and "ISCSI" give the same index; -1 when
// nothing matches, which ParsePortOption turns into a syntax error.
int protocolFromName(const char* name)
{
    for (size_t i = 0; i < std::size(kProtocolNames); ++i)
        if (strcasecmp(name, kProtocolNames[i]) == 0)
            return static_cast<int>(i);
    return -1;
}

const char* mcTypeName(uint32_t type) { return type < std::size(kMcTypeNames) ? kMcTypeNames[type] : "None"; }

long readDecimal(const char* text)
{
    // As atoi: blanks, a sign, decimal digits; out of range saturates at the int limits.
    const char* s = text;
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    // Only one sign is taken: "--5" stops at the second '-' and gives 0.
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    long value = 0;
    // Reading ends at the first non-digit, so "12abc" gives 12 and text with no digits gives 0.
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
        value = value * 10 + (*s - '0');
        // Capping at INT_MAX + 1 after each digit keeps the long from overflowing however many
        // digits come and leaves room for INT_MIN: "-99999999999" stops at 2147483648 and returns
        // -2147483648, while "99999999999" returns 2147483647.
        if (value > static_cast<long>(INT_MAX) + 1) {
            value = static_cast<long>(INT_MAX) + 1;
        }
    }
    if (negative)
        return -value;
    return value > INT_MAX ? INT_MAX : value;
}

// Copies up to the first NUL or `size` bytes, whichever comes first, so a fixed-width field that
// fills all its bytes without a terminator still reads as `size` characters.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void printIscsiProfileWarning()
{
    std::printf("\nWarning: the configured iSCSI profile is not supported on this host. Run\n");
    std::printf("the SetAdapterPortConfig command to reconfigure the board and enable the\n");
    std::printf("supported iSCSI profile(e.g SetAdapterPortConfig p0=NIC,iSCSI p1=NIC,iSCSI).\n");
}

}  // namespace kestro::portcfg

using namespace kestro::portcfg;

// Returns 1 when some '/'-separated piece containing "Gb" has a number above 9 before its last two
// characters. For example, in "1Gb/10Gb" the piece "1Gb" reads 1 and "10Gb" reads 10, so the
// result is 1. "Auto", "1Gb" and a null pointer give 0.
int isFcoeRoceSupported(const char* speedText, size_t length)
{
    if (!speedText)
        return 0;
    // At most 255 bytes are read, and fewer when a NUL comes first.
    std::string text(speedText, strnlen(speedText, length < 255 ? length : 255));
    size_t start = 0;
    while (true) {
        size_t end = text.find('/', start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The last two characters are dropped whatever they are: "10Gbps" passes "10Gb" to
        // readDecimal, which stops at 'G' and gives 10.
        if (piece.find("Gb") != std::string::npos && piece.size() >= 2 &&
            readDecimal(piece.substr(0, piece.size() - 2).c_str()) > 9)
            return 1;
        if (end == std::string::npos)
            return 0;
        start = end + 1;
    }
}

// Reads "pN=proto[,proto...]" into port N of the reboot set. It returns 1 for a malformed key, a
// port the set lacks, no protocols or an unknown name, and 4 when more protocols are given than
// the port has functions. Functions are written as the pieces are read, so on an error return the
// earlier pieces are already stored. Functions past the last piece keep their previous protocol.
int KESTRO_SAPC_ParsePortOption(MX_ADAPTER_PORT_CONFIG& record, const char* text)
{
    const char* eq = std::strchr(text, '=');
    if (!eq)
        return 1;
    std::string key(text, static_cast<size_t>(eq - text));
    // The key is exactly two characters, p or P and a digit 0 to 3; "p4", "p01" and "port0" are
    // refused here before the port count is checked.
    if (key.size() != 2 || (key[0] != 'p' && key[0] != 'P') || key[1] < '0' || key[1] > '3')
        return 1;
    uint32_t p = static_cast<uint32_t>(key[1] - '0');
    if (p >= portCountOf(record.reboot))
        return 1;
    MX_PORTCFG_PORT& port = record.reboot.ports[p];
    uint32_t limit = functionCountOf(port);

    // Pieces between commas; empty pieces are skipped.
    std::vector<std::string> pieces;
    std::string rest(eq + 1);
    size_t start = 0;
    // Using <= lets a trailing comma produce a last empty piece, which is skipped: "NIC,iSCSI,"
    // yields two pieces, and ",," yields none and returns 1.
    while (start <= rest.size()) {
        size_t end = rest.find(',', start);
        std::string piece = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (pieces.empty())
        return 1;
    // Every piece is read: one more than the port has functions is refused, never dropped.
    uint32_t f = 0;
    for (const std::string& piece : pieces) {
        // The name is checked before the count, so with a limit of 2, "NIC,iSCSI,bogus" returns 1,
        // not 4.
        int protocol = protocolFromName(piece.c_str());
        if (protocol < 0)
            return 1;
        if (f >= limit) {
            // The vNIC line is extra; the general too-many message follows it in every case.
            if (port.multichannelType == MX_MC_VNIC1)
                std::printf("\nERROR: For multichannel type = vNIC, the maximum functions per port = 4.\n");
            std::printf("\nERROR: Too many protocols were entered for the %s parameter. No more than %d", key.c_str(),
                        limit);
            std::printf("\n       protocols can be specified for %s.\n", key.c_str());
            return 4;
        }
        // f counts only stored pieces, so "p1=NIC,,FCoE" fills functions 0 and 1.
        port.functions[f++].protocol = static_cast<uint32_t>(protocol);
    }
    return 0;
}

namespace {

// What the rule sets ask of a new reboot set.
struct SetSummary {
    bool roce = false;          // some function is NIC+RoCE
    bool storage = false;       // some function is iSCSI or FCoE
    bool nicOnly = false;       // no function is NIC+RoCE, iSCSI or FCoE
    bool laterNone = false;     // some function after function 0 is None
    bool gangedStorage = false; // a port with two iSCSI or two FCoE functions
    bool concurrent = false;    // a port with both an iSCSI and an FCoE function
};

// Makes one pass over every function of every port. The per-port iSCSI and FCoE counts feed the
// ganged and concurrent flags, and nicOnly is derived last, so a set with no ports or only None
// and NIC functions counts as NIC-only.
SetSummary summarize(const MX_PORTCFG_SET& set)
{
    SetSummary s;
    for (uint32_t p = 0; p < portCountOf(set); ++p) {
        const MX_PORTCFG_PORT& port = set.ports[p];
        unsigned iscsi = 0, fcoe = 0;
        for (uint32_t f = 0; f < functionCountOf(port); ++f) {
            uint32_t protocol = port.functions[f].protocol;
            s.roce = s.roce || protocol == MX_PROTO_ROCE;
            iscsi += protocol == MX_PROTO_ISCSI;
            fcoe += protocol == MX_PROTO_FCOE;
            // Function 0 as None is not counted here; the rule sets test it on their own.
            if (f > 0 && protocol == MX_PROTO_NONE)
                s.laterNone = true;
        }
        s.storage = s.storage || iscsi || fcoe;
        s.gangedStorage = s.gangedStorage || iscsi > 1 || fcoe > 1;
        s.concurrent = s.concurrent || (iscsi && fcoe);
    }
    s.nicOnly = !s.roce && !s.storage;
    return s;
}

bool isNicOrRoce(uint32_t protocol) { return protocol == MX_PROTO_NIC || protocol == MX_PROTO_ROCE; }

// Some function after function 0 of some port for which `test` holds.
template <typename Test>
bool anyLaterFunction(const MX_PORTCFG_SET& set, Test test)
{
    for (uint32_t p = 0; p < portCountOf(set); ++p)
        for (uint32_t f = 1; f < functionCountOf(set.ports[p]); ++f)
            if (test(set.ports[p].functions[f]))
                return true;
    return false;
}

// Unlike anyLaterFunction, this starts at function 0 and also hands the test the port and function
// indexes.
template <typename Test>
bool anyFunction(const MX_PORTCFG_SET& set, Test test)
{
    for (uint32_t p = 0; p < portCountOf(set); ++p)
        for (uint32_t f = 0; f < functionCountOf(set.ports[p]); ++f)
            if (test(p, f, set.ports[p].functions[f]))
                return true;
    return false;
}

// Prints the messages of the rules that are broken, in their order.
int report(const std::vector<std::pair<bool, const char*>>& rules)
{
    // Every broken rule prints, not just the first, so one bad set can print several messages; the
    // result is 4 if any rule broke and 0 otherwise.
    bool broken = false;
    for (const auto& [failed, message] : rules)
        if (failed) {
            std::printf("%s", message);
            broken = true;
        }
    return broken ? 4 : 0;
}

}  // namespace

// Checks the reboot set against the first rule set. roce and nicOnly are written only when it
// returns 0, so callers keep their own values on failure. osSriovFeature equal to 1 makes a
// profile id required for NIC-only sets.
int KESTRO_SAPC_ValidateParams_v0(const MX_ADAPTER_PORT_CONFIG& record, bool& roce, bool& nicOnly,
                                  uint32_t osSriovFeature)
{
    const MX_PORTCFG_SET& set = record.reboot;
    uint32_t type = setType(set);
    // Multichannel here is the numeric range from UMC to NPar, both included.
    bool multichannel = type >= MX_MC_UMC && type <= MX_MC_NPAR;
    SetSummary s = summarize(set);
    bool badF0 = false;
    // f0 must be NIC or NIC+RoCE on every port that has functions; None in f0 is refused too.
    for (uint32_t p = 0; p < portCountOf(set); ++p)
        if (functionCountOf(set.ports[p]) > 0 && !isNicOrRoce(set.ports[p].functions[0].protocol))
            badF0 = true;
    // Non-multichannel sets allow only None, iSCSI and FCoE after f0; multichannel sets also allow
    // NIC.
    bool storageOrNone = anyLaterFunction(set, [](const MX_PORTCFG_FUNCTION& fn) {
        return fn.protocol != MX_PROTO_NONE && fn.protocol != MX_PROTO_ISCSI && fn.protocol != MX_PROTO_FCOE;
    });
    bool nicStorageOrNone = anyLaterFunction(set, [](const MX_PORTCFG_FUNCTION& fn) {
        return fn.protocol != MX_PROTO_NONE && fn.protocol != MX_PROTO_NIC && fn.protocol != MX_PROTO_ISCSI &&
               fn.protocol != MX_PROTO_FCOE;
    });
    bool laterNotNic = anyLaterFunction(set, [](const MX_PORTCFG_FUNCTION& fn) { return fn.protocol != MX_PROTO_NIC; });
    bool noConcurrent = (record.adapterFlags & MX_APC_CONCURRENT_MODE_IO) == 0;

    // Example: p0=NIC,iSCSI with no multichannel and profile id 0 breaks no rule, so it returns 0
    // with roce and nicOnly false; the same set with profile id 5 breaks only the storage PID
    // rule.
    int result = report({
        {type == MX_MC_NPAR && s.roce, "\nERROR: For NPAR configurations, NIC+RoCE cannot be specified.\n"},
        {multichannel && s.laterNone && type != MX_MC_NPAR,
         "\nERROR: For MultiChannel configurations, f1, f2, and f3 parameters cannot be NONE.\n"},
        {s.roce && set.profileId == 0, "\nERROR: For NIC+RoCE configuration, PID must be specified.\n"},
        {s.nicOnly && osSriovFeature == 1 && set.profileId == 0,
         "\nERROR: For NIC-Only configuration, PID must be specified.\n"},
        {!s.roce && !s.nicOnly && set.profileId != 0, "\nERROR: For storage configurations, PID must not be specified.\n"},
        {badF0, "\nERROR: Invalid f0 parameter. Must be NIC or NIC+RoCE.\n"},
        {!multichannel && storageOrNone, "\nERROR: Invalid f1, f2, or f3 parameter. Must be iSCSI, FCoE, or NONE.\n"},
        {multichannel && nicStorageOrNone,
         "\nERROR: Invalid f1, f2, or f3 parameter. Must be NIC, iSCSI, FCoE, or NONE.\n"},
        {s.roce && s.storage, "\nERROR: If NIC+RoCE is specified, no storage functions can be specified.\n"},
        {s.roce && multichannel && type != MX_MC_NPAR && laterNotNic,
         "\nERROR: For NIC+RoCE non-NPAR configurations, all other functions must be NIC.\n"},
        {s.gangedStorage, "\nERROR: Ganged storage is not supported.\n"},
        {s.concurrent && noConcurrent, "\nERROR: Concurrent Mode IO is not supported.\n"},
    });
    if (result == 0) {
        roce = s.roce;
        nicOnly = s.nicOnly;
    }
    return result;
}

// Second rule set, with the same outputs and return as v0 but with facts about the adapter passed
// in. Multichannel also counts UMC2. f0 of ports after port 0 may be None to remove the port. Each
// function's flags say which protocols it accepts.
int KESTRO_SAPC_ValidateParams_v2(const MX_ADAPTER_PORT_CONFIG& record, bool& roce, bool& nicOnly,
                                  const SapcV2Facts& facts)
{
    const MX_PORTCFG_SET& set = record.reboot;
    uint32_t type = setType(set);
    bool multichannel = (type >= MX_MC_UMC && type <= MX_MC_NPAR) || type == MX_MC_UMC2;
    SetSummary s = summarize(set);
    uint32_t ports = portCountOf(set);

    bool notNicProtocol = anyFunction(set, [](uint32_t, uint32_t, const MX_PORTCFG_FUNCTION& fn) {
        return fn.protocol != MX_PROTO_NONE && !isNicOrRoce(fn.protocol);
    });
    // Port 0 can never be removed, so its f0 must be NIC or NIC+RoCE; the other ports are checked
    // in the loop below.
    bool badPort0F0 = ports > 0 && functionCountOf(set.ports[0]) > 0 && !isNicOrRoce(set.ports[0].functions[0].protocol);
    bool badOtherF0 = false, removedButUsed = false, noPortRemoval = false;
    for (uint32_t p = 1; p < ports; ++p) {
        const MX_PORTCFG_PORT& port = set.ports[p];
        if (functionCountOf(port) == 0)
            continue;
        const MX_PORTCFG_FUNCTION& f0 = port.functions[0];
        if (f0.protocol != MX_PROTO_NONE && !isNicOrRoce(f0.protocol))
            badOtherF0 = true;
        // A removed port needs all its functions None and the None flag on its f0. Without that
        // flag, both the port-removal message and the general "cannot be set to NONE" message
        // print.
        if (f0.protocol == MX_PROTO_NONE) {
            for (uint32_t f = 1; f < functionCountOf(port); ++f)
                if (port.functions[f].protocol != MX_PROTO_NONE)
                    removedButUsed = true;
            if (!(f0.flags & MX_PCF_NONE))
                noPortRemoval = true;
        }
    }
    // True when some function, f0 included, uses `protocol` while its flags lack `bit`.
    auto without = [&](uint32_t protocol, uint32_t bit) {
        return anyFunction(set, [&](uint32_t, uint32_t, const MX_PORTCFG_FUNCTION& fn) {
            return fn.protocol == protocol && !(fn.flags & bit);
        });
    };
    // Type 0 and a port with two functions of one protocol.
    bool repeated = false;
    if (type == MX_MC_NONE)
        for (uint32_t p = 0; p < ports && !repeated; ++p) {
            // One counter per protocol code 0 to 4, and codes outside that range are ignored:
            // p0=NIC,NIC makes the NIC counter reach 2. The port loop stops at the first port with
            // a repeat.
            unsigned count[5] = {};
            for (uint32_t f = 0; f < functionCountOf(set.ports[p]); ++f) {
                uint32_t protocol = set.ports[p].functions[f].protocol;
                if (protocol != MX_PROTO_NONE && protocol < 5 && ++count[protocol] > 1)
                    repeated = true;
            }
        }
    bool noConcurrent = (record.adapterFlags & MX_APC_CONCURRENT_MODE_IO) == 0;

    int result = report({
        {facts.nparCapable && !multichannel && notNicProtocol,
         "\nERROR: For NPAR adapters, if NPAR is disabled, the only supported protocols are"
         "\n       NIC and NIC+RoCE.\n"},
        {ports == 1 && type == MX_MC_VNIC1, "\nERROR: For single port adapters, multichannel type cannot be vNIC.\n"},
        {facts.sriovGiven && !facts.sriovSettable, "\nError: SR-IOV is not supported or settable for this adapter.\n"},
        {facts.sriovGiven && type != MX_MC_NONE && type != MX_MC_NPAR,
         "\nError: SR-IOV State cannot be configured for the specified multichannel type.\n"},
        {s.roce && facts.severalRoceProfiles && set.profileId == 0,
         "\nERROR: For NIC+RoCE configuration, PID must be specified.\n"},
        {s.nicOnly && facts.severalNicOnlyProfiles && set.profileId == 0,
         "\nERROR: For NIC-Only configuration, PID must be specified.\n"},
        {!s.roce && !s.nicOnly && set.profileId != 0, "\nERROR: For storage configurations, PID must not be specified.\n"},
        {badPort0F0, "\nERROR: Invalid f0 parameter. Must be NIC or NIC+RoCE.\n"},
        {badOtherF0, "\nERROR: Invalid f0 parameter. Must be NIC, NIC+RoCE, or NONE.\n"},
        {removedButUsed, "\nERROR: If f0 is set to NONE, all functions on the port must be set to NONE.\n"},
        {s.roce && s.storage, "\nERROR: If NIC+RoCE is specified, no storage functions can be specified.\n"},
        {s.roce && facts.sriovGiven, "\nERROR: If NIC+RoCE is specified, SR-IOV cannot be configured.\n"},
        {s.gangedStorage, "\nERROR: Ganged storage is not supported.\n"},
        {without(MX_PROTO_NIC, MX_PCF_NIC), "\nERROR: The NIC protocol is not supported on the specified function.\n"},
        {without(MX_PROTO_ROCE, MX_PCF_ROCE), "\nERROR: The RoCE protocol is not supported on the specified function.\n"},
        {without(MX_PROTO_ISCSI, MX_PCF_ISCSI),
         "\nERROR: The iSCSI protocol is not supported on the specified function.\n"},
        {without(MX_PROTO_FCOE, MX_PCF_FCOE), "\nERROR: The FCoE protocol is not supported on the specified function.\n"},
        {noPortRemoval, "\nERROR: This adapter does not support Port Removal. f0 cannot be set to NONE.\n"},
        {without(MX_PROTO_NONE, MX_PCF_NONE), "\nERROR: The specified function cannot be set to NONE.\n"},
        {s.concurrent && noConcurrent, "\nERROR: Concurrent Mode IO is not supported.\n"},
        {multichannel && s.roce, "\nERROR: The NIC+RoCE protocol is not supported when MultiChannel is enabled.\n"},
        {repeated,
         "\nERROR: When MultiChannel is disabled, only one instance of each protocol may be\n"
         "\n       specified for each physical port.\n"},
    });
    if (result == 0) {
        roce = s.roce;
        nicOnly = s.nicOnly;
    }
    return result;
}

// Acts only on an NPar set whose ariCount is above 0 and below ariMax; other sets are left as they
// are. Every function whose PCI function number is at least ariCount is set to None, and the
// port's function count becomes the number kept. For example, ariCount 2 with PCI functions 0 and
// 2 keeps the first and leaves a count of 1.
void KESTRO_SAPC_MaskEPFunctions(MX_ADAPTER_PORT_CONFIG& record)
{
    MX_PORTCFG_SET& set = record.reboot;
    uint32_t count = ariCount(set), max = ariMax(set);
    if (setType(set) != MX_MC_NPAR || count == 0 || count >= max)
        return;
    for (uint32_t p = 0; p < portCountOf(set); ++p) {
        MX_PORTCFG_PORT& port = set.ports[p];
        uint32_t below = 0;
        for (uint32_t f = 0; f < functionCountOf(port); ++f) {
            if (port.functions[f].pciFunction >= count)
                port.functions[f].protocol = MX_PROTO_NONE;
            else
                ++below;
        }
        // Written after the loop so the loop runs over the old count.
        port.functionCount = below;
    }
}

// Sets reEnabled when some port after port 0 has None in f0 in the active set and anything else in
// f0 in the reboot set. The flag is never cleared here, so the caller must start it false. Ports
// the active set lacks are skipped.
void ValidatePortEnablement(const MX_ADAPTER_PORT_CONFIG& current, const MX_ADAPTER_PORT_CONFIG& next, bool& reEnabled)
{
    for (uint32_t p = 1; p < portCountOf(next.reboot); ++p) {
        if (p >= portCountOf(current.active))
            continue;
        const MX_PORTCFG_PORT& was = current.active.ports[p];
        const MX_PORTCFG_PORT& will = next.reboot.ports[p];
        if (functionCountOf(was) > 0 && was.functions[0].protocol == MX_PROTO_NONE && functionCountOf(will) > 0 &&
            will.functions[0].protocol != MX_PROTO_NONE)
            reEnabled = true;
    }
}
