// Adapter address parsing, the number checks and the printers.
#include "cli/addressing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Formats the eight wwn bytes as 16 lowercase hex digits so parsed results compare as strings,
// e.g. {0x10,0x00,0x00,0x11,...} gives "1000001122334455".
std::string bytes(const MX_WWN& a)
{
    char s[32];
    std::snprintf(s, sizeof s, "%02x%02x%02x%02x%02x%02x%02x%02x", a.wwn[0], a.wwn[1], a.wwn[2], a.wwn[3],
                  a.wwn[4], a.wwn[5], a.wwn[6], a.wwn[7]);
    return s;
}

// Eight two-digit groups may mix ':' and ' ' and any letter case. The six-group dash form fills
// wwn[0..5], the decimal after '/' goes to wwn[6], and wwn[7] stays zero, so "/3" ends in "0300"
// and "/255" in "ff00".
TEST(Str2HBAName, AcceptedForms)
{
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"10:00:00:11:22:33:44:55", "1000001122334455"},
        {"10 00 00 11 22 33 44 55", "1000001122334455"},
        {"10:00 00:11 22:33:44 55", "1000001122334455"},
        {"10:00:00:AA:bb:Cc:44:55", "100000aabbcc4455"},
        {"02-11-22-33-44-55", "0211223344550000"},
        {"02-11-22-33-44-55/3", "0211223344550300"},
        {"02-11-22-33-44-55/255", "021122334455ff00"},
        {"02-11-22-33-44-5512", "0211223344550000"},  // two digits after the sixth group are ignored
    };
    for (const Case& c : cases) {
        MX_WWN a;
        EXPECT_EQ(str2HBAName(&a, c.text), 0) << c.text;
        EXPECT_EQ(bytes(a), c.expect) << c.text;
    }
}

TEST(Str2HBAName, RefusedForms)
{
    const char* cases[] = {
        nullptr,
        "",
        "02-11-22-33-44-55/",          // 18 characters: refused by the length rule
        "02-11-22-33-44-55/256",       // number above 255
        "10:00:00:11:22:33:44:5",      // 22 characters
        "10:00:00:11:22:33:44:55:",    // 24 characters
        "10:00:00:11:22:33:44:5g",     // not hexadecimal
        "10-00:00:11:22:33:44:55",     // separator out of place
        "10:00:00:11:22:33:44x55",
        "02-11-22-33-44-5x",
        "02-11-22-33-44-55/a",
        "0211223344556677889900aa",
    };
    for (const char* text : cases) {
        MX_WWN a;
        // A nonzero byte is planted first, so the check below shows that a refusal (return 1)
        // still leaves the output zeroed.
        a.wwn[0] = 0xAB;
        EXPECT_EQ(str2HBAName(&a, text), 1) << (text ? text : "(null)");
        EXPECT_EQ(a.wwn[0], 0) << "output is zeroed first";
    }
}

// The empty string counts as valid and decimal, a bare "0x" prefix does not, and a leading minus
// is refused by both checks.
TEST(NumberChecks, Table)
{
    struct Case {
        const char* text;
        bool valid;
        bool decimal;
    } cases[] = {
        {"0x1F", true, false}, {"0X1f", true, false}, {"0x", false, false}, {"0xg1", false, false},
        {"123", true, true},   {"", true, true},      {"12a", false, false}, {"-1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidNumber(c.text), c.valid) << c.text;
        EXPECT_EQ(isDecimalInteger(c.text), c.decimal) << c.text;
    }
    // isWWPN passes a 22-character text with a one-digit last group, which str2HBAName refuses,
    // while 20- and 19-character texts and the dash form fail.
    EXPECT_TRUE(isWWPN("10:00:00:11:22:33:44:55"));
    EXPECT_TRUE(isWWPN("10 00 00 11 22 33 44 5"));
    EXPECT_FALSE(isWWPN("10 00 00 11 22 33 44"));  // shorter than 21 characters
    EXPECT_FALSE(isWWPN("10:00:00:11:22:33:4"));
    EXPECT_FALSE(isWWPN("02-11-22-33-44-55/33"));
}

// Captures what a function prints on standard output.
template <typename F>
std::string captured(F f)
{
    // Flushing before redirecting keeps earlier buffered output out of the capture file.
    std::fflush(stdout);
    char path[] = "/tmp/kestro-capture-XXXXXX";
    int fd = mkstemp(path);
    // Descriptor 1 is saved and restored so later test output reaches the real stdout again. The
    // temporary file is read back from offset 0 because the writes left its position at the end.
    int saved = dup(1);
    dup2(fd, 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return out;
}

TEST(Printers, HexValBreaksEveryEightBytes)
{
    uint8_t data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<uint8_t>(i + 0xA0);
    // After every eight bytes the printer breaks the line and indents by 28 spaces, so 20 bytes
    // print as lines of 8, 8 and 4, and zero bytes print only a newline.
    std::string indent(28, ' ');
    EXPECT_EQ(captured([&] { printHexVal(data, 20); }),
              "a0 a1 a2 a3 a4 a5 a6 a7 \n" + indent + "a8 a9 aa ab ac ad ae af \n" + indent + "b0 b1 b2 b3 \n");
    EXPECT_EQ(captured([&] { printHexVal(data, 0); }), "\n");
}

TEST(Printers, WWNInUpperCase)
{
    // The expected text uses uppercase hex joined by colons and has no trailing newline.
    MX_WWN a = {{0x10, 0x00, 0x00, 0x90, 0xfa, 0xc7, 0x11, 0x2b}};
    EXPECT_EQ(captured([&] { printWWN(&a); }), "10:00:00:90:FA:C7:11:2B");
}

}  // namespace
