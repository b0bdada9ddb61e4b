/*
 * Turns typed port addresses into MX_WWN values and decides whether the command may reach that
 * port. str2HBAName wraps parseHBAName so that a failed parse leaves the address all zero.
 * validateArgAddr parses the text, asks MX_IsLocalHBA whether the port is local, and weighs that
 * against the global remote-host, local-only, shell and secure-management settings, calling
 * filter_remote_hbas when only local management is configured. The remaining helpers check numeric
 * and WWPN text and print addresses and byte runs.
 */
#include "cli/addressing.h"

#include "cli/globals.h"
#include "mgmt/mxutil.h"

#include <cctype>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
static bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Expects a hex digit already checked by the caller; letters of either case map to 10 to 15.
static int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

static int parseHBAName(MX_WWN* address, const char* text);

// Returns 0 on success and 1 on any refusal.
int str2HBAName(MX_WWN* address, const char* text)
{
    int status = parseHBAName(address, text);
    if (status != 0 && address)
        std::memset(address, 0, sizeof *address);  // nothing half-parsed is left behind
    return status;
}

static int parseHBAName(MX_WWN* address, const char* text)
{
    if (!address)
        return 1;
    std::memset(address, 0, sizeof *address);
    if (!text)
        return 1;
    size_t len = std::strlen(text);
    // A length of 23 is the WWN form of eight two-digit fields. 17 is a bare MAC, and 19 to 21 is
    // a MAC followed by a slash and one to three digits, as in "01-02-03-04-05-06/12".
    if (len != 17 && len != 19 && len != 20 && len != 21 && len != 23)
        return 1;
    static const size_t macSeps[] = {2, 5, 8, 11, 14};
    static const size_t wwnSeps[] = {2, 5, 8, 11, 14, 17, 20};
    // Dashes at the first five separator positions choose the MAC form. Any other text must have a
    // colon or a space, in any mix, at all seven WWN separator positions.
    bool mac = true;
    for (size_t p : macSeps)
        if (text[p] != '-')
            mac = false;
    if (mac) {
        if (len < 17 || len > 21)
            return 1;
    } else {
        for (size_t p : wwnSeps)
            if (p >= len || (text[p] != ':' && text[p] != ' '))
                return 1;
    }
    // Character check, skipping the separator positions.
    auto isSepPos = [mac](size_t i) {
        if (i == 2 || i == 5 || i == 8 || i == 11 || i == 14)
            return true;
        return !mac && (i == 17 || i == 20);
    };
    for (size_t i = 0; i < len; ++i) {
        if (isSepPos(i))
            continue;
        char c = text[i];
        if (!mac) {
            if (!isHex(c))
                return 1;
        } else if (i < 17) {
            if (!isHex(c))
                return 1;
        } else if (i == 17) {
            if (c != '/' && !isDigit(c))
                return 1;
        } else if (!isDigit(c)) {
            return 1;
        }
    }
    if (!mac) {
        if (len != 23)
            return 1;
        // Eight fields split at ':' and ' ', each a hex byte of up to two digits.
        size_t pos = 0;
        // The fixed separator positions leave exactly two hex digits per field, so
        // "10:00:00:00:01:02:03:04" fills wwn[0] to wwn[7] in order.
        for (int f = 0; f < 8; ++f) {
            while (pos < len && (text[pos] == ':' || text[pos] == ' '))
                ++pos;
            if (pos >= len)
                return 1;
            int value = 0, digits = 0;
            while (pos < len && text[pos] != ':' && text[pos] != ' ') {
                if (digits < 2)
                    value = value * 16 + hexValue(text[pos]);
                ++digits;
                ++pos;
            }
            address->wwn[f] = static_cast<uint8_t>(value);
        }
        return 0;
    }
    // MAC form: fields split at '-' and '/'; six hex bytes, then an optional number.
    size_t pos = 0;
    int field = 0;
    // The six MAC bytes fill wwn[0] to wwn[5]. A seventh decimal field up to 255 goes to wwn[6],
    // and wwn[7] stays 0 from the clearing above: "01-02-03-04-05-06/7" gives 01 02 03 04 05 06 07
    // 00.
    while (pos < len && field < 7) {
        while (pos < len && (text[pos] == '-' || text[pos] == '/'))
            ++pos;
        if (pos >= len)
            break;
        size_t start = pos;
        while (pos < len && text[pos] != '-' && text[pos] != '/')
            ++pos;
        if (field < 6) {
            int value = 0;
            for (size_t i = start; i < pos && i < start + 2; ++i)
                value = value * 16 + hexValue(text[i]);
            address->wwn[field] = static_cast<uint8_t>(value);
        } else {
            long n = 0;
            for (size_t i = start; i < pos; ++i) {
                if (!isDigit(text[i]))
                    return 1;
                n = n * 10 + (text[i] - '0');
                if (n > 255)
                    return 1;
            }
            address->wwn[6] = static_cast<uint8_t>(n);
        }
        ++field;
    }
    if (field < 6)
        return 1;
    return 0;
}

void printInvalidAddressFormat()
{
    std::printf("\nERROR: Invalid format for World Wide Port Name or MAC Address\n\n");
    printValidAddressFormats();
}

void printValidAddressFormats()
{
    std::printf("Valid formats are: \n\n  Fibre Channel WWN:  xx:xx:xx:xx:xx:xx:xx:xx or \"xx xx xx xx xx xx xx "
                "xx\"\n        MAC Address:  xx-xx-xx-xx-xx-xx \n\n\nwhere \"x\" is hexadecimal and \"n\" is a "
                "logical HBA number.\n");
}

// Returns -1 for a null argument or unparsable text, and 2 for a non-local port when no remote
// host was given. It returns 4 for a local port named with a remote host, unless running in the
// shell or under secure management; otherwise it gives the result of filter_remote_hbas or 0. A
// failed locality query skips both locality checks.
int validateArgAddr(MX_WWN* address, const char* text)
{
    if (!address || !text)
        return -1;
    if (str2HBAName(address, text) != 0) {
        printInvalidAddressFormat();
        return -1;
    }
    uint32_t isLocal = 0;
    MX_STATUS status = MX_IsLocalHBA(*address, &isLocal);
    if (status == MX_OK && !isLocal && !gpRemoteIpAddr) {
        std::printf("\nThe specified port does not exist on the local host.\nThe 'h=' option must be specified to "
                    "access remote ports\n");
        return 2;
    }
    if (gConfiguredLocalOnly) {
        int r = filter_remote_hbas(address);
        if (r != 0)
            return r;
    }
    if (isLocal && status == MX_OK && gpRemoteIpAddr && !gbRunningShell && !gConfiguredSecureMgmt) {
        std::printf("\nAdapter is local so IP address is unnecessary. Retry without 'h=' option.\n\n");
        return 4;
    }
    return 0;
}

// Returns 0 for a local port, and the locality query's status as is when the remote host is the
// localhost address. Otherwise it explains the refusal and returns MX_ERR_NOT_PERMITTED under
// secure local-only management, or 2.
int filter_remote_hbas(MX_WWN* address)
{
    uint32_t isLocal = 0;
    MX_STATUS status = MX_IsLocalHBA(*address, &isLocal);
    if (isLocal && status == MX_OK)
        return 0;
    if (gpRemoteIpAddr && std::strcmp(gpRemoteIpAddr, gLocalhostAddr) == 0)
        return status;
    std::printf("\nAdapter WWPN or MAC address supplied is not a local HBA.\n");
    if (gConfiguredLocalOnly) {
        if (gConfiguredSecureMgmt) {
            std::printf("\nERROR: The provided credentials do not allow management of remote adapters.\n");
            displayRMerror(MX_ERR_NOT_PERMITTED);
            return MX_ERR_NOT_PERMITTED;
        }
        std::printf("The CLI on this host is configured to only manage local adapters.\n");
    } else {
        std::printf("Inband (i.e. FC) remote HBA diagnostics requests not supported.\nUse TCP/IP { h=IP "
                    "Address{:port} | Hostname{:port} } for diagnostics requests to remote HBA's.\n");
    }
    return 2;
}

// Gives -1 for any port not confirmed local, including when the locality query fails.
int filter_remote_hbas_volatile_wwn(MX_WWN* address)
{
    uint32_t isLocal = 0;
    MX_STATUS status = MX_IsLocalHBA(*address, &isLocal);
    if (isLocal && status == MX_OK)
        return 0;
    std::printf("\nAdapter WWN supplied is not a local HBA.\n\n");
    if (gConfiguredLocalOnly)
        std::printf("\nClient configured for 'local only' HBA management.\n");
    else
        std::printf("\nInband (i.e. FC) remote HBA volatile WWN change requests not supported.\nUse TCP/IP { h=IP "
                    "Address{:port} | Hostname{:port} } for volatile WWN change requests to remote HBA's.\n");
    return -1;
}

// Checks only the length and the seven separator positions, not the digits between them.
bool isWWPN(const char* text)
{
    if (!text || std::strlen(text) < 21)
        return false;
    for (size_t p : {2, 5, 8, 11, 14, 17, 20})
        if (text[p] != ':' && text[p] != ' ')
            return false;
    return true;
}

// A 0x or 0X prefix needs at least one digit after it and then only hex digits; "0x" alone falls
// through to the decimal check and fails on the x.
bool IsValidNumber(const char* text)
{
    if (!text)
        return false;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text[2] != '\0') {
        for (const char* p = text + 2; *p; ++p)
            if (!isHex(*p))
                return false;
        return true;
    }
    return isDecimalInteger(text);
}

bool isDecimalInteger(const char* text)
{
    if (!text)
        return false;
    for (const char* p = text; *p; ++p)
        if (!isDigit(*p))
            return false;
    return true;
}

void printWWN(const MX_WWN* a)
{
    std::printf("%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", a->wwn[0], a->wwn[1], a->wwn[2], a->wwn[3], a->wwn[4],
                a->wwn[5], a->wwn[6], a->wwn[7]);
}

// Prints eight bytes per line, with each further line indented 28 spaces: ten bytes print as
// eight, then two on an indented line, then a newline.
void printHexVal(const uint8_t* bytes, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        if (i != 0 && i % 8 == 0)
            std::printf("\n%28s", "");
        std::printf("%02x ", bytes[i]);
    }
    std::printf("\n");
}
