// The adapter's PCI functions as its configuration asks for them: layouts of a set,
// which model function becomes which function of a layout, new functions with addresses
// unique on the host, and the reboot that applies a waiting configuration.
#include "lib/core/address.h"
#include "lib/core/attrs.h"
#include "lib/portcfg/portconfig.h"
#include "mgmt/mx_info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <strings.h>

namespace mx::portcfg {

namespace {

// A name's position here is its protocol code for protocolCode and protocolName.
constexpr const char* kProtocolNames[] = {"None", "NIC", "iSCSI", "FCoE", "NIC+RoCE"};

// The kind of address a function has and keeps: FCoE by WWPN, iSCSI by MAC, NIC and
// NIC+RoCE by MAC (a NIC function that gains RoCE stays the same function).
enum class Family { None, Fcoe, Iscsi, Nic };

// Groups protocols by the kind of address they keep, so a function can be matched across a
// protocol change within the NIC family.
Family familyOfProtocol(uint32_t protocol)
{
    switch (protocol) {
    case MX_PROTO_FCOE: return Family::Fcoe;
    case MX_PROTO_ISCSI: return Family::Iscsi;
    case MX_PROTO_NIC:
    case MX_PROTO_ROCE: return Family::Nic;
    default: return Family::None;
    }
}

// Any protocol other than FCoE, iSCSI or NIC+RoCE, None included, gives a NIC function.
uint32_t functionTypeOf(uint32_t protocol)
{
    switch (protocol) {
    case MX_PROTO_FCOE: return MX_FT_FCOE;
    case MX_PROTO_ISCSI: return MX_FT_ISCSI;
    case MX_PROTO_ROCE: return MX_FT_ROCE;
    default: return MX_FT_NIC;
    }
}

// The 0xFF fallback used by callers for a missing function type lands in Family::None.
Family familyOfFunctionType(uint64_t type)
{
    switch (type) {
    case MX_FT_FCOE: return Family::Fcoe;
    case MX_FT_ISCSI: return Family::Iscsi;
    case MX_FT_NIC:
    case MX_FT_ROCE: return Family::Nic;
    default: return Family::None;
    }
}

// What the rebuild needs to know of a model function.
struct ModelFunction {
    // Position of the function in the adapter's "ports" array.
    size_t index;
    uint32_t physicalPort;
    uint32_t pciFunction;
    Family family;
};

// One entry per entry of the adapter's "ports", in order, read from each function's merged hba
// section.
std::vector<ModelFunction> modelFunctions(const json& adapter)
{
    std::vector<ModelFunction> out;
    const json& ports = arrayAt(adapter, "ports");
    for (size_t i = 0; i < ports.size(); ++i) {
        PortRef ref{&adapter, &ports[i], 0, i};
        json hba = mergedSection(ref, "hba");
        out.push_back({i, static_cast<uint32_t>(number(hba, "cnaPortNumber")),
                       static_cast<uint32_t>(number(hba, "pciFunctionNumber")),
                       familyOfFunctionType(number(hba, "functionType", 0xFF))});
    }
    return out;
}

// 6-byte addresses as numbers.
uint64_t tailOf(const MX_WWN& a, bool wwpn)
{
    uint64_t v = 0;
    for (int i = wwpn ? 2 : 0; i < (wwpn ? 8 : 6); ++i)
        v = (v << 8) | a.wwn[i];
    return v;
}

// Writes the prefix and then the six low bytes in lowercase hex joined by sep: 0xaabbccddeeff with
// '-' gives "aa-bb-cc-dd-ee-ff", and with ':' and "10:00:" gives "10:00:aa:bb:cc:dd:ee:ff".
std::string tailText(uint64_t v, char sep, const char* prefix)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%02x%c%02x%c%02x%c%02x%c%02x%c%02x", prefix, unsigned((v >> 40) & 0xFF), sep,
                  unsigned((v >> 32) & 0xFF), sep, unsigned((v >> 24) & 0xFF), sep, unsigned((v >> 16) & 0xFF), sep,
                  unsigned((v >> 8) & 0xFF), sep, unsigned(v & 0xFF));
    return buf;
}

// Every 6-byte value a function of the model answers to.
void addressesOf(const json& port, std::vector<uint64_t>& out)
{
    MX_WWN a = portAddress(port);
    bool wwpn = port.contains("wwpn");
    if (!isZeroAddr(a))
        out.push_back(tailOf(a, wwpn));
    for (const char* section : {"hba", "port"}) {
        auto s = port.find(section);
        if (s == port.end() || !s->is_object())
            continue;
        for (const char* key : {"portMac", "permanentMac", "currentMac", "ieeeAddress", "nodeWwn", "portWwn"}) {
            auto v = s->find(key);
            std::vector<uint8_t> bytes;
            if (v == s->end() || !v->is_string() || !hexBytes(v->get<std::string>(), bytes) || bytes.size() < 6)
                continue;
            uint64_t t = 0;
            for (size_t i = bytes.size() - 6; i < bytes.size(); ++i)
                t = (t << 8) | bytes[i];
            out.push_back(t);
        }
    }
}

// The first model function on the host of this function type, this adapter's first.
const json* templateFunction(const Model& model, const json& adapter, uint32_t functionType)
{
    auto matches = [&](const json& a, const json& port) {
        PortRef ref{&a, &port, 0, 0};
        return number(mergedSection(ref, "hba"), "functionType", 0xFF) == functionType;
    };
    for (const json& port : arrayAt(adapter, "ports"))
        if (matches(adapter, port))
            return &port;
    const json* found = nullptr;
    // The callback returns false once it records a match.
    model.forEachPort([&](const PortRef& ref) {
        if (!matches(*ref.adapter, *ref.port))
            return true;
        found = ref.port;
        return false;
    });
    return found;
}

// The values of a section of `from` for the keys given, copied into `to`.
void copyKeys(const json* from, const char* section, json& to, std::initializer_list<const char*> keys)
{
    if (!from)
        return;
    auto s = from->find(section);
    if (s == from->end() || !s->is_object())
        return;
    for (const char* key : keys)
        if (auto v = s->find(key); v != s->end() && !to.contains(key))
            to[key] = *v;
}

const char* driverOf(uint32_t protocol)
{
    switch (protocol) {
    case MX_PROTO_FCOE: return "vdnfcoe";
    case MX_PROTO_ISCSI: return "vdniscsi";
    case MX_PROTO_ROCE: return "vdnroce";
    default: return "vdnnic";
    }
}

const char* symbolicKind(uint32_t protocol)
{
    switch (protocol) {
    case MX_PROTO_FCOE: return "FCoE";
    case MX_PROTO_ISCSI: return "iSCSI";
    case MX_PROTO_ROCE: return "RoCE";
    default: return "NIC";
    }
}

// A new PCI function with default sections: its identity, what it shares with the other
// functions of its physical port (link state and speed), and a driver like the host's
// other functions of its kind, with the driver's default parameter values.
json newFunction(const Model& model, const json& adapter, const std::vector<json>& oldPorts,
                 const LayoutFunction& f, bool sriov, AddressPool& pool)
{
    uint32_t type = functionTypeOf(f.protocol);
    uint64_t tail = pool.allocate(adapter);
    std::string mac = tailText(tail, '-', "");
    std::string ieee = tailText(tail, ':', "");
    // May be nullptr, in which case only the fixed defaults below are set.
    const json* tmpl = templateFunction(model, adapter, type);
    // A function of the same physical port, else any of the adapter.
    const json* sibling = nullptr;
    for (const json& p : oldPorts) {
        PortRef ref{&adapter, &p, 0, 0};
        if (number(mergedSection(ref, "hba"), "cnaPortNumber") == f.physicalPort) {
            sibling = &p;
            break;
        }
    }
    if (!sibling && !oldPorts.empty())
        sibling = &oldPorts.front();
    // The model name comes from the adapter-level hba section; without one the symbolic name is
    // just the kind, e.g. "FCoE".
    std::string modelName = mergedSection(PortRef{&adapter, nullptr, 0, 0}, "hba").value("model", std::string());
    std::string symname = (modelName.empty() ? std::string() : modelName + " ") + symbolicKind(f.protocol);

    json port = json::object();
    port["instance"] = pool.nextInstance();
    json hba = json::object();
    json attrs = json::object();
    if (f.protocol == MX_PROTO_FCOE) {
        // WWPN and WWNN differ only in their two-byte prefix.
        std::string wwpn = tailText(tail, ':', "10:00:");
        std::string wwnn = tailText(tail, ':', "20:00:");
        port["wwpn"] = wwpn;
        hba["nodeWwn"] = wwnn;
        hba["portNumberText"] = std::to_string(f.physicalPort);
        attrs["nodeWwn"] = wwnn;
        attrs["portWwn"] = wwpn;
        attrs["portType"] = 5;
        attrs["portMac"] = mac;
        attrs["permanentMac"] = mac;
        copyKeys(tmpl, "port", attrs,
                 {"portServiceType", "supportedFc4Types", "activeFc4Types", "supportedSpeed", "portSpeed",
                  "maxFrameSize", "maximumMtu", "currentMtu"});
    } else {
        port["mac"] = mac;
        port["logicalHba"] = 0;
        hba["currentMac"] = mac;
        attrs["portMac"] = mac;
        attrs["permanentMac"] = mac;
        if (f.protocol == MX_PROTO_ISCSI) {
            attrs["maxCdbLength"] = 16;
            attrs["sriovState"] = 0;
            attrs["iscsiBoot"] = 0;
            attrs["ipAddressOrigin"] = "DHCP";
            attrs["ipv4Address"] = "";
            attrs["subnetMask"] = "";
            attrs["ipv4Gateway"] = "";
            attrs["ipv6Address"] = "";
            attrs["ipv6Gateway"] = "";
        } else {
            attrs["currentMtu"] = 1500;
            attrs["sriovState"] = sriov ? 1 : 0;
        }
        // A template's maximumMtu is taken only when the template has one.
        copyKeys(tmpl, "port", attrs, {"maximumMtu"});
    }
    hba["ieeeAddress"] = ieee;
    hba["functionType"] = type;
    hba["cnaPortNumber"] = f.physicalPort;
    hba["pciFunctionNumber"] = f.pciFunction;
    hba["driverName"] = driverOf(f.protocol);
    copyKeys(tmpl, "hba", hba, {"driverName", "driverVersion"});
    attrs["portSymname"] = symname;
    attrs["functionType"] = type;
    // Link state and speed are shared by the functions of a physical port, so they come from the
    // sibling rather than the template.
    copyKeys(sibling, "port", attrs,
             {"portState", "functionPortState", "functionPortSpeed", "interfaceType", "configuredPortSpeed", "fec"});
    attrs["vepaState"] = 0;
    port["hba"] = std::move(hba);
    port["port"] = std::move(attrs);
    port["statistics"] = json::object();
    if (sibling && sibling->contains("features"))
        port["features"] = (*sibling)["features"];
    if (tmpl && tmpl->contains("driver"))
        port["driver"] = (*tmpl)["driver"];
    if (tmpl) {
        // The template's driver parameters are copied with "permanent" dropped and current reset
        // to default where a default exists, so the new function starts from the driver's
        // defaults.
        if (auto params = tmpl->find("driverParams"); params != tmpl->end() && params->is_array()) {
            json fresh = json::array();
            for (const json& p : *params) {
                json q = p;
                if (q.is_object()) {
                    q.erase("permanent");
                    if (q.contains("default"))
                        q["current"] = q["default"];
                }
                fresh.push_back(std::move(q));
            }
            port["driverParams"] = std::move(fresh);
        }
    }
    return port;
}

}  // namespace

// Case-insensitive: "nic+roce" gives 4 and "None" gives 0; a non-string or unknown name gives
// kUnknownProtocol.
uint32_t protocolCode(const json& name)
{
    if (!name.is_string())
        return kUnknownProtocol;
    const std::string& s = name.get_ref<const std::string&>();
    for (uint32_t i = 0; i < std::size(kProtocolNames); ++i)
        if (strcasecmp(s.c_str(), kProtocolNames[i]) == 0)
            return i;
    return kUnknownProtocol;
}

// Codes beyond the table, kUnknownProtocol included, read as "None".
const char* protocolName(uint32_t code) { return code < std::size(kProtocolNames) ? kProtocolNames[code] : "None"; }

// Returns fallback when object is not an object, lacks key or holds something jsonNumber does not
// accept.
uint64_t number(const json& object, const char* key, uint64_t fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    uint64_t n = fallback;
    if (it == object.end() || !jsonNumber(*it, n))
        return fallback;
    return n;
}

// Signed integers keep their sign; other numeric values go through jsonNumber; both are cut to 32
// bits, and anything else gives 0.
int32_t signedNumber(const json& object, const char* key)
{
    if (!object.is_object())
        return 0;
    auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number_integer())
        return static_cast<int32_t>(it->get<int64_t>());
    uint64_t n = 0;
    return jsonNumber(*it, n) ? static_cast<int32_t>(n) : 0;
}

// True for a true boolean or a non-zero number; missing or other values give false.
bool flag(const json& object, const char* key)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    if (it == object.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    uint64_t n = 0;
    return jsonNumber(*it, n) && n != 0;
}

const json* portConfigOf(const json& adapter)
{
    if (!adapter.is_object())
        return nullptr;
    auto it = adapter.find("portConfig");
    return it != adapter.end() && it->is_object() ? &*it : nullptr;
}

// The set that takes effect: the waiting reboot set when it is an object, else the active set.
const json& configuredSet(const json& pc)
{
    auto it = pc.find("reboot");
    if (it != pc.end() && it->is_object())
        return *it;
    return pc.at("active");
}

// The first edit starts the reboot set as a copy of the active one, so unchanged settings carry
// over; later edits reuse that set.
json& configuredSetMutable(json& pc)
{
    auto it = pc.find("reboot");
    if (it == pc.end() || !it->is_object())
        pc["reboot"] = pc.at("active");
    return pc["reboot"];
}

// Pairs each set port with the hardware port of the same index. A port whose first function is
// None is skipped whole; None and unknown functions are skipped singly. physicalPort and
// pciFunction default to the port and slot indices; portIndex and functionIndex point back into
// the set.
std::vector<LayoutFunction> layoutOfSet(const json& pc, const json& set)
{
    std::vector<LayoutFunction> out;
    const json& hwPorts = arrayAt(pc, "ports");
    const json& ports = arrayAt(set, "ports");
    for (size_t i = 0; i < ports.size() && i < hwPorts.size(); ++i) {
        const json& functions = arrayAt(ports[i], "functions");
        const json& slots = arrayAt(hwPorts[i], "functions");
        if (functions.empty() || protocolCode(functions[0].value("protocol", json())) == MX_PROTO_NONE)
            continue;  // a removed port
        uint32_t physical = static_cast<uint32_t>(number(hwPorts[i], "physicalPort", i));
        for (size_t f = 0; f < functions.size() && f < slots.size(); ++f) {
            uint32_t protocol = protocolCode(functions[f].value("protocol", json()));
            if (protocol == MX_PROTO_NONE || protocol == kUnknownProtocol)
                continue;
            out.push_back({physical, static_cast<uint32_t>(number(slots[f], "pciFunction", f)), protocol,
                           static_cast<uint32_t>(i), static_cast<uint32_t>(f)});
        }
    }
    return out;
}

// For each layout entry, the model function to reuse, as a "ports" index, or -1. Pass 0 takes the
// same PCI function of the same family on the same physical port; pass 1 takes the lowest
// remaining PCI function of that family on that port. Each model function is used at most once, so
// with model NICs at functions 0 and 2 and layout NICs at 2 and 4, layout 2 takes 2 and layout 4
// takes 0.
std::vector<int> matchLayout(const json& adapter, const std::vector<LayoutFunction>& layout)
{
    std::vector<ModelFunction> existing = modelFunctions(adapter);
    std::vector<bool> used(existing.size(), false);
    std::vector<int> match(layout.size(), -1);
    // The same PCI function of the same kind first, then the same kind on the same port.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < layout.size(); ++i) {
            if (match[i] >= 0)
                continue;
            Family family = familyOfProtocol(layout[i].protocol);
            int best = -1;
            for (size_t e = 0; e < existing.size(); ++e) {
                const ModelFunction& m = existing[e];
                if (used[e] || m.family != family || m.physicalPort != layout[i].physicalPort)
                    continue;
                if (pass == 0 && m.pciFunction != layout[i].pciFunction)
                    continue;
                if (best < 0 || m.pciFunction < existing[static_cast<size_t>(best)].pciFunction)
                    best = static_cast<int>(e);
            }
            if (best >= 0) {
                used[static_cast<size_t>(best)] = true;
                match[i] = static_cast<int>(existing[static_cast<size_t>(best)].index);
            }
        }
    return match;
}

// Records every address on the host and sets the next instance to one above the highest; a host
// without functions starts at 0.
AddressPool::AddressPool(const Model& model)
{
    uint64_t maxInstance = 0;
    bool any = false;
    model.forEachPort([&](const PortRef& ref) {
        addressesOf(*ref.port, used_);
        uint64_t instance = number(*ref.port, "instance");
        maxInstance = any ? std::max(maxInstance, instance) : instance;
        any = true;
    });
    nextInstance_ = any ? static_cast<uint32_t>(maxInstance + 1) : 0;
}

// Starts one above the adapter's highest address (a fixed base when it has none), steps past every
// used value wrapping at 48 bits, and records the result: with own addresses up to 0x0a and 0x0b
// taken, it returns 0x0c.
uint64_t AddressPool::allocate(const json& adapter)
{
    std::vector<uint64_t> own;
    for (const json& port : arrayAt(adapter, "ports"))
        addressesOf(port, own);
    uint64_t base = own.empty() ? 0x0090fa000000ull : *std::max_element(own.begin(), own.end());
    uint64_t candidate = (base + 1) & 0xFFFFFFFFFFFFull;
    while (std::find(used_.begin(), used_.end(), candidate) != used_.end())
        candidate = (candidate + 1) & 0xFFFFFFFFFFFFull;
    used_.push_back(candidate);
    return candidate;
}

// Replaces the adapter's functions with one per layout entry, reusing matched functions with their
// addresses and creating the rest. Matching is done before the edit, and oldPorts copies the
// functions so match indices stay valid while the adapter changes. The result is stable-sorted by
// PCI function number.
void rebuildFunctions(ModelEdit& model, size_t adapterIndex, const std::vector<LayoutFunction>& layout,
                      const std::vector<bool>& sriov, AddressPool& pool)
{
    std::vector<int> match = matchLayout(model.adapter(adapterIndex), layout);
    json& adapter = model.adapterMutable(adapterIndex);
    std::vector<json> oldPorts;
    for (const json& p : arrayAt(adapter, "ports"))
        oldPorts.push_back(p);
    std::vector<ModelFunction> existing = modelFunctions(adapter);

    std::vector<json> ports;
    // Functions of no converged kind (none on a converged adapter) stay as they are.
    for (const ModelFunction& m : existing)
        if (m.family == Family::None)
            ports.push_back(oldPorts[m.index]);
    for (size_t i = 0; i < layout.size(); ++i) {
        const LayoutFunction& f = layout[i];
        bool on = i < sriov.size() && sriov[i];
        if (match[i] < 0) {
            // New functions are added to the adapter one by one, so that each address
            // allocated is seen by the next.
            json fresh = newFunction(model, adapter, oldPorts, f, on, pool);
            ports.push_back(std::move(fresh));
            continue;
        }
        json port = oldPorts[static_cast<size_t>(match[i])];
        uint32_t type = functionTypeOf(f.protocol);
        port["hba"]["pciFunctionNumber"] = f.pciFunction;
        json& attrs = port["port"];
        // A NIC function that gains RoCE keeps its identity and only changes type.
        if (number(mergedSection(PortRef{&adapter, &port, 0, 0}, "hba"), "functionType", 0xFF) != type) {
            port["hba"]["functionType"] = type;
            attrs["functionType"] = type;
        }
        // Only NIC and NIC+RoCE functions carry an SR-IOV state.
        if (f.protocol == MX_PROTO_NIC || f.protocol == MX_PROTO_ROCE)
            attrs["sriovState"] = on ? 1 : 0;
        ports.push_back(std::move(port));
    }
    // Equal PCI function numbers keep their order, so kept functions stay ahead of rebuilt ones.
    std::stable_sort(ports.begin(), ports.end(), [&](const json& a, const json& b) {
        return number(a.value("hba", json::object()), "pciFunctionNumber") <
               number(b.value("hba", json::object()), "pciFunctionNumber");
    });
    json list = json::array();
    for (json& p : ports)
        list.push_back(std::move(p));
    adapter["ports"] = std::move(list);
}

// Example: "1Gb/10Gb" splits into "1Gb" and "10Gb", and "10" exceeds 9, so true; "100Mb/1Gb" gives
// false. The text is cut to 255 characters, and the last two characters of a piece are dropped as
// the unit.
bool speedAtLeast10G(const std::string& text)
{
    // Pieces split at "/", each "<n>Gb": a speed of 10Gb or more.
    std::string copy = text.substr(0, 255);
    size_t start = 0;
    while (start <= copy.size()) {
        size_t end = copy.find('/', start);
        std::string piece = copy.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.find("Gb") != std::string::npos && piece.size() >= 2) {
            std::string digits = piece.substr(0, piece.size() - 2);
            if (std::atol(digits.c_str()) > 9)
                return true;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

bool speedBelow10G(const std::string& text)
{
    // Example: "100Mb" and "1Gb" are true, "" is false.
    return !speedAtLeast10G(text) && (text.find("1Gb") != std::string::npos || text.find("Mb") != std::string::npos);
}

// Applies what waits on each adapter, in this order: the reboot port configuration, a changed
// personality, then a changed link configuration. One address pool, built on the first adapter
// with pending changes, serves all adapters, so new addresses stay unique across them.
void rebootPortConfig(ModelEdit& model)
{
    std::optional<AddressPool> pool;
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        const json& adapter = model.adapter(a);
        // Copies of what waits: the adapter is rebuilt below.
        std::optional<json> pc;
        if (const json* c = portConfigOf(adapter); c && c->contains("reboot") && (*c)["reboot"].is_object())
            pc = *c;
        std::optional<json> chosen;
        if (auto p = adapter.find("personalities"); p != adapter.end() && p->is_object() &&
                                                   p->value("configured", json()) != p->value("active", json()))
            chosen = json{{"name", (*p)["configured"]}, {"list", arrayAt(*p, "list")}};
        bool linkPending = false;
        if (auto l = adapter.find("linkConfig"); l != adapter.end() && l->is_object() && l->contains("configured"))
            linkPending = (*l)["configured"] != l->value("active", json());
        // Adapters with nothing waiting are left as they are.
        if (!pc && !chosen && !linkPending)
            continue;
        if (!pool)
            pool.emplace(model);

        if (pc) {
            const json& next = (*pc)["reboot"];
            std::vector<LayoutFunction> layout = layoutOfSet(*pc, next);
            // The SR-IOV state each NIC function reports: its function's bit in the set.
            std::vector<bool> sriov;
            for (const LayoutFunction& f : layout)
                sriov.push_back(flag(next.at("ports").at(f.portIndex).at("functions").at(f.functionIndex), "sriov"));
            rebuildFunctions(model, a, layout, sriov, *pool);
            json& changing = model.adapterMutable(a)["portConfig"];
            // The reboot set becomes active and is removed, so configuredSet reads the active set
            // again.
            changing["active"] = next;
            changing.erase("reboot");
        }
        if (chosen) {
            std::vector<LayoutFunction> layout;
            bool found = false;
            for (const json& p : arrayAt(*chosen, "list")) {
                if (!p.is_object() || p.value("name", json()) != (*chosen)["name"])
                    continue;
                found = true;
                for (const json& f : arrayAt(p, "functions")) {
                    uint32_t protocol = protocolCode(f.value("protocol", json()));
                    if (protocol == MX_PROTO_NONE || protocol == kUnknownProtocol)
                        continue;
                    layout.push_back({static_cast<uint32_t>(number(f, "physicalPort")),
                                      static_cast<uint32_t>(number(f, "pciFunction")), protocol});
                }
                break;
            }
            // An unlisted name rebuilds nothing, yet still becomes the active personality.
            if (found)
                rebuildFunctions(model, a, layout, {}, *pool);
            model.adapterMutable(a)["personalities"]["active"] = (*chosen)["name"];
        }
        if (linkPending) {
            json& lc = model.adapterMutable(a)["linkConfig"];
            // The configured link id becomes the active one.
            lc["active"] = lc["configured"];
        }
    }
}

}  // namespace mx::portcfg
