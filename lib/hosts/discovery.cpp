// Remote discovery: the node addresses of a host, the discovery attributes of a port,
// whether a host is managed through CIM, the inoperative NIC ports; with the address
// text and install directory helpers.
#include "lib/core/attrs.h"
#include "lib/hosts/hosts_ops.h"
#include "lib/info/info_ops.h"
#include "mgmt/mx_hosts.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace mx::hosts {

// Every port that this host shows, in model order.
int getAllNodeAddr(const Model& model, const json&, json& out)
{
    json nodes = json::array();
    model.forEachPort([&](const PortRef& ref) {
        auto hidden = ref.port->find("hidden");
        if (hidden != ref.port->end() && hidden->is_boolean() && hidden->get<bool>())
            return;
        nodes.push_back(addrText(portAddress(*ref.port)));
    });
    out["nodes"] = std::move(nodes);
    return 0;
}

// The adapter attributes of a port as discovery reports them: the adapter's and port's
// "hba" sections, with the host name from the host facts and the fabric name from the
// port section unless the "hba" sections give them. A port whose model says
// "discoveryAttributes": false has none.
int getDiscoveryAttributes(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    auto flag = ref.port->find("discoveryAttributes");
    if (flag != ref.port->end() && flag->is_boolean() && !flag->get<bool>())
        return MX_ERR_NOT_SUPPORTED;
    json hba = info::hbaView(ref);
    if (!hba.contains("fabricName")) {
        json port = mergedSection(ref, "port");
        if (auto f = port.find("fabricName"); f != port.end())
            hba["fabricName"] = *f;
    }
    out["values"] = collectAttrs(hba, hbaAttrDefs());
    return 0;
}

// Our hosts are managed through the agent, unless the host facts say "cimHost": true.
int isCimHost(const Model&, const json&, json& out)
{
    const json& f = facts();
    auto cim = f.find("cimHost");
    out["cim"] = cim != f.end() && cim->is_boolean() && cim->get<bool>();
    return 0;
}

// The model lists inoperative NIC ports at its top level ("deadNicPorts"); a status in
// "deadNicPortsStatus" (29 or 32) models a scan that may have missed some.
int listAllDeadNicPorts(const Model& model, const json&, json& out)
{
    json ports = json::array();
    for (const json& p : arrayOrEmpty(model.hostSection("deadNicPorts"))) {
        if (!p.is_object())
            continue;
        json entry = json::object();
        for (const char* key : {"mac", "serialNumber", "model"}) {
            auto it = p.find(key);
            entry[key] = it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
        }
        ports.push_back(std::move(entry));
    }
    out["ports"] = std::move(ports);
    const json& status = model.hostSection("deadNicPortsStatus");
    out["status"] = status.is_number_integer() ? status.get<int32_t>() : 0;
    return 0;
}

}  // namespace mx::hosts

using mx::json;

namespace {

// Copies text into a fixed field: up to the field's size, terminated only when shorter.
void fillField(char* field, size_t size, const json& value)
{
    const std::string& s = mx::asText(value);
    std::memset(field, 0, size);
    std::memcpy(field, s.data(), std::min(size, s.size()));
}

}  // namespace

extern "C" MX_STATUS MX_GetAllNodeAddr(MX_WWN proxy, void* list)
{
    if (!list)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        uint8_t* bytes = static_cast<uint8_t*>(list);
        uint32_t capacity;
        std::memcpy(&capacity, bytes, 4);
        json out;
        int status = mx::call(mx::hosts::op("GetAllNodeAddr"), &proxy, json::object(), out);
        if (status != 0)
            return status;
        const json& nodes = mx::outArray(out, "nodes");
        if (nodes.size() > 0xFFFFFFFFu)
            throw mx::BadAnswer("nodes: too many");
        std::vector<MX_WWN> addresses;
        addresses.reserve(nodes.size());
        for (const json& n : nodes) {
            MX_WWN a{};
            if (!mx::parseAddrText(mx::asText(n), a))
                throw mx::BadAnswer("nodes: not an address");
            addresses.push_back(a);
        }
        uint32_t count = static_cast<uint32_t>(addresses.size());
        std::memcpy(bytes, &count, 4);
        if (count > capacity)
            return MX_ERR_LIST_TOO_SMALL;
        std::memset(bytes + 4, 0, 4);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(bytes + MX_NODELIST_HEADER + 8 * i, addresses[i].wwn, 8);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_GetDiscoveryAttributes(MX_WWN proxy, MX_WWN address, void* buffer, uint32_t* size)
{
    return mx::info::fetchBlock(mx::hosts::op("GetDiscoveryAttributes"), &proxy, address, buffer, size);
}

extern "C" int IsCimHost(MX_WWN proxy)
{
    // The answer of each host is kept for the process: a listing asks once per port.
    static std::mutex lock;
    static std::map<uint64_t, int> known;
    return mx::guardOr(1, [&] {
        uint64_t key;
        std::memcpy(&key, proxy.wwn, 8);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (auto it = known.find(key); it != known.end())
                return it->second;
        }
        json out;
        if (mx::call(mx::hosts::op("IsCimHost"), &proxy, json::object(), out) != 0)
            return 1;
        int result = mx::outBool(out, "cim") ? 0 : 1;
        std::lock_guard<std::mutex> guard(lock);
        known[key] = result;
        return result;
    });
}

extern "C" MX_STATUS MX_IPtoStrA(const MX_HOSTADDR* record, char* text)
{
    if (!record || !text)
        return MX_ERR_INVALID_ARG;
    int family = (record->flags & MX_HOSTADDR_IPV6) ? AF_INET6 : AF_INET;
    if (!inet_ntop(family, record->ip, text, INET6_ADDRSTRLEN)) {
        text[0] = '\0';
        return MX_ERR_INVALID_ARG;
    }
    return MX_OK;
}

extern "C" MX_STATUS MX_GetAppInstallDirA(char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        std::string dir = mx::installDir();
        if (dir.size() >= size) {
            buffer[0] = '\0';
            return MX_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, dir.c_str(), dir.size() + 1);
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_ListAllDeadNicPorts(MX_WWN proxy, MX_DEADNICPORT* records, uint32_t* count)
{
    if (!count || (!records && *count))
        return MX_ERR_INVALID_ARG;
    uint32_t capacity = *count;
    *count = 0;
    return mx::guard([&]() -> int {
        json out;
        int status = mx::call(mx::hosts::op("ListAllDeadNicPorts"), &proxy, json::object(), out);
        if (status != 0)
            return status;
        // The whole answer is decoded before any record is filled.
        const json& ports = mx::outArray(out, "ports");
        int32_t scan = mx::outI32(out, "status");
        std::vector<MX_DEADNICPORT> decoded;
        for (const json& p : ports) {
            if (decoded.size() == capacity)
                break;
            mx::asObject(p);
            MX_DEADNICPORT r;
            std::memset(&r, 0, sizeof r);
            // An empty MAC address is listed as zeros.
            std::vector<uint8_t> mac;
            const std::string& macText = mx::outText(p, "mac");
            if (!macText.empty() && (!mx::hexBytes(macText, mac) || mac.size() != 6))
                throw mx::BadAnswer("mac: not a MAC address");
            if (!mac.empty())
                std::memcpy(r.mac, mac.data(), 6);
            fillField(r.serialNumber, sizeof r.serialNumber, mx::outValue(p, "serialNumber"));
            fillField(r.model, sizeof r.model, mx::outValue(p, "model"));
            decoded.push_back(r);
        }
        bool more = ports.size() > decoded.size();
        if (!decoded.empty())
            std::memcpy(records, decoded.data(), decoded.size() * sizeof decoded[0]);
        *count = static_cast<uint32_t>(decoded.size());
        if (more)
            return static_cast<int>(MX_ERR_PORT_LIST_INCOMPLETE);
        return static_cast<int>(scan);
    });
}
