// The adapter port configuration record and the profiles: reading both configurations,
// writing the reboot configuration (checked against what the adapter can run), the
// factory configuration, the ARI function count, and configuring a profile by its ID.
#include "lib/portcfg/portconfig.h"

#include "lib/core/address.h"

#include <algorithm>
#include <cstring>

namespace mx::portcfg {

namespace {

// A protocol code selects its entry by position, so this table and the protocol codes must stay in
// the same order; a code at or past the end of the table maps to no flag.
constexpr uint32_t kAllowedBits[] = {MX_PCF_NONE, MX_PCF_NIC, MX_PCF_ISCSI, MX_PCF_FCOE, MX_PCF_ROCE};

// ORs together the bit of each protocol named in the slot's "allowed" list. Names whose code falls
// outside kAllowedBits add nothing, and an empty list gives 0.
uint32_t allowedFlags(const json& slot)
{
    uint32_t flags = 0;
    for (const json& name : arrayAt(slot, "allowed")) {
        uint32_t code = protocolCode(name);
        if (code < std::size(kAllowedBits))
            flags |= kAllowedBits[code];
    }
    return flags;
}

bool isAllowed(const json& slot, uint32_t protocol)
{
    // The range check comes first so the table index is always in bounds. A slot that allows
    // nothing rejects every protocol, MX_PROTO_NONE included.
    return protocol < std::size(kAllowedBits) && (allowedFlags(slot) & kAllowedBits[protocol]) != 0;
}

// Maps a multichannel mode to the capability bit the adapter must advertise for it. Any other mode
// gives 0, so a mask test with it never passes; setAdapterPortConfig treats MX_MC_NONE separately
// for this reason.
uint32_t capabilityOfMode(uint32_t mode)
{
    switch (mode) {
    case MX_MC_UMC: return MX_CMCAP_UMC;
    case MX_MC_VNIC1: return MX_CMCAP_VNIC1;
    case MX_MC_SIMODE: return MX_CMCAP_SIMODE;
    case MX_MC_UFP: return MX_CMCAP_UFP;
    case MX_MC_NPAR: return MX_CMCAP_NPAR;
    case MX_MC_UMC2: return MX_CMCAP_UMC2;
    default: return 0;
    }
}

bool removedPort(const json& port)
{
    const json& functions = arrayAt(port, "functions");
    // A port counts as removed when it has no functions or its function 0 runs no protocol. A
    // protocol name that is not recognised on function 0 does not count as removed.
    return functions.empty() || protocolCode(functions[0].value("protocol", json())) == MX_PROTO_NONE;
}

// SR-IOV flags of a set: enabled when every port whose function 0 is NIC has it on,
// "not adapter-wide" when only some have.
uint32_t sriovFlags(const json& set)
{
    unsigned nicPorts = 0, on = 0;
    for (const json& port : arrayAt(set, "ports")) {
        const json& functions = arrayAt(port, "functions");
        // Ports with no functions, or whose function 0 is not NIC, take no part in the count.
        if (functions.empty() || protocolCode(functions[0].value("protocol", json())) != MX_PROTO_NIC)
            continue;
        ++nicPorts;
        if (flag(functions[0], "sriov"))
            ++on;
    }
    // For example, with two NIC ports: one with SR-IOV on gives MX_PCS_SRIOV_PARTIAL, both give
    // MX_PCS_SRIOV, and neither gives 0. A set with no NIC ports also gives 0.
    if (on == 0)
        return 0;
    return on == nicPorts ? MX_PCS_SRIOV : MX_PCS_SRIOV_PARTIAL;
}

// A function's settings that are kept as they are written: channel settings.
constexpr const char* kChannelKeys[] = {"minBandwidth", "maxBandwidth", "lpvid", "vnic1Lpvid", "channelName"};

// A set in one form, so that two sets compare equal when they configure the same.
json canonicalSet(const json& set)
{
    // Keys other than those written below are dropped. This makes writeConfigured's equality test
    // ignore anything that does not configure the adapter.
    json out = json::object();
    out["profileId"] = signedNumber(set, "profileId");
    out["ariCount"] = number(set, "ariCount");
    json ports = json::array();
    for (const json& port : arrayAt(set, "ports")) {
        json p = json::object();
        p["multichannelType"] = number(port, "multichannelType");
        json functions = json::array();
        for (const json& f : arrayAt(port, "functions")) {
            uint32_t protocol = protocolCode(f.value("protocol", json()));
            json g = json::object();
            // An unrecognised protocol is stored as none, so it compares equal to a function with
            // no protocol.
            g["protocol"] = protocolName(protocol == kUnknownProtocol ? uint32_t(MX_PROTO_NONE) : protocol);
            // "sriov" is kept only when it is true and only on NIC functions, so a false flag, a
            // missing flag and a flag on a non-NIC function all compare the same.
            if (protocol == MX_PROTO_NIC && flag(f, "sriov"))
                g["sriov"] = true;
            for (const char* key : kChannelKeys)
                if (auto v = f.find(key); v != f.end())
                    g[key] = *v;
            functions.push_back(std::move(g));
        }
        p["functions"] = std::move(functions);
        ports.push_back(std::move(p));
    }
    out["ports"] = std::move(ports);
    return out;
}

// Writes `next` as the configuration after the reboot; nothing waits for a reboot when
// it is what runs now.
void writeConfigured(json& pc, json next)
{
    // Both sides are put in canonical form before comparing, so a pending set stored under
    // "reboot" is always canonical. pc must hold "active", since at() throws when it is missing.
    // Clearing "reboot" is what makes getAdapterPortConfig report no pending reboot.
    next = canonicalSet(next);
    if (next == canonicalSet(pc.at("active")))
        pc.erase("reboot");
    else
        pc["reboot"] = std::move(next);
}

// The set as the record carries it: flags, per port the multichannel type, the physical
// port number and per function the protocol, its flags, its PCI function number and its
// address (the address it has, or will keep after the reboot; none for a new function).
json setRecord(const json& adapter, const json& pc, const json& set, uint32_t version)
{
    const json& hwPorts = arrayAt(pc, "ports");
    const json& ports = arrayAt(set, "ports");
    // match[l] is the index into the model's ports of the port found for layout entry l; a
    // negative value means no port was found.
    std::vector<LayoutFunction> layout = layoutOfSet(pc, set);
    std::vector<int> match = matchLayout(adapter, layout);
    const json& modelPorts = arrayAt(adapter, "ports");

    // Both counts are masked to the width of the ARI field before shifting, so neither can spill
    // into the neighbouring bits of the flags.
    uint32_t ariMax = static_cast<uint32_t>(number(pc, "ariMax")) & MX_PCS_ARI_MASK;
    uint32_t ariCount = static_cast<uint32_t>(number(set, "ariCount")) & MX_PCS_ARI_MASK;
    json out = json::object();
    out["profileId"] = signedNumber(set, "profileId");
    out["flags"] = sriovFlags(set) | (ariCount << MX_PCS_ARI_SHIFT) | (ariMax << MX_PCS_ARI_MAX_SHIFT);
    json portsOut = json::array();
    // Only ports present both in the set and in the hardware are written; extra ports on either
    // side are left out of the record.
    for (size_t i = 0; i < ports.size() && i < hwPorts.size(); ++i) {
        const json& slots = arrayAt(hwPorts[i], "functions");
        const json& functions = arrayAt(ports[i], "functions");
        json p = json::object();
        p["multichannelType"] = number(ports[i], "multichannelType");
        // Records before version 3 carry no physical port numbers.
        p["physicalPort"] = version >= 3 ? number(hwPorts[i], "physicalPort", i) & 0xFF : 0;
        json fs = json::array();
        bool removed = removedPort(ports[i]);
        for (size_t f = 0; f < functions.size() && f < slots.size(); ++f) {
            uint32_t protocol = protocolCode(functions[f].value("protocol", json()));
            if (protocol == kUnknownProtocol)
                protocol = MX_PROTO_NONE;
            // A function's flags start from what its slot may run, so the record reports the
            // allowed protocols as well as SR-IOV.
            uint32_t flags = allowedFlags(slots[f]);
            if (protocol == MX_PROTO_NIC && flag(functions[f], "sriov"))
                flags |= MX_PCF_SRIOV;
            // Starts as the text of a default MX_WWN; it stays that way for a function that no
            // model port matches.
            std::string address = addrText(MX_WWN{});
            // When several layout entries name the same function, the last match sets the address.
            for (size_t l = 0; l < layout.size(); ++l)
                if (layout[l].portIndex == i && layout[l].functionIndex == f && match[l] >= 0)
                    address = addrText(portAddress(modelPorts[static_cast<size_t>(match[l])]));
            // The functions of a port the set removes keep the address of the function that
            // runs there now, so that a caller can tell which of its ports go away.
            if (removed && protocol == MX_PROTO_NONE)
                for (size_t m = 0; m < modelPorts.size(); ++m) {
                    // A model port matches when its hba section names this physical port and this
                    // slot's PCI function. The UINT64_MAX defaults keep a model port that lacks
                    // those keys from matching, and a match here overrides the layout address.
                    json hba = mergedSection(PortRef{&adapter, &modelPorts[m], 0, m}, "hba");
                    if (number(hba, "cnaPortNumber", UINT64_MAX) == number(hwPorts[i], "physicalPort", i) &&
                        number(hba, "pciFunctionNumber", UINT64_MAX) == number(slots[f], "pciFunction", f))
                        address = addrText(portAddress(modelPorts[m]));
                }
            // Unlike canonicalSet, the protocol is written here as its number, which is the form
            // fillSet reads.
            fs.push_back(json{{"protocol", protocol},
                              {"flags", flags},
                              {"pciFunction", number(slots[f], "pciFunction", f)},
                              {"address", address}});
        }
        p["functions"] = std::move(fs);
        portsOut.push_back(std::move(p));
    }
    out["ports"] = std::move(portsOut);
    return out;
}

// Whether the adapter's ports are configured to run below 10Gb/s.
bool portsBelow10G(const json& adapter)
{
    // Checks the configured speed in each port's merged "port" section. A missing or non-string
    // speed is ignored, and an adapter with no ports gives false.
    const json& ports = arrayAt(adapter, "ports");
    for (size_t i = 0; i < ports.size(); ++i) {
        json attrs = mergedSection(PortRef{&adapter, &ports[i], 0, i}, "port");
        auto speed = attrs.find("configuredPortSpeed");
        if (speed != attrs.end() && speed->is_string() && speedBelow10G(speed->get<std::string>()))
            return true;
    }
    return false;
}

// A number of a request; anything else is a request of the wrong shape.
uint32_t requestNumber(const json& object, const char* key)
{
    // Accepts integers from INT32_MIN to UINT32_MAX. A negative value wraps when cast, for example
    // -1 becomes 0xFFFFFFFF, and a caller can get it back by casting to int32_t, as the profileId
    // handling does. Floats, strings and missing keys throw BadInput.
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        throw BadInput(std::string(key) + " is not a number");
    int64_t v = it->get<int64_t>();
    if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX))
        throw BadInput(std::string(key) + " is out of range");
    return static_cast<uint32_t>(v);
}

// The reference points into object, so object must outlive its use.
const json& requestArray(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        throw BadInput(std::string(key) + " is not a list");
    return *it;
}

// The adapter of the function the input names, with its port configuration.
struct Target {
    // The port the request names; its adapter holds the port configuration.
    PortRef ref;
    // Points into the model's adapter for reading only. Once findTarget succeeds it is non-null
    // and its "active" is an object.
    const json* pc = nullptr;
};

// Returns MX_ERR_NO_SUCH_ADAPTER when the input names no port, and MX_ERR_FUNCTION_NOT_SUPPORTED
// when the adapter has no port configuration or it has no active set. Every operation below reads
// pc["active"] without further checks because of this test.
int findTarget(const Model& model, const json& in, Target& t)
{
    t.ref = inputPort(model, in);
    if (!t.ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    t.pc = portConfigOf(*t.ref.adapter);
    if (!t.pc || !t.pc->contains("active") || !(*t.pc)["active"].is_object())
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    return 0;
}

// Whether the adapter can run a set: the same ports as the hardware, no more functions
// than a port has, each protocol one its function may run, RoCE where allowed, and no
// more storage functions than the adapter's limits.
bool runnable(const json& pc, const json& set)
{
    const json& hwPorts = arrayAt(pc, "ports");
    const json& ports = arrayAt(set, "ports");
    // The set must describe exactly as many ports as the hardware has.
    if (ports.size() != hwPorts.size())
        return false;
    uint64_t fcoe = 0, iscsi = 0;
    for (size_t i = 0; i < ports.size(); ++i) {
        const json& slots = arrayAt(hwPorts[i], "functions");
        const json& functions = arrayAt(ports[i], "functions");
        // Every port needs at least one function, so a removed port still carries a function with
        // no protocol.
        if (functions.empty() || functions.size() > slots.size())
            return false;
        bool removed = removedPort(ports[i]);
        for (size_t f = 0; f < functions.size(); ++f) {
            uint32_t protocol = protocolCode(functions[f].value("protocol", json()));
            // A protocol outside kAllowedBits is never allowed, so an unrecognised protocol name
            // fails here.
            if (!isAllowed(slots[f], protocol))
                return false;
            // RoCE needs the adapter-wide permission as well as the slot's permission.
            if (protocol == MX_PROTO_ROCE && !flag(pc, "roceFunctions"))
                return false;
            // Once function 0 of a port runs no protocol, every other function on that port must
            // run none too.
            if (removed && protocol != MX_PROTO_NONE)
                return false;
            // Counts across all ports together, since the limits are adapter-wide.
            fcoe += protocol == MX_PROTO_FCOE;
            iscsi += protocol == MX_PROTO_ISCSI;
        }
    }
    // For example, with maxFcoeFunctions 2, a set with three FCoE functions on any ports is not
    // runnable.
    return fcoe <= number(pc, "maxFcoeFunctions") && iscsi <= number(pc, "maxIscsiFunctions");
}

}  // namespace

int getAdapterPortConfig(const Model& model, const json& in, json& out)
{
    Target t;
    if (int status = findTarget(model, in, t))
        return status;
    const json& pc = *t.pc;
    uint32_t version = static_cast<uint32_t>(number(pc, "version"));
    // A reboot is pending only when "reboot" holds an object, which writeConfigured guarantees by
    // erasing it whenever it equals the active set.
    bool pending = pc.contains("reboot") && pc["reboot"].is_object();
    uint32_t flags = (pending ? MX_APC_REBOOT_REQUIRED : 0) | (flag(pc, "mixedModeIo") ? MX_APC_MIXED_MODE_IO : 0) |
                     (flag(pc, "concurrentModeIo") ? MX_APC_CONCURRENT_MODE_IO : 0) |
                     (flag(pc, "thirdStorageFunction") ? MX_APC_THIRD_STORAGE_FUNCTION : 0) |
                     (flag(pc, "roceFunctions") ? MX_APC_ROCE_ALLOWED : 0);
    out["version"] = version;
    out["portCount"] = arrayAt(pc, "ports").size();
    out["maxFcoeFunctions"] = number(pc, "maxFcoeFunctions");
    out["maxIscsiFunctions"] = number(pc, "maxIscsiFunctions");
    out["adapterFlags"] = flags;
    out["rebootPending"] = pending ? 1 : 0;
    out["active"] = setRecord(*t.ref.adapter, pc, pc["active"], version);
    // Both records are always produced; this one comes from configuredSet whether or not a reboot
    // is pending.
    out["reboot"] = setRecord(*t.ref.adapter, pc, configuredSet(pc), version);
    return 0;
}

int setAdapterPortConfig(ModelEdit& model, const json& in, json&)
{
    Target t;
    if (int status = findTarget(model, in, t))
        return status;
    auto reqIt = in.find("reboot");
    if (reqIt == in.end() || !reqIt->is_object())
        throw BadInput("reboot is not a set");
    const json& req = *reqIt;
    const json& pc = *t.pc;
    const json& active = pc["active"];
    // The configured set, rather than the active one, supplies the channel settings carried over
    // below.
    const json& current = configuredSet(pc);
    const json& reqPorts = requestArray(req, "ports");
    uint32_t caps = capabilityMask(*t.ref.adapter);

    json next = json::object();
    // Cast back to signed so that a request value such as -1 is stored as -1.
    next["profileId"] = static_cast<int32_t>(requestNumber(req, "profileId"));
    // Only the ARI count is taken from the set's flags. SR-IOV is read from each function's own
    // flags instead.
    uint32_t ariCount = (requestNumber(req, "flags") >> MX_PCS_ARI_SHIFT) & MX_PCS_ARI_MASK;
    if (ariCount > number(pc, "ariMax"))
        return MX_ERR_INVALID_ARG;
    next["ariCount"] = ariCount;
    json ports = json::array();
    bool multichannel = false;
    for (size_t i = 0; i < reqPorts.size(); ++i) {
        const json& rp = reqPorts[i];
        if (!rp.is_object())
            throw BadInput("port is not an object");
        uint32_t type = requestNumber(rp, "multichannelType");
        // Null when the request has more ports than the active set; such a port then needs
        // MX_MC_NONE or an advertised capability.
        const json* activePort = i < arrayAt(active, "ports").size() ? &active["ports"][i] : nullptr;
        // No mode, the mode it runs, or one the adapter knows.
        bool known = type == MX_MC_NONE || (activePort && number(*activePort, "multichannelType") == type) ||
                     (caps & capabilityOfMode(type)) != 0;
        if (!known)
            return MX_ERR_INVALID_ARG;
        // Remembered so the speed check below runs only when some port asks for multichannel.
        multichannel = multichannel || type != MX_MC_NONE;
        const json* currentPort = i < arrayAt(current, "ports").size() ? &current["ports"][i] : nullptr;
        json p = json::object();
        p["multichannelType"] = type;
        json functions = json::array();
        const json& reqFunctions = requestArray(rp, "functions");
        for (size_t f = 0; f < reqFunctions.size(); ++f) {
            const json& rf = reqFunctions[f];
            if (!rf.is_object())
                throw BadInput("function is not an object");
            uint32_t protocol = requestNumber(rf, "protocol");
            // Only the range is checked here; whether the slot may run the protocol is left to
            // runnable.
            if (protocol > MX_PROTO_ROCE)
                return MX_ERR_INVALID_ARG;
            json g = json::object();
            g["protocol"] = protocolName(protocol);
            // Flags are read only for NIC functions, so a request may omit them for every other
            // protocol.
            if (protocol == MX_PROTO_NIC && (requestNumber(rf, "flags") & MX_PCF_SRIOV))
                g["sriov"] = true;
            // Channel settings stay with the function they were made for.
            if (currentPort && f < arrayAt(*currentPort, "functions").size()) {
                // Settings are matched by position, so when functions are reordered the settings
                // stay with the index and pass to its new occupant.
                const json& was = (*currentPort)["functions"][f];
                for (const char* key : kChannelKeys)
                    if (auto v = was.find(key); v != was.end())
                        g[key] = *v;
            }
            functions.push_back(std::move(g));
        }
        p["functions"] = std::move(functions);
        ports.push_back(std::move(p));
    }
    next["ports"] = std::move(ports);
    // Catches a request with the wrong number of ports or too many functions, as well as
    // disallowed protocols and storage limits.
    if (!runnable(pc, next))
        return MX_ERR_INVALID_ARG;
    // Multichannel is refused with its own status when any port is configured below 10Gb/s.
    if (multichannel && portsBelow10G(*t.ref.adapter))
        return MX_ERR_MC_SPEED;

    // Every check above runs before the model is opened for writing, so a refused request leaves
    // the model unchanged.
    PortEdit edit = model.portMutable(t.ref);
    writeConfigured((*edit.adapter)["portConfig"], std::move(next));
    return 0;
}

int setAdapterPortConfigDefaults(ModelEdit& model, const json& in, json&)
{
    Target t;
    if (int status = findTarget(model, in, t))
        return status;
    // A missing, malformed or unrunnable factory set counts as unsupported rather than as a bad
    // argument.
    auto factory = t.pc->find("factory");
    if (factory == t.pc->end() || !factory->is_object() || !runnable(*t.pc, *factory))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    // Copied because writeConfigured takes its set by value; when the factory set equals the
    // active one, any pending reboot is cleared.
    json next = *factory;
    PortEdit edit = model.portMutable(t.ref);
    writeConfigured((*edit.adapter)["portConfig"], std::move(next));
    return 0;
}

int setAriFuncs(ModelEdit& model, const json& in, json&)
{
    Target t;
    if (int status = findTarget(model, in, t))
        return status;
    uint32_t ariMax = static_cast<uint32_t>(number(*t.pc, "ariMax"));
    // An ariMax of 0 means the adapter has no ARI functions to set.
    if (ariMax == 0)
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    uint32_t count = inputUint(in, "count");
    if (count > ariMax)
        return MX_ERR_INVALID_ARG;
    // Starts from the configured set so that other pending changes survive. Only ariCount changes,
    // so runnable is not checked again.
    json next = configuredSet(*t.pc);
    next["ariCount"] = count;
    PortEdit edit = model.portMutable(t.ref);
    writeConfigured((*edit.adapter)["portConfig"], std::move(next));
    return 0;
}

int listProfiles(const Model& model, const json& in, json& out)
{
    Target t;
    if (int status = findTarget(model, in, t))
        return status;
    auto profiles = t.pc->find("profiles");
    if (profiles == t.pc->end() || !profiles->is_array())
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    // Both IDs are read as signed, matching how profileId is stored.
    out["active"] = signedNumber((*t.pc)["active"], "profileId");
    out["configured"] = signedNumber(configuredSet(*t.pc), "profileId");
    json list = json::array();
    for (const json& p : *profiles) {
        // Entries that are not objects are skipped, so positions in the output list can differ
        // from positions in the model's list.
        if (!p.is_object())
            continue;
        uint32_t flags = (flag(p, "roce") ? MX_PROFILE_ROCE : 0) | (flag(p, "nicOnly") ? MX_PROFILE_NIC_ONLY : 0);
        list.push_back(json{{"id", number(p, "id")},
                            {"description", p.value("description", std::string())},
                            {"flags", flags}});
    }
    out["profiles"] = std::move(list);
    return 0;
}

int setPortProtocols(ModelEdit& model, const json& in, json&)
{
    Target t;
    if (int status = findTarget(model, in, t))
        return status;
    // A profile configures the whole adapter, so only port 0 is accepted.
    if (inputUint(in, "port") != 0)
        return MX_ERR_INVALID_ARG;
    auto profiles = t.pc->find("profiles");
    if (profiles == t.pc->end() || !profiles->is_array())
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    auto idIt = in.find("profileId");
    if (idIt == in.end() || !idIt->is_number_integer())
        throw BadInput("profileId is not a number");
    int64_t id = idIt->get<int64_t>();
    const json* profile = nullptr;
    // When several profiles share an ID, the last one wins.
    for (const json& p : *profiles)
        if (p.is_object() && static_cast<int64_t>(number(p, "id", UINT64_MAX)) == id)
            profile = &p;
    if (!profile)
        return MX_ERR_INVALID_ARG;

    // Works on the canonical form, so protocols are names and each function carries only the keys
    // canonicalSet keeps.
    json next = canonicalSet(configuredSet(*t.pc));
    next["profileId"] = static_cast<int32_t>(id);
    // A profile without a protocol list only changes profileId, and runnable is not checked for
    // it.
    if (auto protocols = profile->find("protocols"); protocols != profile->end() && protocols->is_array()) {
        // Every port that is not removed runs the profile's protocols, function 0 first.
        for (json& port : next["ports"]) {
            if (removedPort(port))
                continue;
            json& functions = port["functions"];
            for (size_t f = 0; f < functions.size(); ++f) {
                // Functions beyond the profile's list run no protocol. For example, protocols
                // ["nic", "iscsi"] on a port of four functions give NIC, iSCSI, none, none.
                uint32_t protocol = f < protocols->size() ? protocolCode((*protocols)[f]) : uint32_t(MX_PROTO_NONE);
                // An unrecognised protocol in the profile is a fault in the model's data, and
                // nothing is written.
                if (protocol == kUnknownProtocol)
                    return MX_ERR_MODEL;
                functions[f]["protocol"] = protocolName(protocol);
                // A NIC function keeps its existing SR-IOV setting; every other protocol loses it.
                if (protocol != MX_PROTO_NIC)
                    functions[f].erase("sriov");
            }
        }
        if (!runnable(*t.pc, next))
            return MX_ERR_INVALID_ARG;
    }
    PortEdit edit = model.portMutable(t.ref);
    writeConfigured((*edit.adapter)["portConfig"], std::move(next));
    return 0;
}

// Lets code outside this file write a configured set with the same rule of clearing it when it
// equals the active set.
void writeConfiguredSet(json& pc, json next) { writeConfigured(pc, std::move(next)); }

bool adapterPortsBelow10G(const json& adapter) { return portsBelow10G(adapter); }

}  // namespace mx::portcfg

// ---- the library's C interface ----------------------------------------------------------

namespace {

using mx::json;
using mx::portcfg::op;

void fillSet(const json& in, MX_PORTCFG_SET& set)
{
    // Fields missing from the answer default to 0. Entries past the counts are not written, so the
    // caller must clear the set first, as MX_GetAdapterPortConfig does.
    set.profileId = in.value("profileId", 0);
    set.flags = in.value("flags", 0u);
    const json& ports = mx::arrayAt(in, "ports");
    // A set holds at most 16 ports of at most 16 functions, whatever an agent answers.
    set.portCount = static_cast<uint32_t>(std::min<size_t>(ports.size(), MX_PORTCFG_MAX_PORTS));
    for (uint32_t i = 0; i < set.portCount; ++i) {
        MX_PORTCFG_PORT& p = set.ports[i];
        p.multichannelType = ports[i].value("multichannelType", 0u);
        // Narrowed to a byte, matching the masking in setRecord.
        p.physicalPort = static_cast<uint8_t>(ports[i].value("physicalPort", 0u));
        const json& functions = mx::arrayAt(ports[i], "functions");
        p.functionCount = static_cast<uint32_t>(std::min<size_t>(functions.size(), MX_PORTCFG_MAX_FUNCTIONS));
        for (uint32_t f = 0; f < p.functionCount; ++f) {
            MX_PORTCFG_FUNCTION& fn = p.functions[f];
            fn.protocol = functions[f].value("protocol", 0u);
            fn.flags = functions[f].value("flags", 0u);
            fn.pciFunction = functions[f].value("pciFunction", 0u);
            mx::parseAddrText(functions[f].value("address", std::string()), fn.address);
        }
    }
}

// Sends only the protocol and flags of each function and the multichannel type of each port.
// Physical ports, PCI functions and addresses in the caller's set are not sent. The counts are
// clamped so an oversized count never reads past the arrays.
json setRequest(const MX_PORTCFG_SET& set)
{
    json ports = json::array();
    uint32_t portCount = std::min<uint32_t>(set.portCount, MX_PORTCFG_MAX_PORTS);
    for (uint32_t i = 0; i < portCount; ++i) {
        const MX_PORTCFG_PORT& p = set.ports[i];
        json functions = json::array();
        uint32_t count = std::min<uint32_t>(p.functionCount, MX_PORTCFG_MAX_FUNCTIONS);
        for (uint32_t f = 0; f < count; ++f)
            functions.push_back(json{{"protocol", p.functions[f].protocol}, {"flags", p.functions[f].flags}});
        ports.push_back(json{{"multichannelType", p.multichannelType}, {"functions", std::move(functions)}});
    }
    return json{{"profileId", set.profileId}, {"flags", set.flags}, {"ports", std::move(ports)}};
}

// The output is discarded, since these operations return only a status.
MX_STATUS change(const mx::OpDef& def, const MX_WWN& proxy, json in)
{
    json out;
    return mx::call(def, &proxy, in, out);
}

}  // namespace

extern "C" MX_STATUS MX_GetAdapterPortConfig(MX_WWN proxy, MX_WWN address, MX_ADAPTER_PORT_CONFIG* record)
{
    // A null record is refused before any request is made.
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> MX_STATUS {
        json out;
        int status = mx::call(op("GetAdapterPortConfig"), &proxy, json{{"adapter", mx::addrText(address)}}, out);
        if (status != 0)
            return status;
        // The result is built in a zeroed local and copied only once every field is filled, so
        // record is left untouched when the call fails.
        MX_ADAPTER_PORT_CONFIG r;
        std::memset(&r, 0, sizeof r);
        r.version = out.value("version", 0u);
        r.portCount = out.value("portCount", 0u);
        r.maxFcoeFunctions = out.value("maxFcoeFunctions", 0u);
        r.maxIscsiFunctions = out.value("maxIscsiFunctions", 0u);
        r.adapterFlags = out.value("adapterFlags", 0u);
        r.rebootPending = out.value("rebootPending", 0u);
        fillSet(out.value("active", json::object()), r.active);
        fillSet(out.value("reboot", json::object()), r.reboot);
        std::memcpy(record, &r, sizeof r);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_SetAdapterPortConfig(MX_WWN proxy, MX_WWN address, const MX_ADAPTER_PORT_CONFIG* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        // Only the reboot set is sent; the record's active set is not used.
        return change(op("SetAdapterPortConfig"), proxy,
                      json{{"adapter", mx::addrText(address)}, {"reboot", setRequest(record->reboot)}});
    });
}

extern "C" MX_STATUS MX_SetAdapterPortConfigDefaults(MX_WWN proxy, MX_WWN address)
{
    return mx::guard(
        [&] { return change(op("SetAdapterPortConfigDefaults"), proxy, json{{"adapter", mx::addrText(address)}}); });
}

extern "C" MX_STATUS MX_SetAriFuncs(MX_WWN proxy, MX_WWN address, uint32_t count)
{
    return mx::guard([&] {
        return change(op("SetAriFuncs"), proxy, json{{"adapter", mx::addrText(address)}, {"count", count}});
    });
}

extern "C" MX_STATUS MX_ListProfiles(MX_WWN proxy, MX_WWN address, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> MX_STATUS {
        json out;
        int status = mx::call(op("ListProfiles"), &proxy, json{{"adapter", mx::addrText(address)}}, out);
        if (status != 0)
            return status;
        auto* bytes = static_cast<uint8_t*>(list);
        uint32_t room;
        // On entry, the count field holds the number of entries the caller's buffer can take.
        std::memcpy(&room, bytes + MX_PROFILE_LIST_COUNT_OFFSET, sizeof room);
        const json& profiles = mx::arrayAt(out, "profiles");
        int32_t active = out.value("active", 0), configured = out.value("configured", 0);
        uint32_t count = static_cast<uint32_t>(profiles.size());
        std::memcpy(bytes, &active, 4);
        std::memcpy(bytes + 4, &configured, 4);
        // The count is overwritten with the number needed before the size check. For example, with
        // room 4 and 6 profiles, the header is written with count 6 and MX_ERR_BUFFER_TOO_SMALL is
        // returned without any entries.
        std::memcpy(bytes + MX_PROFILE_LIST_COUNT_OFFSET, &count, 4);
        if (count > room)
            return MX_ERR_BUFFER_TOO_SMALL;
        for (uint32_t i = 0; i < count; ++i) {
            MX_PROFILE_ENTRY e;
            std::memset(&e, 0, sizeof e);
            e.id = profiles[i].value("id", 0u);
            std::string d = profiles[i].value("description", std::string());
            // Copies at most one byte less than the field, so the zeroed entry always keeps a
            // terminating zero.
            std::memcpy(e.description, d.data(), std::min(d.size(), sizeof e.description - 1));
            e.flags = profiles[i].value("flags", 0u);
            std::memcpy(bytes + MX_PROFILE_LIST_HEADER + i * sizeof e, &e, sizeof e);
        }
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_SetPortProtocols(MX_WWN proxy, MX_WWN address, uint32_t port, int32_t profileId)
{
    return mx::guard([&] {
        // The port is forwarded as given; setPortProtocols refuses any port but 0.
        return change(op("SetPortProtocols"), proxy,
                      json{{"adapter", mx::addrText(address)}, {"port", port}, {"profileId", profileId}});
    });
}
