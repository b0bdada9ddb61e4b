// Address helpers, host resolution and the lookup table of remote hosts.
#include "lib/core/ops.h"
#include "lib/remote/client.h"
#include "mgmt/mx_core.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

extern "C" int VDN_IsIpv4(const char* text)
{
    in_addr a;
    return text && inet_pton(AF_INET, text, &a) == 1;
}

// IPv6 text: a bracketed host (possibly followed by ":port"), or text with two or more
// colons. Host names and IPv4 text with one port colon are not IPv6.
extern "C" int VDN_IsIpv6(const char* text)
{
    if (!text || !*text)
        return 0;
    if (text[0] == '[')
        return 1;
    int colons = 0;
    for (const char* p = text; *p; ++p)
        if (*p == ':')
            ++colons;
    return colons >= 2;
}

extern "C" int VDN_CompressIPv6Address(char* text)
{
    if (!text)
        return 1;
    in6_addr a;
    if (inet_pton(AF_INET6, text, &a) != 1)
        return 1;
    char out[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &a, out, sizeof out))
        return 1;
    // The compressed form is never longer than a valid input text.
    if (std::strlen(out) > std::strlen(text))
        return 1;
    std::strcpy(text, out);
    return 0;
}

extern "C" int VDN_HostAddrStrToIPAddr(const char* text, MX_HOSTADDR* record)
{
    if (!text || !record)
        return 1;
    std::memset(record, 0, sizeof *record);
    if (inet_pton(AF_INET, text, record->ip) == 1)
        return 0;
    if (inet_pton(AF_INET6, text, record->ip) == 1) {
        record->flags = MX_HOSTADDR_IPV6;
        return 0;
    }
    return 1;
}

extern "C" int VDN_IsLocalHostAddress(const char* text)
{
    if (!text)
        return 0;
    return std::strcmp(text, "127.0.0.1") == 0 || std::strcmp(text, "::1") == 0 ||
           strcasecmp(text, "localhost") == 0;
}

// Host fact "waitScale": the fraction of the time asked that the program's waits last
// on this host (0 to 1; e.g. 0 in tests, so that polls and retries do not wait). A real
// host has none and waits the full time.
extern "C" void vdn_usleep(uint32_t microseconds)
{
    double scale = mx::guardOr(1.0, [] {
        const mx::json& f = mx::facts();
        auto it = f.find("waitScale");
        return it != f.end() && it->is_number() ? it->get<double>() : 1.0;
    });
    if (scale >= 0 && scale < 1)
        microseconds = static_cast<uint32_t>(microseconds * scale);
    timespec ts{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

extern "C" MX_STATUS MX_RemoteOOBHostAddrV2(const char* host, uint16_t port, MX_HOSTADDR* record)
{
    if (!host || !record || !*host)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&]() -> int {
        MX_HOSTADDR r{};
        std::string text = host;
        if (text.size() > 2 && text.front() == '[' && text.back() == ']')
            text = text.substr(1, text.size() - 2);
        if (VDN_HostAddrStrToIPAddr(text.c_str(), &r) != 0) {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0 || !list)
                return MX_ERR_HOST_NOT_FOUND;
            std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> found(list, freeaddrinfo);
            // Prefer an IPv4 address when the name has both.
            const addrinfo* pick = found.get();
            for (const addrinfo* a = found.get(); a; a = a->ai_next)
                if (a->ai_family == AF_INET) {
                    pick = a;
                    break;
                }
            if (pick->ai_family == AF_INET) {
                std::memcpy(r.ip, &reinterpret_cast<const sockaddr_in*>(pick->ai_addr)->sin_addr, 4);
            } else {
                std::memcpy(r.ip, &reinterpret_cast<const sockaddr_in6*>(pick->ai_addr)->sin6_addr, 16);
                r.flags = MX_HOSTADDR_IPV6;
            }
        }
        r.port = port ? port : 23333;
        *record = r;
        return MX_OK;
    });
}

extern "C" MX_STATUS MX_AddOOBAddressToLookupTable(MX_WWN* proxy, const MX_HOSTADDR* record)
{
    if (!proxy || !record)
        return MX_ERR_INVALID_ARG;
    return mx::guard([&] {
        *proxy = mx::remote::addHost(*record);
        return static_cast<int>(MX_OK);
    });
}
