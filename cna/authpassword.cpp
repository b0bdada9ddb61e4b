// DH-CHAP passwords as typed: checked and turned into the password record the library
// takes. A password is never printed, not even in a refusal.
#include "cna/auth.h"

#include "cli/text.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The value 0 to 15 of a hexadecimal digit in either case, or -1 for any other character, which
// the hex path takes as a refusal.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int set_password_data(MX_AUTH_PASSWORD* record, int type, const char* text)
{
    // The record is zeroed first, so a refused password leaves it empty and bytes past the stored
    // length stay 0.
    std::memset(record, 0, sizeof *record);
    // Type 3 needs no text: the record carries only the type, with length 0.
    if (type == static_cast<int>(MX_AUTH_PW_NOT_DEFINED)) {
        record->type = MX_AUTH_PW_NOT_DEFINED;
        return 0;
    }
    if (type != static_cast<int>(MX_AUTH_PW_ASCII) && type != static_cast<int>(MX_AUTH_PW_HEX)) {
        std::printf("\nERROR: Invalid password type = %d; valid values are 1 (ascii); 2 (binary); or 3 (not "
                    "defined).\n",
                    type);
        return 1;
    }
    size_t digits = text ? std::strlen(text) : 0;
    // The length is checked in bytes. An ascii password is one byte per character; a hex one is
    // two digits per byte, so "0a1B" is 2 bytes, 0x0A and 0x1B. An odd digit count is rounded down
    // here, so 7 digits are checked as 3 bytes before the even-count test refuses them.
    size_t length = type == static_cast<int>(MX_AUTH_PW_ASCII) ? digits : digits / 2;
    if (length < MX_AUTH_PW_MIN || length > MX_AUTH_PW_MAX) {
        // The length is capped at INT_MAX before the %d conversion.
        std::printf("\nERROR: Invalid password length = %d; min and max values are %d and %d respectively.\n",
                    static_cast<int>(length > INT_MAX ? INT_MAX : length), static_cast<int>(MX_AUTH_PW_MIN),
                    static_cast<int>(MX_AUTH_PW_MAX));
        return 1;
    }
    if (type == static_cast<int>(MX_AUTH_PW_ASCII)) {
        for (size_t i = 0; i < digits; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 33 || c > 126) {
                std::printf("\nERROR: ascii password contains disallowed 'special characters' (examples include "
                            "'space', 'tab', 'line feed').\n");
                std::printf("\nkestro set_password: password not set.\n");
                return 1;
            }
        }
        std::memcpy(record->data, text, length);
    } else {
        for (size_t i = 0; i < digits; ++i) {
            if (hexDigit(text[i]) < 0) {
                std::printf("\nERROR: hex password contains non-hex character (%c) at position %d.\n", text[i],
                            static_cast<int>(i + 1));
                return 1;
            }
        }
        // Each byte takes two digits: a digit left over would be dropped, and a secret
        // other than the one typed stored.
        if (digits % 2 != 0) {
            std::printf("\nERROR: hex password must have an even number of hex digits; %d digits entered.\n",
                        static_cast<int>(digits));
            return 1;
        }
        // At this point every digit is valid and there is an even number of them, so each pair
        // makes one byte, high digit first.
        for (size_t i = 0; i < length; ++i)
            record->data[i] = static_cast<uint8_t>(hexDigit(text[2 * i]) << 4 | hexDigit(text[2 * i + 1]));
    }
    record->type = static_cast<uint16_t>(type);
    record->length = static_cast<uint16_t>(length);
    return 0;
}

bool passwordExists(kestro::Port& port, const MX_WWN& destination)
{
    // A port that cannot be opened counts as having no password.
    if (port.open() != MX_OK)
        return false;
    MX_AUTH_PASSWORD_TYPES types{};
    // Only the local type is tested. A failed query also counts as no password.
    return MX_GetAuthenticationPassWord(port.proxy(), port.address(), destination, &types) == MX_OK &&
           types.localType != MX_AUTH_PW_NOT_DEFINED;
}

namespace kestro::cna {

int passwordTypeOf(const char* text)
{
    int64_t type = 0;
    // A text that is not a decimal int gives 0, and set_password_data refuses 0 as a password
    // type.
    return parseSigned(text, NumberBase::Decimal, INT_MIN, INT_MAX, type) ? static_cast<int>(type) : 0;
}

// The same fixed pause follows every refusal.
void pauseAfterRefusedPassword() { vdn_usleep(3u * 1000000u); }

}  // namespace kestro::cna
