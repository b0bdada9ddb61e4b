// Attribute blocks of adapters, ports and the server, features and driver types.
#include "lib/info/info_ops.h"
#include "mgmt/mx_info.h"

#include <cstdio>
#include <cstring>

namespace mx::info {

static PortRef portOf(const json& model, const json& in)
{
    MX_WWN address{};
    if (!parseAddrText(in.value("adapter", std::string()), address))
        return {};
    return findPort(model, address);
}

// The adapter's attributes: the adapter's and port's "hba" sections, with the host
// name from the host facts unless the model gives one.
static json hbaSection(const PortRef& ref)
{
    json hba = mergedSection(ref, "hba");
    if (!hba.contains("hostName"))
        hba["hostName"] = facts().value("hostName", std::string());
    return hba;
}

static int answer(const json& model, const json& in, json& out, const char* section,
                  const std::vector<AttrDef>& defs)
{
    PortRef ref = portOf(model, in);
    if (!ref.port)
        return MX_ERR_NO_SUCH_ADAPTER;
    json values = std::strcmp(section, "hba") == 0 ? hbaSection(ref) : mergedSection(ref, section);
    out["values"] = collectAttrs(values, defs);
    return 0;
}

int getHBAAttributes(const json& m, const json& in, json& out) { return answer(m, in, out, "hba", hbaAttrDefs()); }
int getHBAAttributes2(const json& m, const json& in, json& out) { return answer(m, in, out, "hba", hbaAttrDefs2()); }
int getPortAttributes(const json& m, const json& in, json& out) { return answer(m, in, out, "port", portAttrDefs()); }
int getPortAttributes2(const json& m, const json& in, json& out)
{
    return answer(m, in, out, "port", portAttrDefs2());
}
int getPortStatistics(const json& m, const json& in, json& out)
{
    return answer(m, in, out, "statistics", portStatDefs());
}
int getPortStatistics2(const json& m, const json& in, json& out)
{
    return answer(m, in, out, "statistics", portStatDefs2());
}

int getServerAttributes(const json& model, const json& in, json& out)
{
    (void)model;
    (void)in;
    const json& f = facts();
    json server = f.value("server", json::object());
    if (!server.contains("hostName"))
        server["hostName"] = f.value("hostName", std::string());
    out["values"] = collectAttrs(server, serverAttrDefs());
    return 0;
}

int getHBAFeature(const json& model, const json& in, json& out)
{
    PortRef ref = portOf(model, in);
    if (!ref.port)
        return MX_ERR_NO_SUCH_ADAPTER;
    json features = mergedSection(ref, "features");
    std::string key = std::to_string(in.value("feature", 0u));
    uint64_t value = 255;  // not reported
    if (auto it = features.find(key); it != features.end())
        jsonNumber(*it, value);
    out["value"] = value;
    return 0;
}

int getDriverType(const json& model, const json& in, json& out)
{
    PortRef ref = portOf(model, in);
    if (!ref.port)
        return MX_ERR_NO_SUCH_ADAPTER;
    json driver = mergedSection(ref, "driver");
    uint64_t type = 0;
    auto it = driver.find("type");
    if (it == driver.end() || !jsonNumber(*it, type))
        return MX_ERR_NOT_SUPPORTED;
    out["type"] = type;
    return 0;
}

MX_STATUS fetchBlock(const char* op, const MX_WWN* proxy, const MX_WWN& address, void* buffer, uint32_t* size)
{
    if (!buffer || !size)
        return MX_ERR_INVALID_ARG;
    json out;
    int status = call(op, proxy, json{{"adapter", addrText(address)}}, out);
    if (status != 0)
        return status;
    return encodeAttrBlock(out["values"], buffer, size);
}

}  // namespace mx::info

using mx::json;
using mx::info::fetchBlock;

extern "C" MX_STATUS MX_GetHBAAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock("GetHBAAttributes", &proxy, address, buffer, size);
}

extern "C" MX_STATUS MX_GetHBAAttributes2(MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock("GetHBAAttributes2", nullptr, address, buffer, size);
}

extern "C" MX_STATUS MX_GetPortAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock("GetPortAttributes", &proxy, address, buffer, size);
}

extern "C" MX_STATUS MX_GetPortAttributes2(MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock("GetPortAttributes2", nullptr, address, buffer, size);
}

extern "C" MX_STATUS MX_GetPortStatistics(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock("GetPortStatistics", &proxy, address, buffer, size);
}

extern "C" MX_STATUS MX_GetPortStatistics2(MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock("GetPortStatistics2", nullptr, address, buffer, size);
}

extern "C" MX_STATUS MX_GetServerAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return fetchBlock("GetServerAttributes", &proxy, address, buffer, size);
}

extern "C" MX_STATUS MX_GetHBAFeature(MX_WWN proxy, MX_WWN address, uint32_t feature, uint32_t* value)
{
    if (!value)
        return MX_ERR_INVALID_ARG;
    json out;
    int status = mx::call("GetHBAFeature", &proxy, json{{"adapter", mx::addrText(address)}, {"feature", feature}}, out);
    uint64_t v = 255;
    if (status == 0) {
        if (auto it = out.find("value"); it != out.end())
            mx::jsonNumber(*it, v);
        *value = static_cast<uint32_t>(v);
    }
    return status;
}

extern "C" MX_STATUS MX_GetDriverType(MX_WWN proxy, MX_WWN address, uint32_t* type)
{
    if (!type)
        return MX_ERR_INVALID_ARG;
    json out;
    int status = mx::call("GetDriverType", &proxy, json{{"adapter", mx::addrText(address)}}, out);
    uint64_t t = 0;
    if (status == 0) {
        if (auto it = out.find("type"); it != out.end())
            mx::jsonNumber(*it, t);
        *type = static_cast<uint32_t>(t);
    }
    return status;
}

// Names of the HBA types the library knows.
extern "C" MX_STATUS MX_GetAdapterType(uint32_t type, char* name)
{
    struct Named {
        uint32_t type;
        const char* name;
    };
    static const Named kNames[] = {
        {0x0E, "VZ-FC16 HBA"},   {0x0F, "VZ-FC32 HBA"},     {0x10, "VZ-FC64 HBA"},
        {0x20, "VZ-CNA10 CNA"},  {0x21, "VZ-CNA25 CNA"},    {0x30, "VZ-ISC10 iSCSI"},
        {0x40, "VZ-RN25 NIC"},
    };
    if (!name)
        return MX_ERR_INVALID_ARG;
    for (const Named& n : kNames)
        if (n.type == (type & 0xFFFF)) {
            std::snprintf(name, 24, "%s", n.name);
            return MX_OK;
        }
    return MX_ERR_NOT_SUPPORTED;
}
