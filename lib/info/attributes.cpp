// Attribute blocks of adapters, ports and the server, features and driver types.
#include "lib/core/clock.h"
#include "lib/info/info_ops.h"
#include "lib/info/traffic.h"
#include "mgmt/mx_info.h"

#include <cstdio>
#include <cstring>

namespace mx::info {

// True only when the merged "driver" section has a numeric "type" equal to kTargetModeDriver; a
// missing or non-numeric type gives false.
bool targetModePort(const PortRef& ref)
{
    json driver = mergedSection(ref, "driver");
    uint64_t type = 0;
    auto it = driver.find("type");
    return it != driver.end() && jsonNumber(*it, type) && type == kTargetModeDriver;
}

// Starts from the merged "hba" section. It fills "hostName" from the host facts only when the key
// is absent, so a present empty name is kept. It then makes the target-mode bit of a numeric
// "hbaType" agree with targetModePort. For example, type 5 on a target-mode port becomes 5 |
// MX_AIB_FLAG_TARGET_MODE.
json hbaView(const PortRef& ref)
{
    json hba = mergedSection(ref, "hba");
    if (!hba.contains("hostName"))
        hba["hostName"] = facts().value("hostName", std::string());
    uint64_t type = 0;
    if (auto it = hba.find("hbaType"); it != hba.end() && !it->is_object() && jsonNumber(*it, type)) {
        uint64_t flagged = targetModePort(ref) ? type | MX_AIB_FLAG_TARGET_MODE : type & ~uint64_t(MX_AIB_FLAG_TARGET_MODE);
        // The value is written only when the bit changed, so an hbaType whose bit already agrees
        // keeps its stored form.
        if (flagged != type)
            *it = flagged;
    }
    return hba;
}

namespace {

// Shared by the six attribute operations. The "hba" section goes through hbaView; any other
// section is read through liveSection at the current time. The result is then reduced to the
// fields named by defs.
int answer(const Model& model, const json& in, json& out, const char* section, const std::vector<AttrDef>& defs)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json values = std::strcmp(section, "hba") == 0 ? hbaView(ref) : liveSection(model, ref, section, nowMs());
    out["values"] = collectAttrs(values, defs);
    return 0;
}

}  // namespace

int getHBAAttributes(const Model& m, const json& in, json& out) { return answer(m, in, out, "hba", hbaAttrDefs()); }
int getHBAAttributes2(const Model& m, const json& in, json& out) { return answer(m, in, out, "hba", hbaAttrDefs2()); }
int getPortAttributes(const Model& m, const json& in, json& out)
{
    return answer(m, in, out, "port", portAttrDefs());
}
int getPortAttributes2(const Model& m, const json& in, json& out)
{
    return answer(m, in, out, "port", portAttrDefs2());
}
int getPortStatistics(const Model& m, const json& in, json& out)
{
    return answer(m, in, out, "statistics", portStatDefs());
}
int getPortStatistics2(const Model& m, const json& in, json& out)
{
    return answer(m, in, out, "statistics", portStatDefs2());
}

// The address is ignored. The server section comes from the host facts, with "hostName" added from
// the facts when the section lacks it.
int getServerAttributes(const Model&, const json&, json& out)
{
    const json& f = facts();
    json server = f.value("server", json::object());
    if (!server.contains("hostName"))
        server["hostName"] = f.value("hostName", std::string());
    out["values"] = collectAttrs(server, serverAttrDefs());
    return 0;
}

int getHBAFeature(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json features = mergedSection(ref, "features");
    // Features are keyed by the decimal text of the feature number: feature 7 is looked up as "7".
    // An absent key reports 255.
    std::string key = std::to_string(inputUint(in, "feature"));
    uint64_t value = 255;  // not reported
    if (auto it = features.find(key); it != features.end()) {
        // {"status": N}: asking this one feature fails with status N.
        if (it->is_object() && it->contains("status"))
            return it->at("status").get<int>();
        jsonNumber(*it, value);
    }
    out["value"] = value;
    return 0;
}

int getDriverType(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    json driver = mergedSection(ref, "driver");
    uint64_t type = 0;
    auto it = driver.find("type");
    // A missing or non-numeric driver "type" fails with MX_ERR_NOT_SUPPORTED instead of reporting
    // 0.
    if (it == driver.end() || !jsonNumber(*it, type))
        return MX_ERR_NOT_SUPPORTED;
    out["type"] = type;
    return 0;
}

// Matches only the low 16 bits, so type 0x10003 matches an entry with type 3. The first matching
// entry wins, even when its name is missing. An empty result makes MX_GetAdapterType report
// MX_ERR_NOT_SUPPORTED.
std::string adapterTypeName(uint32_t type)
{
    const json& f = facts();
    auto table = f.find("adapterTypes");
    if (table == f.end())
        return {};
    for (const json& entry : arrayOrEmpty(*table)) {
        uint64_t code = 0;
        auto t = entry.find("type");
        if (t == entry.end() || !jsonNumber(*t, code) || (code & 0xFFFF) != (type & 0xFFFF))
            continue;
        auto n = entry.find("name");
        return n != entry.end() && n->is_string() ? n->get<std::string>() : std::string();
    }
    return {};
}

// The operation gets the address as text under "adapter". Its "values" list is encoded into the
// caller's buffer by encodeAttrBlock, which receives size as given. A null proxy is passed by the
// variants without a proxy argument.
MX_STATUS fetchBlock(const OpDef& op, const MX_WWN* proxy, const MX_WWN& address, void* buffer, uint32_t* size)
{
    if (!buffer || !size)
        return MX_ERR_INVALID_ARG;
    return guard([&] {
        json out;
        int status = call(op, proxy, json{{"adapter", addrText(address)}}, out);
        if (status != 0)
            return status;
        return encodeAttrBlock(outArray(out, "values"), buffer, size);
    });
}

}  // namespace mx::info

using mx::json;
using mx::info::fetchBlock;
using mx::info::op;

extern "C" MX_STATUS MX_GetHBAAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock(op("GetHBAAttributes"), &proxy, address, buffer, size);
}

extern "C" MX_STATUS MX_GetHBAAttributes2(MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock(op("GetHBAAttributes2"), nullptr, address, buffer, size);
}

extern "C" MX_STATUS MX_GetPortAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock(op("GetPortAttributes"), &proxy, address, buffer, size);
}

extern "C" MX_STATUS MX_GetPortAttributes2(MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock(op("GetPortAttributes2"), nullptr, address, buffer, size);
}

extern "C" MX_STATUS MX_GetPortStatistics(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock(op("GetPortStatistics"), &proxy, address, buffer, size);
}

extern "C" MX_STATUS MX_GetPortStatistics2(MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock(op("GetPortStatistics2"), nullptr, address, buffer, size);
}

extern "C" MX_STATUS MX_GetServerAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock(op("GetServerAttributes"), &proxy, address, buffer, size);
}

extern "C" MX_STATUS MX_GetHBAFeature(MX_WWN proxy, MX_WWN address, uint32_t feature, uint32_t* value)
{
    if (!value)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json out;
        int status =
            mx::call(op("GetHBAFeature"), &proxy, json{{"adapter", mx::addrText(address)}, {"feature", feature}}, out);
        // *value is written only on success, so a failing status leaves the caller's value as it
        // was.
        if (status == 0)
            *value = static_cast<uint32_t>(mx::outUnsigned(out, "value", UINT64_MAX));
        return status;
    });
}

extern "C" MX_STATUS MX_GetDriverType(MX_WWN proxy, MX_WWN address, uint32_t* type)
{
    if (!type)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        json out;
        int status = mx::call(op("GetDriverType"), &proxy, json{{"adapter", mx::addrText(address)}}, out);
        if (status == 0)
            *type = static_cast<uint32_t>(mx::outUnsigned(out, "type", UINT64_MAX));
        return status;
    });
}

// The name of an adapter type, from this host's table of adapter types.
extern "C" MX_STATUS MX_GetAdapterType(uint32_t type, char* name)
{
    if (!name)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        std::string found = mx::info::adapterTypeName(type);
        if (found.empty())
            return MX_ERR_NOT_SUPPORTED;
        // The name is cut to 23 characters plus a terminator, so the caller's buffer must hold at
        // least 24 bytes.
        std::snprintf(name, 24, "%s", found.c_str());
        return MX_OK;
    });
}
