/*
 * Splits one name=value option into a name and either a text value or a decimal number, writing
 * into buffers the caller supplies. The outputs are cleared before any check, so a failed call
 * still leaves them empty or zero.
 */
#include "cli/tokenize.h"

#include <cstring>

namespace {
constexpr size_t kMaxText = 256;
}

int tokenize_string(const char* text, char* name, char* stringValue, uint32_t* numberValue, int* kind)
{
    if (name)
        name[0] = '\0';
    if (stringValue)
        stringValue[0] = '\0';
    if (numberValue)
        *numberValue = 0;
    if (!text || !name || !stringValue || !numberValue || !kind)
        return 1;
    // Bounding the length first keeps the copies below within the 256-byte buffers: the name
    // before the '=' is at most 255 characters.
    size_t length = strnlen(text, kMaxText);
    if (length >= kMaxText)
        return 1;
    const char* equals = std::strchr(text, '=');
    if (!equals)
        return 1;

    size_t nameLength = static_cast<size_t>(equals - text);
    std::memcpy(name, text, nameLength);
    name[nameLength] = '\0';

    const char* value = equals + 1;
    while (*value == ' ' || *value == '\t')
        ++value;
    if (*value == '\0') {
        *kind = kTokenString;
        return 0;
    }

    bool digitsOnly = true;
    for (const char* p = value; *p; ++p)
        if (*p < '0' || *p > '9') {
            digitsOnly = false;
            break;
        }
    // A digit value for initiator_alias stays text. Example: "x=4294967296" stops at 4294967295
    // once the running value passes that limit.
    if (digitsOnly && std::strcmp(name, "initiator_alias") != 0) {
        uint64_t number = 0;
        for (const char* p = value; *p; ++p) {
            number = number * 10 + static_cast<uint64_t>(*p - '0');
            if (number > 0xFFFFFFFFu) {
                number = 0xFFFFFFFFu;
                break;
            }
        }
        *numberValue = static_cast<uint32_t>(number);
        *kind = kTokenNumber;
        return 0;
    }
    // The text is shorter than 256 characters, so the value fits in 255.
    std::strcpy(stringValue, value);
    *kind = kTokenString;
    return 0;
}
