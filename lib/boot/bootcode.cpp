// Boot code of a port, in the host model: the port's "hba" section (the adapter's
// overlaid with the port's own) carries the boot code state (bootCode: 0 disabled,
// 1 enabled, 2 not present), and on NIC ports the network boot methods the port offers
// (networkBootMethods, "PXE, iBFT") and the one in use (networkBootMethod). A change is
// written into the port's own "hba" section: the state is the port's.
#include "lib/boot/boot_ops.h"

#include "lib/core/attrs.h"
#include "lib/core/model.h"
#include "mgmt/mx_boot.h"

#include <strings.h>

#include <string>
#include <vector>

namespace mx::boot {
namespace {

std::string textOf(const json& section, const char* key)
{
    auto it = section.find(key);
    return it != section.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The methods in "PXE, iBFT".
std::vector<std::string> methodsOf(const std::string& list)
{
    std::vector<std::string> methods;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        size_t end = comma == std::string::npos ? list.size() : comma;
        size_t b = list.find_first_not_of(' ', start);
        size_t e = list.find_last_not_of(' ', end == 0 ? 0 : end - 1);
        if (b != std::string::npos && b < end && e != std::string::npos && e >= b)
            methods.push_back(list.substr(b, e - b + 1));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return methods;
}

json& ownHba(const PortEdit& port)
{
    json& hba = (*port.port)["hba"];
    if (!hba.is_object())
        hba = json::object();
    return hba;
}

}  // namespace

int setBootBiosState(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t enable = inputUint(in, "enable");
    if (enable > 1)
        return MX_ERR_INVALID_ARG;
    json hba = mergedSection(ref, "hba");
    if (!textOf(hba, "networkBootMethods").empty())
        return MX_ERR_FUNCTION_NOT_SUPPORTED;  // network boot is switched by SetNetbootParams
    uint64_t state = 2;
    auto it = hba.find("bootCode");
    if (it == hba.end() || !jsonNumber(*it, state) || state > 1)
        return MX_ERR_NOT_SUPPORTED;  // no boot code on this adapter
    ownHba(model.portMutable(ref))["bootCode"] = enable;
    return 0;
}

int setNetbootParams(ModelEdit& model, const json& in, json&)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    uint32_t enable = inputUint(in, "enable");
    if (enable > 1)
        return MX_ERR_INVALID_ARG;
    json hba = mergedSection(ref, "hba");
    std::vector<std::string> offered = methodsOf(textOf(hba, "networkBootMethods"));
    if (offered.empty())
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    std::string chosen;
    if (enable) {
        std::string method = inputText(in, "method");
        if (method.empty())
            return MX_ERR_INVALID_ARG;
        for (const std::string& m : offered)
            if (strcasecmp(m.c_str(), method.c_str()) == 0)
                chosen = m;
        if (chosen.empty())
            return MX_ERR_NOT_SUPPORTED;
    }
    json& own = ownHba(model.portMutable(ref));
    own["bootCode"] = enable;
    if (enable)
        own["networkBootMethod"] = chosen;
    return 0;
}

}  // namespace mx::boot

using mx::json;

extern "C" MX_STATUS MX_SetBootBiosState(MX_WWN proxy, MX_WWN address, uint32_t enable)
{
    return mx::guard([&] {
        json out;
        return mx::call(mx::boot::op("SetBootBiosState"), &proxy,
                        json{{"adapter", mx::addrText(address)}, {"enable", enable}}, out);
    });
}

extern "C" MX_STATUS MX_SetNetbootParams(MX_WWN proxy, MX_WWN address, uint32_t enable, const char* method)
{
    return mx::guard([&] {
        json in{{"adapter", mx::addrText(address)}, {"enable", enable}};
        if (method)
            in["method"] = method;
        json out;
        return mx::call(mx::boot::op("SetNetbootParams"), &proxy, in, out);
    });
}
