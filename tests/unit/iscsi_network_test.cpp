// The iSCSI network state of the library: where a packet goes from a port, how the list
// calls report a room too small, and what a broken model or request becomes.
#include "lib/core/address.h"
#include "lib/core/ops.h"
#include "lib/iscsi/reach.h"
#include "mgmt/mxapi.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using mx::json;
using namespace mx::iscsi;

namespace {

// The parse result is dereferenced unchecked, so every literal passed here must be a well-formed
// address.
Ip ip(const char* text) { return *parseIp(text); }

// Only the static IPv4 triple is set; every other NetState field keeps its default.
NetState ipv4Port(const char* address, const char* mask, const char* gateway)
{
    NetState s;
    s.ipv4 = {ip(address), ip(mask), ip(gateway)};
    return s;
}

TEST(IscsiReach, NextHopByLongestRouteThenDefaultGateway)
{
    NetState s = ipv4Port("198.51.100.20", "255.255.255.0", "198.51.100.1");
    std::vector<Route> routes = {
        {ip("203.0.113.0"), ip("255.255.255.0"), ip("198.51.100.254")},
        {ip("203.0.113.128"), ip("255.255.255.128"), ip("198.51.100.253")},
        {ip("192.0.2.0"), ip("255.255.255.0"), ip("0.0.0.0")},    // through the interface
        {ip("100.64.0.0"), ip("255.192.0.0"), ip("10.0.0.1")},    // a gateway off the subnet
    };
    struct {
        const char* target;
        const char* hop;  // nullptr: no route
    } cases[] = {
        {"198.51.100.30", "198.51.100.30"},
        {"203.0.113.40", "198.51.100.254"},
        {"203.0.113.200", "198.51.100.253"},
        {"192.0.2.9", "192.0.2.9"},
        {"100.64.1.1", nullptr},
        {"8.8.8.8", "198.51.100.1"},
    };
    // Each case names its target in the failure message so a broken row is easy to find.
    for (auto& c : cases) {
        auto hop = nextHop(s, routes, ip(c.target));
        if (!c.hop) {
            EXPECT_FALSE(hop) << c.target;
        } else {
            EXPECT_EQ(hop, ip(c.hop)) << c.target;
        }
    }
    // With the default gateway cleared and no routes, an off-subnet target has nowhere to go.
    s.ipv4.gateway = zeroIp(false);
    EXPECT_FALSE(nextHop(s, {}, ip("8.8.8.8")));
    // A port without an address of the family has no route at all.
    EXPECT_FALSE(nextHop(s, routes, ip("fe80::1")));
    // Clearing the address also removes the direct reach to a target on the old subnet.
    s.ipv4.address = zeroIp(false);
    EXPECT_FALSE(nextHop(s, routes, ip("198.51.100.30")));
}

// With ipv6Auto on, the assigned addresses decide. A link-local target and one near routable1
// (2001:db8:51::30) are reached directly, and any other target goes to the assigned gateway.
TEST(IscsiReach, Ipv6LinkLocalAndPrefixes)
{
    NetState s;
    s.ipv6Auto = true;
    s.assigned.linkLocal = ip("fe80::290:faff:fe5e:1020");
    s.assigned.routable1 = ip("2001:db8:51::8");
    s.assigned.gateway = ip("fe80::1");
    EXPECT_EQ(nextHop(s, {}, ip("fe80::99")), ip("fe80::99"));
    EXPECT_EQ(nextHop(s, {}, ip("2001:db8:51::30")), ip("2001:db8:51::30"));
    EXPECT_EQ(nextHop(s, {}, ip("2001:db8:77::1")), ip("fe80::1"));
    // What the static configuration says does not count while automatic assignment is on.
    s.ipv6.gateway = ip("fe80::2");
    // The static gateway set just above is ignored, so zeroing the assigned one leaves the
    // off-link target with no hop.
    s.assigned.gateway = zeroIp(true);
    EXPECT_FALSE(nextHop(s, {}, ip("2001:db8:77::1")));
}

// A mask counts as contiguous only when its one-bits form an unbroken run; all zeros is the empty
// run. ffff:ffff:ffff:ff00:: is seven full bytes, so 7 × 8 = 56. For EUI-64, the MAC's first byte
// 00 has its 0x02 bit flipped to 02, and ff:fe is put between the halves 0090fa and 5e1020, which
// gives 290:faff:fe5e:1020.
TEST(IscsiNetAddr, MasksAndEui64)
{
    EXPECT_TRUE(isContiguousMask(ip("255.255.255.0")));
    EXPECT_TRUE(isContiguousMask(ip("0.0.0.0")));
    EXPECT_FALSE(isContiguousMask(ip("255.0.255.0")));
    EXPECT_EQ(prefixLength(ip("ffff:ffff:ffff:ff00::")), 56);
    EXPECT_EQ(prefixMask(64), ip("ffff:ffff:ffff:ffff::"));
    Mac mac = *parseMac("00-90-fa-5e-10-20");
    EXPECT_EQ(ipText(eui64Address(ip("fe80::"), mac)), "fe80::290:faff:fe5e:1020");
    // Five groups, or a non-hex character, makes the text no MAC.
    EXPECT_FALSE(parseMac("00-90-fa-5e-10"));
    EXPECT_FALSE(parseMac("00-90-fa-5e-10-2g"));
}

// A demo host of its own, for calls into the library.
class IscsiHost : public ::testing::Test {
protected:
    // Each test works on its own copy of the demo model. mkdtemp replaces the XXXXXX in place and
    // returns null on failure, and the ASSERT stops SetUp there. The host directory is set before
    // the cache is dropped, so the next library call reads from the copy.
    void SetUp() override
    {
        char tmpl[] = "/tmp/kestro-iscsi-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::copy(fs::path(HOSTMODELS_DIR) / "demo", dir_, fs::copy_options::recursive);
        mx::setHostDir(dir_.string());
        mx::invalidateCache();
    }
    // Removes the whole copied tree, including any edits made by patchPort.
    void TearDown() override { fs::remove_all(dir_); }

    // Edits the first port of the third adapter in the model on disk. The cache is dropped
    // afterwards so the next call sees the change.
    void patchPort(const std::function<void(json&)>& change)
    {
        json m = testutil::readModel(dir_);
        change(m["adapters"][2]["ports"][0]);
        testutil::writeModel(dir_, m);
        mx::invalidateCache();
    }

    fs::path dir_;
    const MX_WWN proxy_{};
    // The adapter address is filled from dash-separated MAC text; the result of parseAddrText is
    // not checked.
    MX_WWN port_ = [] {
        MX_WWN a{};
        mx::parseAddrText("00-90-fa-5e-10-20", a);
        return a;
    }();
};

// The struct mirrors the call's layout: a count, a reserved word, then the entries. The demo's
// server plus the one pushed here make two. A room of one makes the call fail, report the 2 it
// needs, and write no entry.
TEST_F(IscsiHost, ListCallsReportTheCountNeededAndLeaveTheEntries)
{
    patchPort([](json& p) { p["network"]["isns"]["servers"].push_back({{"ip", "fe80::5"}, {"port", 3205}}); });
    struct {
        uint32_t count, reserved;
        MX_IPINFO servers[2];
    } list{};
    list.count = 1;
    // The 0xAB fill shows whether any entry was written by the failing call.
    std::memset(list.servers, 0xAB, sizeof list.servers);
    EXPECT_EQ(MX_iSCSI_GetiSNSServers(proxy_, port_, &list), MX_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.servers[0].ip[0], 0xAB);
    list.count = 2;
    ASSERT_EQ(MX_iSCSI_GetiSNSServers(proxy_, port_, &list), MX_OK);
    // Entry 0 is the model's own IPv4 server, held in the first four bytes. Entry 1 is the pushed
    // fe80::5, flagged IPv6, with 5 in its last byte.
    EXPECT_EQ(std::memcmp(list.servers[0].ip, "\xc6\x33\x64\x05", 4), 0);
    EXPECT_EQ(list.servers[0].port, 3205);
    EXPECT_EQ(list.servers[1].flags, MX_HOSTADDR_IPV6);
    EXPECT_EQ(list.servers[1].ip[15], 5);
}

// Three broken models are tried: text that is no address, an IPv6 address in the DHCP lease, and a
// network that is a number. Each is reported as MX_ERR_MODEL, not as a bad request.
TEST_F(IscsiHost, BrokenNetworkStateFailsWithTheModelStatus)
{
    MX_NETWORK_PROPS props{};
    patchPort([](json& p) { p["network"]["dhcpLease"]["address"] = "banana"; });
    EXPECT_EQ(MX_Ini_GetNetworkProperties(proxy_, port_, &props), MX_ERR_MODEL);
    patchPort([](json& p) { p["network"]["dhcpLease"]["address"] = "fe80::1"; });
    EXPECT_EQ(MX_Ini_GetNetworkProperties(proxy_, port_, &props), MX_ERR_MODEL);
    patchPort([](json& p) { p["network"] = 5; });
    EXPECT_EQ(MX_Ini_GetNetworkProperties(proxy_, port_, &props), MX_ERR_MODEL);
    MX_IPINFO target{};
    ASSERT_EQ(VDN_HostAddrStrToIPAddr("198.51.100.30", &target), 0);
    // reachable starts at 1 to show that the failing Ping still clears it to 0.
    uint8_t reachable = 1;
    EXPECT_EQ(MX_Ping(proxy_, port_, &target, &reachable), MX_ERR_MODEL);
    EXPECT_EQ(reachable, 0);
}

// update replaces keys that are already present, so each request is the base adapter with the
// given fields added or overridden.
json with(json in, const json& more)
{
    in.update(more);
    return in;
}

// Each request has a field of the wrong type or value, and callLocal refuses it as an invalid
// argument before touching the model.
TEST_F(IscsiHost, RequestsOfTheWrongShapeAreBadRequests)
{
    json out;
    json in = {{"adapter", "00:90:fa:5e:10:20:00:00"}};
    EXPECT_EQ(mx::callLocal("Ping", with(in, {{"ip", 5}}), out), MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("Ping", with(in, {{"ip", "host"}}), out), MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("Ini_SetNetworkProperties", with(in, {{"ipv4", "x"}}), out), MX_ERR_INVALID_ARG);
    EXPECT_EQ(mx::callLocal("Ini_AddARPTableEntry", with(in, {{"ip", "198.51.100.9"}, {"mac", "x"}}), out),
              MX_ERR_INVALID_ARG);
    // Mixed families in one route.
    EXPECT_EQ(mx::callLocal("Ini_AddRouteTableEntry",
                            with(in, {{"destination", "2001:db8::"}, {"mask", "255.0.0.0"}, {"gateway", "::"}}),
                            out),
              MX_ERR_INVALID_ARG);
    // A VLAN ID above 4094, an IPv6 address in an IPv4 field.
    EXPECT_EQ(mx::callLocal("Ini_SetNetworkProperties", with(in, {{"vlanId", 4095}}), out), MX_ERR_INVALID_ARG);
    // The IPv4 address field is given IPv6 text while DHCP is off.
    EXPECT_EQ(mx::callLocal("Ini_SetNetworkProperties",
                            with(in, {{"dhcp", 0}, {"ipv4", {{"address", "fe80::1"}}}, {"ipv6Auto", 1}}), out),
              MX_ERR_INVALID_ARG);
    // Another port's function.
    EXPECT_EQ(mx::callLocal("Ini_GetNetworkProperties", json{{"adapter", "10:00:00:90:fa:c7:11:20"}}, out),
              MX_ERR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace
