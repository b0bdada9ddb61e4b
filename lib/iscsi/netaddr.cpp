/*
 * Converts IP and MAC addresses between text and bytes, reads addresses, numbers and sub-objects
 * out of model JSON and operation input, and does the mask arithmetic of subnets and IPv6 address
 * autoconfiguration. The model readers treat an absent, null or empty value as a zero address or
 * zero, and throw ModelUnreadable for a value of the wrong kind. The input reader throws BadInput
 * instead.
 */
#include "lib/iscsi/netaddr.h"

#include "lib/core/attrs.h"
#include "lib/core/model.h"
#include "lib/core/ops.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace mx::iscsi {

// Only the bytes within size() count, so the check depends on the address family.
bool Ip::zero() const
{
    for (size_t i = 0; i < size(); ++i)
        if (b[i])
            return false;
    return true;
}

std::optional<Ip> parseIp(const std::string& text)
{
    Ip ip;
    if (inet_pton(AF_INET, text.c_str(), ip.b.data()) == 1)
        return ip;
    if (inet_pton(AF_INET6, text.c_str(), ip.b.data()) == 1) {
        ip.v6 = true;
        return ip;
    }
    return std::nullopt;
}

std::string ipText(const Ip& ip)
{
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(ip.v6 ? AF_INET6 : AF_INET, ip.b.data(), text, sizeof text);
    return text;
}

Ip zeroIp(bool v6)
{
    Ip ip;
    ip.v6 = v6;
    return ip;
}

// The v6 argument only picks the family of the zero fallback. A parsed address keeps the family of
// its own text.
Ip modelIp(const json& object, const char* key, bool v6)
{
    if (!object.is_object())
        return zeroIp(v6);
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return zeroIp(v6);
    const std::string& text = it->get_ref<const std::string&>();  // another type throws: a broken model
    if (text.empty())
        return zeroIp(v6);
    auto ip = parseIp(text);
    if (!ip)
        throw ModelUnreadable(std::string("not an IP address: ") + key + " \"" + text + "\"");
    return *ip;
}

// Same rules as modelIp, but bad text is the caller's error (BadInput), not a broken model.
Ip inputIp(const json& in, const char* key, bool v6)
{
    std::string text = inputText(in, key);
    if (text.empty())
        return zeroIp(v6);
    auto ip = parseIp(text);
    if (!ip)
        throw BadInput(std::string(key) + " is not an IP address");
    return *ip;
}

std::string ipInfoText(const MX_IPINFO& info)
{
    Ip ip;
    ip.v6 = (info.flags & MX_HOSTADDR_IPV6) != 0;
    std::memcpy(ip.b.data(), info.ip, ip.size());
    return ipText(ip);
}

// The address and its IPv6 flag are cleared first, so unparsable text leaves a zero IPv4 address
// while every other flag bit is kept.
void setIpInfo(MX_IPINFO& info, const std::string& text)
{
    std::memset(info.ip, 0, sizeof info.ip);
    info.flags = static_cast<uint16_t>(info.flags & ~MX_HOSTADDR_IPV6);
    auto ip = parseIp(text);
    if (!ip)
        return;
    std::memcpy(info.ip, ip->b.data(), ip->size());
    if (ip->v6)
        info.flags = static_cast<uint16_t>(info.flags | MX_HOSTADDR_IPV6);
}

bool isLoopback(const Ip& ip)
{
    if (!ip.v6)
        return ip.b[0] == 127;
    for (size_t i = 0; i < 15; ++i)
        if (ip.b[i])
            return false;
    return ip.b[15] == 1;
}

// Matches fe80::/10: the first byte is 0xfe and the top two bits of the second are 10.
bool isLinkLocal(const Ip& ip) { return ip.v6 && ip.b[0] == 0xfe && (ip.b[1] & 0xc0) == 0x80; }

bool isContiguousMask(const Ip& mask)
{
    bool zeros = false;
    for (size_t i = 0; i < mask.size(); ++i)
        for (int bit = 7; bit >= 0; --bit) {
            bool one = (mask.b[i] >> bit) & 1;
            if (one && zeros)
                return false;
            zeros = zeros || !one;
        }
    return true;
}

int prefixLength(const Ip& mask)
{
    int n = 0;
    for (size_t i = 0; i < mask.size(); ++i)
        for (int bit = 7; bit >= 0; --bit)
            n += (mask.b[i] >> bit) & 1;
    return n;
}

bool sameSubnet(const Ip& a, const Ip& b, const Ip& mask)
{
    if (a.v6 != b.v6)
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a.b[i] & mask.b[i]) != (b.b[i] & mask.b[i]))
            return false;
    return true;
}

// Always builds an IPv6 mask. Length 20 gives ff ff f0 followed by zeros; zero or a negative
// length gives all zeros.
Ip prefixMask(int length)
{
    Ip mask = zeroIp(true);
    for (int i = 0; i < 16 && length > 0; ++i, length -= 8)
        mask.b[static_cast<size_t>(i)] = length >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - length));
    return mask;
}

// Needs exactly 17 characters, and %n must reach the end. Each separator may be '-' or ':', and
// the two may be mixed.
std::optional<Mac> parseMac(const std::string& text)
{
    Mac mac{};
    unsigned v[6];
    char sep1 = 0, sep2 = 0, sep3 = 0, sep4 = 0, sep5 = 0;
    int end = 0;
    if (text.size() != 17 ||
        std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%n", &v[0], &sep1, &v[1], &sep2, &v[2], &sep3, &v[3],
                    &sep4, &v[4], &sep5, &v[5], &end) != 11 ||
        end != 17)
        return std::nullopt;
    for (char s : {sep1, sep2, sep3, sep4, sep5})
        if (s != '-' && s != ':')
            return std::nullopt;
    for (size_t i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(v[i]);
    return mac;
}

std::string macText(const Mac& mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// Modified EUI-64: the upper 64 bits come from the prefix, the universal/local bit of the MAC is
// flipped, and ff:fe goes in the middle. MAC 00-11-22-33-44-55 gives interface ID
// 0211:22ff:fe33:4455.
Ip eui64Address(const Ip& prefix, const Mac& mac)
{
    Ip ip = zeroIp(true);
    std::memcpy(ip.b.data(), prefix.b.data(), 8);
    ip.b[8] = static_cast<uint8_t>(mac[0] ^ 0x02);
    ip.b[9] = mac[1];
    ip.b[10] = mac[2];
    ip.b[11] = 0xff;
    ip.b[12] = 0xfe;
    ip.b[13] = mac[3];
    ip.b[14] = mac[4];
    ip.b[15] = mac[5];
    return ip;
}

// A boolean reads as 1 or 0. Any value that jsonNumber rejects throws.
uint64_t modelNumber(const json& object, const char* key)
{
    if (!object.is_object())
        return 0;
    auto it = object.find(key);
    uint64_t n = 0;
    if (it == object.end())
        return 0;
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (!jsonNumber(*it, n))
        throw ModelUnreadable(std::string("not a number: ") + key);
    return n;
}

bool modelFlag(const json& object, const char* key) { return modelNumber(object, key) != 0; }

// Returns a static empty object for an absent or null key, so the reference stays valid after the
// call.
const json& objectAt(const json& object, const char* key)
{
    static const json empty = json::object();
    if (!object.is_object())
        return empty;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return empty;
    if (!it->is_object())
        throw ModelUnreadable(std::string("not an object: ") + key);
    return *it;
}

}  // namespace mx::iscsi
