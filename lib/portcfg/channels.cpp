// Channel-management information (the adapter's modes, a physical port's channels), link
// configurations and named personalities.
#include "lib/core/address.h"
#include "lib/portcfg/portconfig.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace mx::portcfg {

namespace {

// Returns the adapter's member named by key when it is an object, else a static null value, so
// callers can test is_object() on the result instead of checking for absence separately.
const json& section(const json& adapter, const char* key)
{
    static const json none;
    auto it = adapter.find(key);
    return it != adapter.end() && it->is_object() ? *it : none;
}

// Maps a protocol code to the channel type reported per channel; None, unknown and any other code
// give 0.
uint32_t channelType(uint32_t protocol)
{
    switch (protocol) {
    case MX_PROTO_NIC: return MX_CHAN_NIC;
    case MX_PROTO_FCOE: return MX_CHAN_FCOE;
    case MX_PROTO_ISCSI: return MX_CHAN_ISCSI;
    case MX_PROTO_ROCE: return MX_CHAN_ROCE;
    default: return 0;
    }
}

// What may be set on a port's channels in a mode.
uint32_t settable(uint64_t mode)
{
    // UMC, SIMode and UMC2 allow both the LPVID and the bandwidths, vNIC1 only its own LPVID, NPar
    // only the bandwidths; any other mode gives 0, so setChannelMgmtPortInfo answers
    // MX_ERR_NOT_SUPPORTED for it.
    switch (mode) {
    case MX_MC_UMC:
    case MX_MC_SIMODE:
    case MX_MC_UMC2: return MX_CMPORT_LPVID | MX_CMPORT_BANDWIDTH;
    case MX_MC_VNIC1: return MX_CMPORT_VNIC1_LPVID;
    case MX_MC_NPAR: return MX_CMPORT_BANDWIDTH;
    default: return 0;
    }
}

// The physical port of the function the input names: its adapter's port configuration
// and the index of that port in it.
struct PortTarget {
    // The function's port as resolved from the request's address.
    PortRef ref;
    // Points into the adapter's "portConfig" object of the model that was searched; it is
    // read-only.
    const json* pc = nullptr;
    // Index into the "ports" arrays of both the hardware list and the configured set.
    size_t portIndex = 0;
};

// Resolves the request's function, requires a port configuration with an "active" set, then finds
// the hardware port whose physicalPort equals the function's cnaPortNumber. A hardware entry
// without physicalPort counts as its own index, so entry 1 matches cnaPortNumber 1. Returns 0 on
// success and fills t; on failure t may be partly filled.
int findPortTarget(const Model& model, const json& in, PortTarget& t)
{
    t.ref = inputPort(model, in);
    if (!t.ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    t.pc = portConfigOf(*t.ref.adapter);
    if (!t.pc || !t.pc->contains("active"))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    uint64_t physical = number(mergedSection(t.ref, "hba"), "cnaPortNumber");
    const json& hwPorts = arrayAt(*t.pc, "ports");
    for (size_t i = 0; i < hwPorts.size(); ++i)
        if (number(hwPorts[i], "physicalPort", i) == physical) {
            t.portIndex = i;
            // The configured set must have a port at the same index as the hardware entry; a
            // shorter set makes the model inconsistent rather than the address unknown.
            return arrayAt(configuredSet(*t.pc), "ports").size() > i ? 0 : MX_ERR_MODEL;
        }
    // No hardware port carries this physical number.
    return MX_ERR_NO_SUCH_ADAPTER;
}

// The set whose channel settings are the configured ones: the reboot set while one waits,
// else the active set (settings then apply at once).
json& channelSetMutable(json& pc)
{
    // Unlike configuredSetMutable, no reboot set is created here: with none waiting, writes go
    // straight to the active set. findPortTarget has already checked that "active" exists.
    auto it = pc.find("reboot");
    return it != pc.end() && it->is_object() ? *it : pc["active"];
}

// The rules a port's channel settings keep: bandwidths within 0-100 with each minimum at
// most its maximum and the minimums adding up to 0 or 100 (NPar: 100, no channel in use
// without bandwidth); LPVIDs of NIC and NIC+RoCE channels 0 or 2-4094 and the non-zero ones
// unique on the port, storage channels 0.
int checkChannels(const json& port, const json& channels, uint32_t what)
{
    // Channel i describes function i of the port; a channel beyond the port's functions is checked
    // as protocol None.
    const json& functions = arrayAt(port, "functions");
    bool npar = number(port, "multichannelType") == MX_MC_NPAR;
    uint64_t sum = 0;
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < channels.size(); ++i) {
        const json& c = channels[i];
        // The caller requires equal counts.
        uint32_t protocol = i < functions.size() ? protocolCode(functions[i].value("protocol", json())) : uint32_t(MX_PROTO_NONE);
        if (what == MX_CMPORT_BANDWIDTH) {
            uint32_t min = inputUint(c, "minBandwidth"), max = inputUint(c, "maxBandwidth");
            if (min > max || max > 100)
                return MX_ERR_CM_BANDWIDTH;
            // In NPar a channel whose function has a known protocol other than None must have a
            // non-zero maximum.
            if (npar && max == 0 && protocol != MX_PROTO_NONE && protocol != kUnknownProtocol)
                return MX_ERR_CM_BANDWIDTH;
            // Minimums add up across all channels, e.g. 50+30+20 = 100 passes, while 50+30 = 80
            // fails at the end.
            sum += min;
            continue;
        }
        // The caller passes only LPVID, vNIC1 LPVID or bandwidth, so any other value reaching here
        // means the vNIC1 field.
        uint32_t lpvid = inputUint(c, what == MX_CMPORT_LPVID ? "vlanId" : "vnic1Lpvid");
        // NIC+RoCE functions take LPVIDs like plain NIC ones.
        bool nic = protocol == MX_PROTO_NIC || protocol == MX_PROTO_ROCE;
        if (!nic) {
            if (lpvid != 0)
                return MX_ERR_CM_LPVID;
            continue;
        }
        if (lpvid == 0)
            continue;
        // Values 1 and 4095 fail the range; two channels both at 100 fail on the second, while any
        // number of zeros pass.
        if (lpvid < 2 || lpvid > 4094 || std::find(seen.begin(), seen.end(), lpvid) != seen.end())
            return MX_ERR_CM_LPVID;
        seen.push_back(lpvid);
    }
    // Example: minimums all 0 pass outside NPar but fail in NPar, which needs exactly 100.
    if (what == MX_CMPORT_BANDWIDTH && (npar ? sum != 100 : (sum != 0 && sum != 100)))
        return MX_ERR_CM_BANDWIDTH;
    return 0;
}

// Resolves the request's function and points list at its adapter's "personalities" object; list is
// left unchanged when a status other than 0 is returned.
int findPersonalities(const Model& model, const json& in, PortRef& ref, const json*& list)
{
    ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    const json& p = section(*ref.adapter, "personalities");
    if (!p.is_object())
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    list = &p;
    return 0;
}

}  // namespace

// Sets bit i for each name in channelMgmt.supportedModes that equals kModes[i] exactly (case
// counts), e.g. ["UMC", "NPar"] gives 0x11. Non-string entries and unknown names add no bit.
uint32_t capabilityMask(const json& adapter)
{
    static const char* const kModes[] = {"UMC", "vNIC1", "SIMode", "UFP", "NPar", "UMC2"};
    uint32_t mask = 0;
    for (const json& name : arrayAt(section(adapter, "channelMgmt"), "supportedModes"))
        for (uint32_t bit = 0; bit < std::size(kModes); ++bit)
            if (name.is_string() && name.get_ref<const std::string&>() == kModes[bit])
                mask |= 1u << bit;
    return mask;
}

// Reports the adapter's multichannel mode, read from its port configuration when that has an
// active set and otherwise from the stored channelMgmt values.
int getChannelMgmtCNAInfo(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    const json* pc = portConfigOf(*ref.adapter);
    const json& cm = section(*ref.adapter, "channelMgmt");
    // Only an adapter with neither a port configuration nor a channelMgmt section is unsupported.
    if (!cm.is_object() && !pc)
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    out["capabilities"] = capabilityMask(*ref.adapter);
    if (pc && pc->contains("active")) {
        // The mode of an adapter with a port configuration is port 0's multichannel type.
        auto modeOf = [](const json& set) {
            const json& ports = arrayAt(set, "ports");
            // A set with no ports reports mode 0.
            return ports.empty() ? uint64_t(0) : number(ports[0], "multichannelType");
        };
        uint64_t active = modeOf((*pc)["active"]);
        uint64_t configured = modeOf(configuredSet(*pc));
        out["activeMode"] = active;
        // A state is 1 exactly when a non-zero mode is set.
        out["activeState"] = active != 0 ? 1 : 0;
        out["configuredMode"] = configured;
        out["configuredState"] = configured != 0 ? 1 : 0;
    } else {
        // Reached also when a port configuration exists without an "active" set; absent values
        // read as the fallback of number.
        out["activeMode"] = number(cm, "activeMode");
        out["activeState"] = number(cm, "activeState");
        out["configuredMode"] = number(cm, "configuredMode");
        out["configuredState"] = number(cm, "configuredState");
    }
    return 0;
}

// Lists the port's channels as the configured set has them, i.e. the waiting reboot set if any,
// with the addresses of the model functions that currently back them.
int getChannelMgmtPortInfo(const Model& model, const json& in, json& out)
{
    PortTarget t;
    if (int status = findPortTarget(model, in, t))
        return status;
    const json& set = configuredSet(*t.pc);
    const json& port = set.at("ports").at(t.portIndex);
    // The hardware entry gives each function slot's PCI function number; the loop stops at the
    // shorter of the two lists.
    const json& slots = arrayAt(arrayAt(*t.pc, "ports")[t.portIndex], "functions");
    const json& functions = arrayAt(port, "functions");
    // The layout of the configured set is matched against the model's functions so that each
    // configured function can borrow the address of its matched model function.
    std::vector<LayoutFunction> layout = layoutOfSet(*t.pc, set);
    std::vector<int> match = matchLayout(*t.ref.adapter, layout);
    const json& modelPorts = arrayAt(*t.ref.adapter, "ports");

    out["flags"] = settable(number(port, "multichannelType"));
    json channels = json::array();
    for (size_t f = 0; f < functions.size() && f < slots.size(); ++f) {
        const json& fn = functions[f];
        uint32_t protocol = protocolCode(fn.value("protocol", json()));
        MX_WWN address{};
        // match[l] is an index into the adapter's "ports"; a function with no match keeps an
        // all-zero address.
        for (size_t l = 0; l < layout.size(); ++l)
            if (layout[l].portIndex == t.portIndex && layout[l].functionIndex == f && match[l] >= 0)
                address = portAddress(modelPorts[static_cast<size_t>(match[l])]);
        // A channel's MAC address: the function's own, or an FCoE function's port MAC.
        if (protocol == MX_PROTO_FCOE && !isZeroAddr(address))
            std::memmove(address.wwn, address.wwn + 2, 6);
        // Only six bytes form the MAC, so the last two are cleared: an FCoE address
        // 10:00:aa:bb:cc:dd:ee:ff ends as aa:bb:cc:dd:ee:ff:00:00.
        address.wwn[6] = address.wwn[7] = 0;
        channels.push_back(json{{"type", channelType(protocol)},
                                {"pciFunction", number(slots[f], "pciFunction", f)},
                                {"mac", addrText(address)},
                                {"vlanId", number(fn, "lpvid")},
                                {"minBandwidth", number(fn, "minBandwidth")},
                                {"maxBandwidth", number(fn, "maxBandwidth", 100)},
                                {"name", fn.value("channelName", std::string())},
                                {"vnic1Lpvid", number(fn, "vnic1Lpvid")}});
    }
    out["channels"] = std::move(channels);
    return 0;
}

// Accepts exactly one of the three setting flags, which the port's mode must allow, and one
// channel per function of the configured port.
int setChannelMgmtPortInfo(ModelEdit& model, const json& in, json&)
{
    PortTarget t;
    if (int status = findPortTarget(model, in, t))
        return status;
    uint32_t what = inputUint(in, "flags");
    // Validation reads the same set the writes below go to, since both take the reboot set when
    // one is an object.
    const json& port = configuredSet(*t.pc).at("ports").at(t.portIndex);
    if (what != MX_CMPORT_LPVID && what != MX_CMPORT_VNIC1_LPVID && what != MX_CMPORT_BANDWIDTH)
        return MX_ERR_INVALID_ARG;
    if ((settable(number(port, "multichannelType")) & what) == 0)
        return MX_ERR_NOT_SUPPORTED;
    auto chIt = in.find("channels");
    if (chIt == in.end() || !chIt->is_array())
        throw BadInput("channels is not a list");
    const json& channels = *chIt;
    if (channels.size() != arrayAt(port, "functions").size())
        return MX_ERR_INVALID_ARG;
    // Every value is checked before any is written.
    if (int status = checkChannels(port, channels, what))
        return status;
    // Writes go through the editable adapter from portMutable, not through t.pc, which points into
    // the read-only model.
    PortEdit edit = model.portMutable(t.ref);
    json& functions = channelSetMutable((*edit.adapter)["portConfig"])["ports"][t.portIndex]["functions"];
    // Only the field named by the flag is written; the others keep their values.
    for (size_t f = 0; f < channels.size() && f < functions.size(); ++f) {
        const json& c = channels[f];
        json& fn = functions[f];
        if (what == MX_CMPORT_BANDWIDTH) {
            fn["minBandwidth"] = inputUint(c, "minBandwidth");
            fn["maxBandwidth"] = inputUint(c, "maxBandwidth");
        } else if (what == MX_CMPORT_LPVID) {
            fn["lpvid"] = inputUint(c, "vlanId");
        } else {
            fn["vnic1Lpvid"] = inputUint(c, "vnic1Lpvid");
        }
    }
    return 0;
}

// Reports the adapter's link configurations; the configured id defaults to the active one and list
// entries that are not objects are skipped.
int getPortLinkReConfigInfo(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    const json& lc = section(*ref.adapter, "linkConfig");
    if (!lc.is_object())
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    out["active"] = number(lc, "active");
    out["configured"] = number(lc, "configured", number(lc, "active"));
    json list = json::array();
    for (const json& e : arrayAt(lc, "list"))
        if (e.is_object())
            list.push_back(json{{"id", number(e, "id")}, {"description", e.value("description", std::string())}});
    out["list"] = std::move(list);
    return 0;
}

// Stores the link configuration to use after the next reboot; rebootPortConfig copies it to the
// active one.
int setPortLinkReConfigInfo(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    const json& lc = section(*ref.adapter, "linkConfig");
    if (!lc.is_object())
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    uint64_t id = inputUint(in, "linkId");
    if (inputUint(in, "useDefault") != 0) {
        // The default falls back to the active id when the section has none.
        id = number(lc, "default", number(lc, "active"));
    } else {
        const json& list = arrayAt(lc, "list");
        // An entry without an id is compared as UINT64_MAX.
        if (std::none_of(list.begin(), list.end(), [&](const json& e) { return number(e, "id", UINT64_MAX) == id; }))
            return MX_ERR_INVALID_ARG;
    }
    model.portMutable(ref).adapter->at("linkConfig")["configured"] = id;
    return 0;
}

// Reports the personality names in list order, with the active and configured personalities as
// indices into that list.
int getAdapterPersonalityInfo(const Model& model, const json& in, json& out)
{
    PortRef ref;
    const json* p = nullptr;
    if (int status = findPersonalities(model, in, ref, p))
        return status;
    const json& list = arrayAt(*p, "list");
    // Names are compared exactly; a missing or unlisted name reports index 0, the same as the
    // first entry.
    auto indexOf = [&](const json& name) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].value("name", json()) == name)
                return i;
        return size_t(0);
    };
    json names = json::array();
    for (const json& e : list)
        names.push_back(e.value("name", std::string()));
    out["active"] = indexOf(p->value("active", json()));
    // Without a configured name the active one is reported.
    out["configured"] = indexOf(p->value("configured", p->value("active", json())));
    out["names"] = std::move(names);
    return 0;
}

// Picks the first listed personality whose name matches case-insensitively and stores that entry's
// own spelling as configured, e.g. "npar" stores "NPar". Only rebootPortConfig makes it active.
int changeAdapterPersonality(ModelEdit& model, const json& in, json&)
{
    PortRef ref;
    const json* p = nullptr;
    if (int status = findPersonalities(model, in, ref, p))
        return status;
    std::string wanted = inputText(in, "name");
    for (const json& e : arrayAt(*p, "list")) {
        std::string name = e.value("name", std::string());
        if (strcasecmp(name.c_str(), wanted.c_str()) != 0)
            continue;
        model.portMutable(ref).adapter->at("personalities")["configured"] = name;
        return 0;
    }
    return MX_ERR_INVALID_ARG;
}

}  // namespace mx::portcfg

// ---- the library's C interface ----------------------------------------------------------

namespace {

using mx::json;
using mx::portcfg::op;

// Builds the request object that names a function by its address text.
json addressIn(const MX_WWN& address) { return json{{"adapter", mx::addrText(address)}}; }

}  // namespace

// Fills info from the GetChannelMgmtCNAInfo reply; info is written only when the call succeeds, so
// a failure leaves it untouched.
extern "C" MX_STATUS MX_GetChannelMgmtCNAInfo(MX_WWN proxy, MX_WWN address, MX_CHANNEL_MGMT_CNA_INFO* info)
{
    if (!info)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> MX_STATUS {
        json out;
        int status = mx::call(op("GetChannelMgmtCNAInfo"), &proxy, addressIn(address), out);
        if (status != 0)
            return status;
        MX_CHANNEL_MGMT_CNA_INFO r;
        std::memset(&r, 0, sizeof r);
        r.activeMode = out.value("activeMode", 0u);
        r.activeState = out.value("activeState", 0u);
        r.configuredState = out.value("configuredState", 0u);
        r.capabilities = out.value("capabilities", 0u);
        r.configuredMode = out.value("configuredMode", 0u);
        *info = r;
        return MX_OK;
    });
}

// Fills info from the reply, keeping at most 16 channels; each name is cut to fit and stays
// NUL-terminated because the record was zeroed first.
extern "C" MX_STATUS MX_GetChannelMgmtPortInfo(MX_WWN proxy, MX_WWN address, MX_CHANNEL_MGMT_PORT_INFO* info)
{
    if (!info)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> MX_STATUS {
        json out;
        int status = mx::call(op("GetChannelMgmtPortInfo"), &proxy, addressIn(address), out);
        if (status != 0)
            return status;
        MX_CHANNEL_MGMT_PORT_INFO r;
        std::memset(&r, 0, sizeof r);
        r.flags = out.value("flags", 0u);
        const json& channels = mx::arrayAt(out, "channels");
        r.channelCount = static_cast<uint32_t>(std::min<size_t>(channels.size(), 16));
        for (uint32_t i = 0; i < r.channelCount; ++i) {
            MX_CHANNEL_ENTRY& c = r.channels[i];
            const json& in = channels[i];
            c.type = in.value("type", 0u);
            c.pciFunction = in.value("pciFunction", 0u);
            MX_WWN mac{};
            mx::parseAddrText(in.value("mac", std::string()), mac);
            // The parsed address's first bytes hold the MAC, as getChannelMgmtPortInfo clears the
            // last two.
            std::memcpy(c.mac, mac.wwn, sizeof c.mac);
            c.vlanId = in.value("vlanId", 0u);
            c.minBandwidth = in.value("minBandwidth", 0u);
            c.maxBandwidth = in.value("maxBandwidth", 0u);
            std::string name = in.value("name", std::string());
            std::memcpy(c.name, name.data(), std::min(name.size(), sizeof c.name - 1));
            c.vnic1Lpvid = in.value("vnic1Lpvid", 0u);
        }
        *info = r;
        return MX_OK;
    });
}

// Sends only the LPVIDs and bandwidths of the first channelCount entries (at most 16); type, PCI
// function, MAC and name are ignored. The server rejects a count that differs from the port's
// number of functions.
extern "C" MX_STATUS MX_SetChannelMgmtPortInfo(MX_WWN proxy, MX_WWN address, const MX_CHANNEL_MGMT_PORT_INFO* info)
{
    if (!info)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json channels = json::array();
        uint32_t count = std::min<uint32_t>(info->channelCount, 16);
        for (uint32_t i = 0; i < count; ++i) {
            const MX_CHANNEL_ENTRY& c = info->channels[i];
            channels.push_back(json{{"vlanId", c.vlanId},
                                    {"minBandwidth", c.minBandwidth},
                                    {"maxBandwidth", c.maxBandwidth},
                                    {"vnic1Lpvid", c.vnic1Lpvid}});
        }
        json in = addressIn(address);
        in["flags"] = info->flags;
        in["channels"] = std::move(channels);
        json out;
        return mx::call(op("SetChannelMgmtPortInfo"), &proxy, in, out);
    });
}

// Fills info with the active and configured ids and at most 32 list entries, each description cut
// to fit and NUL-terminated.
extern "C" MX_STATUS MX_GetPortLinkReConfigInfo(MX_WWN proxy, MX_WWN address, MX_LINK_RECONFIG_INFO* info)
{
    if (!info)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> MX_STATUS {
        json out;
        int status = mx::call(op("GetPortLinkReConfigInfo"), &proxy, addressIn(address), out);
        if (status != 0)
            return status;
        MX_LINK_RECONFIG_INFO r;
        std::memset(&r, 0, sizeof r);
        r.activeLinkId = out.value("active", 0u);
        r.configuredLinkId = out.value("configured", 0u);
        const json& list = mx::arrayAt(out, "list");
        r.count = static_cast<uint32_t>(std::min<size_t>(list.size(), 32));
        for (uint32_t i = 0; i < r.count; ++i) {
            r.entries[i].linkId = list[i].value("id", 0u);
            std::string d = list[i].value("description", std::string());
            std::memcpy(r.entries[i].description, d.data(), std::min(d.size(), sizeof r.entries[i].description - 1));
        }
        *info = r;
        return MX_OK;
    });
}

// Any non-zero useDefault is sent as 1, which makes the server ignore linkId.
extern "C" MX_STATUS MX_SetPortLinkReConfigInfo(MX_WWN proxy, MX_WWN address, uint32_t linkId, uint8_t useDefault)
{
    return mx::guard([&] {
        json in = addressIn(address);
        in["linkId"] = linkId;
        in["useDefault"] = useDefault ? 1 : 0;
        json out;
        return mx::call(op("SetPortLinkReConfigInfo"), &proxy, in, out);
    });
}

// info is a caller buffer whose header count says how many name slots follow it. The header is
// always rewritten with the real count and indices; if that count exceeds the slots, no names are
// written and MX_ERR_BUFFER_TOO_SMALL lets the caller retry, e.g. 2 slots for 3 names. Name i goes
// at MX_PERSONALITY_HEADER + i * MX_PERSONALITY_NAME, zero-padded.
extern "C" MX_STATUS MX_GetAdapterPersonalityInfo(MX_WWN proxy, MX_WWN address, void* info)
{
    if (!info)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> MX_STATUS {
        json out;
        int status = mx::call(op("GetAdapterPersonalityInfo"), &proxy, addressIn(address), out);
        if (status != 0)
            return status;
        auto* bytes = static_cast<uint8_t*>(info);
        MX_PERSONALITY_INFO header;
        std::memcpy(&header, bytes, sizeof header);
        uint32_t room = header.count;
        const json& names = mx::arrayAt(out, "names");
        header.count = static_cast<uint32_t>(names.size());
        header.activeIndex = out.value("active", 0u);
        header.configuredIndex = out.value("configured", 0u);
        std::memcpy(bytes, &header, sizeof header);
        if (header.count > room)
            return MX_ERR_BUFFER_TOO_SMALL;
        for (uint32_t i = 0; i < header.count; ++i) {
            char name[MX_PERSONALITY_NAME] = {};
            std::string n = names[i].is_string() ? names[i].get<std::string>() : std::string();
            std::memcpy(name, n.data(), std::min(n.size(), sizeof name - 1));
            std::memcpy(bytes + MX_PERSONALITY_HEADER + i * MX_PERSONALITY_NAME, name, sizeof name);
        }
        return MX_OK;
    });
}

// The name is matched case-insensitively by the server.
extern "C" MX_STATUS MX_ChangeAdapterPersonality(MX_WWN proxy, MX_WWN address, const char* name)
{
    if (!name)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json in = addressIn(address);
        in["name"] = name;
        json out;
        return mx::call(op("ChangeAdapterPersonality"), &proxy, in, out);
    });
}
