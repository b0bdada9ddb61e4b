// SFF-8472 decoding of a transceiver's pages A0h and A2h: check codes, internal and
// external calibration, the transmitter's disable state.
#include "lib/diag/sff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

// The two 256-byte pages a module answers with, all zero until filled in.
struct Module {
    uint8_t a0[256] = {};
    uint8_t a2[256] = {};
};

// Fills the field with spaces, then copies s without its NUL, giving the padded layout the decoder
// trims; s must be no longer than field.
void text(uint8_t* at, const char* s, size_t field)
{
    std::memset(at, ' ', field);
    std::memcpy(at, s, std::strlen(s));
}

// Stores v most significant byte first, so 850 becomes 0x03 0x52.
void be16(uint8_t* at, uint16_t v)
{
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v);
}

void beFloat(uint8_t* at, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
}

// Low eight bits of the sum of the bytes from through to, both included; the unsigned sum of at
// most 256 bytes cannot overflow.
uint8_t checkCode(const uint8_t* page, size_t from, size_t to)
{
    return static_cast<uint8_t>(std::accumulate(page + from, page + to + 1, 0u) & 0xFF);
}

// Must run after any change to a covered byte: a0[63] covers bytes 0 to 62, a0[95] covers 64 to
// 94, and a2[95] covers 0 to 94, which includes the calibration constants.
void seal(Module& m)
{
    m.a0[63] = checkCode(m.a0, 0, 62);
    m.a0[95] = checkCode(m.a0, 64, 94);
    m.a2[95] = checkCode(m.a2, 0, 94);
}

// A short-wave optical module with diagnostics of the given monitoring type (A0h byte 92).
Module optical(uint8_t monitoring)
{
    Module m;
    m.a0[0] = 0x03;
    m.a0[1] = 0x04;
    m.a0[2] = 0x07;
    text(m.a0 + 20, "VARDEN", 16);
    m.a0[37] = 0x00;
    m.a0[38] = 0x90;
    m.a0[39] = 0xfa;
    text(m.a0 + 40, "VZ-SFP32-SR", 16);
    text(m.a0 + 56, "B1", 4);
    be16(m.a0 + 60, 850);
    text(m.a0 + 68, "VZ23F4A0127", 16);
    text(m.a0 + 84, "230615", 8);
    m.a0[92] = monitoring;
    seal(m);
    return m;
}

constexpr uint8_t kInternal = 0x68;  // implemented, internally calibrated, average power
constexpr uint8_t kExternal = 0x58;  // implemented, externally calibrated, average power

}  // namespace

TEST(SffDecode, IdentificationTextsTrimmed)
{
    Module m = optical(kInternal);
    mx::diag::SffValues v = mx::diag::decodeSff(m.a0, m.a2);
    ASSERT_TRUE(v.a0Valid);
    EXPECT_TRUE(v.vendorValid);
    EXPECT_EQ(v.identifier, 0x03);
    EXPECT_EQ(v.extIdentifier, 0x04);
    EXPECT_EQ(v.connector, 0x07);
    EXPECT_EQ(v.wavelengthNm, 850);
    EXPECT_EQ(v.vendorName, "VARDEN");
    EXPECT_EQ(v.partNumber, "VZ-SFP32-SR");
    EXPECT_EQ(v.revision, "B1");
    EXPECT_EQ(v.serialNumber, "VZ23F4A0127");
    EXPECT_EQ(v.dateCode, "230615");
    EXPECT_EQ(v.oui[1], 0x90);
    EXPECT_EQ(v.oui[2], 0xfa);
}

TEST(SffDecode, InternallyCalibratedReadings)
{
    Module m = optical(kInternal);
    be16(m.a2 + 96, 0x2480);  // 36.5 C in 1/256 C
    be16(m.a2 + 98, 33021);   // 100 uV units
    be16(m.a2 + 100, 3592);   // 2 uA units
    be16(m.a2 + 102, 5623);   // 0.1 uW units
    be16(m.a2 + 104, 4315);
    seal(m);
    mx::diag::SffValues v = mx::diag::decodeSff(m.a0, m.a2);
    ASSERT_TRUE(v.a2Valid);
    // 0x2480 is 9344, and 9344 / 256 = 36.5; likewise 33021 × 100 uV = 3.3021 V, 3592 × 2 uA =
    // 7.184 mA and 5623 × 0.1 uW = 0.5623 mW.
    EXPECT_DOUBLE_EQ(v.temperatureC, 36.5);
    EXPECT_NEAR(v.vccV, 3.3021, 1e-9);
    EXPECT_NEAR(v.txBiasMa, 7.184, 1e-9);
    EXPECT_NEAR(v.txPowerMw, 0.5623, 1e-9);
    EXPECT_NEAR(v.rxPowerMw, 0.4315, 1e-9);
    EXPECT_FALSE(v.txPowerNotAvailable);

    be16(m.a2 + 96, 0xFB00);  // two's complement: -5 C
    seal(m);
    // 0xFB00 read as signed is -1280, and -1280 / 256 = -5.
    EXPECT_DOUBLE_EQ(mx::diag::decodeSff(m.a0, m.a2).temperatureC, -5.0);
}

TEST(SffDecode, ExternallyCalibratedReadingsUseThePageConstants)
{
    Module m = optical(kExternal);
    be16(m.a2 + 96, 8704);
    be16(m.a2 + 84, 0x0100);  // T slope 1.0, offset -512/256 C
    be16(m.a2 + 86, static_cast<uint16_t>(-512));
    be16(m.a2 + 98, 33100);
    be16(m.a2 + 88, 0x0100);  // V offset -100 x 100 uV
    be16(m.a2 + 90, static_cast<uint16_t>(-100));
    be16(m.a2 + 100, 2800);
    be16(m.a2 + 76, 0x0100);  // I offset +10 x 2 uA
    be16(m.a2 + 78, 10);
    be16(m.a2 + 102, 3000);
    be16(m.a2 + 80, 0x0102);  // P slope 258/256, offset -5 x 0.1 uW
    be16(m.a2 + 82, static_cast<uint16_t>(-5));
    be16(m.a2 + 104, 2500);
    beFloat(m.a2 + 68, 0.5f);  // Rx_PWR(1)
    beFloat(m.a2 + 72, 20.0f);  // Rx_PWR(0)
    beFloat(m.a2 + 64, 0.0001f);  // Rx_PWR(2)
    seal(m);
    mx::diag::SffValues v = mx::diag::decodeSff(m.a0, m.a2);
    ASSERT_TRUE(v.a2Valid);
    // Each reading is slope times raw plus offset: 8704 × 1.0 − 512 = 8192 and 8192 / 256 = 32 C;
    // 33100 − 100 = 33000, giving 3.3 V; 2800 + 10 = 2810, giving 5.62 mA.
    EXPECT_DOUBLE_EQ(v.temperatureC, 32.0);
    EXPECT_NEAR(v.vccV, 3.3, 1e-9);
    EXPECT_NEAR(v.txBiasMa, 5.62, 1e-9);
    EXPECT_NEAR(v.txPowerMw, (3000 * 258.0 / 256 - 5) * 1e-4, 1e-9);
    // Received power is a polynomial in the raw 2500: 0.0001 × 2500² + 0.5 × 2500 + 20 = 625 +
    // 1250 + 20 = 1895, which is 0.1895 mW; the wider tolerance allows for the float coefficients.
    EXPECT_NEAR(v.rxPowerMw, (0.0001f * 2500.0 * 2500 + 0.5 * 2500 + 20) * 1e-4, 1e-7);
}

TEST(SffDecode, TransmitterDisabledHasNoTransmitPower)
{
    // Each of the two high status bits, alone or together, marks the transmit power as not
    // available.
    for (uint8_t status : {0x80, 0x40, 0xC0}) {
        Module m = optical(kInternal);
        m.a2[110] = status;
        seal(m);
        EXPECT_TRUE(mx::diag::decodeSff(m.a0, m.a2).txPowerNotAvailable) << int(status);
    }
    Module fault = optical(kInternal);
    fault.a2[110] = 0x04;  // a transmitter fault still has a reading
    seal(fault);
    EXPECT_FALSE(mx::diag::decodeSff(fault.a0, fault.a2).txPowerNotAvailable);
}

TEST(SffDecode, CheckCodesAndMonitoringTypeDecideWhatIsValid)
{
    Module m = optical(kInternal);
    // Flipping the low bit makes the stored code disagree with the sum.
    m.a0[63] ^= 1;  // base check code
    mx::diag::SffValues v = mx::diag::decodeSff(m.a0, m.a2);
    EXPECT_FALSE(v.a0Valid);
    EXPECT_FALSE(v.vendorValid);
    // With the base page invalid, the diagnostics page is refused too, although its own code is
    // right.
    EXPECT_FALSE(v.a2Valid);

    m = optical(kInternal);
    m.a0[95] ^= 1;  // extended check code: serial number and date code
    v = mx::diag::decodeSff(m.a0, m.a2);
    EXPECT_TRUE(v.a0Valid);
    EXPECT_FALSE(v.vendorValid);
    // The vendor name is cleared, although its bytes lie under the intact base code.
    EXPECT_TRUE(v.vendorName.empty());
    EXPECT_TRUE(v.a2Valid);

    m = optical(kInternal);
    m.a2[95] ^= 1;  // diagnostics check code
    EXPECT_FALSE(mx::diag::decodeSff(m.a0, m.a2).a2Valid);

    m = optical(0x00);  // no diagnostics implemented
    EXPECT_FALSE(mx::diag::decodeSff(m.a0, m.a2).a2Valid);

    Module none;  // no module answered
    v = mx::diag::decodeSff(none.a0, none.a2);
    // Two all-zero pages carry check codes that agree with their zero sums, yet no page is taken
    // as valid, so the check codes alone do not decide.
    EXPECT_FALSE(v.a0Valid || v.vendorValid || v.a2Valid);
}
