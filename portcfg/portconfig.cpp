// Adapter port configuration: getadapterportconfig (limits and both configurations, as a
// list or a table) and setadapterportconfig (a new reboot configuration from protocol
// lists and options, checked before it is written; or the factory configuration).
#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"
#include "portcfg/portcfg.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace kestro;
using namespace kestro::portcfg;

namespace {

// Printed by requireProfileManagement when the feature query itself fails, ahead of the library's
// own error text.
constexpr const char* kNoProfileQuery = "\nError: unable to determine if adapter supports Profile Management.\n";

// Feature 436: profile management must be supported. Reports and returns a failure.
MX_STATUS requireProfileManagement(Port& port)
{
    uint32_t value = 0;
    // Feature 436 is read through the open Port. A failed query ends the command with the query's
    // status, not with MX_ERR_FUNCTION_NOT_SUPPORTED.
    MX_STATUS status = port.feature(MX_FEATURE_PROFILE_MGMT, value);
    if (status != MX_OK) {
        std::printf("%s", kNoProfileQuery);
        displayRMerror(status);
        return status;
    }
    // Any value other than MX_FEATURE_SUPPORTED counts as no support. The caller then gets
    // MX_ERR_FUNCTION_NOT_SUPPORTED, so it can tell this case apart from a failed query.
    if (value != MX_FEATURE_SUPPORTED) {
        std::printf("\nProfile Management not supported on this adapter.\n");
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    // Callers test the result as a boolean, as in `if (MX_STATUS status =
    // requireProfileManagement(port))`, so only MX_OK lets the command go on.
    return MX_OK;
}

// The adapter address typed as argument 0, parsed again as the front end does.
bool parseAddress(const char* text, MX_WWN& address)
{
    // A zero result from str2HBAName means the text parsed into `address`. Any other result prints
    // the shared format message, and both handlers then return 5.
    if (str2HBAName(&address, text) == 0)
        return true;
    printInvalidAddressFormat();
    return false;
}

std::unique_ptr<MX_ADAPTER_PORT_CONFIG> newRecord()
{
    // The nothrow form yields null instead of throwing, and every caller checks for that and
    // reports MX_ERR_OUT_OF_MEMORY. A record that is allocated is zeroed in full before any
    // library call fills it.
    auto record = std::unique_ptr<MX_ADAPTER_PORT_CONFIG>(new (std::nothrow) MX_ADAPTER_PORT_CONFIG);
    if (record)
        std::memset(record.get(), 0, sizeof *record);
    return record;
}

// Records before version 3 carry no physical port numbers: each port takes its index,
// then the port number attribute of its first active function that answers.
void updatePortNumbers(const MX_WWN& proxy, MX_ADAPTER_PORT_CONFIG& record)
{
    // The loop runs over the active set's port count but writes the same index in the reboot set
    // too. Both sets hold MX_PORTCFG_MAX_PORTS ports, so the index stays in range.
    for (uint32_t p = 0; p < portCountOf(record.active); ++p) {
        // The index is written first, so a port none of whose functions answers still keeps p as
        // its number in both sets.
        record.active.ports[p].physicalPort = static_cast<uint8_t>(p);
        record.reboot.ports[p].physicalPort = static_cast<uint8_t>(p);
        const MX_PORTCFG_PORT& port = record.active.ports[p];
        for (uint32_t f = 0; f < functionCountOf(port); ++f) {
            // A fresh attribute block is made for each function. If it cannot be made, the search
            // for this port stops and the port keeps its index.
            AttrBlock block(kHbaAttributes);
            if (!block)
                break;
            Port fn(proxy, port.functions[f].address);
            // A function whose attributes cannot be read, or whose port number attribute has no
            // leading number, is skipped. The next function of the port is tried.
            if (fn.fill(block) != MX_OK)
                continue;
            AttrValue number = block.get(MX_HBAATTR_CNA_PORT_NUMBER);
            uint32_t n = 0;
            if (!number.leadingU32(n))
                continue;
            // Only the low byte is kept, because physicalPort is 8 bits wide: a reported 0x102
            // becomes 2. The first function that answers decides the number for both sets.
            record.active.ports[p].physicalPort = static_cast<uint8_t>(n & 0xFF);
            record.reboot.ports[p].physicalPort = static_cast<uint8_t>(n & 0xFF);
            break;
        }
    }
}

// ---- display of one configuration set --------------------------------------------------------

struct DisplayContext {
    // The adapter-wide MX_APC_ flags. shownFunctions uses them to decide how many functions of a
    // non-multichannel port are listed.
    uint32_t adapterFlags;
    bool table;
    bool isReboot;
    // The channel-management capability bits. A zeroed CNA record gives 0 here, which shows no
    // available MC types and never counts as NPar-capable.
    uint32_t capabilities;
    uint32_t version;
    // The whole record. A reboot port is labelled Added only when the same index in this record's
    // active set is removed.
    const MX_ADAPTER_PORT_CONFIG& record;
};

// How many functions of a port are shown.
uint32_t shownFunctions(const MX_PORTCFG_PORT& port, const DisplayContext& c)
{
    // Ports in a multichannel type list every function, up to the record's bound.
    uint32_t count = functionCountOf(port);
    if (port.multichannelType != MX_MC_NONE)
        return count;
    // Without multichannel, one function is shown. On an adapter without the NPar capability,
    // three are shown with concurrent mode or a third storage function, and two with mixed mode.
    // The result is capped by the real count: a concurrent-mode port with 2 functions shows 2.
    uint32_t n = 1;
    if (!(c.capabilities & MX_CMCAP_NPAR)) {
        if (c.adapterFlags & (MX_APC_CONCURRENT_MODE_IO | MX_APC_THIRD_STORAGE_FUNCTION))
            n = 3;
        else if (c.adapterFlags & MX_APC_MIXED_MODE_IO)
            n = 2;
    }
    return n < count ? n : count;
}

void printAllowed(uint32_t flags)
{
    // The table fixes the display order regardless of the bit values. Flags with no listed bit
    // print nothing.
    static const struct {
        uint32_t bit;
        const char* name;
    } kOrder[] = {{MX_PCF_NONE, "None"},
                  {MX_PCF_NIC, "NIC"},
                  {MX_PCF_ROCE, "NIC+RoCE"},
                  {MX_PCF_ISCSI, "iSCSI"},
                  {MX_PCF_FCOE, "FCoE"}};
    bool first = true;
    for (const auto& o : kOrder)
        if (flags & o.bit) {
            std::printf("%s%s", first ? "" : ", ", o.name);
            first = false;
        }
}

void displayPortConfig(const MX_PORTCFG_SET& set, const DisplayContext& c)
{
    const bool isActive = !c.isReboot;
    uint32_t type = setType(set);
    std::printf("  Profile ID  : %d\n", set.profileId);
    std::printf("  MC Type     : %s", mcTypeName(type));
    if (c.table && c.isReboot) {
        // Each name's position is the capability bit it stands for: bit 0 is UMC, bit 4 is NPar,
        // and bit 5 is shown as UMC again. The list appears only in the reboot table.
        static const char* const kCaps[] = {"UMC", "vNIC1", "SIMode", "UFP", "NPar", "UMC"};
        std::printf("  (Available MC Types:");
        bool first = true;
        for (uint32_t bit = 0; bit < std::size(kCaps); ++bit)
            if (c.capabilities & (1u << bit)) {
                std::printf("%s%s", first ? " " : ", ", kCaps[bit]);
                first = false;
            }
        if (first)
            std::printf(" None");
        std::printf(")");
    }
    std::printf("\n");
    // Records of version 0 or 1 show no SR-IOV line. For versions 2 and 3 the active set shows
    // N/A. Otherwise either the full or the partial SR-IOV bit shows Enabled.
    if (c.version > 1) {
        if (isActive && (c.version == 2 || c.version == 3))
            std::printf("  SR-IOV State: N/A\n");
        else
            std::printf("  SR-IOV State: %s\n",
                        (set.flags & (MX_PCS_SRIOV | MX_PCS_SRIOV_PARTIAL)) ? "Enabled" : "Disabled");
    }
    uint32_t ari = ariCount(set);
    // The line appears only for NPar sets with a nonzero ARI count. A count above 8 reads as
    // enabled: 16 shows Enabled, 8 shows Disabled.
    if (type == MX_MC_NPAR && ari != 0)
        std::printf("  NParEP Mode : %s\n", ari > 8 ? "Enabled" : "Disabled");

    if (c.table) {
        std::printf("\n  Port#     Func#  Protocol");
        if (c.isReboot)
            std::printf("  Available Protocols for Function");
        std::printf("\n  -------   -----  --------");
        if (c.isReboot)
            std::printf("  ----------------------------------");
        std::printf("\n");
    } else {
        std::printf("  Port Assignments:\n");
    }

    const MX_PORTCFG_SET& active = c.record.active;
    bool addedShown = false;
    for (uint32_t p = 0; p < portCountOf(set); ++p) {
        const MX_PORTCFG_PORT& port = set.ports[p];
        uint32_t count = functionCountOf(port);
        uint32_t shown = shownFunctions(port, c);
        // A port with no functions, or whose first function has no protocol, is shown as removed.
        bool removed = count == 0 || port.functions[0].protocol == MX_PROTO_NONE;
        // Added is only ever true in the reboot set. It needs a port that is present there but
        // removed at the same index of the active set. Ports beyond the active set's count are
        // never Added.
        bool added = c.isReboot && !removed && p < portCountOf(active) &&
                     (functionCountOf(active.ports[p]) == 0 || active.ports[p].functions[0].protocol == MX_PROTO_NONE);
        // List mode prints one line per port. In the reboot set it labels the port with the (pN)
        // parameter name that setadapterportconfig expects.
        if (!c.table) {
            if (isActive)
                removed ? std::printf("    Removed: ") : std::printf("    Port %d : ", port.physicalPort);
            else if (removed)
                std::printf("    Removed (p%d): ", p);
            else if (added)
                std::printf("    Added (p%d)  : ", p);
            else
                std::printf("    Port %d (p%d) : ", port.physicalPort, p);
            for (uint32_t f = 0; f < shown; ++f)
                std::printf("%s%s", f ? ", " : "", protocolName(port.functions[f].protocol));
            std::printf("\n");
            continue;
        }
        // The active table stops at the shown functions. The reboot table lists every function,
        // and those past the shown count are printed as None.
        uint32_t last = isActive ? shown : count;
        for (uint32_t f = 0; f < last; ++f) {
            const MX_PORTCFG_FUNCTION& fn = port.functions[f];
            // In an NPar reboot set with an ARI count, the port's listing stops at the first
            // function whose PCI function number is at or above that count. With a count of 8,
            // functions 8 and up are cut.
            if (c.isReboot && type == MX_MC_NPAR && ari != 0 && fn.pciFunction >= ari)
                break;
            // The "N/A (pN)" label is one column wider than the other labels. The function column
            // of that row is printed with one leading space less to keep the columns aligned.
            bool narrow = false;
            if (f == 0) {
                if (isActive) {
                    removed ? std::printf("   N/A   ") : std::printf("   %2d    ", port.physicalPort);
                } else if (removed || added) {
                    std::printf("  N/A (p%d)", p);
                    narrow = true;
                    // Once any Added port has been printed, the reboot-time port number note is
                    // printed after the table.
                    addedShown = addedShown || added;
                } else {
                    std::printf(" %2d (p%d) ", port.physicalPort, p);
                }
            } else {
                // Rows after a port's first one start a new line, blank under the Port# column.
                std::printf("\n         ");
            }
            std::printf(narrow ? "    %2d   " : "     %2d   ", fn.pciFunction);
            std::printf("%-10s", f < shown ? protocolName(fn.protocol) : "None");
            if (c.isReboot)
                printAllowed(fn.flags);
        }
        // Ends the last row of the port. The rows before it were ended by the "\n" that starts
        // each following function's row.
        std::printf("\n");
    }
    if (c.table && addedShown)
        std::printf("\n  The port number for re-enabled ports will be available after\n  system reboot.\n");
}

// Only these four spellings, in any letter case, select the table. Shorter forms such as "t" or
// "ta" are rejected by the caller.
bool isTableWord(const char* word)
{
    std::string w = toLower(word);
    return w == "tab" || w == "tabl" || w == "table" || w == "tabular";
}

// ---- setadapterportconfig ----------------------------------------------------------------------

MX_STATUS setDefaults(Port& port)
{
    // Profile management is checked before anything is reset. Without it nothing is written.
    if (MX_STATUS status = requireProfileManagement(port))
        return status;
    // The reboot configuration is set to the factory one. The success message follows only when
    // this call succeeds.
    MX_STATUS status = MX_SetAdapterPortConfigDefaults(port.proxy(), port.address());
    if (status != MX_OK) {
        // Nothing more is reset when the configuration could not be.
        displayRMerror(status);
        return status;
    }
    std::printf("\nAdapter configuration successfully set to new configuration.\n");
    std::printf("\nSystem reboot required to activate it.\n");

    // The link reconfiguration record is read only to learn whether the adapter supports it. What
    // it holds is not passed on.
    auto link = std::unique_ptr<MX_LINK_RECONFIG_INFO>(new (std::nothrow) MX_LINK_RECONFIG_INFO());
    if (!link) {
        std::printf("\nError: Unable to allocate memory for configuration data.\n");
        return MX_ERR_OUT_OF_MEMORY;
    }
    status = MX_GetPortLinkReConfigInfo(port.proxy(), port.address(), link.get());
    // An adapter without link reconfiguration support counts as success, since the defaults are
    // already written.
    if (status == MX_ERR_FUNCTION_NOT_SUPPORTED)
        return MX_OK;  // no link configurations to restore
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    // The link restore runs only after a successful read. Its status, whatever it is, is the
    // command's result.
    status = MX_SetPortLinkReConfigInfo(port.proxy(), port.address(), 0, 1);
    if (status != MX_OK)
        displayRMerror(status);
    return status;
}

// The parameters after the address, sorted by key; a repeated key keeps the last.
struct Options {
    // Entry k holds the whole lowercased "pk=..." argument, key included, because
    // KESTRO_SAPC_ParsePortOption parses the key itself.
    std::string port[4];
    bool hasPort[4] = {};
    std::string pid, mctype, nparepmode, sriov;
    bool hasPid = false, hasMctype = false, hasNparepmode = false, hasSriov = false;
};

// The text after the first "=".
std::string valueOf(const std::string& option)
{
    // Everything after the first '=' is the value: "mctype=npar" gives "npar". Text without '='
    // gives an empty value.
    size_t eq = option.find('=');
    return eq == std::string::npos ? std::string() : option.substr(eq + 1);
}

bool mcTypeFromName(const std::string& value, uint32_t& type)
{
    // "simode" and "vnic2" both map to SIMode, and "vnic" and "vnic1" both map to vNIC1. No name
    // maps to UMC2: setFromLists raises UMC to UMC2 itself when the adapter has that capability.
    static const struct {
        const char* name;
        uint32_t type;
    } kTypes[] = {{"none", MX_MC_NONE},     {"umc", MX_MC_UMC},     {"npar", MX_MC_NPAR}, {"ufp", MX_MC_UFP},
                  {"simode", MX_MC_SIMODE}, {"vnic2", MX_MC_SIMODE}, {"vnic", MX_MC_VNIC1}, {"vnic1", MX_MC_VNIC1}};
    std::string lower = toLower(value);
    for (const auto& t : kTypes)
        if (lower == t.name) {
            type = t.type;
            return true;
        }
    return false;
}

bool typeInCapabilities(uint32_t type, uint32_t caps)
{
    // MX_MC_NONE and any unlisted type give false. setFromLists never asks about NONE.
    switch (type) {
    case MX_MC_UMC: return caps & MX_CMCAP_UMC;
    case MX_MC_VNIC1: return caps & MX_CMCAP_VNIC1;
    case MX_MC_SIMODE: return caps & MX_CMCAP_SIMODE;
    case MX_MC_UFP: return caps & MX_CMCAP_UFP;
    case MX_MC_NPAR: return caps & MX_CMCAP_NPAR;
    case MX_MC_UMC2: return caps & MX_CMCAP_UMC2;
    default: return false;
    }
}

// Prints the message as it is and hands back the status, so an error exit takes one line.
int errorReturn(const char* message, int status)
{
    std::printf("%s", message);
    return status;
}

MX_STATUS setFromLists(Port& port, InvocationRecord* record)
{
    const MX_WWN& proxy = port.proxy();
    const MX_WWN& address = port.address();
    if (MX_STATUS status = requireProfileManagement(port))
        return status;

    // When the CNA query fails, the record stays zeroed. Its capabilities are then 0, so any
    // multichannel type other than none is refused, and configuredMode reads 0.
    MX_CHANNEL_MGMT_CNA_INFO cna;
    std::memset(&cna, 0, sizeof cna);
    if (MX_GetChannelMgmtCNAInfo(proxy, address, &cna) != MX_OK)
        std::memset(&cna, 0, sizeof cna);
    // Two records are kept. `current` stays as read for the comparisons and for the port
    // enablement check, while `next` is edited and written.
    auto current = newRecord();
    auto next = newRecord();
    if (!current || !next)
        return errorReturn("\nError: Unable to allocate memory for configuration data.\n", MX_ERR_OUT_OF_MEMORY);
    MX_STATUS status = MX_GetAdapterPortConfig(proxy, address, current.get());
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }

    // Every argument after the address is lowercased. Keys and values are matched in lower case,
    // and error messages echo the lowercased text.
    std::vector<std::string> args;
    for (int i = 1; i < record->argc; ++i)
        args.push_back(toLower(record->argv[i]));

    // The new record: the current one, with a reboot set rebuilt from the current reboot
    // set's fixed parts and the active set's function counts.
    std::memcpy(next.get(), current.get(), sizeof *next);
    const MX_PORTCFG_SET& was = current->reboot;
    MX_PORTCFG_SET& set = next->reboot;
    // The reboot set is cleared. Only the ARI count and maximum fields and the two SR-IOV bits
    // carry over, so protocols and the profile ID stay 0 until the options fill them.
    std::memset(&set, 0, sizeof set);
    set.flags = was.flags & ((MX_PCS_ARI_MASK << MX_PCS_ARI_SHIFT) | (MX_PCS_ARI_MASK << MX_PCS_ARI_MAX_SHIFT) |
                             MX_PCS_SRIOV | MX_PCS_SRIOV_PARTIAL);
    set.portCount = portCountOf(was);
    for (uint32_t p = 0; p < set.portCount; ++p) {
        set.ports[p].functionCount = functionCountOf(was.ports[p]);
        set.ports[p].physicalPort = was.ports[p].physicalPort;
        for (uint32_t f = 0; f < MX_PORTCFG_MAX_FUNCTIONS; ++f) {
            const MX_PORTCFG_FUNCTION& from = was.ports[p].functions[f];
            MX_PORTCFG_FUNCTION& to = set.ports[p].functions[f];
            // Each function keeps its allowed-protocol bits. Only function 0 also keeps its SR-IOV
            // bit.
            to.flags = from.flags & (MX_PCF_ALLOWED_MASK | (f == 0 ? MX_PCF_SRIOV : 0u));
            to.pciFunction = from.pciFunction;
        }
    }
    // The function counts from the reboot set are then replaced by the active set's counts, for
    // ports present in both sets.
    for (uint32_t p = 0; p < set.portCount && p < portCountOf(current->active); ++p)
        set.ports[p].functionCount = functionCountOf(current->active.ports[p]);
    uint32_t currentType = setType(was);
    // Port 0's first protocol in the current reboot set is saved before the options overwrite it.
    // sriovSettable compares it with the new one.
    uint32_t port0Protocol = functionCountOf(was.ports[0]) > 0 ? was.ports[0].functions[0].protocol : uint32_t(MX_PROTO_NONE);

    uint32_t ports = adapterPortCount(*current);
    size_t given = args.size();
    // One p-option per port is required, plus at most four more (pid, mctype, nparepmode, sriov).
    // A 2-port adapter accepts 2 to 6 arguments.
    if (given < ports || given > ports + 4)
        return errorReturn("\nERROR: Invalid number of parameters.\n", 4);

    Options o;
    static const char* const kPortKeys[] = {"p0=", "p1=", "p2=", "p3="};
    // Arguments are sorted by substring, with the port keys tested first. A later argument with
    // the same key replaces the earlier one, and anything that matches no key ends the command
    // with 4.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool sorted = false;
        for (int k = 0; k < 4 && !sorted; ++k)
            if (a.find(kPortKeys[k]) != std::string::npos) {
                o.port[k] = a;
                o.hasPort[k] = sorted = true;
            }
        if (sorted)
            continue;
        if (a.find("pid=") != std::string::npos) {
            o.pid = a;
            o.hasPid = true;
        } else if (a.find("mctype=") != std::string::npos) {
            o.mctype = a;
            o.hasMctype = true;
        } else if (a.find("nparepmode=") != std::string::npos) {
            o.nparepmode = a;
            o.hasNparepmode = true;
        } else if (a.find("sriov=") != std::string::npos) {
            o.sriov = a;
            o.hasSriov = true;
        } else {
            std::printf("\nERROR: Invalid parameter: %s\n", a.c_str());
            return 4;
        }
    }

    bool presence;
    // Only 1-, 2- and 4-port adapters are handled, and any other port count ends with status 1.
    // Each adapter needs exactly the keys of its ports: a repeated p0 on a 2-port adapter leaves
    // p1 missing and fails.
    switch (ports) {
    case 1: presence = o.hasPort[0] && !o.hasPort[1] && !o.hasPort[2] && !o.hasPort[3]; break;
    case 2: presence = o.hasPort[0] && o.hasPort[1] && !o.hasPort[2] && !o.hasPort[3]; break;
    case 4: presence = o.hasPort[0] && o.hasPort[1] && o.hasPort[2] && o.hasPort[3]; break;
    default: displayRMerror(1); return 1;
    }
    if (!presence)
        return errorReturn("\nERROR: Invalid p0 - p3 parameters.\n", 4);

    // Multichannel type.
    uint32_t type = currentType;
    // Without mctype the current reboot type is kept. An unknown name fails before any capability
    // check.
    if (o.hasMctype && !mcTypeFromName(valueOf(o.mctype), type))
        return errorReturn("\nERROR: Invalid MCType parameter.\n", 4);
    if ((cna.capabilities & MX_CMCAP_UMC2) && type == MX_MC_UMC)
        type = MX_MC_UMC2;
    if (type != MX_MC_NONE && !typeInCapabilities(type, cna.capabilities)) {
        displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    // The type is applied to every port. vNIC1 also caps each port at 4 functions.
    for (uint32_t p = 0; p < set.portCount; ++p) {
        set.ports[p].multichannelType = type;
        if (type == MX_MC_VNIC1 && set.ports[p].functionCount > 4)
            set.ports[p].functionCount = 4;
    }
    // Only UMC, vNIC1, SIMode and UMC2 can set this flag, when they differ from the adapter's
    // configured mode. Switching to NPar or UFP never prints the multichannel note at the end.
    bool typeChanged = (type == MX_MC_UMC || type == MX_MC_VNIC1 || type == MX_MC_SIMODE || type == MX_MC_UMC2) &&
                       type != cna.configuredMode;

    // NPar EP mode.
    bool epEnabled = false, epDisabled = false;
    if (o.hasNparepmode) {
        std::string v = valueOf(o.nparepmode);
        // Only the first character is read, so "1x" counts as 1 and "" fails.
        if (v.empty() || (v[0] != '0' && v[0] != '1'))
            return errorReturn("\nERROR: Invalid NParEPMode parameter.\n", 4);
        bool enable = v[0] == '1';
        if (current->version < 2)
            return errorReturn("\nERROR: The remote host is running a version of Corvane Manager that does not"
                               "\n       support the NPAR EP mode.\n",
                               4);
        if (type != MX_MC_NPAR)
            return errorReturn("\nERROR: The NParEPMode parameter can only be specified when NPAR is enabled.\n", 4);
        // The ARI count and maximum come from the flags copied out of the current reboot set.
        uint32_t count = ariCount(set), max = ariMax(set);
        if (count == 0)
            return errorReturn("\nERROR: NPAR EP Mode is not supported on the specified adapter.\n", 4);
        // Enabling raises the count to the maximum, and disabling drops a count at the maximum to
        // 8. Otherwise the count is unchanged: with count 8 and max 16, enable gives 16 and sets
        // epEnabled, while a second enable at 16 changes nothing.
        uint32_t updated = count;
        if (enable && count < max) {
            updated = max;
            epEnabled = true;
        } else if (!enable && count == max) {
            updated = 8;
            epDisabled = true;
        }
        set.flags = (set.flags & ~(MX_PCS_ARI_MASK << MX_PCS_ARI_SHIFT)) | ((updated & MX_PCS_ARI_MASK) << MX_PCS_ARI_SHIFT);
    }
    // Functions are masked after the ARI count is updated and before the port options are parsed,
    // so the new count decides which functions remain.
    KESTRO_SAPC_MaskEPFunctions(*next);

    static const char* const kBadPort[] = {"\nERROR: Invalid p0 parameter.\n", "\nERROR: Invalid p1 parameter.\n",
                                           "\nERROR: Invalid p2 parameter.\n", "\nERROR: Invalid p3 parameter.\n"};
    for (uint32_t k = 0; k < 4; ++k) {
        // Keys beyond the adapter's ports are skipped: p1 on a 1-port adapter, and p2 and p3 on a
        // 2-port adapter.
        if ((k == 1 && ports <= 1) || (k >= 2 && ports <= 3))
            continue;
        if (KESTRO_SAPC_ParsePortOption(*next, o.port[k].c_str()) != 0)
            return errorReturn(kBadPort[k], 4);
    }

    // Profile.
    int32_t pid = 0;
    bool ned = false;
    if (o.hasPid) {
        // readDecimal saturates, so an overlong number still falls outside 16 to 99 and is
        // refused.
        long v = readDecimal(valueOf(o.pid).c_str());
        if (v < 16 || v > 99)
            return errorReturn("\nERROR: Invalid PID parameter.\n", 4);
        pid = static_cast<int32_t>(v);
        ned = KESTRO_PM_isNedPid(proxy, address, pid) == 1;
    }
    // Without pid the profile ID stays 0.
    set.profileId = pid;

    // SR-IOV.
    bool sriovGiven = false;
    uint32_t sriovValue = 0;
    if (o.hasSriov) {
        // The value must read as exactly 0 or 1, so "01" is accepted as 1.
        long v = readDecimal(valueOf(o.sriov).c_str());
        if (v != 0 && v != 1)
            return errorReturn("\nERROR: Invalid sriov parameter.\n", 4);
        sriovGiven = true;
        sriovValue = static_cast<uint32_t>(v);
    }

    uint32_t osSriov = 0, settableValue = 0;
    // Both features are read before the rules. A failure ends the command before anything is
    // written.
    status = port.feature(MX_FEATURE_OS_SRIOV, osSriov);
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    status = port.feature(MX_FEATURE_SRIOV_SETTABLE, settableValue);
    if (status != MX_OK) {
        std::printf("\nError: unable to determine if SR-IOV state is settable.\n");
        displayRMerror(status);
        return status;
    }
    uint32_t newPort0Protocol = functionCountOf(set.ports[0]) > 0 ? set.ports[0].functions[0].protocol : uint32_t(MX_PROTO_NONE);
    // SR-IOV counts as settable when the adapter says so, when port 0 leaves RoCE, or when
    // multichannel is being turned off.
    bool sriovSettable = settableValue == 1 || (port0Protocol == MX_PROTO_ROCE && newPort0Protocol != MX_PROTO_ROCE) ||
                         (currentType != MX_MC_NONE && type == MX_MC_NONE);

    // The rules.
    bool roce = false, nicOnly = false;
    int valid;
    // Version 0 records use the v0 rules, version 1 is refused, and later versions use the v2
    // rules.
    if (current->version == 0) {
        valid = KESTRO_SAPC_ValidateParams_v0(*next, roce, nicOnly, osSriov);
    } else if (current->version == 1) {
        displayRMerror(MX_ERR_NOT_SUPPORTED);
        return MX_ERR_NOT_SUPPORTED;
    } else {
        SapcV2Facts facts;
        facts.nparCapable = (cna.capabilities & MX_CMCAP_NPAR) != 0;
        facts.osSriovFeature = osSriov;
        facts.nedProfile = ned;
        facts.sriovGiven = sriovGiven;
        facts.sriovSettable = sriovSettable;
        ProfileList profiles;
        // When the profile list cannot be read, neither several-profiles fact is set.
        if (readProfiles(proxy, address, profiles).ok()) {
            unsigned nicOnlyProfiles = 0, roceProfiles = 0;
            for (uint32_t i = 0; i < profiles.count(); ++i) {
                nicOnlyProfiles += (profiles[i].flags & MX_PROFILE_NIC_ONLY) != 0;
                roceProfiles += (profiles[i].flags & MX_PROFILE_ROCE) != 0;
            }
            facts.severalNicOnlyProfiles = nicOnlyProfiles > 1;
            facts.severalRoceProfiles = roceProfiles > 1;
        }
        valid = KESTRO_SAPC_ValidateParams_v2(*next, roce, nicOnly, facts);
    }
    // The validators print each broken rule themselves. Only the generic status 4 is added here.
    if (valid != 0) {
        displayRMerror(4);
        return 4;
    }

    // The profile is checked for RoCE or NIC-only support only when a pid was typed and the
    // validator reported that need.
    if (roce && o.hasPid && KESTRO_PM_isValidRocePid(proxy, address, pid) != 1)
        return errorReturn("\nERROR: Invalid PID. Does not support RoCE.\n", 4);
    if (nicOnly && o.hasPid && KESTRO_PM_isValidNicOnlyPid(proxy, address, pid) != 1)
        return errorReturn("\nERROR: Invalid PID. Does not support NIC-only.\n", 4);
    // These rules apply only when the chosen profile is NIC - ETS Disabled and the validator
    // reported NIC-only.
    if (ned && nicOnly) {
        if (type != MX_MC_NONE)
            return errorReturn(
                "\nError: NIC ETS Disabled profile cannot be configured if multichannel is enabled.\n", 4);
        if (osSriov != 1)
            return errorReturn("\nError: NIC ETS Disabled profile cannot be configured on operating systems that"
                               "\n       do not support SR-IOV.\n",
                               4);
        if (sriovGiven && sriovValue == 0)
            return errorReturn("\nError: SR-IOV State cannot be disabled for NIC-ETS Disabled profile.\n", 4);
    }
    // Moving to a new multichannel type other than NPar while SR-IOV is on forces SR-IOV off. This
    // is also recorded as given, so the default below does not turn it back on.
    if (type != MX_MC_NONE && type != MX_MC_NPAR && type != currentType &&
        (set.flags & (MX_PCS_SRIOV | MX_PCS_SRIOV_PARTIAL))) {
        sriovGiven = true;
        sriovValue = 0;
    }
    // Only the result 4 stops the command. A library status from the speed check lets the write go
    // ahead.
    if (KESTRO_SAPC_ValidateProtocols(proxy, next.get()) == 4)
        return 4;
    // The NIC - ETS Disabled profile turns SR-IOV on unless a value was typed or forced above.
    if (ned && !sriovGiven) {
        sriovGiven = true;
        sriovValue = 1;
    }

    if (epEnabled) {
        // Raising the ARI count is sent before the configuration is written. Lowering it is sent
        // only after a successful write.
        status = MX_SetAriFuncs(proxy, address, ariCount(set));
        if (status != MX_OK) {
            displayRMerror(status);
            return status;
        }
    }
    // With a given value, only function 0 of a port whose first protocol is NIC gets the SR-IOV
    // bit, and only for value 1. Every other function has it cleared. Without a value, the bits
    // kept from the old set stay.
    if (sriovGiven)
        for (uint32_t p = 0; p < set.portCount; ++p)
            for (uint32_t f = 0; f < MX_PORTCFG_MAX_FUNCTIONS; ++f) {
                MX_PORTCFG_FUNCTION& fn = set.ports[p].functions[f];
                if (f == 0 && fn.protocol == MX_PROTO_NIC && sriovValue)
                    fn.flags |= MX_PCF_SRIOV;
                else
                    fn.flags &= ~MX_PCF_SRIOV;
            }

    status = MX_SetAdapterPortConfig(proxy, address, next.get());
    // The speed refusal gets its own message and returns MX_ERR_MC_SPEED rather than the generic
    // error display.
    if (status == MX_ERR_MC_SPEED)
        return errorReturn("\nERROR: Multichannel cannot be enabled when any ports on the adapter are running\n"
                           "at less than 10Gb/s.\n",
                           MX_ERR_MC_SPEED);
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    std::printf("\nAdapter configuration successfully set to new configuration.\n");
    if (epDisabled) {
        status = MX_SetAriFuncs(proxy, address, ariCount(set));
        if (status != MX_OK) {
            displayRMerror(status);
            return status;
        }
    }

    // The record is read again to learn whether a reboot is pending. The Flex check and the
    // bandwidth seeding also use the record as written.
    auto after = newRecord();
    if (!after)
        return errorReturn("\nError: Unable to allocate memory for configuration data.\n", MX_ERR_OUT_OF_MEMORY);
    status = MX_GetAdapterPortConfig(proxy, address, after.get());
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    if (after->rebootPending)
        std::printf("\nSystem reboot required to activate it.\n");
    if (typeChanged)
        std::printf("\nThe multichannel type has been changed. Be sure to use the additional\nmultichannel commands "
                    "to set the other multichannel properties in order\nto complete the configuration.\n");
    // The re-enabled port note compares the old record with the one sent, and only for
    // multichannel types.
    if (type != MX_MC_NONE) {
        bool reEnabled = false;
        ValidatePortEnablement(*current, *next, reEnabled);
        if (reEnabled)
            std::printf("\nMultichannel properties can only be set on newly added ports\nafter system reboot.\n");
    }
    uint32_t activeType = setType(after->active);
    // The Flex note appears when the active set is Flex or FlexQbg and the new reboot type differs
    // from it.
    if ((activeType == MX_MC_FLEX || activeType == MX_MC_FLEXQBG) && setType(after->reboot) != activeType)
        std::printf("\nThe boot commands to configure a Flex/FlexQbg adapter must\nbe disabled to prevent overriding "
                    "the new configuration on\na reboot.\n");
    // Bandwidth is seeded only for records after version 0, when the new type is NPar, UMC or
    // SIMode and differs from the old one. UMC raised to UMC2 above is not seeded.
    if (current->version != 0 && (type == MX_MC_NPAR || type == MX_MC_UMC || type == MX_MC_SIMODE) &&
        type != currentType)
        KESTRO_SAPC_InitializeMultiChannelSettings(proxy, *after);  // its result is not reported
    // Success is returned even if seeding failed.
    return MX_OK;
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetAdapterPortConfig)
{
    // A missing invocation record gives status 4.
    if (!record)
        return 4;
    bool table = false;
    // When a second argument is present, it must be a table word; any further arguments are not
    // looked at.
    if (record->argc >= 2) {
        if (!isTableWord(record->argv[1])) {
            std::printf("\nERROR: Invalid parameter = %s.\n\n", record->argv[1]);
            std::printf("%s", HELP_GET_ADAPTER_PORT_CONFIG);
            return 1;
        }
        table = true;
    }
    MX_WWN address;
    if (!parseAddress(record->argv[0], address))
        return 5;
    Port port(address);
    // Any nonzero status from opening the port ends the command with that status.
    if (MX_STATUS status = port.open(Failure{nullptr}))
        return status;
    if (MX_STATUS status = requireProfileManagement(port))
        return status;

    auto config = newRecord();
    if (!config)
        return errorReturn("\nError: Unable to allocate memory for configuration data.\n", MX_ERR_OUT_OF_MEMORY);
    MX_STATUS status = MX_GetAdapterPortConfig(port.proxy(), address, config.get());
    if (status != MX_OK) {
        displayRMerror(status);
        return status;
    }
    MX_CHANNEL_MGMT_CNA_INFO cna;
    std::memset(&cna, 0, sizeof cna);
    // A failed CNA query leaves zeros. No MC types are then listed as available, and the adapter
    // is treated as without NPar in the function counts.
    if (MX_GetChannelMgmtCNAInfo(port.proxy(), address, &cna) != MX_OK)
        std::memset(&cna, 0, sizeof cna);
    // Records before version 3 get their port numbers from the function attributes before anything
    // is printed.
    if (config->version < 3)
        updatePortNumbers(port.proxy(), *config);

    const MX_ADAPTER_PORT_CONFIG& r = *config;
    auto yesNo = [&](uint32_t bit) { return (r.adapterFlags & bit) ? "Yes" : "No"; };
    std::printf("\nNumber of Ports             : %d\n", r.portCount);
    std::printf("Maximum FCoE Functions      : %d\n", r.maxFcoeFunctions);
    std::printf("Maximum iSCSI Functions     : %d\n", r.maxIscsiFunctions);
    std::printf("Mixed Mode I/O Allowed      : %s\n", yesNo(MX_APC_MIXED_MODE_IO));
    std::printf("Concurrent Mode I/O Allowed : %s\n", yesNo(MX_APC_CONCURRENT_MODE_IO));
    std::printf("ROCE Functions Allowed      : %s\n", yesNo(MX_APC_ROCE_ALLOWED));
    std::printf("RebootRequired              : %s\n", yesNo(MX_APC_REBOOT_REQUIRED));

    uint32_t rebootType = setType(r.reboot);
    // A Flex or FlexQbg reboot type hides the reboot set and prints a note in its place.
    bool flex = rebootType == MX_MC_FLEX || rebootType == MX_MC_FLEXQBG;
    std::printf("\nActive Configuration\n");
    displayPortConfig(r.active, {r.adapterFlags, table, false, cna.capabilities, r.version, r});
    if (!flex) {
        std::printf("\nReboot Configuration\n");
        displayPortConfig(r.reboot, {r.adapterFlags, table, true, cna.capabilities, r.version, r});
    }
    // The indentation of the note follows the layout chosen above.
    std::printf("\n%s(pN) labels are the port parameter names to use in the\n", table ? "Note: " : "    Note:  ");
    std::printf("%sSetAdapterPortConfig command (e.g. p0=NIC,FCoE p1=NIC,iSCSI).\n", table ? "      " : "           ");
    if (flex)
        std::printf("\nReboot Configuration not available for %s MC Type\n",
                    rebootType == MX_MC_FLEX ? "FLEX" : "FLEXQbg");
    // The partial SR-IOV warning applies only to records after version 1.
    if (r.version > 1 && (r.reboot.flags & MX_PCS_SRIOV_PARTIAL)) {
        std::printf("\nWarning: SR-IOV is not enabled at an adapter-wide level. Run\n");
        std::printf("SetAdapterPortConfig command to enable SR-IOV on all NIC functions.\n");
    }
    // Only the reboot set's profile is checked for the unsupported iSCSI profile.
    if (r.reboot.profileId == kUnsupportedIscsiProfile)
        printIscsiProfileWarning();
    return 0;
}

KESTRO_HANDLER(KESTRO_SetAdapterPortConfig)
{
    if (!record)
        return 4;
    MX_WWN address;
    if (!parseAddress(record->argv[0], address))
        return 5;
    Port port(address);
    if (MX_STATUS status = port.open(Failure{nullptr}))
        return status;
    // Only a lone "default" or "defaults" after the address restores the factory configuration.
    // Everything else, including those words among other arguments, is treated as a new
    // configuration.
    if (record->argc == 2) {
        std::string word = toLower(record->argv[1]);
        if (word == "default" || word == "defaults")
            return setDefaults(port);
    }
    return setFromLists(port, record);
}
