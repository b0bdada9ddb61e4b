// The text forms of addresses that every iSCSI report uses.
#pragma once

#include "mgmt/mx_iscsi.h"

#include <cstddef>
#include <cstdint>

// Room for the text of any IP address (IPv6 in full, with its terminator).
constexpr size_t kIpTextSize = 46;
// Room for a MAC address text ("02-11-22-33-44-55").
constexpr size_t kMacTextSize = 18;

// Converts IPv4 dotted or IPv6 colon text into the record: the address bytes and the
// IPv6 flag are written, the port and the other flag bits kept. 0, or 1 when the text is
// no IP address (nothing is written then).
int ipAddr2IpInfo(const char* text, MX_IPINFO* info);

// The record's address as text: IPv4 as four decimal numbers joined by "."; IPv6 as eight
// groups of lower-case hexadecimal without leading zeros, joined by ":", with the first
// run of two or more zero groups written "::" (every other zero group is "0"). 0, or 1
// when `size` cannot hold it.
int ipAddr2String(const MX_IPINFO* info, char* text, size_t size = kIpTextSize);

// Six bytes as "%02x" pairs joined by "-". 0, or 1 when it cannot be formatted.
int MAC2String(const uint8_t* mac, char* text, size_t size = kMacTextSize);

// `count` bytes in decimal joined by `separator`. 1 when the text would reach `size` (it is
// then cut there, terminated), else 0.
int intArray2String(const uint8_t* bytes, char* text, const char* separator, size_t count, size_t size);

// Whether the first 4 (IPv4) resp. 16 (IPv6) address bytes are all zero.
bool isIpAddressAllZeros(const MX_IPINFO* info);
bool isIpv6AddressAllZeros(const MX_IPINFO* info);
