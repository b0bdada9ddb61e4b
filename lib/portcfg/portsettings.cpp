// Port-level settings of converged adapters: the channel-management mode, the physical
// port's speed, the attributes written one by one (PFC throttle, SR-IOV, FEC, VEPA), the
// port's enabled state and the SR-IOV virtual functions.
//
//   "adapters": [{ ...,
//     "channelMgmt": {"supportedModes": [...],          adapters without a port configuration
//                     "activeMode": 1, "activeState": 1,  keep their mode here; the reboot
//                     "configuredMode": 1, "configuredState": 1},   makes the configured active
//     "ports": [{ ...,
//       "port": {"configuredPortSpeed": "10G", "portSpeedMode": 3, "dacCableLength": 2,
//                "functionPortState": 22,          22 while the port is disabled
//                "enabledState": 2,                what it was before (while disabled)
//                "sriovState": 1, "sriovPending": 0, ...},   SR-IOV after the next reboot
//       "sriov": {"vfCount": 4,                    virtual functions while SR-IOV is on
//                 "vfs": [{"vlanId": 100, "transmitRate": "10 Gbit/sec"}]}}]}]
//
// A virtual function's MAC address is made from its port's: 02 (locally administered),
// bytes 2 to 5 of the port's MAC address, and the function's number from 1.
#include "lib/core/address.h"
#include "lib/portcfg/portconfig.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <vector>

namespace mx::portcfg {

namespace {

// The functionPortState a disabled function reports; applyPortEnabled keeps the state it replaces
// in enabledState and puts it back on enabling.
constexpr uint32_t kPortDisabled = 22;
// setPortEnabled returns this as the action when the adapter applies port enabling only at reset;
// 0 means the change took effect at once.
constexpr uint32_t kActionReset = 5;  // the change waits for an adapter reset
// Used when SR-IOV is on but the sriov section has no vfCount; kMaxVfCount caps any larger count,
// so vfAddress's last byte stays between 1 and 64.
constexpr uint32_t kDefaultVfCount = 4;
constexpr uint32_t kMaxVfCount = 64;

// A function without cnaPortNumber counts as physical port 0, so all such functions are grouped
// together.
uint64_t physicalPortOf(const PortRef& ref) { return number(mergedSection(ref, "hba"), "cnaPortNumber"); }

// The functions (model ports) of the adapter that run on the same physical port.
std::vector<size_t> functionsOfPhysicalPort(const PortRef& ref)
{
    // Every model function is compared, the given one included, so the indexes come out in
    // ascending order.
    std::vector<size_t> out;
    uint64_t physical = physicalPortOf(ref);
    const json& ports = arrayAt(*ref.adapter, "ports");
    for (size_t i = 0; i < ports.size(); ++i)
        if (physicalPortOf(PortRef{ref.adapter, &ports[i], ref.adapterIndex, i}) == physical)
            out.push_back(i);
    return out;
}

// Creates the key when absent and replaces any non-object value (null, text, number) with an empty
// object, dropping that value, so callers can always assign members.
json& ownSection(json& port, const char* key)
{
    json& s = port[key];
    if (!s.is_object())
        s = json::object();
    return s;
}

// Sets a value of the "port" section of every function of the physical port.
void setOnPhysicalPort(ModelEdit& model, const PortRef& ref, const char* key, const json& value)
{
    // The indexes come from the read view `ref`; they are used unchanged on the editable adapter,
    // whose "ports" must therefore be in the same order.
    PortEdit edit = model.portMutable(ref);
    json& ports = (*edit.adapter)["ports"];
    for (size_t i : functionsOfPhysicalPort(ref))
        ownSection(ports[i], "port")[key] = value;
}

// The index of the function's physical port in the adapter's port configuration.
bool configIndexOf(const json& pc, const PortRef& ref, size_t& index)
{
    // A hardware entry without "physicalPort" counts as port i, its own position: entry 1 without
    // the key matches a function whose cnaPortNumber is 1.
    uint64_t physical = physicalPortOf(ref);
    const json& hw = arrayAt(pc, "ports");
    for (size_t i = 0; i < hw.size(); ++i)
        if (number(hw[i], "physicalPort", i) == physical) {
            index = i;
            return true;
        }
    return false;
}

// Exact, case-sensitive comparison of each "allowed" text with the protocol name.
bool slotAllows(const json& slot, const char* protocol)
{
    const json& allowed = arrayAt(slot, "allowed");
    return std::any_of(allowed.begin(), allowed.end(), [&](const json& a) { return a == protocol; });
}

uint32_t capabilityOf(uint32_t mode)
{
    // Any other mode, MX_MC_NONE included, gives 0, which no mask can match; setChannelMgmtCNAInfo
    // therefore refuses such a mode as not supported.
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

// A speed as typed or listed, for comparing: upper case, without a trailing "B" or "BPS"
// ("10Gb" and "10G" are the same speed).
std::string speedKey(std::string text)
{
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* suffix : {"BPS", "B"})
        if (size_t n = std::strlen(suffix); text.size() > n && text.compare(text.size() - n, n, suffix) == 0) {
            text.resize(text.size() - n);
            break;
        }
    return text;
}

// The listed speed a typed speed names, or "".
std::string listedSpeed(const json& attrs, const char* key, const std::string& typed)
{
    auto it = attrs.find(key);
    // A missing or non-text list yields "", which callers treat as an unsupported speed.
    if (it == attrs.end() || !it->is_string())
        return {};
    std::string list = it->get<std::string>();
    // Commas and slashes become spaces so the stream splits "1Gb/10Gb" into words; typed "10g"
    // then matches "10Gb" (both key to "10G") and "10Gb" is returned as listed.
    for (char& c : list)
        if (c == ',' || c == '/')
            c = ' ';
    std::istringstream words(list);
    std::string word;
    while (words >> word)
        if (speedKey(word) == speedKey(typed))
            return word;
    return {};
}

// A forced speed as the port reports its link speed ("10G" -> "10 Gbit/sec").
std::string linkSpeedText(const std::string& listed)
{
    std::string key = speedKey(listed);
    // "100M" gives "100 Mbit/sec"; a lone "G" or a key ending in any other letter is returned
    // unchanged as listed.
    if (key.size() > 1 && (key.back() == 'G' || key.back() == 'M'))
        return key.substr(0, key.size() - 1) + (key.back() == 'G' ? " Gbit/sec" : " Mbit/sec");
    return listed;
}

// The virtual functions of a port while SR-IOV runs on it.
uint32_t vfCountOf(const PortRef& ref)
{
    // Only the current state counts, not sriovPending, so virtual functions appear only after the
    // reboot applies a pending change.
    if (number(mergedSection(ref, "port"), "sriovState") != 1)
        return 0;
    // vfCount 100 gives 64; an explicit vfCount of 0 gives no virtual functions.
    return static_cast<uint32_t>(std::min<uint64_t>(number(mergedSection(ref, "sriov"), "vfCount", kDefaultVfCount), kMaxVfCount));
}

MX_WWN vfAddress(const PortRef& ref, uint32_t index)
{
    MX_WWN port = portAddress(*ref.port);
    MX_WWN vf{};
    // With port bytes b0..b5, index 0 gives 02 b2 b3 b4 b5 01 and index 3 gives 02 b2 b3 b4 b5 04.
    vf.wwn[0] = 0x02;
    std::memcpy(vf.wwn + 1, port.wwn + 2, 4);
    vf.wwn[5] = static_cast<uint8_t>(index + 1);
    return vf;
}

// Whether SR-IOV is on, or will be after the reboot, on some function of the adapter.
bool anySriov(const json& adapter)
{
    for (const json& p : arrayAt(adapter, "ports")) {
        const json& attrs = p.contains("port") ? p["port"] : json();
        // A pending state wins over the current one: a function now on but set to go off
        // (sriovPending 0) counts as off.
        uint64_t state = number(attrs, "sriovPending", number(attrs, "sriovState"));
        if (state == 1)
            return true;
    }
    // With a port configuration, the SR-IOV bits of the set that runs after the reboot count as
    // well.
    if (const json* pc = portConfigOf(adapter); pc && pc->contains("active"))
        for (const json& port : arrayAt(configuredSet(*pc), "ports"))
            for (const json& f : arrayAt(port, "functions"))
                if (flag(f, "sriov"))
                    return true;
    return false;
}

int setSriov(ModelEdit& model, const PortRef& ref, uint32_t value)
{
    // The feature key is the decimal text of MX_FEATURE_SRIOV_SETTABLE; only the value 1 allows
    // the change.
    if (number(mergedSection(ref, "features"), std::to_string(MX_FEATURE_SRIOV_SETTABLE).c_str()) != 1)
        return MX_ERR_NOT_SUPPORTED;
    const json* pc = portConfigOf(*ref.adapter);
    size_t index = 0;
    if (pc && pc->contains("active") && configIndexOf(*pc, ref, index)) {
        // The SR-IOV bit of the port's NIC function 0 in the configuration after the reboot.
        json next = configuredSet(*pc);
        json& ports = next["ports"];
        if (!ports.is_array() || index >= ports.size())
            return MX_ERR_MODEL;
        json& functions = ports[index]["functions"];
        // Only a port whose function 0 runs NIC can carry the bit; FCoE, iSCSI or a removed port
        // is refused.
        if (!functions.is_array() || functions.empty() || protocolCode(functions[0].value("protocol", json())) != MX_PROTO_NIC)
            return MX_ERR_NOT_SUPPORTED;
        // Erasing instead of writing false lets a set that turns SR-IOV back off equal an active
        // set that never had the key.
        if (value)
            functions[0]["sriov"] = true;
        else
            functions[0].erase("sriov");
        PortEdit edit = model.portMutable(ref);
        writeConfiguredSet((*edit.adapter)["portConfig"], std::move(next));
    } else {
        PortEdit edit = model.portMutable(ref);
        // Without an active set, the change waits on this function only, not on its whole physical
        // port; rebootPortSettings makes it the current state.
        ownSection(*edit.port, "port")["sriovPending"] = value;
    }
    // Recomputed from the edited adapter, so the change just made counts; a null features value
    // becomes an object on assignment, any other non-object is left alone.
    PortEdit edit = model.portMutable(ref);
    if (json& features = (*edit.adapter)["features"]; features.is_object() || features.is_null())
        features[std::to_string(MX_FEATURE_SRIOV_ENABLED)] = anySriov(*edit.adapter) ? 1 : 0;
    return 0;
}

}  // namespace

int setChannelMgmtCNAInfo(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t state = inputUint(in, "configuredState");
    // A state of 0 turns channel management off whatever mode was passed.
    uint32_t mode = state ? inputUint(in, "configuredMode") : 0;
    if (state && mode == MX_MC_NONE)
        return MX_ERR_INVALID_ARG;
    if (mode != MX_MC_NONE && (capabilityMask(*ref.adapter) & capabilityOf(mode)) == 0)
        return MX_ERR_NOT_SUPPORTED;
    const json* pc = portConfigOf(*ref.adapter);
    // Adapters without an active set keep the configured mode in channelMgmt; rebootPortSettings
    // makes it active.
    if (!pc || !pc->contains("active")) {
        auto cm = ref.adapter->find("channelMgmt");
        if (cm == ref.adapter->end() || !cm->is_object())
            return MX_ERR_FUNCTION_NOT_SUPPORTED;
        json& changing = model.portMutable(ref).adapter->at("channelMgmt");
        changing["configuredMode"] = mode;
        changing["configuredState"] = state ? 1 : 0;
        return 0;
    }
    // Multichannel is refused while any function is configured below 10Gb/s;
    // setPhyPortSpeedSettings refuses the reverse order.
    if (mode != MX_MC_NONE && adapterPortsBelow10G(*ref.adapter))
        return MX_ERR_MC_SPEED;
    json next = configuredSet(*pc);
    const json& hw = arrayAt(*pc, "ports");
    json& ports = next["ports"];
    if (!ports.is_array())
        return MX_ERR_MODEL;
    // Every kept port of the adapter gets the same mode, not only the port named by the input; set
    // ports beyond the hardware list are left as they are.
    for (size_t p = 0; p < ports.size() && p < hw.size(); ++p) {
        json& functions = ports[p]["functions"];
        if (!functions.is_array() || functions.empty() ||
            protocolCode(functions[0].value("protocol", json())) == MX_PROTO_NONE)
            continue;  // a removed port stays removed
        ports[p]["multichannelType"] = mode;
        const json& slots = arrayAt(hw[p], "functions");
        // Function 0 is never changed here, since it marks whether the port is kept. Example:
        // enabling UFP on a port with four slots and functions [NIC, FCoE] pads to [NIC, FCoE,
        // None, None] and turns both None slots that allow NIC into NIC; disabling turns them back
        // into None where the slot allows None, leaving FCoE alone.
        for (size_t f = 1; f < slots.size(); ++f) {
            if (f >= functions.size())
                functions.push_back(json{{"protocol", "None"}});
            uint32_t protocol = protocolCode(functions[f].value("protocol", json()));
            if (mode != MX_MC_NONE && protocol == MX_PROTO_NONE && slotAllows(slots[f], "NIC"))
                functions[f] = json{{"protocol", "NIC"}};
            else if (mode == MX_MC_NONE && protocol == MX_PROTO_NIC && slotAllows(slots[f], "None"))
                functions[f] = json{{"protocol", "None"}};
        }
    }
    PortEdit edit = model.portMutable(ref);
    writeConfiguredSet((*edit.adapter)["portConfig"], std::move(next));
    return 0;
}

int setPhyPortSpeedSettings(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t mode = inputUint(in, "mode");
    int64_t length = inputInt(in, "length", -1, 10, -1);
    std::string typed = inputText(in, "speed");
    json attrs = mergedSection(ref, "port");
    if (!attrs.contains("portSpeedMode"))
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    // Default mode stores this text and skips both the speed lookup and the multichannel check.
    std::string configured = "Default";
    if (mode == MX_SPEED_MODE_AUTONEG || mode == MX_SPEED_MODE_FORCE) {
        configured = listedSpeed(attrs, mode == MX_SPEED_MODE_FORCE ? "forceSupportedSpeeds" : "autoNegSupportedSpeeds", typed);
        if (configured.empty())
            return MX_ERR_SPEED_NOT_SUPPORTED;
    } else if (mode != MX_SPEED_MODE_DEFAULT) {
        return MX_ERR_SPEED_NOT_SUPPORTED;
    }
    // A cable length is accepted only with a forced speed; a negative length means none given.
    if (mode != MX_SPEED_MODE_FORCE && length >= 0)
        return MX_ERR_INVALID_ARG;
    if (mode != MX_SPEED_MODE_DEFAULT && speedBelow10G(configured)) {
        // Multichannel runs, or will run, on this adapter's ports.
        if (const json* pc = portConfigOf(*ref.adapter); pc && pc->contains("active"))
            for (const json* set : {&(*pc)["active"], &configuredSet(*pc)})
                for (const json& port : arrayAt(*set, "ports"))
                    if (number(port, "multichannelType") != MX_MC_NONE)
                        return MX_ERR_MC_SPEED;
    }
    // All functions on the physical port get the same values, since the speed belongs to the port.
    setOnPhysicalPort(model, ref, "configuredPortSpeed", configured);
    setOnPhysicalPort(model, ref, "portSpeedMode", mode);
    // Without a length the text "0xFFFFFFFF" is stored, which number() reads as hexadecimal.
    setOnPhysicalPort(model, ref, "dacCableLength", length < 0 ? json("0xFFFFFFFF") : json(length));
    // Only a forced speed changes the reported link speed; autonegotiation and default keep the
    // previous text.
    if (mode == MX_SPEED_MODE_FORCE)
        setOnPhysicalPort(model, ref, "functionPortSpeed", linkSpeedText(configured));
    return 0;
}

int setAdapterAttribute(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t attribute = inputUint(in, "attribute");
    uint32_t value = inputUint(in, "value");
    switch (attribute) {
    case MX_ADAPTERATTR_PFC_THROTTLE:
        if (value != 1 && value != 2)
            return MX_ERR_INVALID_ARG;
        // PFC throttle takes only 1 or 2; FEC, VEPA and SR-IOV take 0 or 1.
        setOnPhysicalPort(model, ref, "pfcThrottle", value);
        return 0;
    case MX_ADAPTERATTR_FEC:
    case MX_ADAPTERATTR_VEPA:
        if (value > 1)
            return MX_ERR_INVALID_ARG;
        if (attribute == MX_ADAPTERATTR_VEPA) {
            if (const json* pc = portConfigOf(*ref.adapter); pc && pc->contains("active")) {
                // Only the first port of the configuration after the reboot is checked; an adapter
                // without an active set is never refused here.
                const json& ports = arrayAt(configuredSet(*pc), "ports");
                if (!ports.empty() && number(ports[0], "multichannelType") != MX_MC_NONE)
                    return MX_ERR_MULTICHANNEL_CONFIGURED;
            }
        }
        setOnPhysicalPort(model, ref, attribute == MX_ADAPTERATTR_FEC ? "fec" : "vepaState", value);
        return 0;
    case MX_ADAPTERATTR_SRIOV:
        if (value > 1)
            return MX_ERR_INVALID_ARG;
        return setSriov(model, ref, value);
    case MX_ADAPTERATTR_ISCSI_BOOT: {
        // A setting of the iSCSI function itself, not of its physical port.
        if (!mergedSection(ref, "port").contains("iscsiBoot"))
            return MX_ERR_FUNCTION_NOT_SUPPORTED;
        if (value > 1)
            return MX_ERR_INVALID_ARG;
        PortEdit edit = model.portMutable(ref);
        ownSection(*edit.port, "port")["iscsiBoot"] = value;
        return 0;
    }
    default:
        return MX_ERR_ATTR_NOT_FOUND;
    }
}

int setPortEnabled(ModelEdit& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t state = inputUint(in, "state");
    if (state > 1)
        return MX_ERR_INVALID_ARG;
    std::vector<size_t> functions = functionsOfPhysicalPort(ref);
    const json& ports = arrayAt(*ref.adapter, "ports");
    // Only disabling is refused while some function of the physical port has a nonzero bootCode;
    // all checks come before any edit, so a refusal changes nothing.
    if (state == 0)
        for (size_t i : functions)
            if (number(mergedSection(PortRef{ref.adapter, &ports[i], ref.adapterIndex, i}, "hba"), "bootCode") != 0)
                return MX_ERR_PORT_BOOT_ENABLED;
    // An adapter whose hba section says "portEnableActivation": "reset" keeps the new
    // state waiting until the adapter is reset (or the host reboots), and says so.
    const bool atReset = mergedSection(ref, "hba").value("portEnableActivation", std::string()) == "reset";
    PortEdit edit = model.portMutable(ref);
    json& changing = (*edit.adapter)["ports"];
    for (size_t i : functions) {
        json& attrs = ownSection(changing[i], "port");
        // With activation at reset every function of the physical port only records the wanted
        // state; activatePendingPortEnabled applies it later.
        if (atReset)
            attrs["enabledPending"] = state;
        else
            applyPortEnabled(attrs, state);
    }
    out["action"] = atReset ? kActionReset : 0;
    return 0;
}

void applyPortEnabled(json& attrs, uint32_t state)
{
    // Dropping the waiting state first lets an immediate change override one that waits for a
    // reset.
    attrs.erase("enabledPending");
    uint64_t now = number(attrs, "functionPortState", 2);
    // A missing functionPortState counts as 2. Disabling a disabled function does nothing, so its
    // saved state survives a second disable. Example: state 5 disabled gives enabledState 5 and
    // functionPortState 22; enabling restores 5 and erases enabledState.
    if (state == 0 && now != kPortDisabled) {
        attrs["enabledState"] = now;
        attrs["functionPortState"] = kPortDisabled;
    } else if (state == 1 && now == kPortDisabled) {
        attrs["functionPortState"] = number(attrs, "enabledState", 2);
        attrs.erase("enabledState");
    }
}

void activatePendingPortEnabled(json& port)
{
    auto attrs = port.find("port");
    if (attrs != port.end() && attrs->is_object() && attrs->contains("enabledPending"))
        applyPortEnabled(*attrs, static_cast<uint32_t>(number(*attrs, "enabledPending")));
}

int getVirtualFunctionList(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json list = json::array();
    // A port without active SR-IOV gives an empty list, not an error; addresses are derived from
    // the port's, not read from "vfs".
    uint32_t count = vfCountOf(ref);
    for (uint32_t i = 0; i < count; ++i)
        list.push_back(addrText(vfAddress(ref, i)));
    out["vfs"] = std::move(list);
    return 0;
}

int getVirtualFunctionProperties(const Model& model, const json& in, json& out)
{
    MX_WWN wanted{};
    if (!inputAddress(in, wanted))
        return MX_ERR_NO_SUCH_ADAPTER;
    int status = MX_ERR_NO_SUCH_ADAPTER;
    // Every port on the host is searched, since the input names a virtual function rather than an
    // adapter; status stays "no such adapter" when nothing matches.
    model.forEachPort([&](const PortRef& ref) {
        uint32_t count = vfCountOf(ref);
        for (uint32_t i = 0; i < count; ++i) {
            if (std::memcmp(vfAddress(ref, i).wwn, wanted.wwn, 6) != 0)
                continue;
            json sriov = mergedSection(ref, "sriov");
            const json& vfs = arrayAt(sriov, "vfs");
            // Entry i of "vfs" describes virtual function i; a missing or non-object entry reads
            // as empty, giving VLAN 0 and a rate taken from the port.
            const json& vf = i < vfs.size() && vfs[i].is_object() ? vfs[i] : json::object();
            out["vlanId"] = number(vf, "vlanId");
            // The VF's own rate, else the port's speed (an attribute value that is no text,
            // such as a failing one, counts as none).
            json attrs = mergedSection(ref, "port");
            // Used when neither the virtual function nor the port has a rate text.
            std::string rate = "Unlimited";
            if (auto r = vf.find("transmitRate"); r != vf.end() && r->is_string())
                rate = r->get<std::string>();
            else if (auto p = attrs.find("functionPortSpeed"); p != attrs.end() && p->is_string())
                rate = p->get<std::string>();
            out["transmitRate"] = rate;
            status = 0;
            return false;
        }
        return true;
    });
    return status;
}

void rebootPortSettings(ModelEdit& model)
{
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        const json& adapter = model.adapter(a);
        // Only adapters without an active set keep their mode in channelMgmt; the others get
        // theirs through rebootPortConfig.
        if (auto cm = adapter.find("channelMgmt"); cm != adapter.end() && cm->is_object() && cm->contains("configuredState") &&
                                                   (!portConfigOf(adapter) || !portConfigOf(adapter)->contains("active"))) {
            // Only adapters whose configured mode or state differs from the active one are edited.
            if (number(*cm, "configuredState") != number(*cm, "activeState") ||
                number(*cm, "configuredMode") != number(*cm, "activeMode")) {
                json& changing = model.adapterMutable(a)["channelMgmt"];
                changing["activeMode"] = number(changing, "configuredMode");
                changing["activeState"] = number(changing, "configuredState");
            }
        }
        const json& ports = arrayAt(adapter, "ports");
        for (size_t i = 0; i < ports.size(); ++i) {
            auto attrs = ports[i].find("port");
            if (attrs == ports[i].end() || !attrs->is_object() || !attrs->contains("sriovPending"))
                continue;
            // The pending SR-IOV value becomes the current one and is erased, which is what makes
            // vfCountOf list virtual functions after the reboot.
            json& own = model.adapterMutable(a)["ports"][i]["port"];
            own["sriovState"] = number(own, "sriovPending");
            own.erase("sriovPending");
        }
        // A reboot applies any enabled state that was waiting for an adapter reset.
        for (size_t i = 0; i < ports.size(); ++i) {
            auto attrs = ports[i].find("port");
            if (attrs != ports[i].end() && attrs->is_object() && attrs->contains("enabledPending"))
                activatePendingPortEnabled(model.adapterMutable(a)["ports"][i]);
        }
    }
}

}  // namespace mx::portcfg

// ---- the library's C interface ----------------------------------------------------------

namespace {

using mx::json;
using mx::portcfg::op;

// Every operation reads its target address from this "adapter" text.
json addressIn(const MX_WWN& address) { return json{{"adapter", mx::addrText(address)}}; }

}  // namespace

extern "C" MX_STATUS MX_SetChannelMgmtCNAInfo(MX_WWN proxy, MX_WWN address, const MX_CHANNEL_MGMT_CNA_INFO* info)
{
    if (!info)
        return MX_ERR_INVALID_ARG;
    // Null pointers are refused before any call is made.
    return mx::guard([&] {
        json in = addressIn(address);
        in["configuredMode"] = info->configuredMode;
        in["configuredState"] = info->configuredState;
        json out;
        return mx::call(op("SetChannelMgmtCNAInfo"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_SetPhyPortSpeedSettings(MX_WWN proxy, MX_WWN address, const char* speed, uint32_t mode, int32_t length)
{
    return mx::guard([&] {
        json in = addressIn(address);
        // At most 256 bytes are read, so a buffer without a terminating zero is not overrun; a
        // null speed gives "", which matches no listed speed, so only default mode succeeds with
        // it.
        in["speed"] = speed ? std::string(speed, strnlen(speed, 256)) : std::string();
        in["mode"] = mode;
        in["length"] = length;
        json out;
        return mx::call(op("SetPhyPortSpeedSettings"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_SetAdapterAttribute(MX_WWN proxy, MX_WWN address, uint32_t attribute, const void* value, uint32_t length)
{
    // The value must be exactly four bytes; memcpy reads it without assuming the caller's pointer
    // is aligned.
    if (!value || length != sizeof(uint32_t))
        return MX_ERR_INVALID_ARG;
    uint32_t v = 0;
    std::memcpy(&v, value, sizeof v);
    return mx::guard([&] {
        json in = addressIn(address);
        in["attribute"] = attribute;
        in["value"] = v;
        json out;
        return mx::call(op("SetAdapterAttribute"), &proxy, in, out);
    });
}

extern "C" MX_STATUS MX_SetPortEnabled(MX_WWN proxy, MX_WWN address, uint32_t state, uint8_t* action)
{
    if (!action)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> MX_STATUS {
        json in = addressIn(address);
        in["state"] = state;
        json out;
        int status = mx::call(op("SetPortEnabled"), &proxy, in, out);
        if (status != 0)
            return status;
        *action = static_cast<uint8_t>(mx::outUnsigned(out, "action", 255));
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetVirtualFunctionList(MX_WWN proxy, MX_WWN address, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> MX_STATUS {
        json out;
        int status = mx::call(op("GetVirtualFunctionList"), &proxy, addressIn(address), out);
        if (status != 0)
            return status;
        std::vector<MX_VFUNC_ENTRY> entries;
        for (const json& v : mx::outArray(out, "vfs")) {
            MX_WWN mac{};
            // An unparsable address throws, which guard turns into the returned status.
            if (!mx::parseAddrText(mx::asText(v), mac))
                throw mx::BadAnswer("virtual function address");
            MX_VFUNC_ENTRY e{};
            std::memcpy(e.mac, mac.wwn, sizeof e.mac);
            entries.push_back(e);
        }
        auto* bytes = static_cast<uint8_t*>(list);
        // The buffer's first word holds its capacity on entry and is always overwritten with the
        // number of entries, even when too small, so the caller can retry with that size. Example:
        // capacity 2 and four functions write 4, copy no entries and return the size error.
        uint32_t room = 0;
        std::memcpy(&room, bytes, sizeof room);
        uint32_t count = static_cast<uint32_t>(entries.size());
        std::memcpy(bytes, &count, sizeof count);
        if (count > room)
            return MX_ERR_BUFFER_TOO_SMALL;
        if (count)
            std::memcpy(bytes + MX_VFUNC_LIST_HEADER, entries.data(), count * sizeof(MX_VFUNC_ENTRY));
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetVirtualFunctionProperties(MX_WWN proxy, MX_WWN vfAddress, MX_VFUNC_PROPERTIES* properties)
{
    if (!properties)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> MX_STATUS {
        json out;
        int status = mx::call(op("GetVirtualFunctionProperties"), &proxy, addressIn(vfAddress), out);
        if (status != 0)
            return status;
        uint32_t vlan = mx::outU32(out, "vlanId");
        const std::string& rate = mx::outText(out, "transmitRate");
        // The caller's version survives the clearing; everything else is zeroed first.
        uint32_t version = properties->version;
        std::memset(properties, 0, sizeof *properties);
        properties->version = version;
        properties->vlanId = vlan;
        // At most one byte less than the field is copied, so the rate always ends with a zero byte
        // from the clearing.
        std::memcpy(properties->transmitRate, rate.data(), std::min(rate.size(), sizeof properties->transmitRate - 1));
        return MX_OK;
    });
}
