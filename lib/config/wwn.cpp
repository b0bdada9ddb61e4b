// World wide names of a port, as MX_ReadWWN reads them. The model keeps a port's name
// sets in its "wwns" section; the names in use are the port's own ("wwpn", and the
// node name of its "port" section):
//
//   "wwns": {"factory":     {"wwpn": "10:00:...", "wwnn": "20:00:..."},
//            "nonVolatile": {"wwpn": "...", "wwnn": "..."},
//            "volatile":    {"wwpn": "...", "wwnn": "..."},            absent: none
//            "configured":  {"wwpn": "...", "wwnn": "...", "state": 5}} absent: no change waits
//
// "state" of the configured names says how they wait for activation: 5 volatile and 6
// non-volatile names wait for a warm reboot, 7 and 8 for an adapter restart ("restore":
// true when they bring back factory or NVRAM names). Factory and non-volatile names default
// to the names in use. A port without a WWPN (iSCSI, NIC) has no WWN management (92).
// Further keys:
//   "capability": flags of MX_GetWWNCapability (default: both kinds changeable, activation
//                 by reboot); 0x8000 makes the names read-only (92 for every change)
//   "busyCalls":  the next N changes or restores answer 97 (operation in progress) before
//                 one goes through; counted down per call
// A reboot activates every configured name set, an adapter reset those waiting for a
// restart; activation makes them the port's names (its "wwpn", the port and node names of
// its sections) and the non-volatile (or volatile) set.
#include "lib/config/config_ops.h"
#include "lib/core/attrs.h"
#include "mgmt/mx_config.h"
#include "mgmt/mx_virt.h"

#include <cstring>
#include <string>
#include <vector>

namespace mx::config {

namespace {

// The node name in use: the port section's attribute when it is written as text (an
// attribute may also hold raw bytes or a number, which name no node here).
std::string nodeNameOf(const json& section)
{
    auto it = section.find("nodeWwn");
    return it != section.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json nameSet(const json& set)
{
    return json{{"wwpn", set.value("wwpn", std::string())}, {"wwnn", set.value("wwnn", std::string())}};
}

}  // namespace

int readWWN(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!ref.port->contains("wwpn"))
        return MX_ERR_WWN_NOT_AVAILABLE;
    const json* wwns = nullptr;
    if (auto it = ref.port->find("wwns"); it != ref.port->end() && it->is_object())
        wwns = &*it;
    auto set = [&](const char* key) -> const json* {
        if (!wwns)
            return nullptr;
        auto it = wwns->find(key);
        return it != wwns->end() && it->is_object() ? &*it : nullptr;
    };
    json current = {{"wwpn", ref.port->value("wwpn", std::string())},
                    {"wwnn", nodeNameOf(mergedSection(ref, "port"))}};
    switch (inputUint(in, "type")) {
    case MX_WWN_READ_VOLATILE:
        if (const json* v = set("volatile")) {
            out = nameSet(*v);
            out["state"] = MX_WWN_STATE_VOLATILE_ACTIVE;
        } else {
            out = {{"state", MX_WWN_STATE_NONE}};
        }
        return MX_OK;
    case MX_WWN_READ_NON_VOLATILE:
    case MX_WWN_READ_FACTORY: {
        const json* s = set(inputUint(in, "type") == MX_WWN_READ_FACTORY ? "factory" : "nonVolatile");
        out = s ? nameSet(*s) : current;
        out["state"] = MX_WWN_STATE_CURRENT_NON_VOLATILE;
        return MX_OK;
    }
    case MX_WWN_READ_CURRENT:
        out = current;
        out["state"] = set("volatile") ? MX_WWN_STATE_CURRENT_VOLATILE : MX_WWN_STATE_CURRENT_NON_VOLATILE;
        return MX_OK;
    case MX_WWN_READ_CONFIGURED:
        if (const json* c = set("configured")) {
            out = nameSet(*c);
            uint64_t state = MX_WWN_STATE_NONE;
            if (auto s = c->find("state"); s != c->end())
                jsonNumber(*s, state);
            out["state"] = state;
        } else {
            out = {{"state", MX_WWN_STATE_NONE}};
        }
        return MX_OK;
    default: return MX_ERR_INVALID_ARG;
    }
}

namespace {

// Names held in a set (empty text for a name that is absent).
struct Names {
    std::string wwpn, wwnn;
    bool operator==(const Names&) const = default;
};

Names namesOf(const json& set) { return {set.value("wwpn", std::string()), set.value("wwnn", std::string())}; }

const json* wwnSet(const json& port, const char* key)
{
    auto w = port.find("wwns");
    if (w == port.end() || !w->is_object())
        return nullptr;
    auto it = w->find(key);
    return it != w->end() && it->is_object() ? &*it : nullptr;
}

Names currentNames(const PortRef& ref)
{
    return {ref.port->value("wwpn", std::string()), nodeNameOf(mergedSection(ref, "port"))};
}

uint32_t capabilityOf(const json& port)
{
    uint64_t flags = kDefaultWwnCapability;
    if (auto w = port.find("wwns"); w != port.end() && w->is_object())
        if (auto c = w->find("capability"); c != w->end())
            jsonNumber(*c, flags);
    return static_cast<uint32_t>(flags);
}

// Configured names wait for an adapter restart when the adapter activates names by reset
// only; otherwise for a warm reboot.
uint32_t waitingState(uint32_t capability, bool isVolatile)
{
    bool byReset = (capability & MX_WWNCAP_ACTIVATE_RESET) && !(capability & MX_WWNCAP_ACTIVATE_REBOOT);
    if (byReset)
        return isVolatile ? MX_WWN_STATE_CONFIGURED_VOLATILE_RESTART : MX_WWN_STATE_CONFIGURED_NONVOLATILE_RESTART;
    return isVolatile ? MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT : MX_WWN_STATE_CONFIGURED_NONVOLATILE_REBOOT;
}

// A change that keeps the adapter busy answers 97 for "busyCalls" calls; each such call
// is counted down in the model, so that the caller's repeated calls make progress.
bool stillBusy(const PortEdit& port, json& out)
{
    json& wwns = (*port.port)["wwns"];
    uint64_t busy = 0;
    if (auto b = wwns.find("busyCalls"); b != wwns.end() && jsonNumber(*b, busy) && busy > 0) {
        wwns["busyCalls"] = busy - 1;
        out["pollStatus"] = MX_ERR_WWN_BUSY;
        return true;
    }
    return false;
}

// Whether another port of the host uses the name as its port or node name now, or has it
// configured.
bool usedElsewhere(const Model& model, const PortRef& self, const std::string& name)
{
    bool used = false;
    model.forEachPort([&](const PortRef& ref) {
        if (ref.port == self.port || !ref.port->contains("wwpn"))
            return true;
        Names cur = currentNames(ref);
        if (cur.wwpn == name || cur.wwnn == name)
            used = true;
        if (const json* c = wwnSet(*ref.port, "configured"); c && (namesOf(*c).wwpn == name || namesOf(*c).wwnn == name))
            used = true;
        return !used;
    });
    return used;
}

void configure(const PortEdit& port, const Names& names, uint32_t state, bool restore)
{
    json& wwns = (*port.port)["wwns"];
    json c = {{"wwpn", names.wwpn}, {"wwnn", names.wwnn}, {"state", state}};
    if (restore)
        c["restore"] = true;
    wwns["configured"] = std::move(c);
}

// The names a port answers to, wherever the model keeps them.
void setCurrent(const PortEdit& port, const Names& names)
{
    json& p = *port.port;
    p["wwpn"] = names.wwpn;
    json& section = p["port"];
    if (!section.is_object())
        section = json::object();
    section["portWwn"] = names.wwpn;
    section["nodeWwn"] = names.wwnn;
    if (auto h = p.find("hba"); h != p.end() && h->is_object())
        (*h)["nodeWwn"] = names.wwnn;
}

int wwnPort(const Model& model, const json& in, PortRef& ref)
{
    ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!ref.port->contains("wwpn") || (capabilityOf(*ref.port) & MX_WWNCAP_READ_ONLY))
        return MX_ERR_WWN_NOT_AVAILABLE;
    return MX_OK;
}

}  // namespace

int getWWNCapability(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    if (!ref.port->contains("wwpn"))
        return MX_ERR_WWN_NOT_AVAILABLE;
    out["flags"] = capabilityOf(*ref.port);
    return MX_OK;
}

int changeWWN(ModelEdit& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = wwnPort(model, in, ref))
        return status;
    const uint32_t typeWord = inputUint(in, "type");
    const uint32_t type = typeWord & ~MX_WWN_WRITE_FORCE;
    if (type != MX_WWN_WRITE_VOLATILE && type != MX_WWN_WRITE_NON_VOLATILE)
        return MX_ERR_INVALID_ARG;
    MX_WWN p{}, n{};
    if (!parseAddrText(inputText(in, "wwpn"), p) || !parseAddrText(inputText(in, "wwnn"), n))
        return MX_ERR_INVALID_ARG;
    Names names{addrText(p), addrText(n)};
    if (names.wwpn == names.wwnn || MX_ValidateWwn(p) != MX_OK || MX_ValidateWwn(n) != MX_OK)
        return MX_ERR_INVALID_WWN;
    const uint32_t cap = capabilityOf(*ref.port);
    const bool isVolatile = type == MX_WWN_WRITE_VOLATILE;
    out["state"] = 0;
    if (!(cap & (isVolatile ? MX_WWNCAP_CHANGE_VOLATILE : MX_WWNCAP_CHANGE_NON_VOLATILE)))
        return MX_ERR_WWN_NOT_SUPPORTED;
    if (isVolatile) {
        // Volatile names stand in for the port's own for a while: the port's permanent
        // names cannot serve as them.
        const json* nv = wwnSet(*ref.port, "nonVolatile");
        const json* f = wwnSet(*ref.port, "factory");
        Names permanent = nv ? namesOf(*nv) : currentNames(ref);
        if (names == permanent) {
            out["state"] = MX_WWN_STATE_REFUSED_NON_VOLATILE;
            return MX_ERR_WWN_NOT_SUPPORTED;
        }
        if (f && names == namesOf(*f)) {
            out["state"] = MX_WWN_STATE_REFUSED_FACTORY;
            return MX_ERR_WWN_NOT_SUPPORTED;
        }
    }
    // Force skips the caller's scan of the SAN, never this check: two ports of one host
    // answering to the same name could no longer be told apart.
    if (usedElsewhere(model, ref, names.wwpn) || usedElsewhere(model, ref, names.wwnn))
        return MX_ERR_WWN_DUPLICATE;
    PortEdit port = model.portMutable(ref);
    if (stillBusy(port, out))
        return MX_OK;
    uint32_t state = waitingState(cap, isVolatile);
    configure(port, names, state, false);
    out["state"] = state;
    return MX_OK;
}

int restoreWWN(ModelEdit& model, const json& in, json& out)
{
    PortRef ref;
    if (int status = wwnPort(model, in, ref))
        return status;
    const uint32_t type = inputUint(in, "type");
    if (type != MX_WWN_RESTORE_FACTORY && type != MX_WWN_RESTORE_NVRAM)
        return MX_ERR_INVALID_ARG;
    const json* set = wwnSet(*ref.port, type == MX_WWN_RESTORE_FACTORY ? "factory" : "nonVolatile");
    Names names = set ? namesOf(*set) : currentNames(ref);
    out["state"] = 0;
    if (const json* c = wwnSet(*ref.port, "configured"); c && namesOf(*c) == names) {
        out["state"] = MX_WWN_STATE_DUPLICATE_CONFIGURED;
        return MX_ERR_WWN_DUPLICATE;
    }
    if (names == currentNames(ref) && !wwnSet(*ref.port, "volatile") && !wwnSet(*ref.port, "configured")) {
        out["state"] = MX_WWN_STATE_VOLATILE_ACTIVE;
        return MX_OK;
    }
    PortEdit port = model.portMutable(ref);
    if (stillBusy(port, out))
        return MX_OK;
    uint32_t state = waitingState(capabilityOf(*ref.port), false);
    configure(port, names, state, true);
    out["state"] = state;
    return MX_OK;
}

bool activateWwns(const PortEdit& port, bool reboot)
{
    const json* c = wwnSet(*port.port, "configured");
    if (!c)
        return false;
    uint64_t state = 0;
    if (auto s = c->find("state"); s != c->end())
        jsonNumber(*s, state);
    const bool byReboot = state == MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT ||
                          state == MX_WWN_STATE_CONFIGURED_NONVOLATILE_REBOOT;
    const bool byReset = state == MX_WWN_STATE_CONFIGURED_VOLATILE_RESTART ||
                         state == MX_WWN_STATE_CONFIGURED_NONVOLATILE_RESTART;
    // A reboot restarts every adapter, so it activates names waiting for either.
    if (!(byReset || (reboot && byReboot)))
        return false;
    Names names = namesOf(*c);
    const bool isVolatile = state == MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT ||
                            state == MX_WWN_STATE_CONFIGURED_VOLATILE_RESTART;
    json& wwns = (*port.port)["wwns"];
    if (!wwns.contains("factory") || !wwns.contains("nonVolatile")) {
        // The names the port had from the start stay known as its permanent ones.
        json cur = {{"wwpn", port.port->value("wwpn", std::string())},
                    {"wwnn", nodeNameOf(mergedSection(port.view(), "port"))}};
        if (!wwns.contains("factory"))
            wwns["factory"] = cur;
        if (!wwns.contains("nonVolatile"))
            wwns["nonVolatile"] = cur;
    }
    if (isVolatile) {
        wwns["volatile"] = {{"wwpn", names.wwpn}, {"wwnn", names.wwnn}};
    } else {
        wwns.erase("volatile");
        wwns["nonVolatile"] = {{"wwpn", names.wwpn}, {"wwnn", names.wwnn}};
    }
    wwns.erase("configured");
    setCurrent(port, names);
    return true;
}

void rebootWwns(ModelEdit& model)
{
    std::vector<PortRef> waiting;
    model.forEachPort([&](const PortRef& ref) {
        if (wwnSet(*ref.port, "configured"))
            waiting.push_back(ref);
    });
    for (const PortRef& ref : waiting)
        activateWwns(model.portMutable(ref), true);
}

}  // namespace mx::config

extern "C" MX_STATUS MX_ReadWWN(MX_WWN proxy, MX_WWN address, uint32_t type, MX_WWN* wwpn, MX_WWN* wwnn,
                                uint32_t* state)
{
    if (!wwpn || !wwnn || !state)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::config::op("ReadWWN"), &proxy,
                              mx::json{{"adapter", mx::addrText(address)}, {"type", type}}, out);
        if (status != MX_OK)
            return status;
        MX_WWN p{}, n{};
        mx::parseAddrText(out.value("wwpn", std::string()), p);
        mx::parseAddrText(out.value("wwnn", std::string()), n);
        uint64_t s = 0;
        if (!out.contains("state") || !mx::jsonNumber(out["state"], s))
            return MX_ERR_MODEL;
        *wwpn = p;
        *wwnn = n;
        *state = static_cast<uint32_t>(s);
        return MX_OK;
    });
}

namespace {

MX_STATUS wwnChange(const mx::OpDef& op, MX_WWN proxy, const mx::json& in, uint32_t* state)
{
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(op, &proxy, in, out);
        if (out.is_object() && out.contains("state"))
            *state = mx::outU32(out, "state");
        if (status == MX_OK)
            return static_cast<int>(mx::outU32Or(out, "pollStatus", MX_OK));
        return status;
    });
}

}  // namespace

extern "C" MX_STATUS MX_GetWWNCapability(MX_WWN proxy, MX_WWN address, uint32_t* flags)
{
    if (!flags)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::config::op("GetWWNCapability"), &proxy, mx::json{{"adapter", mx::addrText(address)}}, out);
        if (status == MX_OK)
            *flags = mx::outU32(out, "flags");
        return status;
    });
}

extern "C" MX_STATUS MX_ChangeWWN(MX_WWN proxy, MX_WWN address, MX_WWN wwpn, MX_WWN wwnn, uint32_t type,
                                  uint32_t* state)
{
    if (!state)
        return MX_ERR_INVALID_ARG;
    *state = 0;
    return wwnChange(mx::config::op("ChangeWWN"), proxy,
                     mx::json{{"adapter", mx::addrText(address)}, {"wwpn", mx::addrText(wwpn)},
                              {"wwnn", mx::addrText(wwnn)}, {"type", type}},
                     state);
}

extern "C" MX_STATUS MX_RestoreWWN(MX_WWN proxy, MX_WWN address, uint32_t type, uint32_t* state)
{
    if (!state)
        return MX_ERR_INVALID_ARG;
    *state = 0;
    return wwnChange(mx::config::op("RestoreWWN"), proxy,
                     mx::json{{"adapter", mx::addrText(address)}, {"type", type}}, state);
}
