// This host's adapter instances and the port description (AIB) of each.
#include "lib/core/attrs.h"
#include "lib/hosts/hosts_ops.h"
#include "mgmt/mx_core.h"

#include <cstring>

namespace mx::hosts {

// Port-type bits by function type.
static uint32_t portTypeBits(uint64_t functionType)
{
    switch (functionType) {
    case 1: return MX_PT_NUMERIC_PORT | MX_PT_ISCSI;
    case 2: return MX_PT_NUMERIC_PORT | MX_PT_FCOE;
    case 3: return MX_PT_NUMERIC_PORT | MX_PT_NIC;
    case 6: return MX_PT_NUMERIC_PORT | MX_PT_NIC | MX_PT_ROCE;
    default: return 0;
    }
}

int getAllLocalHBAInstances(const json& model, const json&, json& out)
{
    json list = json::array();
    for (const json& adapter : arrayAt(model, "adapters"))
        for (const json& port : arrayAt(adapter, "ports"))
            if (port.contains("instance"))
                list.push_back(port["instance"]);
    out["instances"] = list;
    return 0;
}

static std::string text(const json& section, const char* key)
{
    auto it = section.find(key);
    return it != section.end() && it->is_string() ? it->get<std::string>() : std::string();
}

static uint64_t number(const json& section, const char* key, uint64_t fallback)
{
    uint64_t n = fallback;
    if (auto it = section.find(key); it != section.end())
        jsonNumber(*it, n);
    return n;
}

int getLocalHBAInfo(const json& model, const json& in, json& out)
{
    uint32_t wanted = in.value("instance", 0u);
    for (const json& adapter : arrayAt(model, "adapters"))
        for (const json& port : arrayAt(adapter, "ports")) {
            if (!port.contains("instance") || port["instance"] != wanted)
                continue;
            if (port.value("hidden", false))
                return MX_ERR_INSTANCE_HIDDEN;
            PortRef ref{&adapter, &port};
            json hba = mergedSection(ref, "hba");
            json attrs = mergedSection(ref, "port");
            uint64_t ft = number(hba, "functionType", 0);
            out["address"] = addrText(portAddress(port));
            bool macPort = port.contains("mac");
            if (macPort)
                out["nodeAddress"] = text(hba, "currentMac");
            else
                out["nodeAddress"] = text(hba, "nodeWwn");
            out["fabricName"] = text(attrs, "fabricName");
            uint32_t flags = static_cast<uint32_t>(number(hba, "hbaType", 0));
            if (port.value("targetMode", false))
                flags |= MX_AIB_FLAG_TARGET_MODE;
            out["flags"] = flags;
            std::string host = text(hba, "hostName");
            out["hostName"] = host.empty() ? facts().value("hostName", std::string()) : host;
            out["manufacturer"] = text(hba, "manufacturer");
            out["model"] = text(hba, "model");
            out["serialNumber"] = text(hba, "serialNumber");
            out["portNumberText"] = hba.contains("portNumberText") ? text(hba, "portNumberText") : "NA";
            out["portNumber"] = number(hba, "cnaPortNumber", 65535) & 0xFFFF;
            out["pciFunction"] = number(hba, "pciFunctionNumber", 65535) & 0xFFFF;
            out["pciBusNumber"] = number(hba, "pciBusNumber", 65535) & 0xFFFF;
            out["portTypeBits"] = portTypeBits(ft);
            out["subAdapterId"] = text(hba, "subAdapterId");
            return 0;
        }
    return MX_ERR_NO_SUCH_ADAPTER;
}

}  // namespace mx::hosts

using mx::json;

static void copyText(char* field, size_t size, const json& out, const char* key)
{
    std::string s = out.value(key, std::string());
    std::strncpy(field, s.c_str(), size - 1);
    field[size - 1] = '\0';
}

static void copyBytes(uint8_t* field, size_t size, const json& out, const char* key)
{
    std::vector<uint8_t> bytes;
    if (mx::hexBytes(out.value(key, std::string()), bytes) && !bytes.empty())
        std::memcpy(field, bytes.data(), std::min(size, bytes.size()));
}

extern "C" MX_STATUS MX_IsLocalHBA(MX_WWN address, uint32_t* isLocal)
{
    if (!isLocal)
        return MX_ERR_INVALID_ARG;
    *isLocal = 0;
    if (int failed = mx::injectedFailure("MX_IsLocalHBA", &address))
        return failed;
    const json* m = mx::model();
    if (!m)
        return MX_ERR_MODEL;
    *isLocal = mx::findPort(*m, address).port ? 1 : 0;
    return MX_OK;
}

extern "C" MX_STATUS MX_GetAllLocalHBAInstances(uint32_t* count, uint32_t* instances)
{
    if (!count)
        return MX_ERR_INVALID_ARG;
    json out;
    int status = mx::call("GetAllLocalHBAInstances", nullptr, json::object(), out);
    if (status != 0)
        return status;
    const json& list = out["instances"];
    uint32_t capacity = *count;
    *count = static_cast<uint32_t>(list.size());
    if (list.size() > capacity || (!instances && !list.empty()))
        return MX_ERR_BUFFER_TOO_SMALL;
    for (size_t i = 0; i < list.size(); ++i)
        instances[i] = list[i].get<uint32_t>();
    return MX_OK;
}

extern "C" MX_STATUS MX_GetLocalHBAInfoV4(MX_WWN handle, MX_AIB* record)
{
    if (!record)
        return MX_ERR_INVALID_ARG;
    uint32_t instance = (uint32_t(handle.wwn[4]) << 24) | (uint32_t(handle.wwn[5]) << 16) |
                        (uint32_t(handle.wwn[6]) << 8) | handle.wwn[7];
    json out;
    int status = mx::call("GetLocalHBAInfo", nullptr, json{{"instance", instance}}, out);
    if (status != 0)
        return status;
    MX_WWN address{};
    mx::parseAddrText(out.value("address", std::string()), address);
    std::memcpy(record->portWWN, address.wwn, 8);
    copyBytes(record->nodeWWN, 8, out, "nodeAddress");
    copyBytes(record->fabricName, 8, out, "fabricName");
    record->flags = out.value("flags", 0u);
    copyText(record->hostName, sizeof record->hostName, out, "hostName");
    copyText(record->manufacturer, sizeof record->manufacturer, out, "manufacturer");
    copyText(record->model, sizeof record->model, out, "model");
    copyText(record->serialNumber, sizeof record->serialNumber, out, "serialNumber");
    copyText(record->portNumberText, sizeof record->portNumberText, out, "portNumberText");
    record->portNumber = out.value("portNumber", 65535u) & 0xFFFF;
    record->pciFunction = out.value("pciFunction", 65535u) & 0xFFFF;
    record->pciBusNumber = out.value("pciBusNumber", 65535u) & 0xFFFF;
    record->portTypeBits = out.value("portTypeBits", 0u);
    copyText(record->subAdapterId, sizeof record->subAdapterId, out, "subAdapterId");
    return MX_OK;
}
