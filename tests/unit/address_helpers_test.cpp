// The library's address helpers and host resolution.
#include "mgmt/mx_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(AddressHelpers, Classification)
{
    struct Case {
        const char* text;
        bool v4, v6;
    } cases[] = {
        {"10.1.1.5", true, false},
        {"fe80::1", false, true},
        {"[fe80::1]:9876", false, true},
        {"[10.1.1.1]:5000", false, true},  // bracketed text is taken for IPv6
        {"host.example", false, false},
        {"10.1.1.5:2000", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // The helpers return int; != 0 turns the result into a bool to compare.
        EXPECT_EQ(VDN_IsIpv4(c.text) != 0, c.v4) << c.text;
        EXPECT_EQ(VDN_IsIpv6(c.text) != 0, c.v6) << c.text;
    }
}

TEST(AddressHelpers, CompressIPv6InPlace)
{
    struct Case {
        const char* in;
        const char* out;
        int status;
    } cases[] = {
        {"fe80:0000:0000:0000:6445:80e9:9878:a527", "fe80::6445:80e9:9878:a527", 0},
        {"FE80::0:1", "fe80::1", 0},
        {"0:0:0:0:0:0:0:1", "::1", 0},
        {"not-ipv6", "not-ipv6", 1},
    };
    // The buffer is rewritten in place: hex in lowercase, the zero run collapsed to ::. Text that
    // is not IPv6 returns 1 and stays unchanged.
    for (const Case& c : cases) {
        // 64 bytes fit the longest case, 39 characters plus the terminator.
        char text[64];
        std::strcpy(text, c.in);
        EXPECT_EQ(VDN_CompressIPv6Address(text), c.status) << c.in;
        EXPECT_STREQ(text, c.out);
    }
}

TEST(AddressHelpers, LocalHostNames)
{
    EXPECT_TRUE(VDN_IsLocalHostAddress("127.0.0.1"));
    EXPECT_TRUE(VDN_IsLocalHostAddress("::1"));
    EXPECT_TRUE(VDN_IsLocalHostAddress("LocalHost"));
    // Only the exact loopback address counts, not the rest of 127/8; the name matches regardless
    // of case.
    EXPECT_FALSE(VDN_IsLocalHostAddress("127.0.0.2"));
}

TEST(HostResolution, RecordLayoutAndDefaultPort)
{
    MX_HOSTADDR r;
    ASSERT_EQ(MX_RemoteOOBHostAddrV2("10.1.2.3", 0, &r), 0);
    EXPECT_EQ(r.ip[0], 10);
    EXPECT_EQ(r.ip[3], 3);
    // Port 0 takes the default port, 23333 here, and an IPv4 address leaves flags at 0.
    EXPECT_EQ(r.port, 23333);
    EXPECT_EQ(r.flags, 0);

    ASSERT_EQ(MX_RemoteOOBHostAddrV2("fe80::1", 9876, &r), 0);
    EXPECT_EQ(r.ip[0], 0xfe);
    EXPECT_EQ(r.ip[15], 1);
    EXPECT_EQ(r.port, 9876);
    EXPECT_EQ(r.flags, MX_HOSTADDR_IPV6);

    ASSERT_EQ(MX_RemoteOOBHostAddrV2("localhost", 0, &r), 0);
    EXPECT_EQ(r.ip[0], 127);

    // Names under .invalid are reserved and never resolve.
    EXPECT_EQ(MX_RemoteOOBHostAddrV2("no-such-host.invalid", 0, &r), MX_ERR_HOST_NOT_FOUND);
}

TEST(HostResolution, LookupTableGivesOneProxyPerHost)
{
    MX_HOSTADDR a, b;
    ASSERT_EQ(MX_RemoteOOBHostAddrV2("10.1.2.3", 0, &a), 0);
    ASSERT_EQ(MX_RemoteOOBHostAddrV2("10.1.2.4", 0, &b), 0);
    MX_WWN pa, pa2, pb;
    ASSERT_EQ(MX_AddOOBAddressToLookupTable(&pa, &a), 0);
    ASSERT_EQ(MX_AddOOBAddressToLookupTable(&pa2, &a), 0);
    ASSERT_EQ(MX_AddOOBAddressToLookupTable(&pb, &b), 0);
    // Adding the same address twice gives the same 8-byte proxy WWN; a different host gets a
    // different one.
    EXPECT_EQ(std::memcmp(&pa, &pa2, 8), 0);
    EXPECT_NE(std::memcmp(&pa, &pb, 8), 0);
    static const uint8_t zero[8] = {};
    EXPECT_NE(std::memcmp(&pa, zero, 8), 0) << "a remote proxy address is never the local one";
}

}  // namespace
