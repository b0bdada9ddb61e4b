#include "remote/client.h"

#include <cstring>
#include <vector>

namespace mx::remote {
namespace {

// Proxy addresses handed out by this process: marker byte, then the table index.
constexpr uint8_t kProxyMarker = 0xA5;
std::vector<MX_HOSTADDR> gTable;

}  // namespace

MX_WWN addHost(const MX_HOSTADDR& record)
{
    size_t index = 0;
    for (; index < gTable.size(); ++index)
        if (std::memcmp(&gTable[index], &record, sizeof record) == 0)
            break;
    if (index == gTable.size())
        gTable.push_back(record);
    MX_WWN proxy{};
    proxy.wwn[0] = kProxyMarker;
    proxy.wwn[4] = static_cast<uint8_t>(index >> 24);
    proxy.wwn[5] = static_cast<uint8_t>(index >> 16);
    proxy.wwn[6] = static_cast<uint8_t>(index >> 8);
    proxy.wwn[7] = static_cast<uint8_t>(index);
    return proxy;
}

bool lookupHost(const MX_WWN& proxy, MX_HOSTADDR& record)
{
    if (proxy.wwn[0] != kProxyMarker)
        return false;
    size_t index = (size_t(proxy.wwn[4]) << 24) | (size_t(proxy.wwn[5]) << 16) | (size_t(proxy.wwn[6]) << 8) |
                   proxy.wwn[7];
    if (index >= gTable.size())
        return false;
    record = gTable[index];
    return true;
}

int call(const MX_WWN& proxy, const char* op, const json& in, json& out)
{
    (void)op;
    (void)in;
    (void)out;
    MX_HOSTADDR record;
    if (!lookupHost(proxy, record))
        return MX_ERR_HOST_NOT_FOUND;
    // The TCP transport to the agent is not built yet: no agent can be reached.
    return MX_ERR_AGENT_NOT_RUNNING;
}

}  // namespace mx::remote
