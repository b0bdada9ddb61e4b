/*
 * Keeps the host that library calls go to, turns it into a proxy address, prints a status with the
 * library's text, and escapes control characters before text reaches a terminal. SetProxyAddr
 * reads gpRemoteIpAddr and rewrites gRemoteIpPortNumber, so both must be set before it runs.
 */
#include "mgmt/mxutil.h"

#include <cstdio>
#include <cstring>

const char* gpRemoteIpAddr = nullptr;
uint16_t gRemoteIpPortNumber = 0;

void displayRMerror(MX_STATUS status)
{
    char text[256];
    // The buffer is zeroed so that a status the library gives no text for leaves an empty string,
    // which selects the shorter message; passing 255 keeps the last byte as a terminator.
    std::memset(text, 0, sizeof text);
    MX_StatusString(status, text, 255);
    if (text[0])
        std::printf("\nERROR: <%d>: %s\n", status, text);
    else
        std::printf("\nERROR: <%d>\n", status);
}

MX_STATUS SetProxyAddr(MX_WWN* proxy)
{
    // A zero proxy stands for this host, so with no remote address the call succeeds without
    // asking the library anything.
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

namespace kestro {

std::string printableText(std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // C0 control characters and DEL are escaped as single bytes, e.g. ESC becomes \x1b.
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // The C1 controls U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F in UTF-8. Both
            // bytes are escaped and i skips the second, e.g. C2 9B becomes \xc2\x9b.
            escape(c);
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace kestro
