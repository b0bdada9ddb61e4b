// Text and number helpers the commands share: lower-casing, and reading numbers from
// the command line and from files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestro {

// ---- lower case (ASCII letters; other bytes unchanged) --------------------------------
char toLower(char c);
std::string toLower(std::string_view text);
void toLowerInPlace(char* text);
// Lower-cases `text` into `out`: at most size-1 characters, always terminated.
void toLowerInto(char* out, size_t size, const char* text);

// ---- numbers ----------------------------------------------------------------------------
// Reads an integer at the start of `text` as C does with base 0: optional blanks and
// sign, then decimal, "0x" hexadecimal or leading-zero octal digits. False when no digit
// was read. `end` points after the digits; a value out of range saturates at
// LONG_MAX or LONG_MIN, so that a range check refuses it.
bool readInteger(const char* text, long& value, const char** end);

// Numbers typed by the user, converted with overflow checks. The whole text is the
// number: no blanks, no sign, no trailing characters.
//   Decimal       digits 0-9
//   Hex           hex digits, with or without a leading 0x or 0X
//   DecimalOrHex  hex digits after 0x or 0X, else decimal digits
enum class NumberBase { Decimal, Hex, DecimalOrHex };
// False when the text is no number of that form or its value is above `max`.
bool parseUnsigned(const char* text, NumberBase base, uint64_t max, uint64_t& value);
bool parseU32(const char* text, NumberBase base, uint32_t& value);
// A number with an optional leading '-', within [min, max].
bool parseSigned(const char* text, NumberBase base, int64_t min, int64_t max, int64_t& value);

}  // namespace kestro
