#include "mgmt/mxutil.h"

#include <cstdio>
#include <cstring>

const char* gpRemoteIpAddr = nullptr;
uint16_t gRemoteIpPortNumber = 0;

void displayRMerror(MX_STATUS status)
{
    char text[256];
    std::memset(text, 0, sizeof text);
    MX_StatusString(status, text, 255);
    if (text[0])
        std::printf("\nERROR: <%d>: %s\n", status, text);
    else
        std::printf("\nERROR: <%d>\n", status);
}

MX_STATUS SetProxyAddr(MX_WWN* proxy)
{
    std::memset(proxy, 0, sizeof *proxy);
    if (!gpRemoteIpAddr)
        return MX_OK;
    MX_HOSTADDR record;
    std::memset(&record, 0, sizeof record);
    MX_STATUS status = MX_RemoteOOBHostAddrV2(gpRemoteIpAddr, gRemoteIpPortNumber, &record);
    if (status != MX_OK)
        return status;
    status = MX_AddOOBAddressToLookupTable(proxy, &record);
    gRemoteIpPortNumber = record.port;
    return status;
}
