// Adapter addresses and argument checks as typed on the command line: the address parser
// and its local-port check, the number readers and checks the commands share, and the
// library's address and number text helpers.
#include "cli/addressing.h"
#include "cli/text.h"
#include "config/dpvfile.h"
#include "fuzz_support.h"
#include "lib/core/address.h"
#include "lib/core/attrs.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeScratchHost();
    fuzz::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();  // stops at the first NUL, as an argument would

    MX_WWN address;
    if (str2HBAName(&address, s) == 0) {
        // A parsed address prints back as text that parses to the same bytes.
        MX_WWN again{};
        if (!mx::parseAddrText(mx::addrText(address), again) || std::memcmp(&again, &address, 8) != 0)
            fuzz::finding("address text does not read back");
    }
    validateArgAddr(&address, s);
    isWWPN(s);
    IsValidNumber(s);
    isDecimalInteger(s);

    long value = 0;
    const char* end = nullptr;
    kestro::readInteger(s, value, &end);
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    for (auto base : {kestro::NumberBase::Decimal, kestro::NumberBase::Hex, kestro::NumberBase::DecimalOrHex}) {
        kestro::parseU32(s, base, u32);
        kestro::parseUnsigned(s, base, 1000, u64);
        if (kestro::parseSigned(s, base, -5, 5, i64) && (i64 < -5 || i64 > 5))
            fuzz::finding("parseSigned outside its range");
    }
    if (kestro::config::dpv::linkSpeedTextValid(s))
        kestro::config::dpv::linkSpeedSupported(kestro::config::dpv::linkSpeedValue(s), 0x7F);

    MX_WWN parsed;
    mx::parseAddrText(text, parsed);
    std::vector<uint8_t> bytes;
    mx::hexBytes(text, bytes);
    mx::jsonNumber(mx::json(text), u64);
    std::string name;
    mx::addressMatches(parsed, address, true);
    return 0;
}
