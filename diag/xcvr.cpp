// Transceiver data: getxcvrdata, formatted or as a byte dump.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "diag/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace kestro;
using namespace kestro::diag;

namespace {

// The values of the optional data-type argument: 1 for formatted fields, 2 for raw page dumps.
constexpr int kFormatted = 1;
constexpr int kRaw = 2;

void add(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 256-character buffer before appending, so longer output is cut off by vsnprintf.
// The format attribute lets the compiler check the arguments.
void add(std::string& s, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s += text;
}

// A text field of the record, never read past its end.
template <size_t N>
std::string field(const char (&text)[N])
{
    // strnlen is bounded by N, so a field that fills its array with no terminator still gives at
    // most N characters.
    return std::string(text, strnlen(text, N));
}

// Space, control bytes, DEL and bytes of 0x80 and above fail this test and are shown as '.' in
// dumps.
bool printable(uint8_t b) { return b > 0x20 && b < 0x7F; }  // letters, digits and punctuation

}  // namespace

namespace kestro::diag {

// Prints 16 bytes per line, each line starting with a four-digit hex offset and ending with a
// column of characters. A short final line is padded with three spaces per missing byte so that
// column lines up. For example, with 20 bytes the second line holds 4 bytes, gets 36 spaces of
// padding, then shows bytes 16 to 19.
std::string byteDump(const uint8_t* bytes, size_t count)
{
    std::string s = "\nByte Dump";
    for (size_t i = 0; i < count; ++i) {
        if (i % 16 == 0)
            add(s, "\n%04x:", static_cast<unsigned>(i));
        add(s, " %02x", bytes[i]);
        if (i % 16 == 15 || i + 1 == count) {
            s += " ";
            size_t inLine = i % 16 + 1;
            s.append(3 * (16 - inLine), ' ');
            // j starts at the first byte of the line just finished.
            for (size_t j = i + 1 - inLine; j <= i; ++j)
                s += printable(bytes[j]) ? static_cast<char>(bytes[j]) : '.';
        }
    }
    return s;
}

std::string sffReport(const MX_SFF_DATA& r, int type)
{
    std::string s;
    // Each group of fields is printed only when its valid flag is set. Without page A2, all five
    // measurements show n/a.
    if (type == kFormatted) {
        if (r.vendorValid) {
            add(s, "\n VendorName:    %s", field(r.vendorName).c_str());
            add(s, "\n VendorOui:     %02x-%02x-%02x", r.vendorOui[0], r.vendorOui[1], r.vendorOui[2]);
            add(s, "\n VendorPN:      %s", field(r.vendorPartNumber).c_str());
            add(s, "\n VendorRev:     %s", field(r.vendorRevision).c_str());
            add(s, "\n VendorSN:      %s", field(r.vendorSerialNumber).c_str());
            add(s, "\n DateCode:      %s", field(r.dateCode).c_str());
        }
        if (r.pageA0Valid) {
            add(s, "\n Identifier:    %xh", r.identifier);
            add(s, "\n ExtIdentifier: %xh", r.extIdentifier);
            add(s, "\n Connector:     %xh", r.connector);
            add(s, "\n Wavelength:    %d nm", r.wavelengthNm);
        }
        if (r.pageA2Valid) {
            add(s, "\n Temperature:   %-6.2f C", r.temperatureC);
            add(s, "\n Vcc:           %-6.2f V", r.vccV);
            add(s, "\n TxBiasCurrent: %-6.2f mA", r.txBiasMa);
            if (r.txPowerNotAvailable)
                s += "\n TxPower:       n/a";
            else
                add(s, "\n TxPower:       %-6.2f mW", r.txPowerMw);
            add(s, "\n RxPower:       %-6.2f mW", r.rxPowerMw);
        } else {
            s += "\n Temperature:   n/a\n Vcc:           n/a\n TxBiasCurrent: n/a\n TxPower:       n/a"
                 "\n RxPower:       n/a";
        }
    } else if (type == kRaw) {
        // Raw mode dumps each valid page whole, using its array size.
        if (r.pageA0Valid)
            s += "\n\nRaw SFP Diagnostic Data for Page 0xA0:\n" + byteDump(r.pageA0, sizeof r.pageA0);
        if (r.pageA2Valid)
            s += "\n\nRaw SFP Diagnostic Data for Page 0xA2:\n" + byteDump(r.pageA2, sizeof r.pageA2);
    } else {
        // Any type other than 1 or 2 yields only this error text.
        s += "\n\nError, invalid data type parameter passed in\n";
    }
    return s;
}

}  // namespace kestro::diag

KESTRO_HANDLER(KESTRO_GetDigitalDiagnosticsData)
{
    if (!record)
        return 4;
    if (record->argc != 1 && record->argc != 2) {
        std::printf("\nERROR: Incorrect number of parameters\n\n");
        std::printf("%s\n", HELP_GET_SFF_DATA);
        return 1;
    }
    int type = kFormatted;
    if (record->argc == 2) {
        // Only values 1 and 2 pass. Because trailing characters are ignored, text such as "2x" is
        // accepted as 2.
        TypedNumber given = typedNumber(record->argv[1]);
        if (given.value != kFormatted && given.value != kRaw) {
            std::printf("\nERROR: Data type parameter must = '1' (formatted) or '2' (raw).\n");
            return 1;
        }
        type = static_cast<int>(given.value);
    }
    Port port(record->address);
    MX_STATUS status = port.open(Failure{nullptr});
    if (status != MX_OK)
        return status;
    // The nothrow allocation returns null instead of throwing, and that case is handled below. The
    // empty parentheses zero-initialize the structure.
    std::unique_ptr<MX_SFF_DATA> data(new (std::nothrow) MX_SFF_DATA());
    if (!data) {
        std::printf("\nERROR: KESTRO_GetDigitalDiagnosticsData: Error - Unable to allocate buffer.\n");
        return 1;
    }
    // The size is passed as both input and output of the library call.
    uint32_t size = sizeof(MX_SFF_DATA);
    status = MX_GetSffData(port.proxy(), port.address(), data.get(), &size);
    if (status == MX_OK) {
        std::fputs(sffReport(*data, type).c_str(), stdout);
    } else if (status == MX_ERR_NOT_SUPPORTED) {
        std::printf("\nERROR: Not Supported\n");
    } else {
        displayRMerror(status);
        std::printf("\nkestro: Unable to obtain transceiver data for this host bus adapter.\n");
    }
    // Returns the library status even after an error has been printed.
    return status;
}
