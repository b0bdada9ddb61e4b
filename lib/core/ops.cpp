#include "lib/core/ops.h"

#include "lib/remote/client.h"

#include <cstdio>
#include <cstring>

namespace mx {

const OpDef* findOp(const std::string& name)
{
    for (const auto* table : {&coreOps(), &hostsOps(), &infoOps(), &configOps()})
        for (const OpDef& op : *table)
            if (name == op.name)
                return &op;
    return nullptr;
}

bool isZeroAddr(const MX_WWN& address)
{
    for (uint8_t b : address.wwn)
        if (b != 0)
            return false;
    return true;
}

std::string addrText(const MX_WWN& a)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", a.wwn[0], a.wwn[1], a.wwn[2],
                  a.wwn[3], a.wwn[4], a.wwn[5], a.wwn[6], a.wwn[7]);
    return text;
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseAddrText(const std::string& text, MX_WWN& a)
{
    std::memset(&a, 0, sizeof a);
    size_t count = 0, i = 0;
    while (i < text.size()) {
        if (count == 8)
            return false;
        int hi = hexDigit(text[i]);
        int lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        a.wwn[count++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
        if (i < text.size()) {
            if (text[i] != ':' && text[i] != '-')
                return false;
            ++i;
            if (i == text.size())
                return false;
        }
    }
    return count == 8 || count == 6;
}

MX_WWN portAddress(const json& port)
{
    MX_WWN a{};
    if (auto it = port.find("wwpn"); it != port.end() && it->is_string()) {
        parseAddrText(it->get<std::string>(), a);
    } else if (auto m = port.find("mac"); m != port.end() && m->is_string()) {
        parseAddrText(m->get<std::string>(), a);
        a.wwn[6] = static_cast<uint8_t>(port.value("logicalHba", 0));
    }
    return a;
}

static bool matches(const MX_WWN& portAddr, const MX_WWN& wanted, bool macPort)
{
    if (std::memcmp(portAddr.wwn, wanted.wwn, 8) == 0)
        return true;
    // A MAC address typed without "/n" names the port whatever its logical HBA number.
    return macPort && wanted.wwn[6] == 0 && wanted.wwn[7] == 0 && std::memcmp(portAddr.wwn, wanted.wwn, 6) == 0;
}

const json& arrayAt(const json& object, const char* key)
{
    static const json empty = json::array();
    if (!object.is_object())
        return empty;
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

PortRef findPort(const json& model, const MX_WWN& address)
{
    auto adapters = model.find("adapters");
    if (adapters == model.end() || !adapters->is_array())
        return {};
    // Exact matches first, so that "/n" picks the right logical HBA.
    for (int pass = 0; pass < 2; ++pass)
        for (const json& adapter : *adapters) {
            auto ports = adapter.find("ports");
            if (ports == adapter.end() || !ports->is_array())
                continue;
            for (const json& port : *ports) {
                MX_WWN pa = portAddress(port);
                bool exact = std::memcmp(pa.wwn, address.wwn, 8) == 0;
                if (pass == 0 ? exact : matches(pa, address, port.contains("mac")))
                    return {&adapter, &port};
            }
        }
    return {};
}

json* findPortMutable(json& model, const MX_WWN& address)
{
    PortRef ref = findPort(model, address);
    return const_cast<json*>(ref.port);
}

json mergedSection(const PortRef& ref, const char* key)
{
    json merged = json::object();
    if (ref.adapter) {
        if (auto it = ref.adapter->find(key); it != ref.adapter->end() && it->is_object())
            merged = *it;
    }
    if (ref.port) {
        if (auto it = ref.port->find(key); it != ref.port->end() && it->is_object())
            for (auto& [k, v] : it->items())
                merged[k] = v;
    }
    return merged;
}

int injectedFailure(const std::string& callName, const MX_WWN* adapter)
{
    const json& f = facts();
    auto list = f.find("failures");
    if (list == f.end() || !list->is_array() || list->empty())
        return 0;
    for (size_t i = 0; i < list->size(); ++i) {
        const json& entry = (*list)[i];
        if (entry.value("call", std::string()) != callName)
            continue;
        if (auto a = entry.find("adapter"); a != entry.end() && a->is_string()) {
            MX_WWN wanted;
            if (!adapter || !parseAddrText(a->get<std::string>(), wanted) ||
                !(matches(wanted, *adapter, true) || matches(*adapter, wanted, true)))
                continue;
        }
        int status = entry.value("status", 1);
        if (entry.contains("count")) {
            // Use up one count under the model lock, on the file as it is now.
            ModelLock lock;
            auto current = readJsonFile(factsFile());
            if (!current)
                return status;
            json& failures = (*current)["failures"];
            for (size_t j = 0; j < failures.size(); ++j) {
                json& e = failures[j];
                if (e.value("call", std::string()) != callName || e.value("adapter", std::string()) !=
                                                                       entry.value("adapter", std::string()))
                    continue;
                long left = e.value("count", 0L);
                if (left <= 0)
                    continue;
                int used = e.value("status", status);
                if (left == 1)
                    failures.erase(j);
                else
                    e["count"] = left - 1;
                writeJsonFile(factsFile(), *current);
                invalidateCache();
                return used;
            }
            invalidateCache();
            continue;
        }
        return status;
    }
    return 0;
}

int callLocal(const std::string& op, const json& in, json& out, bool readOnly)
{
    const OpDef* def = findOp(op);
    if (!def)
        return MX_ERR_NOT_SUPPORTED;
    MX_WWN adapter{};
    bool hasAdapter = false;
    if (auto a = in.find("adapter"); a != in.end() && a->is_string())
        hasAdapter = parseAddrText(a->get<std::string>(), adapter);
    if (int failed = injectedFailure("MX_" + op, hasAdapter ? &adapter : nullptr))
        return failed;
    if (def->read) {
        const json* m = model();
        if (!m)
            return MX_ERR_MODEL;
        return def->read(*m, in, out);
    }
    if (readOnly)
        return MX_ERR_READ_ONLY_HOST;
    ModelLock lock;
    if (!lock.held())
        return MX_ERR_MODEL;
    auto fresh = readJsonFile(modelFile());
    if (!fresh)
        return MX_ERR_MODEL;
    int status = def->write(*fresh, in, out);
    if (status == 0) {
        if (!writeJsonFile(modelFile(), *fresh))
            status = MX_ERR_MODEL;
    }
    invalidateCache();
    return status;
}

int call(const char* op, const MX_WWN* proxy, const json& in, json& out)
{
    if (!proxy || isZeroAddr(*proxy))
        return callLocal(op, in, out);
    return remote::call(*proxy, op, in, out);
}

}  // namespace mx
