// Decoders of the attribute and statistics reports, and the attribute-buffer
// convention between the library and the reports.
#include "lib/core/attrs.h"
#include "lib/core/ops.h"
#include "info/decoders.h"
#include "mgmt/mxapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace kestro::info;

TEST(SpeedMask, PortReport)
{
    EXPECT_EQ(fcSpeedText(0), "Not Available\n");
    // With 0x8000 set the answer is Speed not established, even though a low speed bit (0x0008) is
    // set as well.
    EXPECT_EQ(fcSpeedText(0x8008), "Speed not established\n");
    // Several bits give one line of speeds, low to high, separated by spaces and ending in a
    // single unit.
    EXPECT_EQ(fcSpeedText(0x90), "8 20 Gbit/sec\n");
    EXPECT_EQ(fcSpeedText(0x1C), "4 8 10 Gbit/sec\n");
    // All eight low bits list every speed this space knows, so a bit above them, as 0x100 below,
    // names none and gives Unknown rather than an empty list.
    EXPECT_EQ(fcSpeedText(0xFF), "1 2 4 8 10 16 20 32 Gbit/sec\n");
    EXPECT_EQ(fcSpeedText(0x100), "Unknown\n");
}

TEST(SpeedMask, SecondPortSpace)
{
    // This space words its zero differently, Not being reported, and ends its unit with a full
    // stop.
    EXPECT_EQ(fcSpeedText2(0), "Not being reported\n");
    EXPECT_EQ(fcSpeedText2(0x8001), "Speed not established\n");
    EXPECT_EQ(fcSpeedText2(0x1C), "4 8 10 Gbit/sec.\n");
    // Bits map to speeds by this space's own table, so a test of one space proves nothing about
    // the other.
    EXPECT_EQ(fcSpeedText2(0x60), "16 32 Gbit/sec.\n");
    // 20 Gbit/sec has no bit in this space.
    EXPECT_EQ(fcSpeedText2(0x80), "Unknown\n");
}

TEST(LineRate, Bits29To31)
{
    // Only bits 29 to 31 carry rates: 0x20000000 (bit 29) is 10 Gbit/sec, bit 30 (seen in
    // 0x60000000) adds 1 Gbit/sec, and 0x80000000 (bit 31) is 100 Mbit/sec.
    EXPECT_EQ(lineRateText(0), " None\n");
    EXPECT_EQ(lineRateText(0x20000000), " 10 Gbit/sec\n");
    EXPECT_EQ(lineRateText(0x60000000), " 10 Gbit/sec, 1 Gbit/sec\n");
    // Rates come fastest first, joined by commas, and the 100 Mbit/sec text keeps a space before
    // the newline, as the expected strings show.
    EXPECT_EQ(lineRateText(0xA0000000), " 10 Gbit/sec, 100 Mbit/sec \n");
    EXPECT_EQ(lineRateText(0xE0000000), " 10 Gbit/sec, 1 Gbit/sec, 100 Mbit/sec \n");
    EXPECT_EQ(lineRateText(0x80000000), " 100 Mbit/sec \n");
    // Another bit of the top byte: no rate, but not "None" either.
    EXPECT_EQ(lineRateText(0x01000000), "\n");
    // The low 24 bits never matter: with all of them set and the top byte clear, the answer is
    // None, as for zero.
    EXPECT_EQ(lineRateText(0x00FFFFFF), " None\n");
}

TEST(Snr, PositiveAndNegative)
{
    // The word is an offset from 0x8000 in tenths of a dB: 0x8123 - 0x8000 = 0x123 = 291, so 29.1
    // dB, and 0x7FF0 is 16 below, so -1.6 dB.
    EXPECT_EQ(snrText(0x8123), "29.1 dB\n");
    EXPECT_EQ(snrText(0x7FF0), "-1.6 dB\n");
    EXPECT_EQ(snrText(0x8000), "0.0 dB\n");
    // One below the offset is -0.1, so the sign is printed even when the whole part is zero.
    EXPECT_EQ(snrText(0x7FFF), "-0.1 dB\n");
}

TEST(Temperature, SplitsTheWord)
{
    // Bytes from low to high: current 0x28 = 40, critical 0x55 = 85, warning 0x46 = 70, with the
    // top byte unused.
    Temperature t = VdnGetTempThresholds(0x00465528);
    EXPECT_EQ(t.current, 40);
    EXPECT_EQ(t.critical, 85u);
    EXPECT_EQ(t.warning, 70u);
    // The current byte is signed, so 0xF6 (246 unsigned) reads as -10.
    EXPECT_EQ(VdnGetTempThresholds(0x004655F6).current, -10);
}

TEST(Temperature, Board)
{
    const std::string stopped = "Exceeded operational range - Adapter stopped\nSee the product documentation.\n";
    const std::string shouldStop =
        "Exceeding operational range - Adapter should be stopped\nSee the product documentation.\n";
    // Zero reads as Not Available, and the all-ones word 0xFFFFFF means stopped for the FC types
    // but Not Available for MX_FT_NIC.
    EXPECT_EQ(boardTemperatureText(0, MX_FT_FC), "Not Available\n");
    EXPECT_EQ(boardTemperatureText(0xFFFFFF, MX_FT_FC), stopped);
    EXPECT_EQ(boardTemperatureText(0xFFFFFF, MX_FT_FC2), stopped);
    EXPECT_EQ(boardTemperatureText(0xFFFFFF, MX_FT_NIC), "Not Available\n");
    // With warning 70 and critical 85, 40 and 0x45 = 69 are Normal, 0x46 = 70 and 0x54 = 84 warn,
    // and 0x55 = 85 is over, so reaching a limit counts as passing it.
    EXPECT_EQ(boardTemperatureText(0x00465528, MX_FT_FC), "Normal\n");
    EXPECT_EQ(boardTemperatureText(0x00465545, MX_FT_FC), "Normal\n");
    EXPECT_EQ(boardTemperatureText(0x00465546, MX_FT_FC), "Warning - See the product documentation.\n");
    EXPECT_EQ(boardTemperatureText(0x00465554, MX_FT_NIC), "Warning - See the product documentation.\n");
    EXPECT_EQ(boardTemperatureText(0x00465555, MX_FT_FC), stopped);
    EXPECT_EQ(boardTemperatureText(0x00465555, MX_FT_FC2), stopped);
    // At the critical limit MX_FT_FCOE gets the softer should be stopped text, while MX_FT_FC and
    // MX_FT_FC2 get stopped.
    EXPECT_EQ(boardTemperatureText(0x00465555, MX_FT_FCOE), shouldStop);
    // A reading below zero is cold, not over the limits.
    EXPECT_EQ(boardTemperatureText(0x004655F6, MX_FT_FC), "Normal\n");
}

TEST(Temperature, Phy)
{
    // Same split with warning 0x50 = 80 and critical 0x6E = 110; a current byte of zero gives n/a
    // instead of a grade.
    EXPECT_EQ(phyTemperatureText(0x00506E00), "n/a\n");
    // 0x37 = 55 is below 80, 0x50 meets the warning, 0x6E meets the critical limit, and 0xF6 is
    // -10, which is Normal.
    EXPECT_EQ(phyTemperatureText(0x00506E37), "Normal\n");
    EXPECT_EQ(phyTemperatureText(0x00506E50), "Warning - See the product documentation.\n");
    EXPECT_EQ(phyTemperatureText(0x00506E6E), "Exceeded operational range - See the product documentation.\n");
    EXPECT_EQ(phyTemperatureText(0x00506EF6), "Normal\n");
}

TEST(Counter, ReservedValues)
{
    // The two highest 64-bit values are reserved words; the next one down is printed as a signed
    // number, so it shows as -3.
    EXPECT_EQ(counterText(0xFFFFFFFFFFFFFFFFull), " N/A\n");
    EXPECT_EQ(counterText(0xFFFFFFFFFFFFFFFEull), " Not Available\n");
    EXPECT_EQ(counterText(0xFFFFFFFFFFFFFFFDull), " -3\n");
    EXPECT_EQ(counterText(0), " 0\n");
    EXPECT_EQ(counterText(18342), " 18342\n");
}

TEST(Words, EdgesOfTheTables)
{
    // Each table is tried at codes that have a name and codes that have none, which fall back to
    // that table's own word (Unknown, n/a or Unknown type); codes 4 and 5 both read FC.
    EXPECT_STREQ(portTypeName(7), "Public Loop");
    EXPECT_STREQ(portTypeName(11), "Unknown");
    EXPECT_STREQ(portStateName(9), "Unknown");
    EXPECT_STREQ(portStateName(21), "Link Down. Need Adapter Port Reset");
    EXPECT_STREQ(functionPortStateName(3), "Unknown");
    EXPECT_STREQ(functionPortStateName(23), "n/a");
    EXPECT_STREQ(interfaceTypeName(0), "Unknown type");
    EXPECT_STREQ(interfaceTypeName(11), "QSFP");
    EXPECT_STREQ(interfaceTypeName(12), "Unknown type");
    EXPECT_STREQ(linkDownReasonName(5), "Thermal");
    EXPECT_STREQ(linkDownReasonName(6), "Unknown");
    EXPECT_STREQ(functionTypeName(4), "FC");
    EXPECT_STREQ(functionTypeName(5), "FC");
    EXPECT_STREQ(firmwareStatusName(2), "Unknown");
}

namespace {

// Shorthand the tests below use to build model sections from text.
mx::json parse(const char* text) { return mx::json::parse(text); }

// Encodes `section` through the attribute table into a block of `capacity` bytes.
int encode(const mx::json& section, const std::vector<mx::AttrDef>& defs, std::vector<uint8_t>& block,
           uint32_t capacity, uint32_t& size)
{
    // Filling with 0xAB lets a test see whether the encoder wrote anything, as the too-small case
    // checks byte by byte.
    block.assign(capacity, 0xAB);
    // size goes in as the room offered and comes back as the bytes used or, on
    // MX_ERR_BUFFER_TOO_SMALL, the bytes needed.
    size = capacity;
    // collectAttrs picks the section's values by the table and encodeAttrBlock lays them out; the
    // result is 0 or an MX_ error.
    return mx::encodeAttrBlock(mx::collectAttrs(section, defs), block.data(), &size);
}

}  // namespace

TEST(AttributeBlock, ThreeOutcomesAndMissing)
{
    std::vector<uint8_t> block;
    uint32_t size = 0;
    mx::json port = parse(R"({"portSymname": "fc0", "portSpeed": 16, "portFcid": {"status": 5},
                               "osDeviceName": null, "ldpcFrameErrors": 7})");
    // 2048 is the room the port spaces get in the demo test at the end of this file.
    ASSERT_EQ(encode(port, mx::portAttrDefs(), block, 2048, size), 0);

    // len and status start at values the checks below reject, so a call that leaves them unset
    // fails.
    uint16_t len = 99;
    int32_t status = -1;
    // 771 holds portSymname: len 4 is the three characters of fc0 plus the NUL kept for text given
    // as a string.
    const void* v = MX_GetAttributeValue(block.data(), 771, &len, &status);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(len, 4u);
    EXPECT_STREQ(static_cast<const char*>(v), "fc0");

    // 779 holds portSpeed as four bytes; memcpy reads it whatever its alignment inside the block.
    v = MX_GetAttributeValue(block.data(), 779, &len, &status);
    ASSERT_NE(v, nullptr);
    uint32_t n = 0;
    ASSERT_EQ(len, 4u);
    std::memcpy(&n, v, 4);
    EXPECT_EQ(n, 16u);

    // 837 holds ldpcFrameErrors as eight bytes.
    v = MX_GetAttributeValue(block.data(), 837, &len, &status);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(len, 8u);
    uint64_t w = 0;
    std::memcpy(&w, v, 8);
    EXPECT_EQ(w, 7u);

    // Present but empty: status 0, no value.
    EXPECT_EQ(MX_GetAttributeValue(block.data(), 781, &len, &status), nullptr);
    // osDeviceName was null in the section, which puts 781 in the block with no value.
    EXPECT_EQ(status, 0);
    // A per-value status.
    EXPECT_EQ(MX_GetAttributeValue(block.data(), 772, &len, &status), nullptr);
    // portFcid was an object holding only status 5; that status is handed back instead of data.
    EXPECT_EQ(status, 5);
    // Not in the model at all.
    EXPECT_EQ(MX_GetAttributeValue(block.data(), 780, &len, &status), nullptr);
    // 780 had no key in the section, so the block has no entry for it at all.
    EXPECT_EQ(status, MX_ERR_ATTR_NOT_FOUND);
}

TEST(AttributeBlock, RawValuesKeepTheirLength)
{
    std::vector<uint8_t> block;
    uint32_t size = 0;
    // A raw value is hex text taken byte for byte: 0008 becomes 0x00 0x08, two bytes, not the four
    // a plain number at 779 gets.
    mx::json port = parse(R"({"portSpeed": {"raw": "0008"}, "portSymname": {"raw": "41424344"},
                               "supportedFc4Types": {"raw": ""}})");
    ASSERT_EQ(encode(port, mx::portAttrDefs(), block, 2048, size), 0);
    uint16_t len = 0;
    int32_t status = -1;
    const uint8_t* v = static_cast<const uint8_t*>(MX_GetAttributeValue(block.data(), 779, &len, &status));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(v[0], 0x00);
    EXPECT_EQ(v[1], 0x08);
    // A text without its terminating NUL.
    v = static_cast<const uint8_t*>(MX_GetAttributeValue(block.data(), 771, &len, &status));
    ASSERT_NE(v, nullptr);
    // Raw text keeps exactly its bytes, so len is 4 with no NUL added, unlike fc0 above, whose NUL
    // made its len 4.
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::memcmp(v, "ABCD", 4), 0);
    // An empty raw value is present, with a non-null pointer and len 0, unlike null, which gives
    // nullptr.
    v = static_cast<const uint8_t*>(MX_GetAttributeValue(block.data(), 776, &len, &status));
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(len, 0u);
}

TEST(AttributeBlock, GenerationCodeIsOneByte)
{
    std::vector<uint8_t> block;
    uint32_t size = 0;
    ASSERT_EQ(encode(parse(R"({"adapterGeneration": 4})"), mx::hbaAttrDefs(), block, 2864, size), 0);
    uint16_t len = 0;
    int32_t status = -1;
    // 549 holds adapterGeneration as one byte, whatever room a number takes elsewhere.
    const uint8_t* v = static_cast<const uint8_t*>(MX_GetAttributeValue(block.data(), 549, &len, &status));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(v[0], 4);
}

TEST(AttributeBlock, NeverExceedsTheCallersSize)
{
    std::vector<uint8_t> block;
    uint32_t size = 0;
    // 3000 characters can not fit in 2048 bytes.
    mx::json big = parse(R"({"portSymname": ""})");
    big["portSymname"] = std::string(3000, 'x');
    ASSERT_EQ(encode(big, mx::portAttrDefs(), block, 2048, size), MX_ERR_BUFFER_TOO_SMALL);
    EXPECT_GT(size, 2048u);
    // The caller's block is left as it was.
    for (uint8_t b : block)
        ASSERT_EQ(b, 0xAB);
    // Offering exactly the reported size must succeed and use all of it, so the reported need is
    // neither short nor padded.
    uint32_t needed = size;
    ASSERT_EQ(encode(big, mx::portAttrDefs(), block, needed, size), 0);
    EXPECT_EQ(size, needed);
}

// Every block of every demo port fits the buffer its report allocates.
TEST(AttributeBlock, DemoHostFitsTheReportBuffers)
{
    // Reads the demo host's single-file model whole; the fourth argument of parse lets the file
    // carry comments.
    std::ifstream in(std::string(HOSTMODELS_DIR) + "/demo/opt/VEZuri/mxmgr/adapters.json");
    std::stringstream text;
    text << in.rdbuf();
    mx::json model = mx::json::parse(text.str(), nullptr, true, true);
    int ports = 0;
    for (const mx::json& adapter : model["adapters"])
        for (const mx::json& port : adapter["ports"]) {
            // PortRef points into model, which outlives the loop, so mergedSection can read the
            // adapter and port together.
            mx::PortRef ref{&adapter, &port};
            mx::json hba = mx::mergedSection(ref, "hba");
            // Sets a 64-character hostName so the hba blocks are measured with a long name in
            // them.
            hba["hostName"] = "a-host-name-of-sixty-four-characters-0123456789-0123456789-01234";
            struct Space {
                const char* section;
                const std::vector<mx::AttrDef>& defs;
                uint32_t capacity;
            };
            // Room per space: 2864 for hba, 2048 for port and 512 for statistics, the same for
            // both attribute tables of each.
            const Space spaces[] = {{"hba", mx::hbaAttrDefs(), 2864},     {"hba", mx::hbaAttrDefs2(), 2864},
                                    {"port", mx::portAttrDefs(), 2048},   {"port", mx::portAttrDefs2(), 2048},
                                    {"statistics", mx::portStatDefs(), 512}, {"statistics", mx::portStatDefs2(), 512}};
            for (const Space& s : spaces) {
                // The hba spaces reuse the copy with the long host name, and the others merge
                // their section fresh.
                mx::json section = std::strcmp(s.section, "hba") == 0 ? hba : mx::mergedSection(ref, s.section);
                std::vector<uint8_t> block;
                uint32_t size = 0;
                // On failure the message names the port by wwpn or mac and gives the size the
                // block would need.
                EXPECT_EQ(encode(section, s.defs, block, s.capacity, size), 0)
                    << port.value("wwpn", port.value("mac", std::string())) << " " << s.section << " needs " << size;
            }
            ++ports;
        }
    // At least five ports must have been tried, so an empty or misread file can not pass by
    // looping over nothing.
    EXPECT_GE(ports, 5);
}
