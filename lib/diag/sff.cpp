// SFF-8472 pages and their decoding (sff.h), and the transceiver data call.
//
// Page A0h (serial ID): identifier (0), extended identifier (1), connector (2), vendor
// name (20-35), OUI (37-39), part number (40-55), revision (56-59), wavelength (60-61),
// base check code over 0-62 (63), serial number (68-83), date code (84-91), diagnostic
// monitoring type (92: bit 6 implemented, bit 5 internally, bit 4 externally
// calibrated), extended check code over 64-94 (95).
// Page A2h (diagnostics): calibration constants (56-91), check code over 0-94 (95), the
// readings (96-105: temperature, Vcc, transmit bias, transmit power, receive power), and
// the status bits (110: bit 7 TX_DISABLE state, bit 6 soft TX_DISABLE).
#include "lib/diag/sff.h"

#include "lib/core/attrs.h"
#include "lib/diag/engine.h"
#include "mgmt/mx_diag.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mx::diag {

namespace {

// Reads a big-endian 16-bit word: bytes 0x01 0x2C give 300. s16 keeps the same bits as two's
// complement, so 0xFF 0x00 gives -256.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }

// Assembles four big-endian bytes into a 32-bit pattern and copies those bits into a float with
// memcpy rather than casting the pointer.
float f32(const uint8_t* p)
{
    uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Adds the bytes from `from` through `to` inclusive and compares the low 8 bits of the sum with
// the byte at `at`. For example, bytes 0xF0 and 0x20 sum to 0x110, so a check byte of 0x10
// matches.
bool checkCodeMatches(const uint8_t* page, size_t from, size_t to, size_t at)
{
    unsigned sum = 0;
    for (size_t i = from; i <= to; ++i)
        sum += page[i];
    return (sum & 0xFF) == page[at];
}

// Takes at most n bytes and stops at the first NUL, so a field filled to its full width needs no
// terminator. Trailing blank padding is then stripped: a 16-byte "ACME" followed by twelve blanks
// gives "ACME".
std::string text(const uint8_t* p, size_t n)
{
    std::string s(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Slope (unsigned 8.8 fixed point) and offset (signed) of an externally calibrated reading.
double calibrated(const uint8_t* a2, size_t reading, size_t slope, bool external, bool isSigned)
{
    // An internally calibrated module already reports in the final units, so the raw word is
    // returned unchanged.
    double raw = isSigned ? s16(a2 + reading) : u16(a2 + reading);
    if (!external)
        return raw;
    // The slope at `slope` is divided by 256, so 0x0100 is 1.0. The offset is the signed word two
    // bytes later. For example, slope 0x0200, raw 100 and offset -5 give 2 x 100 - 5 = 195.
    return u16(a2 + slope) / 256.0 * raw + s16(a2 + slope + 2);
}

// Bits of byte 92 of page A0h (the first two) and of byte 110 of page A2h (the last two), as
// listed at the top of the file.
constexpr uint8_t kDiagImplemented = 0x40;
constexpr uint8_t kExternallyCalibrated = 0x10;
constexpr uint8_t kTxDisableState = 0x80;
constexpr uint8_t kSoftTxDisable = 0x40;

// Reads a page written as hex text (one string, or a list of strings).
bool pageBytes(const json& value, std::vector<uint8_t>& page)
{
    // The lines of a list are joined with a blank after each, so the last pair of one line cannot
    // run into the first pair of the next. A non-string line, or a value that is neither a string
    // nor a list, fails. A page longer than MX_SFF_PAGE_SIZE is refused. A shorter page is
    // accepted, and the caller's bytes beyond it stay as they were.
    std::string hex;
    if (value.is_string()) {
        hex = value.get<std::string>();
    } else if (value.is_array()) {
        for (const json& line : value) {
            if (!line.is_string())
                return false;
            hex += line.get<std::string>() + " ";
        }
    } else {
        return false;
    }
    return hexBytes(hex, page) && page.size() <= MX_SFF_PAGE_SIZE;
}

// Writes two lowercase digits per byte with no separator: {0x03, 0xAB} gives "03ab".
std::string hexText(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

}  // namespace

SffValues decodeSff(const uint8_t* a0, const uint8_t* a2)
{
    SffValues v;
    // An all-zero page A0h returns the defaults, with every flag false and every value zero or
    // empty.
    if (std::all_of(a0, a0 + MX_SFF_PAGE_SIZE, [](uint8_t b) { return b == 0; }))
        return v;  // no module answered
    // An identifier byte of 0 makes the page invalid whatever its check code says.
    v.a0Valid = a0[0] != 0 && checkCodeMatches(a0, 0, 62, 63);
    if (!v.a0Valid)
        return v;
    v.identifier = a0[0];
    v.extIdentifier = a0[1];
    v.connector = a0[2];
    v.wavelengthNm = u16(a0 + 60);
    // Only the vendor strings and the OUI depend on the extended check code. The identifier,
    // connector and wavelength come from the base area and are kept either way.
    v.vendorValid = checkCodeMatches(a0, 64, 94, 95);
    if (v.vendorValid) {
        v.vendorName = text(a0 + 20, 16);
        std::memcpy(v.oui, a0 + 37, 3);
        v.partNumber = text(a0 + 40, 16);
        v.revision = text(a0 + 56, 4);
        v.serialNumber = text(a0 + 68, 16);
        v.dateCode = text(a0 + 84, 8);
    }
    // Page A2h is decoded only when page A0h declares diagnostics implemented (bit 6) and A2h's
    // own check code matches. Otherwise every reading stays 0.
    v.a2Valid = (a0[92] & kDiagImplemented) && checkCodeMatches(a2, 0, 94, 95);
    if (!v.a2Valid)
        return v;
    const bool external = (a0[92] & kExternallyCalibrated) != 0;
    // Units: 1/256 degree C, 100 uV, 2 uA, 0.1 uW.
    v.temperatureC = calibrated(a2, 96, 84, external, true) / 256.0;
    // Negative calibrated values are clamped to 0 before scaling. For example, raw 33000 x 100 uV
    // gives 3.3 V, and raw 3000 x 2 uA gives 6 mA.
    v.vccV = std::max(0.0, calibrated(a2, 98, 88, external, false)) * 0.0001;
    v.txBiasMa = std::max(0.0, calibrated(a2, 100, 76, external, false)) * 0.002;
    v.txPowerMw = std::max(0.0, calibrated(a2, 102, 80, external, false)) * 0.0001;
    double rx = u16(a2 + 104);
    if (external) {
        // Rx_PWR(4) at 56 down to Rx_PWR(0) at 72: a polynomial in the raw reading.
        double sum = 0;
        for (size_t i = 0; i < 5; ++i)
            sum = sum * rx + f32(a2 + 56 + 4 * i);
        rx = sum;
    }
    // The value is in 0.1 uW units: a reading of 5000 gives 0.5 mW.
    v.rxPowerMw = std::max(0.0, rx) * 0.0001;
    // Either the TX_DISABLE state bit or the soft TX_DISABLE bit marks transmit power as not
    // available.
    v.txPowerNotAvailable = (a2[110] & (kTxDisableState | kSoftTxDisable)) != 0;
    return v;
}

int getSffData(const Model& model, const json& in, json& out)
{
    PortRef ref = inputPort(model, in);
    if (!ref)
        return MX_ERR_NO_SUCH_ADAPTER;
    // A port without a "transceiver" object has no cage, so the call is refused instead of
    // returning an empty record.
    auto module = ref.port->find("transceiver");
    if (module == ref.port->end() || !module->is_object())
        return MX_ERR_NOT_SUPPORTED;
    // Both pages start zeroed, so a missing key or a short page reads as zeros. A missing "a0"
    // therefore yields an all-zero page A0h, which decodeSff treats as no module.
    uint8_t a0[MX_SFF_PAGE_SIZE] = {};
    uint8_t a2[MX_SFF_PAGE_SIZE] = {};
    for (auto [key, page] : {std::pair{"a0", a0}, std::pair{"a2", a2}}) {
        auto it = module->find(key);
        if (it == module->end())
            continue;
        std::vector<uint8_t> bytes;
        // One malformed page fails the whole call with MX_ERR_MODEL rather than being skipped.
        if (!pageBytes(*it, bytes))
            return MX_ERR_MODEL;
        std::memcpy(page, bytes.data(), bytes.size());
    }
    SffValues v = decodeSff(a0, a2);
    // Both raw pages travel back as hex alongside the decoded values. MX_GetSffData reads these
    // same keys back into the C record.
    out = json{{"a0", hexText(a0, sizeof a0)},
               {"a2", hexText(a2, sizeof a2)},
               {"a0Valid", v.a0Valid},
               {"a2Valid", v.a2Valid},
               {"vendorValid", v.vendorValid},
               {"txPowerNotAvailable", v.txPowerNotAvailable},
               {"identifier", v.identifier},
               {"extIdentifier", v.extIdentifier},
               {"connector", v.connector},
               {"wavelengthNm", v.wavelengthNm},
               {"temperatureC", v.temperatureC},
               {"vccV", v.vccV},
               {"txBiasMa", v.txBiasMa},
               {"txPowerMw", v.txPowerMw},
               {"rxPowerMw", v.rxPowerMw},
               {"oui", hexText(v.oui, 3)},
               {"vendorName", v.vendorName},
               {"partNumber", v.partNumber},
               {"revision", v.revision},
               {"serialNumber", v.serialNumber},
               {"dateCode", v.dateCode}};
    return MX_OK;
}

}  // namespace mx::diag

namespace {

// Hex text of at most `size` bytes into a field.
void copyHex(const mx::json& out, const char* key, uint8_t* field, size_t size)
{
    std::vector<uint8_t> bytes;
    auto it = out.find(key);
    // Bytes beyond `size` are dropped. A missing, non-string or unparsable value leaves the field
    // untouched, which means zeros, because the caller clears the record first.
    if (it != out.end() && it->is_string() && mx::hexBytes(it->get<std::string>(), bytes))
        std::memcpy(field, bytes.data(), std::min(bytes.size(), size));
}

// Text into a field, always terminated.
void copyText(const mx::json& out, const char* key, char* field, size_t size)
{
    std::string s = out.value(key, std::string());
    // At most size - 1 bytes are copied. The terminator comes from the record having been zeroed
    // beforehand, so `size` must be at least 1.
    std::memcpy(field, s.data(), std::min(s.size(), size - 1));
}

}  // namespace

extern "C" MX_STATUS MX_GetSffData(MX_WWN proxy, MX_WWN address, MX_SFF_DATA* record, uint32_t* size)
{
    if (!record || !size)
        return MX_ERR_INVALID_ARG;
    // Works as an in/out size: when the buffer is too small, the size it needs is written back
    // along with MX_ERR_BUFFER_TOO_SMALL.
    if (*size < sizeof(MX_SFF_DATA)) {
        *size = sizeof(MX_SFF_DATA);
        return MX_ERR_BUFFER_TOO_SMALL;
    }
    return mx::guard([&]() -> int {
        mx::json out;
        int status = mx::call(mx::diag::op("GetSffData"), &proxy, mx::json{{"adapter", mx::addrText(address)}}, out);
        if (status != MX_OK)
            return status;
        if (!out.is_object())
            return MX_ERR_MODEL;
        // The record is built in a local zeroed copy and copied into `record` only at the end. Any
        // earlier return therefore leaves the caller's buffer as it was.
        MX_SFF_DATA r;
        std::memset(&r, 0, sizeof r);
        r.version = 1;
        copyHex(out, "a0", r.pageA0, sizeof r.pageA0);
        copyHex(out, "a2", r.pageA2, sizeof r.pageA2);
        r.pageA0Valid = out.value("a0Valid", false);
        r.pageA2Valid = out.value("a2Valid", false);
        r.vendorValid = out.value("vendorValid", false);
        r.txPowerNotAvailable = out.value("txPowerNotAvailable", false);
        // Missing keys read as 0, and larger numbers are narrowed by the cast.
        r.identifier = static_cast<uint8_t>(mx::diag::number(out, "identifier", 0));
        r.extIdentifier = static_cast<uint8_t>(mx::diag::number(out, "extIdentifier", 0));
        r.connector = static_cast<uint8_t>(mx::diag::number(out, "connector", 0));
        r.wavelengthNm = static_cast<uint16_t>(mx::diag::number(out, "wavelengthNm", 0));
        r.temperatureC = static_cast<float>(out.value("temperatureC", 0.0));
        r.vccV = static_cast<float>(out.value("vccV", 0.0));
        r.txBiasMa = static_cast<float>(out.value("txBiasMa", 0.0));
        r.txPowerMw = static_cast<float>(out.value("txPowerMw", 0.0));
        r.rxPowerMw = static_cast<float>(out.value("rxPowerMw", 0.0));
        copyHex(out, "oui", r.vendorOui, sizeof r.vendorOui);
        copyText(out, "vendorName", r.vendorName, sizeof r.vendorName);
        copyText(out, "partNumber", r.vendorPartNumber, sizeof r.vendorPartNumber);
        copyText(out, "revision", r.vendorRevision, sizeof r.vendorRevision);
        copyText(out, "serialNumber", r.vendorSerialNumber, sizeof r.vendorSerialNumber);
        copyText(out, "dateCode", r.dateCode, sizeof r.dateCode);
        std::memcpy(record, &r, sizeof r);
        *size = sizeof r;
        return MX_OK;
    });
}
