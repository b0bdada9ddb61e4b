// Decoders of the adapter, port and statistics reports: each turns a code or a word
// into the text printed after the label, ending with its newline.
#pragma once

#include <cstdint>
#include <string>

// Board and PHY temperature words: current in bits 0-7 (a signed byte), critical limit
// in bits 8-15, warning limit in bits 16-23.
struct Temperature {
    int32_t current;
    uint32_t warning;
    uint32_t critical;
};
Temperature VdnGetTempThresholds(uint32_t word);

namespace kestro::info {

// Name of a function type (MX_FT_..., adapter attribute 556, port attribute 800).
const char* functionTypeName(uint32_t ft);
std::string boardTemperatureText(uint32_t word, uint32_t functionType);
std::string phyTemperatureText(uint32_t word);

// FC speed masks: the port report's and the second port space's.
std::string fcSpeedText(uint32_t mask);
std::string fcSpeedText2(uint32_t mask);
// Line rates a 10GBASE-T PHY advertises (bits 29-31).
std::string lineRateText(uint32_t mask);
// Signal-to-noise ratio of a twisted pair.
std::string snrText(uint32_t value);

const char* firmwareStatusName(uint32_t code);
const char* portTypeName(uint32_t code);
const char* portStateName(uint32_t code);
const char* functionPortStateName(uint32_t code);
const char* interfaceTypeName(uint32_t code);
const char* portSpeedModeName(uint32_t code);
const char* linkDownReasonName(uint32_t code);

// A port counter: the two reserved values, else the signed number, after one blank.
std::string counterText(uint64_t value);

}  // namespace kestro::info
