/*
 * Converts between the MX_IPINFO address record and text, and formats MAC addresses and byte
 * arrays as text. IP text is parsed by the VDN helpers into a temporary record. Only then are
 * bytes and the IPv6 flag copied into the caller's record. IP formatting builds the text in a
 * local buffer of kIpTextSize and copies it out only when it fits, so a failed call leaves the
 * caller's buffer untouched. Every function except the two zero tests returns 0 on success and 1
 * on any failure.
 */
#include "iscsi/addrtext.h"

#include <cstdio>
#include <cstring>

int ipAddr2IpInfo(const char* text, MX_IPINFO* info)
{
    if (!text || !info || !(VDN_IsIpv4(text) || VDN_IsIpv6(text)))
        return 1;
    MX_HOSTADDR converted;
    if (VDN_HostAddrStrToIPAddr(text, &converted) != 0)
        return 1;
    std::memcpy(info->ip, converted.ip, sizeof info->ip);
    // Only the IPv6 bit comes from the parsed address; every other flag bit in the caller's record
    // is left as it was.
    info->flags = static_cast<uint16_t>((info->flags & ~MX_HOSTADDR_IPV6) | (converted.flags & MX_HOSTADDR_IPV6));
    return 0;
}

int ipAddr2String(const MX_IPINFO* info, char* text, size_t size)
{
    if (!info || !text || size == 0)
        return 1;
    char out[kIpTextSize];
    const uint8_t* b = info->ip;
    if (!(info->flags & MX_HOSTADDR_IPV6)) {
        std::snprintf(out, sizeof out, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    } else {
        unsigned groups[8];
        for (int i = 0; i < 8; ++i)
            groups[i] = static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]);
        // The first run of two or more zero groups.
        int runStart = -1, runEnd = -1;
        // The search stops at the first qualifying run. Setting i to the run's end and then
        // incrementing skips one group beyond it, which is harmless because that group is nonzero
        // or past the end.
        for (int i = 0; i < 8 && runStart < 0; ++i) {
            if (groups[i] != 0)
                continue;
            int j = i;
            while (j < 8 && groups[j] == 0)
                ++j;
            if (j - i >= 2) {
                runStart = i;
                runEnd = j;
            }
            i = j;
        }
        size_t n = 0;
        for (int i = 0; i < 8; ++i) {
            // Example: 2001:db8:0:0:0:0:0:1 has its run at groups 2 to 7. "::" is written there,
            // and i jumps to 6 so the next group is 7. afterRun drops that group's colon, giving
            // "2001:db8::1". All zeros give only "::".
            if (i == runStart) {
                n += static_cast<size_t>(std::snprintf(out + n, sizeof out - n, "::"));
                i = runEnd - 1;
                continue;
            }
            bool afterRun = i == runEnd;
            n += static_cast<size_t>(std::snprintf(out + n, sizeof out - n, "%s%x", i == 0 || afterRun ? "" : ":",
                                                   groups[i]));
        }
    }
    // When size is too small, nothing is written to text.
    if (std::strlen(out) >= size)
        return 1;
    std::strcpy(text, out);
    return 0;
}

int MAC2String(const uint8_t* mac, char* text, size_t size)
{
    if (!mac || !text)
        return 1;
    int n = std::snprintf(text, size, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    // Returns 1 when the 17 characters plus terminator do not fit in size; snprintf then cuts the
    // text (or writes nothing when size is 0).
    return n < 0 || static_cast<size_t>(n) >= size ? 1 : 0;
}

int intArray2String(const uint8_t* bytes, char* text, const char* separator, size_t count, size_t size)
{
    if (!bytes || !text || !separator || size == 0)
        return 1;
    size_t length = 0;
    text[0] = '\0';
    for (size_t i = 0; i < count; ++i) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "%u", bytes[i]);
        // A separator goes before every piece except the first. Each part is copied with its
        // terminator, so text stays terminated after each step; count 0 leaves an empty text and
        // returns 0.
        const char* parts[] = {i ? separator : "", piece};
        for (const char* part : parts) {
            size_t add = std::strlen(part);
            // Example: bytes {10, 200}, separator ".", size 5. "10" and "." bring length to 3;
            // "200" would reach 6, so only "2" is copied, giving "10.2" and the result 1.
            if (length + add >= size) {
                std::memcpy(text + length, part, size - 1 - length);
                text[size - 1] = '\0';
                return 1;
            }
            std::memcpy(text + length, part, add + 1);
            length += add;
        }
    }
    return 0;
}

bool isIpAddressAllZeros(const MX_IPINFO* info)
{
    static const uint8_t zeros[16] = {};
    // A null record counts as all zero.
    return !info || std::memcmp(info->ip, zeros, 4) == 0;
}

bool isIpv6AddressAllZeros(const MX_IPINFO* info)
{
    static const uint8_t zeros[16] = {};
    return !info || std::memcmp(info->ip, zeros, 16) == 0;
}
