// Adapter addresses typed on the command line, whether a port may be managed from
// here, and the small number checks and printers the handlers share.
#pragma once

#include "mgmt/mx_core.h"

#include <cstdint>

int str2HBAName(MX_WWN* address, const char* text);
int validateArgAddr(MX_WWN* address, const char* text);
int filter_remote_hbas(MX_WWN* address);
int filter_remote_hbas_volatile_wwn(MX_WWN* address);
bool isWWPN(const char* text);
bool IsValidNumber(const char* text);
bool isDecimalInteger(const char* text);
void printWWN(const MX_WWN* address);
void printHexVal(const uint8_t* bytes, uint16_t count);

// The invalid-format message with the valid formats, as validateArgAddr prints it.
void printInvalidAddressFormat();
// The valid-formats text alone.
void printValidAddressFormats();
