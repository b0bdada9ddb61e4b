// Adapter inspection and the host reports: the walk over a VPD image, the layout code of
// a PCI configuration space, the board temperature word, the load list report, and the
// SAN report's CSV and XML escaping.
#include "diag/diag.h"
#include "lib/core/address.h"
#include "lib/diag/events.h"
#include "lib/diag/inspect.h"
#include "lib/info/sanreport.h"
#include "mgmt/mxapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the characters without a terminating NUL.
void add(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// A large resource: tag, little-endian length, body.
Bytes resource(uint8_t tag, const Bytes& body)
{
    // Three-byte header: the tag, then the length low byte first, so an 18-byte body gives 0x12,
    // 0x00.
    Bytes b{tag, static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes keyword(const char* k, const std::string& data)
{
    // A keyword entry: two key letters and a one-byte length, then the data with no NUL.
    Bytes b{static_cast<uint8_t>(k[0]), static_cast<uint8_t>(k[1]), static_cast<uint8_t>(data.size())};
    add(b, data);
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Calls MX_GetNextVpdEntry until it returns false and keeps each key and value as C strings, so
// both must come back terminated; keywordSize and dataSize are the room the walk is told it has.
std::vector<std::pair<std::string, std::string>> walk(const Bytes& image, uint32_t keywordSize = 4, uint32_t dataSize = 256)
{
    std::vector<std::pair<std::string, std::string>> entries;
    MX_VPD_CURSOR cursor{image.data(), static_cast<uint32_t>(image.size()), 0, 0};
    char key[16];
    uint8_t data[256];
    while (MX_GetNextVpdEntry(&cursor, key, keywordSize, data, dataSize))
        entries.emplace_back(key, reinterpret_cast<const char*>(data));
    return entries;
}

}  // namespace

TEST(VpdWalk, IdentifierAndKeywordsOfBothSectionsWithoutChecksumOrFreeRoom)
{
    Bytes id;
    add(id, "VZ-FC32-2P Adapter");
    // 0x82 holds the identifier, 0x90 and 0x91 are the two keyword sections, and the lone 0x78
    // byte ends the image; RV and RW are skipped, leaving four entries.
    Bytes image = concat({resource(0x82, id),
                          resource(0x90, concat({keyword("PN", "VZ-FC32-2P"), keyword("SN", "VZ9C1220417"),
                                                 keyword("RV", std::string("\x5a\0\0", 3))})),
                          resource(0x91, concat({keyword("YX", "Slot 1"), keyword("RW", std::string(4, '\0'))})),
                          Bytes{0x78}});
    auto entries = walk(image);
    ASSERT_EQ(entries.size(), 4u);
    // The identifier comes back under its tag byte as the key.
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"\x82", "VZ-FC32-2P Adapter"}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"PN", "VZ-FC32-2P"}));
    EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"SN", "VZ9C1220417"}));
    EXPECT_EQ(entries[3], (std::pair<std::string, std::string>{"YX", "Slot 1"}));
}

TEST(VpdWalk, MalformedImagesEndTheWalkWithoutReadingPastThem)
{
    // A one-keyword section, valid apart from having no end tag after it.
    Bytes good = resource(0x90, keyword("PN", "ABC"));
    struct {
        const char* what;
        Bytes image;
        size_t entries;
    } cases[] = {
        {"resource longer than the image", concat({resource(0x82, Bytes(3, 'x')), Bytes{0x90, 0x40, 0x00, 'P', 'N'}}), 1},
        {"keyword longer than its section", resource(0x90, Bytes{'P', 'N', 9, 'A'}), 0},
        {"header cut", Bytes{0x82, 0x05}, 0},
        {"small resource other than the end", concat({Bytes{0x10}, good}), 0},
        {"no end tag", good, 1},
        {"empty", Bytes{}, 0},
    };
    // Each case counts the entries read before the flaw: a length running past the image stops
    // after the identifier, a missing end tag still yields the keyword before it, and a small tag
    // other than 0x78 ends the walk at once.
    for (const auto& c : cases)
        EXPECT_EQ(walk(c.image).size(), c.entries) << c.what;
}

TEST(VpdWalk, KeywordAndDataAreCutToTheCallersFields)
{
    Bytes image = resource(0x90, keyword("MN", std::string(200, 'm')));
    // 10 bytes of data room hold 9 characters and the NUL, so the 200-byte value is cut to 9.
    auto entries = walk(image, 4, 10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second, std::string(9, 'm'));
}

TEST(PciLayout, FromTheCapabilityList)
{
    // Builds a 320-byte space whose status sets the capability-list bit and whose pointer at 0x34
    // starts a chain; each entry holds its id and, in the next byte, the offset of the next, 0 at
    // the end.
    auto config = [](std::vector<std::pair<uint8_t, uint8_t>> caps) {  // {offset, id}, chained in order
        Bytes c(320, 0);
        c[6] = 0x10;  // status: capability list
        c[0x34] = caps.empty() ? 0 : caps[0].first;
        for (size_t i = 0; i < caps.size(); ++i) {
            c[caps[i].first] = caps[i].second;
            c[caps[i].first + 1] = i + 1 < caps.size() ? caps[i + 1].first : 0;
        }
        return c;
    };
    struct {
        const char* what;
        Bytes config;
        uint32_t layout;
    } cases[] = {
        {"PCI Express with MSI-X", config({{0x58, 0x01}, {0x60, 0x05}, {0x78, 0x11}, {0x94, 0x10}}), MX_PCI_LAYOUT_PCIE_B},
        {"PCI Express without MSI-X", config({{0x44, 0x10}, {0x58, 0x01}, {0x60, 0x05}}), MX_PCI_LAYOUT_PCIE_A},
        {"PCI-X", config({{0x44, 0x07}, {0x50, 0x01}}), MX_PCI_LAYOUT_PCIX_A},
        {"PCI-X with hot swap", config({{0x44, 0x07}, {0x70, 0x06}}), MX_PCI_LAYOUT_PCIX_A_HOTSWAP},
        {"power management only", config({{0x40, 0x01}}), MX_PCI_LAYOUT_NONE},
        {"header only", Bytes(64, 0), MX_PCI_LAYOUT_NONE},
    };
    // Each chain must give the layout its case names, and a 64-byte header with no list gives
    // MX_PCI_LAYOUT_NONE.
    for (const auto& c : cases)
        EXPECT_EQ(mx::diag::pciLayout(c.config), c.layout) << c.what;

    // A next pointer aimed at its own entry must not hang the walk.
    Bytes loop = config({{0x40, 0x01}});
    loop[0x41] = 0x40;  // points at itself
    EXPECT_EQ(mx::diag::pciLayout(loop), MX_PCI_LAYOUT_NONE);
}

TEST(BoardTemperature, SplitsTheWord)
{
    int current = 0, warning = 0, critical = 0;
    // Bytes are placed by position: current 0x2D = 45, critical 0x3C = 60, warning 0x50 = 80, even
    // though warning ends up above critical.
    kestro::diag::VdnGetTempThresholds(0x00503C2D, current, warning, critical);
    EXPECT_EQ(current, 45);
    EXPECT_EQ(critical, 60);
    EXPECT_EQ(warning, 80);
    // 0xF6 as a signed byte is -10.
    kestro::diag::VdnGetTempThresholds(0x00503CF6, current, warning, critical);
    EXPECT_EQ(current, -10);
}

TEST(LoadListReport, EntryCountFromTheFirstWordBoundedByTheList)
{
    auto list = std::make_unique<MX_LOAD_LIST>();
    struct {
        uint32_t firstWord;
        int entries;
    } cases[] = {{1, 0}, {3, 2}, {100, 64}, {0, 64}};
    // The count comes from the first entry's count field: 1 shows none, 3 shows two, and both 100
    // and 0 show the full 64.
    for (const auto& c : cases) {
        std::memset(list.get(), 0, sizeof *list);
        list->entries[0].count = c.firstWord;
        // printLoadList writes to stdout, so gtest captures it to count the entry headings.
        testing::internal::CaptureStdout();
        kestro::diag::printLoadList(*list);
        std::string out = testing::internal::GetCapturedStdout();
        int shown = 0;
        for (size_t at = out.find("  Entry "); at != std::string::npos; at = out.find("  Entry ", at + 1))
            ++shown;
        EXPECT_EQ(shown, c.entries) << c.firstWord;
        // rfind from position 0 matches only at the start, so the heading must open the output.
        EXPECT_EQ(out.rfind("Flash Load List:\n", 0), 0u);
    }
    // A text that fills its field without a terminator is printed up to the field's end.
    std::memset(list.get(), 0, sizeof *list);
    list->entries[0].count = 2;
    // The field gets no terminator; the expected 24 T's show the print stops at the field's end
    // instead of running into revision.
    std::memset(list->entries[0].programType, 'T', sizeof list->entries[0].programType);
    // Copies four bytes, the NUL of 1.0 included.
    std::memcpy(list->entries[0].revision, "1.0", 4);
    testing::internal::CaptureStdout();
    kestro::diag::printLoadList(*list);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("    Program Type:     " + std::string(24, 'T') + "\n    Revision:         1.0\n"),
              std::string::npos);
}

TEST(SanReportEscaping, CsvFieldsAndXmlText)
{
    struct {
        const char* in;
        const char* csv;
        const char* xml;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a,b", "\"a,b\"", "a,b"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say &quot;hi&quot;"},
        {"two\nlines", "\"two\nlines\"", "two&#10;lines"},
        {"tab\tcr\r", "\"tab\tcr\r\"", "tab&#9;cr&#13;"},
        {" padded ", "\" padded \"", " padded "},
        {"<a&b>'", "<a&b>'", "&lt;a&amp;b&gt;&apos;"},
        {"bell\x07", "bell\x07", "bell?"},
        {"", "", ""},
    };
    // CSV quotes a field holding a comma, quote, line break, tab, CR or padding spaces, doubling
    // quotes inside; XML escapes the five markup characters, writes tab, newline and CR as numeric
    // references and other control bytes as ?; empty stays empty in both.
    for (const auto& c : cases) {
        EXPECT_EQ(mx::info::csvField(c.in), c.csv) << c.in;
        EXPECT_EQ(mx::info::xmlEscape(c.in), c.xml) << c.in;
    }
}

// The port event queue: events of other ports and events already seen are left out, a
// process that registers gets only what comes after, and the queue keeps its last 64.
TEST(PortEvents, QueueFiltersByPortAndSequenceAndStaysBounded)
{
    using namespace mx::diag;
    const std::string a = "10:00:00:90:fa:c7:11:20", b = "10:00:00:90:fa:c7:11:21";
    mx::json ports = mx::json::array({{{"wwpn", a}}, {{"wwpn", b}}});
    auto model = mx::ModelEdit::inMemory({{"adapters", mx::json::array({{{"name", "fc"}, {"ports", ports}}})}});
    MX_WWN pa{}, pb{};
    ASSERT_TRUE(mx::parseAddrText(a, pa) && mx::parseAddrText(b, pb));
    // First event, sequence 1, on port a.
    ASSERT_EQ(raisePortEvent(model, pa, kEventLinkState, "Link Down", {}), MX_OK);
    mx::json out;
    // Registering answers with the last sequence so far, 1, so a caller asking after it sees only
    // later events.
    ASSERT_EQ(registerForAdapterPortEvents(model, {{"adapter", a}, {"type", kEventRscn}}, out), MX_OK);
    EXPECT_EQ(out["last"], 1);
    // Type 1 is refused, and so is a port that is not in the model.
    EXPECT_EQ(registerForAdapterPortEvents(model, {{"adapter", a}, {"type", 1}}, out), MX_ERR_INVALID_ARG);
    EXPECT_EQ(registerForAdapterPortEvents(model, {{"adapter", "10:00:00:90:fa:c7:11:99"}, {"type", 0}}, out),
              MX_ERR_NO_SUCH_ADAPTER);
    // Sequence 2 goes to port b and sequence 3 to a, with two RSCN entries; one count runs across
    // both ports.
    ASSERT_EQ(raisePortEvent(model, pb, kEventRscn, "", {{0x010200, 0, 1}}), MX_OK);
    ASSERT_EQ(raisePortEvent(model, pa, kEventRscn, "", {{0xAB0000, 2, 5}, {0x1, 0, 0}}), MX_OK);
    // Refused raises take no sequence (an RSCN with no entries, type 2, a 256-character
    // driver-dump text), since last stays 3 below.
    EXPECT_EQ(raisePortEvent(model, pa, kEventRscn, "", {}), MX_ERR_INVALID_ARG);
    EXPECT_EQ(raisePortEvent(model, pa, 2, "x", {}), MX_ERR_INVALID_ARG);
    EXPECT_EQ(raisePortEvent(model, pa, kEventDriverDump, std::string(256, 'x'), {}), MX_ERR_INVALID_ARG);
    out = mx::json::object();
    // After 1, port a has only sequence 3; sequence 2 belongs to b and is left out.
    ASSERT_EQ(getPortEvents(model, {{"adapter", a}, {"after", 1}}, out), MX_OK);
    EXPECT_EQ(out["last"], 3);
    ASSERT_EQ(out["events"].size(), 1u);
    EXPECT_EQ(out["events"][0]["sequence"], 3);
    EXPECT_EQ(out["events"][0]["rscn"].size(), 2u);
    EXPECT_EQ(out["events"][0]["rscn"][0]["portId"], 0xAB0000);
    // 100 more events bring the last sequence to 103.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(raisePortEvent(model, pa, kEventTemperature, "Temperature", {}), MX_OK);
    out = mx::json::object();
    ASSERT_EQ(getPortEvents(model, {{"adapter", a}, {"after", 0}}, out), MX_OK);
    EXPECT_EQ(out["last"], 103);
    // Only the last kQueueLength survive; with 64, the oldest kept is 103 - 64 + 1 = 40.
    EXPECT_EQ(out["events"].size(), kQueueLength);
    EXPECT_EQ(out["events"][0]["sequence"], 103 - kQueueLength + 1);
}
