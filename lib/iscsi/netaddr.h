// IP and MAC addresses of the iSCSI network model: parsed from and written to the text the
// model and the operations' inputs use ("198.51.100.20", "fe80::1", "00-90-fa-5e-10-20"),
// and the address arithmetic of subnets, prefixes and routes.
#pragma once

#include "lib/core/host.h"
#include "mgmt/mx_iscsi.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mx::iscsi {

struct Ip {
    std::array<uint8_t, 16> b{};  // IPv4 in bytes 0-3
    bool v6 = false;

    bool zero() const;
    size_t size() const { return v6 ? 16 : 4; }
    bool operator==(const Ip&) const = default;
};

// IPv4 dotted or IPv6 colon text; nullopt when it is neither.
std::optional<Ip> parseIp(const std::string& text);
std::string ipText(const Ip& ip);
// The all-zero address of a family.
Ip zeroIp(bool v6);

// Model values: absent or empty text is the zero address of `v6`'s family; text that is
// no address throws ModelUnreadable (a broken model).
Ip modelIp(const json& object, const char* key, bool v6);

// Operation inputs: absent is the zero address of `v6`'s family; text that is no address
// throws BadInput.
Ip inputIp(const json& in, const char* key, bool v6);

// The record's address as text, and back (address bytes and the IPv6 flag).
std::string ipInfoText(const MX_IPINFO& info);
void setIpInfo(MX_IPINFO& info, const std::string& text);

bool isLoopback(const Ip& ip);
bool isLinkLocal(const Ip& ip);          // fe80::/10
// A mask whose one bits are contiguous from the top; its prefix length.
bool isContiguousMask(const Ip& mask);
int prefixLength(const Ip& mask);
// Whether a and b agree on the bits of `mask` (same family assumed).
bool sameSubnet(const Ip& a, const Ip& b, const Ip& mask);
// The IPv6 mask of a prefix length.
Ip prefixMask(int length);

using Mac = std::array<uint8_t, 6>;
// "00-90-fa-5e-10-20" (also with ":"); nullopt when malformed.
std::optional<Mac> parseMac(const std::string& text);
std::string macText(const Mac& mac);
// The address of the MAC address's modified EUI-64 interface identifier under a /64
// prefix (fe80:: for the link-local address).
Ip eui64Address(const Ip& prefix, const Mac& mac);

// ---- model values: absent is 0, false or an empty object; a value of another type
// throws ModelUnreadable ----------------------------------------------------------------
uint64_t modelNumber(const json& object, const char* key);
bool modelFlag(const json& object, const char* key);
const json& objectAt(const json& object, const char* key);

}  // namespace mx::iscsi
