// The diagnostic commands' texts and reports: result codes, elapsed times, the numbers
// typed for a test, D_Port phase lines, TDR lines, the byte dump and the transceiver report.
#include "diag/diag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

using namespace kestro::diag;

// The expected texts cover a sample of codes; 20, 21, 22, 27 and the largest uint32_t must all map
// to "Unknown", so the code list has gaps inside its range as well as past its end.
TEST(DiagResultText, KnownCodesAndGaps)
{
    EXPECT_STREQ(MapDiagStatus(0), "Success");
    EXPECT_STREQ(MapDiagStatus(5), "Transmit Error");
    EXPECT_STREQ(MapDiagStatus(11),
                 "Error: HBA temperature exceeded operational range. Adapter stopped.\n\nPlease see the product "
                 "documentation");
    EXPECT_STREQ(MapDiagStatus(19), "Error: Port not ready");
    EXPECT_STREQ(MapDiagStatus(23), "Error: Cannot connect");
    EXPECT_STREQ(MapDiagStatus(26), "Error: Socket Connection Failed");
    for (uint32_t code : {20u, 21u, 22u, 27u, 0xFFFFFFFFu})
        EXPECT_STREQ(MapDiagStatus(code), "Unknown") << code;
}

// A larger unit appears only from one second short of it: 58999 ms still prints seconds, 59000 ms
// adds minutes. Hours and minutes are separated by a space and the other parts by commas, and each
// text ends in a newline.
TEST(DiagDuration, BoundariesAreOneSecondShortOfTheUnit)
{
    struct {
        uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "0 second(s)\n"},
        {58999, "58 second(s)\n"},
        {59000, "0 minute(s), 59 second(s)\n"},
        {3598999, "59 minute(s), 58 second(s)\n"},
        {3599000, "0 hour(s) 59 minute(s), 59 second(s)\n"},
        {86398000, "23 hour(s) 59 minute(s), 58 second(s)\n"},
        {86399000, "0 day(s), 23 hour(s) 59 minute(s), 59 second(s)\n"},
        {90061000, "1 day(s), 1 hour(s) 1 minute(s), 1 second(s)\n"},
        {0xFFFFFFFFu, "49 day(s), 17 hour(s) 2 minute(s), 47 second(s)\n"},  // divisions are unsigned
    };
    // Worked case: 90061000 ms is 90061 s; 90061 - 86400 = 3661 leaves 1 day, 3661 - 3600 = 61
    // leaves 1 hour, and 61 is 1 minute 1 second. For 0xFFFFFFFF ms, 4294967 s gives 49 days
    // (4233600 s), 61367 s left gives 17 hours, and 167 s gives 2 minutes 47 seconds.
    for (const auto& c : cases)
        EXPECT_EQ(durationText(c.ms), c.text) << c.ms;
}

// The text is read like atoi: leading space and a sign are accepted and digits stop at the first
// non-digit, so "12abc" gives 12 and is valid. Text with no digits gives 0 and is invalid. "-0" is
// expected to be invalid while "0" and "00" are valid.
TEST(DiagTypedNumber, ReadAsAtoiWithoutWrapping)
{
    struct {
        const char* text;
        long long value;
        bool valid;
    } cases[] = {
        {"0", 0, true},      {"00", 0, true},  {"abc", 0, false}, {"12abc", 12, true}, {"-1", -1, true},
        {"+7", 7, true},     {" 5", 5, true},  {"", 0, false},    {"-0", 0, false},
        // Beyond the int range the value saturates: it never wraps into a valid range.
        {"4294967296", 2147483648LL, true},
        {"100000000000000000000000000000", 2147483648LL, true},
        {"-100000000000000000000000000000", -2147483648LL, true},
    };
    for (const auto& c : cases) {
        TypedNumber n = typedNumber(c.text);
        EXPECT_EQ(n.value, c.value) << c.text;
        EXPECT_EQ(n.valid, c.valid) << c.text;
    }
    // The stored value of an overlarge entry is 2147483648, one past INT_MAX, so it stays outside
    // the int range, while printed() brings it down to INT_MAX for display.
    EXPECT_EQ(typedNumber("100000000000000000000000000000").printed(), INT_MAX);
    EXPECT_EQ(typedNumber("-7").printed(), -7);
}

namespace {

// Packs result, phase id and the errors flag into the phase's first word through
// MX_DPORT_PHASE_WORD. As the tests below use it, word1 is the latency when errors is false and
// the local error mask when it is true, and word2 is the remote mask.
MX_DPORT_PHASE phase(uint32_t result, uint32_t id, bool errors, uint32_t word1, uint32_t word2 = 0)
{
    return MX_DPORT_PHASE{MX_DPORT_PHASE_WORD(result, id, errors), word1, word2};
}

// A table line as the columns make it: fields at 0, 26, 36, 46, 61; 76 wide.
std::string line(const char* name, const char* result, const char* latency, const char* local, const char* remote)
{
    // 128 bytes hold the 76 columns and the terminator, with room for a field that runs past its
    // width; snprintf cuts anything beyond 127 characters.
    char text[128];
    std::snprintf(text, sizeof text, "%-26s%-10s%-10s%-15s%-15s", name, result, latency, local, remote);
    return std::string(text) + "\n";
}

}  // namespace

TEST(DPortPhase, LatencyLine)
{
    // Result 0 is "Passed" and id 213 is "Link Traffic"; without errors the latency column shows
    // word1 and both error columns stay blank.
    EXPECT_EQ(dportPhaseLines(phase(0, 213, false, 186)), line("Link Traffic", "Passed", "186", "", ""));
    // Phases and results it does not know print nothing in their columns.
    EXPECT_EQ(dportPhaseLines(phase(9, 99, false, 7)), line("", "", "7", "", ""));
}

TEST(DPortPhase, ErrorMasksWalkedLowestBitFirst)
{
    // Local bits 2 and 16, no remote bit: two lines, the second with the local name only.
    uint32_t local = (1u << 2) | (1u << 16);
    // With errors set the latency column reads "n/a". Every line after the first leaves the name,
    // result and latency columns blank.
    EXPECT_EQ(dportPhaseLines(phase(2, 211, true, local, 0)),
              line("Optical Loopback", "Failed", "n/a", "CRC", "") + line("", "", "", "SIGNAL_LOSS", ""));
    // Both masks walk in parallel; the walk stops when a line would carry no name.
    EXPECT_EQ(dportPhaseLines(phase(2, 210, true, 1u << 0, (1u << 6) | (1u << 31))),
              line("Electrical Loopback", "Failed", "n/a", "GENERIC", "ENC_OUT") + line("", "", "", "", "RESERVED_0"));
    // The first line prints with empty masks too.
    EXPECT_EQ(dportPhaseLines(phase(3, 214, true, 0, 0)), line("Reverse Link Traffic", "Stopped", "n/a", "", ""));
}

TEST(DPortPhase, LongErrorNamesAreKeptWhole)
{
    // SINGLE_CREDIT_LOSS is wider than its column: the remote name starts after it.
    std::string lines = dportPhaseLines(phase(2, 213, true, 1u << 27, 1u << 27));
    // Built by hand because line() would pad: the 12-character name is padded to 26, then "Failed"
    // and "n/a" take 10 columns each, and the 18-character local name is followed by one space
    // instead of being padded to the remote column.
    EXPECT_EQ(lines, std::string(26, ' ').replace(0, 12, "Link Traffic") + "Failed    n/a       " +
                         "SINGLE_CREDIT_LOSS SINGLE_CREDIT_LOSS\n");
}

TEST(DPortReport, SummaryHeadingAndAtMostTheEntriesTheRecordHolds)
{
    MX_DPORT_RESULT r;
    // Zeroing leaves phaseCount at 0, so the first report is only the summary and the table
    // heading.
    std::memset(&r, 0, sizeof r);
    r.failed = 1;
    r.buffersRequired = 14;
    r.frameSize = 2112;
    r.latencyNs = 186;
    r.cableLengthM = 12;
    // The rule is 81 characters, five wider than the 76-column table lines it frames.
    const std::string rule = std::string(81, '=') + "\n";
    const std::string head = "\n\nD_Port Test Status:     Failed\nBuffers Required:       14\nFrame Size:             "
                             "2112\nRound Trip Latency:     186  nanoseconds\nEstimated Cable Length: 12   meters\n\n" +
                             rule + line("Test Phase", "Result", "Latency", "Local Errors", "Remote Errors") + rule;
    EXPECT_EQ(dportReport(r), head);  // no phase entries

    for (auto& p : r.phases)
        p = phase(0, 210, false, 1);
    // With every phase set to id 210, result 0 and no errors, each printed entry is one
    // "Electrical Loopback" line, so counting that name counts entries. The count must equal
    // MX_DPORT_MAX_PHASES although phaseCount says 255.
    r.phaseCount = 255;  // more than the record holds
    std::string report = dportReport(r);
    size_t lines = 0;
    for (size_t at = report.find("Electrical Loopback"); at != std::string::npos;
         at = report.find("Electrical Loopback", at + 1))
        ++lines;
    EXPECT_EQ(lines, MX_DPORT_MAX_PHASES);
}

// Distances are in centimetres and print in metres to one decimal: 1234 gives 12.3 and 850 gives
// 8.5. Status 4 (pair C) is expected to print no line. 4294967295 cm is 42949672.95 m, which
// prints rounded as 42949673.0.
TEST(TdrReport, PairLines)
{
    MX_DIAG_RESULT r;
    std::memset(&r, 0, sizeof r);
    const uint8_t statuses[4] = {MX_TDR_PAIR_OK, MX_TDR_PAIR_OPEN, 4, MX_TDR_PAIR_SHORTED};
    const uint32_t distances[4] = {1234, 850, 100, 4294967295u};
    std::memcpy(r.pairStatus, statuses, 4);
    std::memcpy(r.data.pairDistanceCm, distances, sizeof distances);
    EXPECT_EQ(tdrReport(r), "\nPair A: OK. Cable Length Estimation: 12.3 m.\n"
                            "\nPair B: Open. Distance to Fault: 8.5 m.\n"
                            "\nPair D: Shorted. Distance to Fault: 42949673.0 m.\n");
    r.pairStatus[0] = MX_TDR_PAIR_LENGTH_INVALID;
    // rfind with position 0 checks that the report starts with this text: pair A keeps its "OK"
    // status but prints "invalid" in place of a length.
    EXPECT_EQ(tdrReport(r).rfind("\nPair A: OK. Cable Length Estimation: invalid.\n\nPair B", 0), 0u);
}

TEST(ByteDump, SixteenBytesALineShortLastLinePadded)
{
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(i < 16 ? 'A' + i : i);
    bytes[1] = ' ';
    bytes[2] = 0x7F;
    bytes[3] = '~';
    // A space and 0x7F show as '.', while '~' shows as itself. Each byte takes three characters ("
    // xx"), so the short line pads 12 missing bytes with 36 spaces plus the one space before its
    // text. No line ends with a newline; each starts with one.
    EXPECT_EQ(byteDump(bytes, 20), "\nByte Dump"
                                   "\n0000: 41 20 7f 7e 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 A..~EFGHIJKLMNOP"
                                   "\n0010: 10 11 12 13" +
                                       std::string(1 + 12 * 3, ' ') + "....");
    uint8_t page[256] = {};
    std::string dump = byteDump(page, sizeof page);
    // 256 bytes make 16 lines of 16; with the "Byte Dump" heading that is 17 newlines, and the
    // last line's offset is 00f0.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 17);
    EXPECT_NE(dump.find("\n00f0: 00 00"), std::string::npos);
}

TEST(SffReport, FormattedPartsFollowTheirValidFlags)
{
    MX_SFF_DATA r;
    std::memset(&r, 0, sizeof r);
    // Data type 1 is the formatted report. With every valid flag zero, only the five monitor lines
    // print, each as n/a.
    EXPECT_EQ(sffReport(r, 1), "\n Temperature:   n/a\n Vcc:           n/a\n TxBiasCurrent: n/a\n TxPower:       n/a"
                               "\n RxPower:       n/a");
    r.pageA0Valid = 1;
    r.pageA2Valid = 1;
    r.txPowerNotAvailable = 1;
    r.identifier = 3;
    r.extIdentifier = 4;
    r.connector = 0x21;
    r.wavelengthNm = 850;
    r.temperatureC = -5.25f;
    r.vccV = 3.3f;
    r.txBiasMa = 7.184f;
    r.rxPowerMw = 0.4315f;
    // Page A0 fields print in hex with an "h" suffix. Page A2 values print with two decimals in a
    // seven-column field (7.184 gives "7.18   mA", 0.4315 gives "0.43   mW"). txPowerNotAvailable
    // forces TxPower to n/a even though page A2 is valid.
    EXPECT_EQ(sffReport(r, 1), "\n Identifier:    3h\n ExtIdentifier: 4h\n Connector:     21h\n Wavelength:    850 nm"
                               "\n Temperature:   -5.25  C\n Vcc:           3.30   V\n TxBiasCurrent: 7.18   mA"
                               "\n TxPower:       n/a\n RxPower:       0.43   mW");
    // A vendor field filled to its end is printed within the record.
    r.vendorValid = 1;
    std::memset(r.vendorName, 'V', sizeof r.vendorName);
    r.vendorOui[2] = 0xfa;
    // The OUI prints as three two-digit lowercase hex bytes joined by hyphens.
    EXPECT_EQ(sffReport(r, 1).rfind("\n VendorName:    " + std::string(18, 'V') + "\n VendorOui:     00-00-fa\n", 0), 0u);
    // Data types other than the formatted (1) and raw (2) reports get this error text; 3 is the
    // case tested.
    EXPECT_EQ(sffReport(r, 3), "\n\nError, invalid data type parameter passed in\n");
}

TEST(SffReport, RawDumpsOnlyValidPages)
{
    MX_SFF_DATA r;
    std::memset(&r, 0, sizeof r);
    r.pageA0Valid = 1;
    std::string raw = sffReport(r, 2);
    // Each valid page's dump follows its own heading. With only page A0 valid, page A2 is not
    // mentioned at all.
    EXPECT_EQ(raw.find("\n\nRaw SFP Diagnostic Data for Page 0xA0:\n\nByte Dump\n0000:"), 0u);
    EXPECT_EQ(raw.find("0xA2"), std::string::npos);
}
