/*
 * Converts eight-byte addresses to and from the text in which they travel, and decides which port
 * an address names. parseAddrText clears the address before parsing, so six-byte MAC text leaves
 * the last two bytes zero, and addressMatches relies on those zero bytes to let such text name a
 * MAC port.
 */
#include "lib/core/address.h"

#include <cstdio>
#include <cstring>

namespace mx {

bool isZeroAddr(const MX_WWN& address)
{
    for (uint8_t b : address.wwn)
        if (b != 0)
            return false;
    return true;
}

std::string addrText(const MX_WWN& a)
{
    // 24 bytes hold the 23 characters of eight pairs and seven colons plus the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", a.wwn[0], a.wwn[1], a.wwn[2],
                  a.wwn[3], a.wwn[4], a.wwn[5], a.wwn[6], a.wwn[7]);
    return text;
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseAddrText(const std::string& text, MX_WWN& a)
{
    std::memset(&a, 0, sizeof a);
    size_t count = 0, i = 0;
    while (i < text.size()) {
        // Reached only while text remains, so a ninth pair fails, as in nine-pair text.
        if (count == 8)
            return false;
        int hi = hexDigit(text[i]);
        int lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        a.wwn[count++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
        if (i < text.size()) {
            if (text[i] != ':' && text[i] != '-')
                return false;
            ++i;
            // A separator at the end, as in "aa:bb:", is malformed; ':' and '-' may be mixed
            // between pairs.
            if (i == text.size())
                return false;
        }
    }
    // Empty text leaves count at 0 and fails.
    return count == 8 || count == 6;
}

bool addressMatches(const MX_WWN& portAddr, const MX_WWN& wanted, bool macPort)
{
    if (std::memcmp(portAddr.wwn, wanted.wwn, 8) == 0)
        return true;
    // A MAC address typed without "/n" names the port whatever its logical HBA number.
    return macPort && wanted.wwn[6] == 0 && wanted.wwn[7] == 0 && std::memcmp(portAddr.wwn, wanted.wwn, 6) == 0;
}

}  // namespace mx
