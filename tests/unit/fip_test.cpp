// FIP: the world-wide name and FC-MAP rules, which FCF a port uses, and settings that
// wait for the next reboot.
#include "cna/fip.h"
#include "lib/cna/fip.h"
#include "mgmt/mx_cna.h"
#include "mgmt/mx_virt.h"

#include <gtest/gtest.h>

#include <cstring>

using mx::json;
using namespace mx::cna;

namespace {

TEST(FipNames, AcceptableWorldWideNames)
{
    struct Row {
        uint8_t first, second;
        bool valid;
    };
    // Only the first two bytes vary; the other six are fixed. 0x10 is accepted with a second byte
    // of 0x00 but not 0x01. The library's validWwn and the public MX_ValidateWwn must agree on
    // every row.
    const Row rows[] = {
        {0x10, 0x00, true},  {0x10, 0x01, false}, {0x20, 0x01, true}, {0x3A, 0x00, true}, {0x50, 0x06, true},
        {0xC0, 0x00, true},  {0xFF, 0xFF, true},  {0x00, 0x00, false}, {0x40, 0x00, false}, {0x60, 0x00, false},
        {0x90, 0x00, false}, {0xB0, 0x00, false},
    };
    for (const Row& r : rows) {
        MX_WWN name{{r.first, r.second, 0x50, 0xeb, 0x1a, 0x9a, 0x8b, 0x7c}};
        EXPECT_EQ(validWwn(name.wwn), r.valid) << std::hex << int(r.first) << ":" << int(r.second);
        EXPECT_EQ(MX_ValidateWwn(name) == MX_OK, r.valid);
    }
}

TEST(FipNames, FcMapRule)
{
    // Values 0x0EFC00 through 0x0EFC1F pass, while 0x0EFD00 and 0 fail. The unqualified
    // validFcMap, reached through the using directive, must agree with kestro::cna::validFcMap.
    EXPECT_TRUE(kestro::cna::validFcMap(0x0EFC00));
    EXPECT_TRUE(kestro::cna::validFcMap(0x0EFC1F));
    EXPECT_TRUE(kestro::cna::validFcMap(0x10EFC00));  // bits above 23 are not looked at
    EXPECT_FALSE(kestro::cna::validFcMap(0x0EFD00));
    EXPECT_FALSE(kestro::cna::validFcMap(0));
    EXPECT_EQ(validFcMap(0x0EFCFF), kestro::cna::validFcMap(0x0EFCFF));
}

// Every FCF built here advertises FC-MAP 0x0EFC00 and addressModes 2, and is available unless told
// otherwise.
json fcf(const char* fabric, const char* sw, std::initializer_list<int> vlans, int priority, bool available = true)
{
    return {{"fabricName", fabric}, {"switchName", sw}, {"vlans", json(vlans)}, {"priority", priority},
            {"fcMap", "0x0EFC00"}, {"addressModes", 2},   {"available", available}};
}

TEST(FipFcfs, ThePortUsesThePrimaryNamesFirstThenTheLowestPriority)
{
    const char* fabric = "10:00:50:eb:1a:9a:8b:7c";
    // Indexes 0 and 1 share a fabric and VLAN 1002, with priorities 128 and 64. Index 2 is on
    // another fabric, VLAN 100, priority 1. chooseFcf returns an index into this array, or -1 when
    // no FCF qualifies.
    json fcfs = json::array({fcf(fabric, "20:01:50:eb:1a:9a:8b:7c", {1002}, 128),
                             fcf(fabric, "20:02:50:eb:1a:9a:8b:7c", {1002, 1003}, 64),
                             fcf("10:00:50:eb:1a:9b:00:01", "20:01:50:eb:1a:9b:00:01", {100}, 1)});
    FcfChoice any;  // names unset, any VLAN
    // With nothing fixed, the lowest priority number wins: 1, at index 2.
    EXPECT_EQ(chooseFcf(any, fcfs), 2);

    FcfChoice fixed;
    fixed.vlanFixed = true;
    fixed.vlanId = 1002;
    EXPECT_EQ(chooseFcf(fixed, fcfs), 1);  // VLAN 100's FCF is out, priority 64 wins
    // These eight raw bytes are index 0's switch name, 20:01:50:eb:1a:9a:8b:7c.
    std::memcpy(fixed.switchName, "\x20\x01\x50\xeb\x1a\x9a\x8b\x7c", 8);
    EXPECT_EQ(chooseFcf(fixed, fcfs), 0);  // the primary switch first
    fixed.vlanId = 1003;
    EXPECT_EQ(chooseFcf(fixed, fcfs), 1);  // no FCF of the primary switch on VLAN 1003: any other
    fixed.vlanId = 5;
    EXPECT_EQ(chooseFcf(fixed, fcfs), -1);

    // With index 1 unavailable and an all-0xFF switch name that matches any switch, index 0 is the
    // only FCF left on VLAN 1002.
    fcfs[1]["available"] = false;
    fixed.vlanId = 1002;
    std::memset(fixed.switchName, 0xFF, 8);  // any switch
    EXPECT_EQ(chooseFcf(fixed, fcfs), 0);

    FcfChoice byMap;
    byMap.byFcMap = true;
    byMap.fcMap = 0x0EFC1F;
    // No FCF advertises 0x0EFC1F. With 0x0EFC00 all three match, and priority 1 wins again.
    EXPECT_EQ(chooseFcf(byMap, fcfs), -1);
    byMap.fcMap = 0x0EFC00;
    EXPECT_EQ(chooseFcf(byMap, fcfs), 2);

    FcfChoice spmaOnly;
    spmaOnly.addressModes = MX_FIP_ADDR_MODE_SPMA;
    EXPECT_EQ(chooseFcf(spmaOnly, fcfs), -1);  // every FCF offers FPMA only
}

// An FCoE function with its FIP settings and two FCFs, in memory.
json converged()
{
    // The connect list in effect names VLAN 1002 and the switch of the first FCF below. The second
    // FCF is on VLAN 1003 with the same priority.
    json fip = {{"connectList",
                 {{"flags", "0x20"},
                  {"vlanId", 1002},
                  {"fabricName", "10:00:50:eb:1a:9a:8b:7c"},
                  {"switchName", "20:01:50:eb:1a:9a:8b:7c"}}},
                {"cin", {{"fcMap", "0x0EFC00"}, {"vlanId", 0}}}};
    json fcfs = json::array({fcf("10:00:50:eb:1a:9a:8b:7c", "20:01:50:eb:1a:9a:8b:7c", {1002}, 128),
                             fcf("10:00:50:eb:1a:9a:8b:7c", "20:02:50:eb:1a:9a:8b:7c", {1003}, 128)});
    json port = {{"wwpn", "10:00:00:90:fa:d4:50:01"}, {"port", {{"portState", 2}}}, {"fip", fip}, {"fcfs", fcfs}};
    return {{"adapters", json::array({{{"name", "cna"}, {"ports", json::array({port})}}})}};
}

// Returns the index of the first FCF the port reports as in use, or -1 when none is.
int inUse(const mx::Model& model)
{
    json out;
    EXPECT_EQ(getCnaFcfList(model, {{"adapter", "10:00:00:90:fa:d4:50:01"}}, out), 0);
    for (size_t i = 0; i < out["fcfs"].size(); ++i)
        if (out["fcfs"][i]["state"] == MX_FCF_STATE_IN_USE)
            return static_cast<int>(i);
    return -1;
}

TEST(FipSettings, TakeEffectAtTheNextReboot)
{
    auto model = mx::ModelEdit::inMemory(converged());
    EXPECT_EQ(inUse(model), 0);
    json in = {{"adapter", "10:00:00:90:fa:d4:50:01"}, {"version", 1},   {"entries", 1},
               {"namesLength", 16},                      {"flags", 0x20}, {"vlanId", 1003},
               {"fabricName", "10:00:50:eb:1a:9a:8b:7c"}, {"switchName", "20:02:50:eb:1a:9a:8b:7c"}};
    json out;
    // The new record names VLAN 1003 and the second FCF's switch. getFcfConnectList reports it at
    // once, but the FCF in use changes only after rebootFip.
    ASSERT_EQ(setFcfConnectList(model, in, out), 0);
    ASSERT_EQ(getFcfConnectList(model, {{"adapter", "10:00:00:90:fa:d4:50:01"}}, out), 0);
    EXPECT_EQ(out["vlanId"], 1003);
    EXPECT_EQ(inUse(model), 0);  // still the FCF of the settings in effect
    rebootFip(model);
    EXPECT_EQ(inUse(model), 1);
    // After the reboot, no "applied" entry remains on the port's FIP settings.
    EXPECT_FALSE(model.adapter(0).at("ports").at(0).at("fip").contains("applied"));
}

TEST(FipSettings, RecordsThePortRefuses)
{
    auto model = mx::ModelEdit::inMemory(converged());
    const json before = model.adapter(0);
    // A record that passes on its own. refused() changes one key of a copy and expects the given
    // status.
    json good = {{"adapter", "10:00:00:90:fa:d4:50:01"}, {"version", 1},   {"entries", 1},
                 {"namesLength", 16},                      {"flags", 0x20}, {"vlanId", 5},
                 {"fabricName", "10:00:50:eb:1a:9a:8b:7c"}, {"switchName", "ff:ff:ff:ff:ff:ff:ff:ff"}};
    json out;
    auto refused = [&](const char* key, json value, int status) {
        json in = good;
        in[key] = value;
        EXPECT_EQ(setFcfConnectList(model, in, out), status) << key;
    };
    refused("version", 0, MX_ERR_INVALID_ARG);
    // namesLength 8, where the good record has 16.
    refused("namesLength", 8, MX_ERR_INVALID_ARG);
    refused("vlanId", 4096, MX_ERR_INVALID_ARG);
    // A fabric name whose first two bytes are 00:00, which the name table above rejects, is
    // refused with status 5.
    refused("fabricName", "00:00:50:eb:1a:9a:8b:7c", 5);
    json cin = {{"adapter", "10:00:00:90:fa:d4:50:01"}, {"fcMap", 0x0EFD00}, {"vlanIdValid", 0}, {"vlanId", 0}};
    // fcMap 0x0EFD00 fails the FC-MAP rule tested above.
    EXPECT_EQ(setCinParams(model, cin, out), MX_ERR_INVALID_ARG);
    // None of the refused calls changed the adapter.
    EXPECT_EQ(model.adapter(0), before);
    // A Talon record on a converged function: no such settings there.
    EXPECT_EQ(setTalonFipParams(model, {{"adapter", "10:00:00:90:fa:d4:50:01"}, {"fipMode", 0}}, out),
              MX_ERR_NOT_SUPPORTED);
}

}  // namespace
