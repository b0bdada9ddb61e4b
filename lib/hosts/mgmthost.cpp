// Management-host registration. The management host keeps the hosts registered with it
// in its host state:
//   "managedHosts": [{"host": "sanhost01", "address": "127.0.0.1", "atMs": 1700000000000}]
// one entry per host name: the name the registering host gave and the address its
// request came from (as the agent saw it; "local" for a call made on the host itself).
#include "lib/hosts/hosts_ops.h"

#include "lib/core/clock.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace mx::hosts {

// The host name must be 1 to 255 bytes with no control characters (below 0x20 or 0x7F). Bytes of
// 0x80 and above are accepted, so UTF-8 names pass.
int registerMgmtHost(ModelEdit& model, const json& in, json&)
{
    std::string name = inputText(in, "hostName");
    if (name.empty() || name.size() > 255)
        return MX_ERR_INVALID_ARG;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return MX_ERR_INVALID_ARG;
    bool unregister = inputBool(in, "unregister");
    // A request without "peer" is recorded with the address "local".
    std::string peer = in.contains("peer") ? inputText(in, "peer") : std::string("local");
    json& state = model.hostStateMutable();
    // operator[] creates the key as null when it is absent. That value, or any other non-array, is
    // replaced by an empty list.
    json& hosts = state["managedHosts"];
    if (!hosts.is_array())
        hosts = json::array();
    // The list is rebuilt without any object entry of the same host name, so each name appears at
    // most once. Registering again moves the host to the end with a fresh address and time;
    // unregistering only removes it. Entries that are not objects are kept.
    json kept = json::array();
    for (json& entry : hosts)
        if (!(entry.is_object() && entry.value("host", std::string()) == name))
            kept.push_back(std::move(entry));
    if (!unregister)
        kept.push_back({{"host", name}, {"address", peer}, {"atMs", nowMs()}});
    hosts = std::move(kept);
    return MX_OK;
}

}  // namespace mx::hosts

namespace {

// "name", "name:port", "[v6]", "[v6]:port" or a bare IPv6 address.
bool splitHost(const std::string& text, std::string& name, uint16_t& port)
{
    port = 0;
    bool hasPort = false;
    std::string portText;
    // In the bracket form, the name is what lies between the brackets. "[]" yields an empty name,
    // which is rejected below.
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        name = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            hasPort = true;
            portText = rest.substr(1);
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        size_t colon = text.find(':');
        name = text.substr(0, colon);
        hasPort = true;
        portText = text.substr(colon + 1);
    } else {
        name = text;
    }
    if (name.empty())
        return false;
    if (!hasPort)
        return true;
    // At most 5 digits keeps n far from overflow. The range check then rejects "0" and "70000".
    if (portText.empty() || portText.size() > 5)
        return false;
    unsigned long n = 0;
    for (char c : portText) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535)
        return false;
    port = static_cast<uint16_t>(n);
    return true;
}

}  // namespace

// Resolves the target host to an address record and adds it to the lookup table to get a proxy;
// this order is needed because the proxy is made from the filled record. It then runs
// RegisterMgmtHost on that proxy with this host's own name, so the entry is stored in the target's
// state. A host given without a port passes port 0.
extern "C" MX_STATUS MX_RegisterMgmtHost(const char* host, uint32_t reserved, uint32_t unregister)
{
    if (!host || reserved != 0)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        std::string name;
        uint16_t port = 0;
        if (!splitHost(host, name, port))
            return MX_ERR_INVALID_ARG;
        MX_HOSTADDR record;
        std::memset(&record, 0, sizeof record);
        int status = MX_RemoteOOBHostAddrV2(name.c_str(), port, &record);
        if (status != MX_OK)
            return status;
        MX_WWN proxy{};
        status = MX_AddOOBAddressToLookupTable(&proxy, &record);
        if (status != MX_OK)
            return status;
        mx::json out;
        return mx::call(mx::hosts::op("RegisterMgmtHost"), &proxy,
                        mx::json{{"hostName", mx::facts().value("hostName", std::string())}, {"unregister", unregister != 0}},
                        out);
    });
}
