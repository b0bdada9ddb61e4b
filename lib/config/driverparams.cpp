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
#include <optional>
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

// Where a parameter list lives: a port's own, an adapter's, or a driver's global list.
struct ListPlace {
    enum Kind { Port, Adapter, Global } kind;
    size_t adapter = 0;
    size_t port = 0;
    std::string driver;
    bool operator==(const ListPlace&) const = default;
};

// The list a port uses: its own, else its adapter's.
std::optional<ListPlace> listPlaceOf(const PortRef& ref)
{
    if (auto it = ref.port->find("driverParams"); it != ref.port->end() && it->is_array())
        return ListPlace{ListPlace::Port, ref.adapterIndex, ref.portIndex, {}};
    if (auto it = ref.adapter->find("driverParams"); it != ref.adapter->end() && it->is_array())
        return ListPlace{ListPlace::Adapter, ref.adapterIndex, 0, {}};
    return std::nullopt;
}

const json* globalList(const Model& model, const std::string& driver)
{
    if (driver.empty())
        return nullptr;
    const json& all = model.hostSection("globalDriverParams");
    if (!all.is_object())
        return nullptr;
    auto it = all.find(driver);
    return it != all.end() && it->is_array() ? &*it : nullptr;
}

const json* listAt(const Model& model, const ListPlace& place)
{
    switch (place.kind) {
    case ListPlace::Port: return &model.adapter(place.adapter).at("ports").at(place.port).at("driverParams");
    case ListPlace::Adapter: return &model.adapter(place.adapter).at("driverParams");
    case ListPlace::Global: return globalList(model, place.driver);
    }
    return nullptr;
}

json& listAtMutable(ModelEdit& model, const ListPlace& place)
{
    switch (place.kind) {
    case ListPlace::Port: return model.adapterMutable(place.adapter).at("ports").at(place.port).at("driverParams");
    case ListPlace::Adapter: return model.adapterMutable(place.adapter).at("driverParams");
    case ListPlace::Global: break;
    }
    return model.hostSectionMutable("globalDriverParams").at(place.driver);
}

const json* paramList(const Model& model, const PortRef& ref)
{
    auto place = listPlaceOf(ref);
    return place ? listAt(model, *place) : nullptr;
}

std::optional<size_t> findParam(const json* list, const std::string& name)
{
    if (!list)
        return std::nullopt;
    for (size_t i = 0; i < list->size(); ++i) {
        const json& p = (*list)[i];
        if (p.is_object() && strcasecmp(p.value("name", std::string()).c_str(), name.c_str()) == 0)
            return i;
    }
    return std::nullopt;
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

int getDriverParams(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    out["params"] = records(paramList(model, ref), false);
    return 0;
}

int getDriverParamsGlobal(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    out["params"] = records(globalList(model, driverNameOf(ref)), true);
    return 0;
}

int setDriverParam(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    std::string name;
    uint32_t value = 0;
    if (!parseNameValue(inputText(in, "text"), name, value))
        return MX_ERR_INVALID_ARG;
    uint32_t control = inputUint(in, "control");
    bool global = (control & MX_DRVPARAM_GLOBAL) != 0;
    bool permanent = (control & MX_DRVPARAM_PERMANENT) != 0;
    std::string driver = driverNameOf(ref);

    // The parameter in every list the setting reaches: (list, index in it).
    std::vector<std::pair<ListPlace, size_t>> targets;
    if (!global) {
        uint64_t caps = 0;
        if (auto server = facts().find("server"); server != facts().end() && server->is_object())
            if (auto c = server->find("driverCapabilities"); c != server->end())
                jsonNumber(*c, caps);
        if (permanent && (caps & MX_DRVCAP_NO_HBA_PERMANENT))
            return MX_ERR_NOT_SUPPORTED;
        auto place = listPlaceOf(ref);
        auto index = place ? findParam(listAt(model, *place), name) : std::nullopt;
        if (!index)
            return findParam(globalList(model, driver), name) ? MX_ERR_PARAM_NOT_APPLIED : MX_ERR_PARAM_UNKNOWN;
        targets.emplace_back(*place, *index);
    } else {
        if (auto index = findParam(globalList(model, driver), name))
            targets.emplace_back(ListPlace{ListPlace::Global, 0, 0, driver}, *index);
        std::vector<ListPlace> seen;
        model.forEachPort([&](const PortRef& other) {
            if (other.port != ref.port && (driver.empty() || driverNameOf(other) != driver))
                return;
            auto place = listPlaceOf(other);
            if (!place || std::find(seen.begin(), seen.end(), *place) != seen.end())
                return;
            seen.push_back(*place);
            if (auto index = findParam(listAt(model, *place), name))
                targets.emplace_back(*place, *index);
        });
        if (targets.empty())
            return MX_ERR_PARAM_UNKNOWN;
    }
    // Every place must accept the value before any is changed.
    for (const auto& [place, index] : targets) {
        const json& p = listAt(model, place)->at(index);
        if (value < num(p, "low") || value > num(p, "high"))
            return MX_ERR_PARAM_RANGE;
        if (!permanent && num(p, "activation") != 1)
            return MX_ERR_PARAM_NOT_APPLIED;
    }
    for (const auto& [place, index] : targets)
        apply(listAtMutable(model, place).at(index), value, permanent);
    return 0;
}

void rebootDriverParams(ModelEdit& model)
{
    auto pending = [](const json& list) {
        for (const json& p : arrayOrEmpty(list))
            if (p.is_object() && p.contains("permanent"))
                return true;
        return false;
    };
    auto settle = [](json& list) {
        if (!list.is_array())
            return;
        for (json& p : list)
            if (p.is_object() && p.contains("permanent")) {
                p["current"] = p["permanent"];
                p.erase("permanent");
            }
    };
    // Only the lists with a value waiting are touched.
    std::vector<std::string> drivers;
    const json& global = model.hostSection("globalDriverParams");
    if (global.is_object())
        for (auto& [driver, list] : global.items())
            if (pending(list))
                drivers.push_back(driver);
    for (const std::string& driver : drivers)
        settle(model.hostSectionMutable("globalDriverParams")[driver]);
    for (size_t a = 0; a < model.adapterCount(); ++a) {
        const json& adapter = model.adapter(a);
        bool waiting = pending(arrayAt(adapter, "driverParams"));
        for (const json& port : arrayAt(adapter, "ports"))
            waiting = waiting || pending(arrayAt(port, "driverParams"));
        if (!waiting)
            continue;
        json& changing = model.adapterMutable(a);
        if (auto l = changing.find("driverParams"); l != changing.end())
            settle(*l);
        if (auto ports = changing.find("ports"); ports != changing.end() && ports->is_array())
            for (json& port : *ports)
                if (auto l = port.find("driverParams"); l != port.end())
                    settle(*l);
    }
}

}  // namespace mx::config

namespace {

MX_STATUS fetchParams(const mx::OpDef& op, const MX_WWN& proxy, const MX_WWN& address, MX_DRIVER_PARAM* buffer,
                      uint32_t* count)
{
    if (!count)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(op, &proxy, mx::json{{"adapter", mx::addrText(address)}}, out);
        if (status != 0)
            return status;
        // The whole answer is decoded before any record is filled.
        const mx::json& list = mx::outArray(out, "params");
        std::vector<MX_DRIVER_PARAM> records;
        records.reserve(std::min<size_t>(list.size(), 4096));
        for (const mx::json& p : list) {
            MX_DRIVER_PARAM r;
            std::memset(&r, 0, sizeof r);
            const std::string& name = mx::outText(p, "name");
            std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name - 1));
            r.low = mx::outU32(p, "low");
            r.high = mx::outU32(p, "high");
            r.defaultValue = mx::outU32(p, "default");
            r.currentValue = mx::outU32(p, "current");
            r.exp = static_cast<uint16_t>(mx::outU32(p, "exp"));
            r.activation = static_cast<uint16_t>(mx::outU32(p, "activation"));
            records.push_back(r);
        }
        uint32_t room = *count;
        if (records.size() > 0xFFFFFFFFu)
            throw mx::BadAnswer("params: too many");
        *count = static_cast<uint32_t>(records.size());
        if (records.size() > room || (!buffer && !records.empty()))
            return MX_ERR_BUFFER_TOO_SMALL;
        if (!records.empty())
            std::memcpy(buffer, records.data(), records.size() * sizeof records[0]);
        return MX_OK;
    });
}

}  // namespace

extern "C" MX_STATUS MX_GetDriverParams(MX_WWN proxy, MX_WWN address, MX_DRIVER_PARAM* buffer, uint32_t* count)
{
    return fetchParams(mx::config::op("GetDriverParams"), proxy, address, buffer, count);
}

extern "C" MX_STATUS MX_GetDriverParamsGlobal(MX_WWN proxy, MX_WWN address, MX_DRIVER_PARAM* buffer,
                                               uint32_t* count)
{
    return fetchParams(mx::config::op("GetDriverParamsGlobal"), proxy, address, buffer, count);
}

extern "C" MX_STATUS MX_SetDriverParam(MX_WWN proxy, MX_WWN address, const char* nameValue, uint32_t control)
{
    if (!nameValue)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        mx::json out;
        return mx::call(mx::config::op("SetDriverParam"), &proxy,
                        mx::json{{"adapter", mx::addrText(address)}, {"text", nameValue}, {"control", control}}, out);
    });
}
