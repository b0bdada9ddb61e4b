/*
 * Lower-cases ASCII text and turns text into integers. The three string forms of toLower share
 * toLower(char), which changes only 'A' to 'Z'. readInteger wraps strtol with C's base-0 rules,
 * while parseUnsigned reads the whole text as one number and checks every digit against a maximum;
 * parseU32 and parseSigned narrow the result through the maximum they pass it.
 */
#include "cli/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kestro {

char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string toLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = toLower(c);
    return out;
}

void toLowerInPlace(char* text)
{
    for (; *text; ++text)
        *text = toLower(*text);
}

// Example: size 4 and "ABCDE" write "abc" and a terminator; size 0 writes nothing, since no byte
// could hold the terminator.
void toLowerInto(char* out, size_t size, const char* text)
{
    if (size == 0)
        return;
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i)
        out[i] = toLower(text[i]);
    out[i] = '\0';
}

bool readInteger(const char* text, long& value, const char** end)
{
    char* stop = nullptr;
    // errno is cleared first so that an ERANGE left by an earlier call is not taken as this one's
    // overflow; on failure neither value nor end is written.
    errno = 0;
    long v = std::strtol(text, &stop, 0);
    if (stop == text)
        return false;
    if (errno == ERANGE)
        v = v > 0 ? LONG_MAX : LONG_MIN;
    value = v;
    *end = stop;
    return true;
}

namespace {

int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hasHexPrefix(const char* text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

}  // namespace

bool parseUnsigned(const char* text, NumberBase base, uint64_t max, uint64_t& value)
{
    if (!text)
        return false;
    bool hex = base == NumberBase::Hex;
    if ((base == NumberBase::Hex || base == NumberBase::DecimalOrHex) && hasHexPrefix(text)) {
        hex = true;
        text += 2;
    }
    if (!*text)
        return false;
    const uint64_t radix = hex ? 16 : 10;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        int d = digitValue(*p, hex);
        if (d < 0)
            return false;
        uint64_t digit = static_cast<uint64_t>(d);
        // Example with max 255, decimal: after "25" the digit 6 gives (255-6)/10 = 24, below 25,
        // so "256" fails, while "255" gives 250/10 = 25, not above 25, and passes.
        if (digit > max || v > (max - digit) / radix)
            return false;  // v * radix + digit would exceed max
        v = v * radix + digit;
    }
    value = v;
    return true;
}

bool parseU32(const char* text, NumberBase base, uint32_t& value)
{
    uint64_t v = 0;
    if (!parseUnsigned(text, base, UINT32_MAX, v))
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool parseSigned(const char* text, NumberBase base, int64_t min, int64_t max, int64_t& value)
{
    if (!text || min > max)
        return false;
    bool negative = text[0] == '-';
    uint64_t magnitude = 0;
    if (negative) {
        if (min >= 0)
            return false;
        // The magnitude of min, computed without overflowing INT64_MIN.
        uint64_t limit = static_cast<uint64_t>(-(min + 1)) + 1;
        if (!parseUnsigned(text + 1, base, limit, magnitude))
            return false;
        // Negating magnitude-1 and then subtracting 1 reaches INT64_MIN for a magnitude of 2^63
        // without negating an out-of-range value; "-0" yields 0.
        int64_t v = magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
        if (v > max)
            return false;
        value = v;
        return true;
    }
    if (max < 0 || !parseUnsigned(text, base, static_cast<uint64_t>(max), magnitude))
        return false;
    int64_t v = static_cast<int64_t>(magnitude);
    if (v < min)
        return false;
    value = v;
    return true;
}

}  // namespace kestro
