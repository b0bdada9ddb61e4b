// Transceiver data: the raw SFF-8472 pages of a port's optical module and the values
// decoded from them by the standard's rules.
//
// The model holds the pages as the module answers them ("transceiver" of the port), as
// hex text, one string or a list of strings (16 bytes a line reads best):
//
//   "transceiver": {"a0": ["03 04 07 ...", ...], "a2": [...]}
//
// A "transceiver" without "a0" is an empty cage: no module answers, and the record comes
// back with zero pages. A port without "transceiver" has no cage (a copper port), and
// the call is not supported there.
#pragma once

#include <cstdint>
#include <string>

namespace mx::diag {

struct SffValues {
    bool a0Valid = false;      // a module answered and page A0h's base check code matches
    bool vendorValid = false;  // the extended check code matches too (serial number, date code)
    bool a2Valid = false;      // the module implements diagnostics and page A2h's check code matches
    bool txPowerNotAvailable = false;  // the transmitter is disabled: no transmit power to report
    uint8_t identifier = 0;
    uint8_t extIdentifier = 0;
    uint8_t connector = 0;
    uint16_t wavelengthNm = 0;
    uint8_t oui[3] = {0, 0, 0};
    std::string vendorName, partNumber, revision, serialNumber, dateCode;
    double temperatureC = 0;   // the readings, calibrated as page A0h says
    double vccV = 0;
    double txBiasMa = 0;
    double txPowerMw = 0;
    double rxPowerMw = 0;
};

// Decodes the two 256-byte pages. A page A0h of zeros means no module answered.
SffValues decodeSff(const uint8_t* a0, const uint8_t* a2);

}  // namespace mx::diag
