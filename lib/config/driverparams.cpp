// Driver parameters in the host model (adapters.json):
//
//   "globalDriverParams": {                          top level: each driver's global list,
//     "vdnfc": [PARAM, ...], "vdnnic": [...], ...    keyed by driver name
//   },
//   "adapters": [{ ..., "driverParams": [PARAM, ...],        adapter level: shared by its ports
//     "ports": [{ ..., "driverParams": [PARAM, ...] }] }]    port level: wins over the adapter's
//
//   PARAM: {"name": "link-speed", "low": 0, "high": 32, "default": 0, "current": 0,
//           "permanent": 16, "exp": 0, "activation": 5}
//     name        at most 31 characters, matched without regard to case
//     low, high   the allowed range, compared as unsigned 32-bit numbers
//     default     the driver's default
//     current     the value in effect now
//     permanent   the value that survives a reboot; present only while it differs from
//                 current (a permanent change waiting for its activation, or a temporary
//                 value in effect). Absent: current is also the permanent value.
//     exp         the "Exp" flag (0 when absent)
//     activation  when a change takes effect: 0 and 3 after a reboot, 1 at once (dynamic),
//                 2 unspecified, 4 after a driver reload, 5 after an adapter reset
//   Numbers are JSON numbers or "0x..." text.
//
// A port's driver is the driverName of its "hba" section (the adapter's overlaid with the
// port's). A global setting changes the parameter in that driver's global list and in the
// list of every port of the same driver. In a global-list record the default field carries
// the global value, which is the permanent value.
//
// Setting a value: permanent (P) changes the permanent value, and the current one too when
// the parameter is dynamic; temporary (T) changes the current value only, and only for
// dynamic parameters. A reboot (mxhost reboot) makes every permanent value current.
#include "lib/config/driverparams.h"

#include "lib/core/attrs.h"
#include "mgmt/mx_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace mx::config {
namespace {

uint32_t num(const json& p, const char* key, uint32_t fallback = 0)
{
    uint64_t n = fallback;
    if (auto it = p.find(key); it != p.end())
        jsonNumber(*it, n);
    return static_cast<uint32_t>(n);
}

uint32_t permanentValue(const json& p)
{
    return p.contains("permanent") ? num(p, "permanent") : num(p, "current");
}

std::string driverNameOf(const PortRef& ref)
{
    json hba = mergedSection(ref, "hba");
    auto it = hba.find("driverName");
    return it != hba.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The list a port uses: its own, else its adapter's.
const json* paramList(const PortRef& ref)
{
    if (ref.port) {
        if (auto it = ref.port->find("driverParams"); it != ref.port->end() && it->is_array())
            return &*it;
    }
    if (ref.adapter) {
        if (auto it = ref.adapter->find("driverParams"); it != ref.adapter->end() && it->is_array())
            return &*it;
    }
    return nullptr;
}

const json* globalList(const json& model, const std::string& driver)
{
    if (driver.empty())
        return nullptr;
    auto all = model.find("globalDriverParams");
    if (all == model.end() || !all->is_object())
        return nullptr;
    auto it = all->find(driver);
    return it != all->end() && it->is_array() ? &*it : nullptr;
}

const json* findParam(const json* list, const std::string& name)
{
    if (!list)
        return nullptr;
    for (const json& p : *list)
        if (p.is_object() && strcasecmp(p.value("name", std::string()).c_str(), name.c_str()) == 0)
            return &p;
    return nullptr;
}

json record(const json& p, bool global)
{
    return json{{"name", p.value("name", std::string())},
                {"low", num(p, "low")},
                {"high", num(p, "high")},
                {"default", global ? permanentValue(p) : num(p, "default")},
                {"current", num(p, "current")},
                {"exp", num(p, "exp")},
                {"activation", num(p, "activation")}};
}

PortRef portOf(const json& model, const json& in)
{
    MX_WWN address{};
    if (!parseAddrText(in.value("adapter", std::string()), address))
        return {};
    return findPort(model, address);
}

json records(const json* list, bool global)
{
    json out = json::array();
    if (list)
        for (const json& p : *list)
            if (p.is_object())
                out.push_back(record(p, global));
    return out;
}

void apply(json& p, uint32_t value, bool permanent)
{
    uint32_t current = num(p, "current");
    uint32_t kept = permanentValue(p);
    if (permanent) {
        kept = value;
        if (num(p, "activation") == 1)
            current = value;
    } else {
        current = value;
    }
    p["current"] = current;
    if (kept != current)
        p["permanent"] = kept;
    else
        p.erase("permanent");
}

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

}  // namespace

bool parseNameValue(const std::string& text, std::string& name, uint32_t& value)
{
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    name = trimmed(text.substr(0, eq));
    std::string v = trimmed(text.substr(eq + 1));
    if (name.empty() || v.empty())
        return false;
    const char* s = v.c_str();
    bool negative = false;
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '-') {
        negative = true;
        ++s;
    }
    if (!*s)
        return false;
    for (const char* c = s; *c; ++c)
        if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(*c)) : !std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    errno = 0;
    unsigned long long n = std::strtoull(s, nullptr, base);
    if (errno != 0 || n > (negative ? 0x80000000ull : 0xFFFFFFFFull))
        return false;
    value = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n));
    return true;
}

int getDriverParams(const json& model, const json& in, json& out)
{
    PortRef ref = portOf(model, in);
    if (!ref.port)
        return MX_ERR_NO_SUCH_ADAPTER;
    out["params"] = records(paramList(ref), false);
    return 0;
}

int getDriverParamsGlobal(const json& model, const json& in, json& out)
{
    PortRef ref = portOf(model, in);
    if (!ref.port)
        return MX_ERR_NO_SUCH_ADAPTER;
    out["params"] = records(globalList(model, driverNameOf(ref)), true);
    return 0;
}

int setDriverParam(json& model, const json& in, json&)
{
    PortRef ref = portOf(model, in);
    if (!ref.port)
        return MX_ERR_NO_SUCH_ADAPTER;
    std::string name;
    uint32_t value = 0;
    if (!parseNameValue(in.value("text", std::string()), name, value))
        return MX_ERR_INVALID_ARG;
    uint32_t control = in.value("control", 0u);
    bool global = (control & MX_DRVPARAM_GLOBAL) != 0;
    bool permanent = (control & MX_DRVPARAM_PERMANENT) != 0;
    std::string driver = driverNameOf(ref);

    std::vector<const json*> targets;
    if (!global) {
        uint64_t caps = 0;
        if (auto server = facts().find("server"); server != facts().end() && server->is_object())
            if (auto c = server->find("driverCapabilities"); c != server->end())
                jsonNumber(*c, caps);
        if (permanent && (caps & MX_DRVCAP_NO_HBA_PERMANENT))
            return MX_ERR_NOT_SUPPORTED;
        const json* p = findParam(paramList(ref), name);
        if (!p)
            return findParam(globalList(model, driver), name) ? MX_ERR_PARAM_NOT_APPLIED : MX_ERR_PARAM_UNKNOWN;
        targets.push_back(p);
    } else {
        if (const json* p = findParam(globalList(model, driver), name))
            targets.push_back(p);
        std::vector<const json*> seen;
        auto adapters = model.find("adapters");
        if (adapters == model.end() || !adapters->is_array())
            return MX_ERR_MODEL;
        for (const json& adapter : *adapters) {
            auto ports = adapter.find("ports");
            if (ports == adapter.end() || !ports->is_array())
                continue;
            for (const json& port : *ports) {
                PortRef other{&adapter, &port};
                if (&port != ref.port && (driver.empty() || driverNameOf(other) != driver))
                    continue;
                const json* list = paramList(other);
                if (!list || std::find(seen.begin(), seen.end(), list) != seen.end())
                    continue;
                seen.push_back(list);
                if (const json* p = findParam(list, name))
                    targets.push_back(p);
            }
        }
        if (targets.empty())
            return MX_ERR_PARAM_UNKNOWN;
    }
    // Every place must accept the value before any is changed.
    for (const json* p : targets) {
        if (value < num(*p, "low") || value > num(*p, "high"))
            return MX_ERR_PARAM_RANGE;
        if (!permanent && num(*p, "activation") != 1)
            return MX_ERR_PARAM_NOT_APPLIED;
    }
    for (const json* p : targets)
        apply(const_cast<json&>(*p), value, permanent);
    return 0;
}

void rebootDriverParams(json& model)
{
    auto settle = [](json& list) {
        if (!list.is_array())
            return;
        for (json& p : list)
            if (p.is_object() && p.contains("permanent")) {
                p["current"] = p["permanent"];
                p.erase("permanent");
            }
    };
    if (auto g = model.find("globalDriverParams"); g != model.end() && g->is_object())
        for (auto& [driver, list] : g->items())
            settle(list);
    auto adapters = model.find("adapters");
    if (adapters == model.end() || !adapters->is_array())
        return;
    for (json& adapter : *adapters) {
        if (auto l = adapter.find("driverParams"); l != adapter.end())
            settle(*l);
        if (auto ports = adapter.find("ports"); ports != adapter.end() && ports->is_array())
            for (json& port : *ports)
                if (auto l = port.find("driverParams"); l != port.end())
                    settle(*l);
    }
}

}  // namespace mx::config

namespace {

MX_STATUS fetchParams(const char* op, const MX_WWN& proxy, const MX_WWN& address, MX_DRIVER_PARAM* buffer,
                      uint32_t* count)
{
    if (!count)
        return MX_ERR_INVALID_ARG;
    mx::json out;
    int status = mx::call(op, &proxy, mx::json{{"adapter", mx::addrText(address)}}, out);
    if (status != 0)
        return status;
    const mx::json& list = out["params"];
    if (!list.is_array())
        return MX_ERR_MODEL;
    uint32_t room = *count;
    *count = static_cast<uint32_t>(list.size());
    if (list.size() > room || (!buffer && !list.empty()))
        return MX_ERR_BUFFER_TOO_SMALL;
    for (size_t i = 0; i < list.size(); ++i) {
        const mx::json& p = list[i];
        MX_DRIVER_PARAM r;
        std::memset(&r, 0, sizeof r);
        std::string name = p.value("name", std::string());
        std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name - 1));
        r.low = p.value("low", 0u);
        r.high = p.value("high", 0u);
        r.defaultValue = p.value("default", 0u);
        r.currentValue = p.value("current", 0u);
        r.exp = static_cast<uint16_t>(p.value("exp", 0u));
        r.activation = static_cast<uint16_t>(p.value("activation", 0u));
        std::memcpy(&buffer[i], &r, sizeof r);
    }
    return MX_OK;
}

}  // namespace

extern "C" MX_STATUS MX_GetDriverParams(MX_WWN proxy, MX_WWN address, MX_DRIVER_PARAM* buffer, uint32_t* count)
{
    return fetchParams("GetDriverParams", proxy, address, buffer, count);
}

extern "C" MX_STATUS MX_GetDriverParamsGlobal(MX_WWN proxy, MX_WWN address, MX_DRIVER_PARAM* buffer,
                                               uint32_t* count)
{
    return fetchParams("GetDriverParamsGlobal", proxy, address, buffer, count);
}

extern "C" MX_STATUS MX_SetDriverParam(MX_WWN proxy, MX_WWN address, const char* nameValue, uint32_t control)
{
    if (!nameValue)
        return MX_ERR_INVALID_ARG;
    mx::json out;
    return mx::call("SetDriverParam", &proxy,
                    mx::json{{"adapter", mx::addrText(address)}, {"text", nameValue}, {"control", control}}, out);
}
