// Targets, LUNs, bindings and virtual ports: the program's readers of SCSI data and sizes,
// and the library's rules over a model held in memory (what each operation answers and
// what it changes).
#include "info/luns.h"
#include "lib/config/bindings.h"
#include "lib/core/address.h"
#include "lib/config/config_ops.h"
#include "lib/info/info_ops.h"
#include "lib/info/targets.h"
#include "lib/virt/virt_ops.h"
#include "mgmt/mxapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using mx::json;

namespace {

// ---- the program's readers ---------------------------------------------------------------

TEST(LunSize, WholeMegabytesThenTwoDecimals)
{
    struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {524288000ull, "500 MB\n"},
        {1048576ull * 1023, "1023 MB\n"},
        {static_cast<uint64_t>(1023.4 * 1048576), "1023 MB\n"},
        {static_cast<uint64_t>(1023.6 * 1048576), "1.00 GB\n"},  // rounded half up to 1024 MB
        {107374182400ull, "100.00 GB\n"},
        {4398046511104ull, "4.00 TB\n"},
        {1ull << 53, "8.00 PB\n"},
        {0, "0 MB\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kestro::info::lunSizeText(c.bytes), c.text) << c.bytes;
}

TEST(CapacityData, ThirtyTwoBitAddressOrTheSixtyFourBitOneAfterAllOnes)
{
    const uint8_t shortForm[8] = {0x00, 0x0F, 0xA0, 0x00, 0x00, 0x00, 0x02, 0x00};
    uint64_t lba = 0;
    uint32_t block = 0;
    ASSERT_TRUE(kestro::info::readCapacityData(shortForm, sizeof shortForm, lba, block));
    EXPECT_EQ(lba, 1024000u);
    EXPECT_EQ(block, 512u);

    const uint8_t wide[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x02, 0, 0, 0, 0, 0x02, 0, 0, 0, 0};
    ASSERT_TRUE(kestro::info::readCapacityData(wide, sizeof wide, lba, block));
    EXPECT_EQ(lba, 8589934592ull);
    // Without the bytes that hold it, the 64-bit address is not read.
    ASSERT_TRUE(kestro::info::readCapacityData(wide, 8, lba, block));
    EXPECT_EQ(lba, 0xFFFFFFFFull);
    EXPECT_FALSE(kestro::info::readCapacityData(wide, 7, lba, block));
}

TEST(ReportLuns, EntriesNeverBeyondTheBuffer)
{
    uint8_t data[8 + 8 * 4] = {};
    data[3] = 8 * 2;  // two LUNs announced
    EXPECT_EQ(kestro::info::reportLunsEntries(data, sizeof data), 2u);
    data[2] = 0x01;  // 264 bytes announced, room for four
    EXPECT_EQ(kestro::info::reportLunsEntries(data, sizeof data), 4u);
    data[0] = 0xFF;  // a list length near 4 GiB
    EXPECT_EQ(kestro::info::reportLunsEntries(data, sizeof data), 4u);
    EXPECT_EQ(kestro::info::reportLunsEntries(data, 7), 0u);
    EXPECT_EQ(kestro::info::reportLunsEntries(data, 15), 0u);
}

TEST(FcpLun, OsLunNumbersOfPeripheralAndFlatAddressing)
{
    const uint8_t peripheral[8] = {0x00, 0x05};
    const uint8_t flat[8] = {0x41, 0x2C};
    EXPECT_EQ(kestro::info::osLunNumber(peripheral), 5u);
    EXPECT_EQ(kestro::info::osLunNumber(flat), 0x12Cu);
    // The model's LUN numbers give the same FCP LUNs back.
    for (uint32_t n : {0u, 5u, 255u, 256u, 300u, 16383u}) {
        mx::scsi::Lun8 fcp = mx::scsi::fcpLunOf(json{{"lun", n}});
        EXPECT_EQ(mx::scsi::osLunOf(fcp), n);
        EXPECT_EQ(kestro::info::osLunNumber(fcp.data()), n);
    }
}

TEST(Wwn, AcceptedFormats)
{
    auto check = [](const char* text) {
        MX_WWN name{};
        EXPECT_TRUE(mx::parseAddrText(text, name)) << text;
        return MX_ValidateWwn(name);
    };
    for (const char* ok : {"10:00:00:90:fa:c7:11:20", "20:00:00:90:fa:c7:11:20", "3f:00:00:00:00:00:00:01",
                           "50:06:01:60:3e:a0:12:34", "c0:50:76:00:12:34:00:01", "d0:00:00:00:00:00:00:01",
                           "e0:00:00:00:00:00:00:01", "ff:ff:ff:ff:ff:ff:ff:ff"})
        EXPECT_EQ(check(ok), MX_OK) << ok;
    for (const char* bad : {"00:00:00:00:00:00:00:00", "10:01:00:90:fa:c7:11:20", "11:22:33:44:55:66:77:88",
                            "40:00:00:00:00:00:00:01", "60:00:00:00:00:00:00:01", "a0:00:00:00:00:00:00:01",
                            "b0:00:00:00:00:00:00:01", "90:00:00:00:00:00:00:01"})
        EXPECT_EQ(check(bad), MX_ERR_INVALID_WWN) << bad;
}

// ---- the library's rules over a model in memory ------------------------------------------

const char* const kPort = "10:00:00:90:fa:c7:11:20";
const char* const kTarget = "50:06:01:60:3e:a0:12:34";
const char* const kTape = "50:01:10:a0:00:8e:21:40";

json lun(uint32_t n) { return json{{"lun", n}, {"lastLba", 1000}, {"blockSize", 512}}; }

json model()
{
    json port = {
        {"instance", 0},
        {"wwpn", kPort},
        {"port", {{"portFcid", "0x010200"}}},
        {"targets",
         json::array({json{{"wwpn", kTarget}, {"wwnn", "50:06:01:60:be:a0:12:34"}, {"fcid", "0x010400"},
                           {"scsiBus", 0}, {"scsiTarget", 0}, {"luns", json::array({lun(0), lun(1), lun(2)})}},
                      json{{"wwpn", kTape}, {"wwnn", "50:01:10:a0:00:8e:21:41"}, {"fcid", "0x010600"},
                           {"scsiBus", 0}, {"scsiTarget", 2}, {"luns", json::array({lun(0)})}}})},
        {"binding",
         {{"capabilities", "0x1c07"},
          {"support", {{"config", 2}, {"live", 2}}},
          {"range", {{"busLow", 0}, {"busHigh", 3}, {"targetLow", 0}, {"targetHigh", 15}}},
          {"config", json::array()},
          {"live", json::array()}}},
        {"npiv", {{"supported", true}, {"maxVports", 2}, {"autogenNext", 1}}},
        {"vports", json::array()},
    };
    return json{{"adapters", json::array({json{{"name", "fc"}, {"ports", json::array({port})}}})}};
}

json bindingRequest(uint32_t scope, const char* wwpn, uint32_t bus, uint32_t target)
{
    return json{{"adapter", kPort},
                {"scope", scope},
                {"entry", {{"type", MX_BINDTYPE_WWPN}, {"wwpn", wwpn}, {"bus", bus}, {"target", target}}}};
}

int entryStatus(mx::ModelEdit& m, const json& in)
{
    json out;
    EXPECT_EQ(mx::config::setPersistentBinding(m, in, out), 0);
    return out.value("entryStatus", -1);
}

const json& portOf(const mx::Model& m) { return m.adapter(0).at("ports").at(0); }

TEST(Bindings, OutcomesByScopeAndWhereTheTargetIsMapped)
{
    mx::ModelEdit m = mx::ModelEdit::inMemory(model());
    // The target is mapped at 0/2 by the OS: an immediate binding elsewhere is not made,
    // one of both scopes is configured and waits for the reboot.
    EXPECT_EQ(entryStatus(m, bindingRequest(MX_BIND_SCOPE_IMMEDIATE, kTape, 1, 7)), MX_BIND_TARGET_MAPPED);
    EXPECT_TRUE(portOf(m)["binding"]["config"].empty());
    EXPECT_EQ(entryStatus(m, bindingRequest(MX_BIND_SCOPE_BOTH, kTape, 1, 7)), MX_BIND_PENDING_MAPPED);
    EXPECT_EQ(portOf(m)["binding"]["config"].size(), 1u);
    EXPECT_TRUE(portOf(m)["binding"]["live"].empty());
    // Where it is already, the binding is live at once.
    EXPECT_EQ(entryStatus(m, bindingRequest(MX_BIND_SCOPE_IMMEDIATE, kTape, 0, 2)), 0);
    EXPECT_EQ(portOf(m)["binding"]["live"].size(), 1u);
    // A target that is not logged in: configured only, or not at all.
    EXPECT_EQ(entryStatus(m, bindingRequest(MX_BIND_SCOPE_BOTH, "50:06:01:60:3e:a0:77:01", 2, 1)),
              MX_BIND_PENDING_ABSENT);
    EXPECT_EQ(entryStatus(m, bindingRequest(MX_BIND_SCOPE_IMMEDIATE, "50:06:01:60:3e:a0:77:02", 2, 2)),
              MX_ERR_NO_SUCH_TARGET);
    // Another target at the numbers (configured, or mapped by the OS now) is a duplicate.
    EXPECT_EQ(entryStatus(m, bindingRequest(MX_BIND_SCOPE_PERMANENT, kTarget, 1, 7)), MX_BIND_DUPLICATE);
    EXPECT_EQ(entryStatus(m, bindingRequest(MX_BIND_SCOPE_IMMEDIATE, "50:06:01:60:3e:a0:77:03", 0, 0)),
              MX_BIND_DUPLICATE);
    // Outside the range, or a type the port cannot bind by.
    EXPECT_EQ(entryStatus(m, bindingRequest(MX_BIND_SCOPE_PERMANENT, kTarget, 4, 0)), MX_ERR_INVALID_ARG);
    json luid = bindingRequest(MX_BIND_SCOPE_PERMANENT, kTarget, 1, 1);
    luid["entry"]["type"] = MX_BINDTYPE_LUID;
    EXPECT_EQ(entryStatus(m, luid), MX_ERR_NOT_SUPPORTED);
    // A new binding of a configured target replaces its old one.
    EXPECT_EQ(entryStatus(m, bindingRequest(MX_BIND_SCOPE_PERMANENT, kTape, 1, 8)), 0);
    EXPECT_EQ(portOf(m)["binding"]["config"].size(), 2u);

    // The reboot makes the configuration live, and the bindings give the SCSI numbers.
    mx::config::rebootBindings(m);
    EXPECT_EQ(portOf(m)["binding"]["live"], portOf(m)["binding"]["config"]);
    uint32_t bus = 0, target = 0;
    mx::scsi::scsiAddress(portOf(m), portOf(m)["targets"][1], bus, target);
    EXPECT_EQ(bus, 1u);
    EXPECT_EQ(target, 8u);
}

TEST(LunMasking, ARangeWithAMissingLunChangesNothing)
{
    mx::ModelEdit m = mx::ModelEdit::inMemory(model());
    json in = {{"adapter", kPort}, {"target", kTarget}, {"option", 2}, {"first", 1}, {"count", 3},
               {"op", MX_MASKOP_UNMASK_LUN}};
    json out;
    EXPECT_EQ(mx::config::setLunMask(m, in, out), MX_ERR_NO_SUCH_LUN);
    EXPECT_FALSE(portOf(m)["targets"][0]["luns"][1].contains("unmasked"));
    in["count"] = 2;
    EXPECT_EQ(mx::config::setLunMask(m, in, out), 0);
    const json& target = portOf(m)["targets"][0];
    EXPECT_EQ(mx::scsi::maskByte(portOf(m), target, target["luns"][2], mx::scsi::View::Config),
              MX_UNMASK_HBA | MX_UNMASK_LUN);
    // An operation that names no single level is refused.
    in["op"] = MX_MASKOP_UNMASK_LUN | MX_MASKOP_UNMASK_TARGET;
    EXPECT_EQ(mx::config::setLunMask(m, in, out), MX_ERR_INVALID_ARG);
}

TEST(LunMasking, TheRebootTakesTheConfigurationAndDropsTheDriversOwnChanges)
{
    mx::ModelEdit m = mx::ModelEdit::inMemory(model());
    json out;
    // The adapter level masked in the driver only, LUN 1 unmasked in the configuration only.
    ASSERT_EQ(mx::config::setLunMask(m, {{"adapter", kPort}, {"target", kTarget}, {"option", 0}, {"first", 0},
                                         {"count", 1}, {"op", MX_MASKOP_CLEAR_HBA}},
                                     out),
              0);
    ASSERT_EQ(mx::config::setLunMask(m, {{"adapter", kPort}, {"target", kTarget}, {"option", 1}, {"first", 1},
                                         {"count", 1}, {"op", MX_MASKOP_UNMASK_LUN}},
                                     out),
              0);
    const json& target = portOf(m)["targets"][0];
    EXPECT_FALSE(mx::scsi::lunSeen(portOf(m), target, target["luns"][0]));
    EXPECT_FALSE(mx::scsi::lunSeen(portOf(m), target, target["luns"][1]));
    mx::config::rebootLunMasking(m);
    const json& after = portOf(m)["targets"][0];
    EXPECT_TRUE(mx::scsi::lunSeen(portOf(m), after, after["luns"][0]));
    EXPECT_EQ(mx::scsi::maskByte(portOf(m), after, after["luns"][1], mx::scsi::View::Driver),
              MX_UNMASK_HBA | MX_UNMASK_LUN);
}

json createVport(mx::ModelEdit& m, bool automatic, const char* name = "")
{
    json in = {{"adapter", kPort}, {"name", name}};
    json out;
    int status = automatic ? mx::virt::vpAutoGenCreate(m, in, out) : mx::virt::vpCreate(m, in, out);
    out["status"] = status;
    return out;
}

TEST(Vports, GeneratedNamesSkipNamesInUseAndTheFabricDecidesWhatStays)
{
    json host = model();
    json& port = host["adapters"][0]["ports"][0];
    port["vports"].push_back({{"wwpn", "24:01:00:90:fa:c7:11:20"}, {"wwnn", "25:01:00:90:fa:c7:11:20"}, {"fcid", "0x010201"}});
    mx::ModelEdit m = mx::ModelEdit::inMemory(host);
    json made = createVport(m, true, "second");
    EXPECT_EQ(made["status"], 0);
    EXPECT_EQ(made["outcome"], 0);
    EXPECT_EQ(made["wwpn"], "24:02:00:90:fa:c7:11:20");  // 24:01 is taken
    EXPECT_EQ(made["fcid"], 0x010202u);
    EXPECT_EQ(made["fabricFlags"], MX_VPFABRIC_NPIV_SWITCH);

    // The quota of two is reached: the third is made with a failed login (the command
    // removes it), and is counted by no later quota check.
    json third = createVport(m, true);
    EXPECT_EQ(third["outcome"], MX_ERR_VPORT_FABRIC);
    EXPECT_EQ(third["fabricFlags"], MX_VPFABRIC_NPIV_SWITCH);
    ASSERT_EQ(portOf(m)["vports"].size(), 3u);
    EXPECT_EQ(portOf(m)["vports"][2]["state"], "loginFailed");

    // The reset name restarts the generator and makes nothing.
    json reset = createVport(m, true, MX_VPORT_AUTOGEN_RESET);
    EXPECT_EQ(reset["outcome"], MX_ERR_WWN_GENERATOR_RESET);
    EXPECT_EQ(portOf(m)["vports"].size(), 3u);
    EXPECT_EQ(portOf(m)["npiv"]["autogenNext"], 1);

    // A name beyond 99 characters is refused whole.
    EXPECT_EQ(createVport(m, true, std::string(100, 'n').c_str())["status"], MX_ERR_INVALID_ARG);
    EXPECT_EQ(createVport(m, true, std::string(99, 'n').c_str())["outcome"], MX_ERR_VPORT_FABRIC);
}

TEST(Vports, NoNpivSwitchOrARefusedLoginSaysSoInTheFlags)
{
    json host = model();
    host["adapters"][0]["ports"][0]["npiv"]["switchNpiv"] = false;
    mx::ModelEdit m = mx::ModelEdit::inMemory(host);
    json out = createVport(m, true);
    EXPECT_EQ(out["outcome"], MX_ERR_VPORT_FABRIC);
    EXPECT_EQ(out["fabricFlags"], 0u);

    host["adapters"][0]["ports"][0]["npiv"]["switchNpiv"] = true;
    host["adapters"][0]["ports"][0]["npiv"]["loginRefused"] = true;
    mx::ModelEdit refused = mx::ModelEdit::inMemory(host);
    out = createVport(refused, true);
    EXPECT_EQ(out["outcome"], MX_ERR_VPORT_FABRIC);
    EXPECT_EQ(out["fabricFlags"], MX_VPFABRIC_NPIV_SWITCH | MX_VPFABRIC_LOGIN_REFUSED);
    EXPECT_EQ(portOf(refused)["vports"].size(), 1u);
}

}  // namespace
