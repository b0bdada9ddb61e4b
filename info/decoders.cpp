/*
 * Turns raw report words and codes into the text printed after a label. Name lookups return fixed
 * strings and give unlisted codes a default text. The temperature, speed, line-rate, SNR and
 * counter decoders build a std::string that ends in its own newline, so callers print it without
 * adding one. Both temperature decoders split the word with VdnGetTempThresholds, then compare the
 * signed reading with the warning limit first and the critical limit second. The two FC speed
 * decoders share one table-driven helper that prints speeds in table order rather than bit order.
 */
#include "info/decoders.h"

#include "mgmt/mx_info.h"

#include <cstdio>

// Splits a temperature word: 0x4B5A2D gives current 45 (0x2D), critical 90 (0x5A) and warning 75
// (0x4B).
Temperature VdnGetTempThresholds(uint32_t word)
{
    Temperature t;
    // The cast to int8_t keeps readings below zero, so a low byte of 0xF6 becomes -10, not 246.
    t.current = static_cast<int8_t>(word & 0xFF);
    t.critical = (word >> 8) & 0xFF;
    t.warning = (word >> 16) & 0xFF;
    return t;
}

namespace kestro::info {

const char* functionTypeName(uint32_t ft)
{
    switch (ft) {
    case MX_FT_ISCSI: return "iSCSI";
    case MX_FT_FCOE: return "FCoE";
    case MX_FT_NIC: return "NIC";
    case MX_FT_ROCE: return "NIC+RoCE";
    // Every code not listed prints as FC, MX_FT_FC and MX_FT_FC2 among them.
    default: return "FC";
    }
}

// A reading below zero is cold, never over a limit: the current value is compared as
// the signed number it is.
static bool below(int32_t current, uint32_t limit) { return current < static_cast<int32_t>(limit); }

std::string boardTemperatureText(uint32_t word, uint32_t ft)
{
    static const char kStopped[] = "Exceeded operational range - Adapter stopped\nSee the product documentation.\n";
    bool fc = ft == MX_FT_FC || ft == MX_FT_FC2;
    // Zero means no reading. The exact value 0xFFFFFF is the stopped text on the two FC function
    // types and plain unavailability on all others.
    if (word == 0)
        return "Not Available\n";
    if (word == 0xFFFFFF)
        return fc ? kStopped : "Not Available\n";
    Temperature t = VdnGetTempThresholds(word);
    // Warning is tested before critical. With current 80, warning 75 and critical 90, the first
    // test fails and the second gives the Warning text. At 90 or more, FC types get the stopped
    // text.
    if (below(t.current, t.warning))
        return "Normal\n";
    if (below(t.current, t.critical))
        return "Warning - See the product documentation.\n";
    return fc ? kStopped : "Exceeding operational range - Adapter should be stopped\nSee the product documentation.\n";
}

std::string phyTemperatureText(uint32_t word)
{
    Temperature t = VdnGetTempThresholds(word);
    // A current byte of exactly 0 cannot be told apart from no reading, so it shows n/a.
    if (t.current == 0)
        return "n/a\n";
    if (below(t.current, t.warning))
        return "Normal\n";
    if (below(t.current, t.critical))
        return "Warning - See the product documentation.\n";
    return "Exceeded operational range - See the product documentation.\n";
}

namespace {
struct SpeedBit {
    uint32_t bit;
    const char* text;
};
// Print order of the speed bits (not the order of the bits).
const SpeedBit kSpeedBits[] = {{0x01, "1 "},  {0x02, "2 "},  {0x08, "4 "},  {0x10, "8 "},
                               {0x04, "10 "}, {0x20, "16 "}, {0x80, "20 "}, {0x40, "32 "}};
// Same as kSpeedBits without bit 0x80, so a mask holding only that bit decodes to Unknown in the
// second report.
const SpeedBit kSpeedBits2[] = {{0x01, "1 "},  {0x02, "2 "},  {0x08, "4 "}, {0x10, "8 "},
                                {0x04, "10 "}, {0x20, "16 "}, {0x40, "32 "}};

template <size_t N>
std::string speeds(uint32_t mask, const SpeedBit (&bits)[N], const char* unit)
{
    std::string s;
    // Walks the table, not the mask, so mask 0x0C prints 4 before 10 as "4 10 Gbit/sec". Bits
    // missing from the table are ignored, and a mask with none of the table's bits gives Unknown
    // with no unit.
    for (const SpeedBit& b : bits)
        if (mask & b.bit)
            s += b.text;
    return s.empty() ? std::string("Unknown\n") : s + unit;
}
}  // namespace

std::string fcSpeedText(uint32_t mask)
{
    if (mask == 0)
        return "Not Available\n";
    // Bit 0x8000 wins over any speed bits set with it.
    if (mask & 0x8000)
        return "Speed not established\n";
    return speeds(mask, kSpeedBits, "Gbit/sec\n");
}

std::string fcSpeedText2(uint32_t mask)
{
    if (mask == 0)
        return "Not being reported\n";
    if (mask & 0x8000)
        return "Speed not established\n";
    return speeds(mask, kSpeedBits2, "Gbit/sec.\n");
}

std::string lineRateText(uint32_t mask)
{
    const uint32_t b29 = 1u << 29, b30 = 1u << 30, b31 = 1u << 31;
    std::string s;
    // A comma goes only between rates that are both present. Mask 0xE0000000 gives " 10 Gbit/sec,
    // 1 Gbit/sec, 100 Mbit/sec " with the last entry's trailing blank.
    if (mask & b29) {
        s += " 10 Gbit/sec";
        if (mask & (b30 | b31))
            s += ",";
    }
    if (mask & b30) {
        s += " 1 Gbit/sec";
        if (mask & b31)
            s += ",";
    }
    if (mask & b31)
        s += " 100 Mbit/sec ";
    // The None test looks at all of bits 24-31, not only 29-31.
    if ((mask >> 24) == 0)
        s += " None";
    return s + "\n";
}

std::string snrText(uint32_t v)
{
    char text[64];
    // Bit 15 marks a positive reading in tenths of a dB, so 0x80FA gives 25.0 dB. Otherwise the
    // low 15 bits hold a 15-bit two's complement: 0x7F06 xor 0x7FFF is 0xF9, plus 1 is 250, giving
    // -25.0 dB.
    if (v & 0x8000)
        std::snprintf(text, sizeof text, "%.1f dB\n", (v ^ 0x8000) / 10.0);
    else
        std::snprintf(text, sizeof text, "-%.1f dB\n", ((v ^ 0x7FFF) + 1) / 10.0);
    return text;
}

const char* firmwareStatusName(uint32_t code)
{
    switch (code) {
    case 1: return "Ready";
    case 3: return "Working";
    case 4: return "Degraded";
    case 5: return "Critical";
    case 6: return "Failed";
    default: return "Unknown";
    }
}

const char* portTypeName(uint32_t code)
{
    switch (code) {
    case 2: return "Other";
    case 3: return "Not Present";
    case 5: return "Fabric";
    // Codes 6 and 7 share one name.
    case 6: return "Public Loop";
    case 7: return "Public Loop";
    case 8: return "Fabric Port";
    case 9: return "Fabric Expansion Port";
    case 10: return "Generic Fabric Port";
    case 20: return "Private Loop";
    case 21: return "Point to Point";
    default: return "Unknown";
    }
}

const char* portStateName(uint32_t code)
{
    switch (code) {
    case 2: return "Operational";
    case 3: return "User Offline";
    case 4: return "Bypassed";
    case 5: return "In Diagnostic Mode";
    case 6: return "Link Down";
    case 7: return "Port Error";
    case 8: return "Loopback";
    case 20: return "Operational. Need Adapter Port Reset";
    case 21: return "Link Down. Need Adapter Port Reset";
    case 22: return "Disabled";
    default: return "Unknown";
    }
}

const char* functionPortStateName(uint32_t code)
{
    switch (code) {
    case 2: return "Up";
    case 6: return "Down";
    case 22: return "Disabled";
    case 23: return "n/a";
    default: return "Unknown";
    }
}

const char* interfaceTypeName(uint32_t code)
{
    static const char* const kNames[] = {"10GB CX4", "10GB XFP",   "1GB SFP",    "10GB SFP Plus",
                                         "10GB KR",  "10GB KX4",   "10GB BaseT", "1000 BaseT",
                                         "1000 BaseX", "SGMII",    "QSFP"};
    // Codes start at 1: 1 is 10GB CX4 and 11 is QSFP, while 0 and anything above 11 give Unknown
    // type.
    return code >= 1 && code <= 11 ? kNames[code - 1] : "Unknown type";
}

const char* portSpeedModeName(uint32_t code)
{
    switch (code) {
    case 1: return "Default";
    case 2: return "Auto-negotiated";
    case 3: return "Force";
    default: return "Unknown";
    }
}

const char* linkDownReasonName(uint32_t code)
{
    static const char* const kNames[] = {"None", "DCC", "FIP", "VNIC", "Pause_Flood", "Thermal"};
    // Code 0 is a named value, None, and only 0 to 5 index the table.
    return code <= 5 ? kNames[code] : "Unknown";
}

std::string counterText(uint64_t value)
{
    // The two largest 64-bit values are reserved markers and never print as numbers.
    if (value == 0xFFFFFFFFFFFFFFFFull)
        return " N/A\n";
    if (value == 0xFFFFFFFFFFFFFFFEull)
        return " Not Available\n";
    char text[32];
    // Other values print as signed, so 0xFFFFFFFFFFFFFFFD shows as -3.
    std::snprintf(text, sizeof text, " %lld\n", static_cast<long long>(value));
    return text;
}

}  // namespace kestro::info
