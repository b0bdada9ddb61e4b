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
// non-volatile names wait for a warm reboot, 7 and 8 for an adapter restart. Factory and
// non-volatile names default to the names in use. A port without a WWPN (iSCSI, NIC) has
// no WWN management (92).
#include "lib/config/config_ops.h"
#include "lib/core/attrs.h"
#include "mgmt/mx_config.h"

#include <cstring>

namespace mx::config {

namespace {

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
                    {"wwnn", mergedSection(ref, "port").value("nodeWwn", std::string())}};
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
