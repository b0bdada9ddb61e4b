// The tokenizer of options written name=value.
#pragma once

#include <cstdint>

constexpr int kTokenString = 3;  // the value is text
constexpr int kTokenNumber = 4;  // the value is a decimal number

// Splits `text` of the form name=value. `name` and `stringValue` must hold 256 bytes.
// The string value is emptied and the number set to 0 first. Fails (1) for a text of
// 256 characters or more or one without "="; otherwise (0) the name is the text
// before the first "=", blanks after the "=" are skipped, and the value is a number
// (kTokenNumber, saturated at 0xFFFFFFFF) when it is made only of the digits 0-9 and
// the name is not "initiator_alias", else text of at most 255 characters
// (kTokenString; also for an empty value).
int tokenize_string(const char* text, char* name, char* stringValue, uint32_t* numberValue, int* kind);
