/*
 * Checks and reads the arguments of the iSCSI commands. Each command's VALID_NUM_OF_ARGS row gives
 * its argument-count range and its validator. Validators call countOk first, then single-value
 * checks such as isValidIP and validate_InitName, and then option checks. The option checks split
 * each "name=value" argument with tokenize and match it against the option tables by full name or
 * two-character short name. The getters reread the same arguments for the handlers;
 * getLoginOptions and getAuthOptions fill records and point *changed at one only when something
 * was set. CHAP names and secrets are plain arguments after the auth option, and validators print
 * their own messages.
 */
#include "iscsi/options.h"

#include "cli/addressing.h"
#include "cli/tokenize.h"
#include "iscsi/addrtext.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

// clang-format off
const OptionTableEntry LOGIN_OPTION_TABLE[5] = {
    {"immediatedata", "id", 0, 1},
    {"datadigest", "dd", 0, 1},
    {"headerdigest", "hd", 0, 1},
    {"login", "login", 0, 1},
    {"boot", "boot", 0, 1},
};
// For these rows min and max bound the length of the value text, not a number: the name needs 1 to
// 223 characters and the alias 0 to 31.
const OptionTableEntry INIT_PROPS_TABLE[2] = {
    {"initiator_name", "in", 1, 223},
    {"initiator_alias", "ia", 0, 31},
};
// One row; its max of 2 is the highest method number accepted, and the CHAP names and secrets
// follow as separate arguments.
const OptionTableEntry AUTH_OPTION[1] = {
    {"auth", "au", 0, 2},
};
// Rows are reached by position through the NETWORK_ constants, so their order must match those
// constants; min and max bound the numeric value.
const OptionTableEntry NETWORK_OPTION_TABLE[5] = {
    {"dhcp", "dh", 0, 1},
    {"vlan_enabled", "ve", 0, 1},
    {"vlan_id", "vi", 0, 4094},
    {"priority", "pr", 0, 7},
    {"aa", "aa", 0, 1},
};
// Only fullName is read, as a case-insensitive prefix in getIPv6Value.
const OptionTableEntry NETWORK_IPV6_TABLE[4] = {
    {"ll", "ll", 0, 39},
    {"ra1", "ra1", 0, 39},
    {"ra2", "ra2", 0, 39},
    {"gw6", "gw6", 0, 39},
};
// clang-format on

namespace {

constexpr int kTargetNameMin = 11;
constexpr int kTargetNameMax = 223;
constexpr size_t kInitNameMax = 223;
// The highest ETO accepted; isValidETO also limits the text to 4 digits.
constexpr uint32_t kEtoMax = 3600;

// One option argument, split by the tokenizer; the name without blanks, in lower case.
struct Token {
    // Name and text are 256 bytes, and getOptionString and getInitOptionValue copy values out with
    // that same limit.
    char name[256];
    char text[256];
    uint32_t number = 0;
    // Compared with kTokenNumber; number is meaningful only when the tokenizer classed the value
    // as a number.
    int kind = 0;
    const char* value = nullptr;  // the value as typed (after the "=" and leading blanks)
    bool isNumber() const { return kind == kTokenNumber; }
};

// Returns false for a null argument or one the tokenizer rejects. Blanks are removed from the name
// and it is lower-cased, so "Data Digest=1" yields the name "datadigest".
bool tokenize(const char* arg, Token& t)
{
    if (!arg || tokenize_string(arg, t.name, t.text, &t.number, &t.kind) != 0)
        return false;
    size_t out = 0;
    for (size_t i = 0; t.name[i]; ++i)
        if (t.name[i] != ' ' && t.name[i] != '\t')
            t.name[out++] = static_cast<char>(std::tolower(static_cast<unsigned char>(t.name[i])));
    t.name[out] = '\0';
    // value points into arg itself, after its first "=", so it keeps the case and inner blanks the
    // user typed.
    t.value = std::strchr(arg, '=') + 1;
    while (*t.value == ' ' || *t.value == '\t')
        ++t.value;
    return true;
}

// A typed name names a row by its full name, or by its short name when two characters long.
bool namesRow(const char* name, const OptionTableEntry& row)
{
    // A short name counts only when the typed name is two characters long. So "id" names
    // immediatedata, while "login" and "boot" match only through their full names.
    return std::strcmp(name, row.fullName) == 0 || (std::strlen(name) == 2 && std::strcmp(name, row.shortName) == 0);
}

bool allDigits(const char* text)
{
    // An empty text has no non-digit and so passes; callers that need at least one digit check the
    // length separately.
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// Decimal digits only, at most `maxDigits` of them, as a 64-bit number.
bool decimal(const char* text, size_t minDigits, size_t maxDigits, uint64_t& value)
{
    // The length is checked before the digits, and at most 10 digits keeps the result far below
    // the 64-bit limit. For example, "03260" gives 3260. With minDigits 0, an empty text passes as
    // 0.
    size_t length = std::strlen(text);
    if (length < minDigits || length > maxDigits || !allDigits(text))
        return false;
    value = 0;
    for (const char* p = text; *p; ++p)
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    return true;
}

bool isHex(const char* text, size_t count)
{
    // Reads exactly count characters; callers check the length first, so none of them lies past
    // the terminator.
    for (size_t i = 0; i < count; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// A whole text read by strtol with base 0 (decimal, 0x hexadecimal or octal), under 7
// characters, within min..max.
int strtolInRange(const char* text, long min, long max)
{
    // Fewer than 7 characters keeps the parsed value small; "0xFFFF" fits at 6.
    if (!text || !*text || std::strlen(text) >= 7)
        return 1;
    char* end = nullptr;
    // errno is cleared first so that only an error from this strtol counts. Base 0 makes "0x10" 16
    // and "010" octal 8. end must reach the terminator, so "12a" fails.
    errno = 0;
    long value = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max)
        return 1;
    return 0;
}

int lookupRow(int argc, const char* const* argv, const OptionTableEntry& row, uint32_t* value, uint8_t* index)
{
    // Only numeric-valued arguments match through getOptionValue; the full name is tried first,
    // then a two-character short name.
    if (getOptionValue(argc, argv, row.fullName, value, index) == OPTION_FOUND)
        return OPTION_FOUND;
    if (std::strlen(row.shortName) == 2)
        return getOptionValue(argc, argv, row.shortName, value, index);
    return OPTION_NOT_FOUND;
}

// The argument (from 1) of a table row with a value in either form.
const char* findRowArgument(int argc, const char* const* argv, const OptionTableEntry& row, uint8_t* index)
{
    // Every argument is searched for the full name before any is searched for the short name, so
    // the full form wins when both are typed; any value kind matches. The loop stops after one
    // pass when the short name is not two characters.
    for (int pass = 0; pass < 2; ++pass) {
        const char* wanted = pass == 0 ? row.fullName : row.shortName;
        for (int i = 1; i < argc; ++i) {
            Token t;
            if (tokenize(argv[i], t) && std::strcmp(t.name, wanted) == 0) {
                if (index)
                    *index = static_cast<uint8_t>(i);
                return argv[i];
            }
        }
        if (std::strlen(row.shortName) != 2)
            break;
    }
    return nullptr;
}

void copyBounded(char* field, size_t fieldSize, const char* text, size_t maxChars)
{
    // The whole field is cleared first, so the bytes after the copied text are zero; at most
    // maxChars characters are taken.
    std::memset(field, 0, fieldSize);
    size_t n = strnlen(text, maxChars);
    std::memcpy(field, text, n);
}

// ---- pieces the validators share ----------------------------------------------------------

bool countOk(IscsiCommand command, int argc)
{
    // The table is indexed by the command value, so each row must sit at its command's position.
    // argc includes argv[0], so a command taking no further arguments has min and max of 1.
    const ValidArgCount& row = VALID_NUM_OF_ARGS[command];
    if (argc >= row.min && argc <= row.max)
        return true;
    std::printf("%s", "\nERROR: Incorrect number of parameters\n\n");
    return false;
}

bool targetNameOk(const char* name)
{
    // isValidTargetName returns 6 rather than 1 for a bad length; only zero counts as success.
    if (isValidTargetName(name) == 0)
        return true;
    std::printf("\nThe iSCSI Target Name length is invalid. The supported");
    std::printf("\nlength is between %d and %d characters.\n", kTargetNameMin, kTargetNameMax);
    return false;
}

// The argument after the IP address at `ipIndex` must be a port number.
bool portAfterIpOk(int argc, const char* const* argv, int ipIndex)
{
    // The count is checked before argv[ipIndex + 1] is read.
    if (ipIndex + 1 >= argc) {
        std::printf("\nA valid Port Number must be specified as the\n");
        std::printf("next parameter after the IP Address.\n");
        return false;
    }
    if (isValidPortNumber(argv[ipIndex + 1]) != 0) {
        std::printf("\nAn invalid port number was specified after the\n");
        std::printf("IP Address.\n");
        std::printf("\nInvalid Port: %s\n", argv[ipIndex + 1]);
        return false;
    }
    return true;
}

bool ipOk(const char* text, const char* format)
{
    if (isValidIP(text) == 0)
        return true;
    std::printf(format, text);
    return false;
}

// Login and Auth options, and IP addresses each followed by a port, from argument
// `first` on (argument `skip` is left alone).
int portalOptionsOk(int argc, const char* const* argv, int first, int skip = -1)
{
    for (int i = first; i < argc; ++i) {
        if (i == skip)
            continue;
        // An IP address and its port use two arguments, so i skips the port.
        // isValidLoginAndAuthOpts may move i past CHAP names and secrets, which is why arg is
        // saved first for the message.
        if (isValidIP(argv[i]) == 0) {
            if (!portAfterIpOk(argc, argv, i))
                return 1;
            ++i;
            continue;
        }
        const char* arg = argv[i];
        // Only an unknown name gets a message here; out-of-range values and bad CHAP arguments are
        // reported inside the checks.
        int r = isValidLoginAndAuthOpts(argv, argc, &i);
        if (r == OPTION_UNKNOWN_NAME)
            std::printf("\nInvalid option: \"%s\"\n", arg);
        if (r != 0)
            return 1;
    }
    return 0;
}

bool valueInRange(const char* text, uint64_t min, uint64_t max, const char* first, const char* second)
{
    // first is printed as is and only second receives the text, so a message can be split around
    // the value.
    if (isValidValueRange(text, min, max) == 0)
        return true;
    std::printf("%s", first);
    std::printf(second, text);
    return false;
}

bool equalsIgnoringCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

// ---- lookups -----------------------------------------------------------------------------------

int getOptionValue(int argc, const char* const* argv, const char* name, uint32_t* value, uint8_t* index)
{
    // The wanted name is lower-cased to match tokenize's lower-cased names. Only numeric-valued
    // arguments count, and the first match wins. index is the argument's position, counted from 1.
    if (!argv || !name)
        return OPTION_NOT_FOUND;
    Token wanted;
    std::snprintf(wanted.name, sizeof wanted.name, "%s", name);
    for (char* p = wanted.name; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    for (int i = 1; i < argc; ++i) {
        Token t;
        if (tokenize(argv[i], t) && t.isNumber() && std::strcmp(t.name, wanted.name) == 0) {
            if (value)
                *value = t.number;
            if (index)
                *index = static_cast<uint8_t>(i);
            return OPTION_FOUND;
        }
    }
    return OPTION_NOT_FOUND;
}

int getOptionString(int argc, const char* const* argv, const char* name, char* text, uint8_t* index)
{
    if (!argv || !name)
        return OPTION_NOT_FOUND;
    for (int i = 1; i < argc; ++i) {
        Token t;
        // Only non-numeric values count, and names compare ignoring case; text must have room for
        // 256 bytes.
        if (tokenize(argv[i], t) && !t.isNumber() && strcasecmp(t.name, name) == 0) {
            if (text)
                std::snprintf(text, 256, "%s", t.text);
            if (index)
                *index = static_cast<uint8_t>(i);
            return OPTION_FOUND;
        }
    }
    return OPTION_NOT_FOUND;
}

int getLoginOptionValue(int argc, const char* const* argv, int row, uint32_t* value, uint8_t* index)
{
    // The row is bounded by the last login constant before the table is indexed.
    if (row < 0 || row > LOGIN_BOOT)
        return OPTION_NOT_FOUND;
    return lookupRow(argc, argv, LOGIN_OPTION_TABLE[row], value, index);
}

int getAuthOptionValue(int argc, const char* const* argv, int row, uint32_t* value, uint8_t* index)
{
    if (row != 0)
        return OPTION_NOT_FOUND;
    return lookupRow(argc, argv, AUTH_OPTION[0], value, index);
}

int getNetworkOptionValue(int argc, const char* const* argv, int row, uint32_t* value, uint8_t* index)
{
    if (row < 0 || row > NETWORK_AA)
        return OPTION_NOT_FOUND;
    return lookupRow(argc, argv, NETWORK_OPTION_TABLE[row], value, index);
}

int getInitOptionValue(int argc, const char* const* argv, int row, char* text, uint8_t* index)
{
    // text is required here because the value is always copied out.
    if (row < 0 || row > INIT_PROPS_ALIAS || !text)
        return OPTION_NOT_FOUND;
    const char* arg = findRowArgument(argc, argv, INIT_PROPS_TABLE[row], index);
    if (!arg)
        return OPTION_NOT_FOUND;
    Token t;
    tokenize(arg, t);
    // The value as typed is copied, not the tokenizer's text.
    std::snprintf(text, 256, "%s", t.value);
    // Only the name row is checked as an iSCSI name; the alias returns 0 once found.
    return row == INIT_PROPS_NAME ? validate_InitName(text) : 0;
}

int getIPv6Value(const char* arg, int row, MX_IPINFO* address, uint8_t* converted)
{
    if (row < 0 || row > IPV6_GW6 || !arg)
        return 1;
    const char* name = NETWORK_IPV6_TABLE[row].fullName;
    // The row's full name is matched as a case-insensitive prefix, so "LL=fe80::1" belongs to the
    // ll row.
    if (strncasecmp(arg, name, std::strlen(name)) != 0)
        return 1;
    const char* equals = std::strchr(arg, '=');
    // A name match returns 0 even when the address after "=" does not parse. converted counts only
    // successful conversions, so callers compare it with the count they expect.
    if (equals && address && ipAddr2IpInfo(equals + 1, address) == 0 && converted)
        ++*converted;
    return 0;
}

int getIpPortInfo(int argc, const char* const* argv, MX_IPINFO* info)
{
    if (!argv || !info)
        return 1;
    for (int i = 1; i < argc; ++i) {
        // The parse goes into a copy, so *info is written only on success, and its other fields
        // carry over.
        MX_IPINFO found = *info;
        if (ipAddr2IpInfo(argv[i], &found) != 0)
            continue;
        // The first argument that parses as an address is used. If the next argument is not all
        // digits, the search ends with 1 instead of trying later addresses.
        if (i + 1 >= argc || !allDigits(argv[i + 1]))
            return 1;
        // The port is decimal: "03260" is 3260.
        uint64_t port = 0;
        if (!decimal(argv[i + 1], 1, 5, port) || port == 0 || port > 65535) {
            std::printf("\nERROR: Unbale to convert port string to value.");
            return 1;
        }
        found.port = static_cast<uint16_t>(port);
        *info = found;
        return 0;
    }
    return 1;
}

int getLoginOptions(int argc, const char* const* argv, MX_ISCSI_LOGIN_OPTIONS** changed,
                    MX_ISCSI_LOGIN_OPTIONS* record)
{
    // Nothing is done for null pointers, and the result is 0 in every case.
    if (!record || !changed)
        return 0;
    struct Field {
        int row;
        uint8_t* byte;
    } fields[] = {
        {LOGIN_IMMEDIATE_DATA, &record->immediateData},
        {LOGIN_HEADER_DIGEST, &record->headerDigest},
        {LOGIN_DATA_DIGEST, &record->dataDigest},
    };
    // Only immediate data and the two digests are copied; login and boot are not part of this
    // record. *changed is set only when a typed value differs from the record's, and is otherwise
    // left as it was.
    for (const Field& f : fields) {
        uint32_t value = 0;
        // Values are narrowed to one byte; the login validators limit them to 0 or 1.
        if (getLoginOptionValue(argc, argv, f.row, &value, nullptr) == OPTION_FOUND && value != *f.byte) {
            *f.byte = static_cast<uint8_t>(value);
            *changed = record;
        }
    }
    return 0;
}

int getAuthOptions(int argc, const char* const* argv, MX_ISCSI_AUTH** changed, MX_ISCSI_AUTH* record)
{
    if (!record || !changed)
        return 1;
    uint32_t method = 0;
    uint8_t at = 0;
    // With no auth option, *changed is cleared and the call succeeds, so the caller can tell that
    // nothing was asked.
    if (getAuthOptionValue(argc, argv, 0, &method, &at) != OPTION_FOUND) {
        *changed = nullptr;
        return 0;
    }
    // at is the auth option's argument position, and the CHAP names and secrets are the arguments
    // right after it. With "cmd au=1 name secret", at is 1, argc - 1 - at is 2, and argv[2] and
    // argv[3] are read.
    int index = at;
    auto badSecret = [](const char* s) {
        size_t n = std::strlen(s);
        return n < MX_ISCSI_SECRET_MIN || n > MX_ISCSI_SECRET_MAX;
    };
    // Names have only a maximum; secrets must fall between the minimum and the maximum.
    auto badName = [](const char* s) { return std::strlen(s) > MX_ISCSI_CHAP_NAME_MAX; };
    switch (method) {
    case MX_ISCSI_AUTH_NONE:
        record->method = MX_ISCSI_AUTH_NONE;
        *changed = record;
        return 0;
    case MX_ISCSI_AUTH_ONE_WAY_CHAP: {
        if (argc - 1 - index < 2) {
            std::printf("\nTarget CHAP Name and Target Secret must be specified.\n");
            return 1;
        }
        const char* name = argv[index + 1];
        const char* secret = argv[index + 2];
        if (badName(name) || badSecret(secret)) {
            std::printf("\nCHAP Name length must not exceed %d characters \n", MX_ISCSI_CHAP_NAME_MAX);
            std::printf("Secret length must be between %d and %d characters.\n", MX_ISCSI_SECRET_MIN,
                        MX_ISCSI_SECRET_MAX);
            return 1;
        }
        copyBounded(record->targetChapName, sizeof record->targetChapName, name, MX_ISCSI_CHAP_NAME_MAX);
        copyBounded(record->targetSecret, sizeof record->targetSecret, secret, MX_ISCSI_SECRET_MAX);
        record->hasTargetChapName = 1;
        record->hasTargetSecret = 1;
        // One-way CHAP clears the initiator flags, so initiator values already in the record are
        // marked absent.
        record->hasInitiatorChapName = 0;
        record->hasInitiatorSecret = 0;
        record->method = MX_ISCSI_AUTH_ONE_WAY_CHAP;
        *changed = record;
        return 0;
    }
    case MX_ISCSI_AUTH_MUTUAL_CHAP: {
        if (argc - 1 - index < 4) {
            std::printf("\nTarget CHAP Name, Target Secret, Initiator CHAP Name \n");
            std::printf("and Initiator Secret must all be specified.\n");
            return 1;
        }
        const char* targetName = argv[index + 1];
        const char* targetSecret = argv[index + 2];
        const char* initiatorName = argv[index + 3];
        const char* initiatorSecret = argv[index + 4];
        if (badName(targetName) || badName(initiatorName) || badSecret(targetSecret) || badSecret(initiatorSecret)) {
            std::printf("\nCHAP Name length must not exceed %d characters and\n", MX_ISCSI_CHAP_NAME_MAX);
            std::printf("Secret length must be between %d and %d characters.\n\n", MX_ISCSI_SECRET_MIN,
                        MX_ISCSI_SECRET_MAX);
            return 1;
        }
        copyBounded(record->targetChapName, sizeof record->targetChapName, targetName, MX_ISCSI_CHAP_NAME_MAX);
        copyBounded(record->targetSecret, sizeof record->targetSecret, targetSecret, MX_ISCSI_SECRET_MAX);
        copyBounded(record->initiatorChapName, sizeof record->initiatorChapName, initiatorName,
                    MX_ISCSI_CHAP_NAME_MAX);
        copyBounded(record->initiatorSecret, sizeof record->initiatorSecret, initiatorSecret, MX_ISCSI_SECRET_MAX);
        record->hasTargetChapName = 1;
        record->hasTargetSecret = 1;
        record->hasInitiatorChapName = 1;
        record->hasInitiatorSecret = 1;
        record->method = MX_ISCSI_AUTH_MUTUAL_CHAP;
        *changed = record;
        return 0;
    }
    default:
        std::printf("\nInvalid value specified for AuthMethod");
        return 1;
    }
}

int userSetDigestToCrc(int argc, const char* const* argv)
{
    // Only the exact full-name spellings "headerdigest=1" and "datadigest=1", in any case, are
    // found; a short name or blanks around "=" are not.
    for (int i = 1; argv && i < argc; ++i)
        if (argv[i] && (equalsIgnoringCase(argv[i], "headerdigest=1") || equalsIgnoringCase(argv[i], "datadigest=1")))
            return 1;
    return 0;
}

// ---- single-value checks -------------------------------------------------------------------------

int isValidIP(const char* text)
{
    MX_IPINFO info{};
    // The address is parsed into a scratch record that is then discarded; only success matters.
    return ipAddr2IpInfo(text, &info) == 0 ? 0 : 1;
}

int isValidPortNumber(const char* text)
{
    uint64_t port = 0;
    // Needs 1 to 5 decimal digits with a value from 1 to 65535, so "0" and "65536" fail.
    return text && decimal(text, 1, 5, port) && port >= 1 && port <= 65535 ? 0 : 1;
}

int isValidTargetName(const char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    return length >= static_cast<size_t>(kTargetNameMin) && length <= static_cast<size_t>(kTargetNameMax) ? 0 : 6;
}

int isValidETO(const char* text)
{
    uint64_t eto = 0;
    // Needs at most 4 digits and a value no greater than kEtoMax.
    return text && decimal(text, 0, 4, eto) && eto <= kEtoMax ? 0 : 1;
}

// strtolInRange accepts decimal, 0x hexadecimal or octal; a TSIH of 0 fails, while the ISID
// qualifier accepts 0.
int isValidTSIH(const char* text) { return strtolInRange(text, 1, 65535); }

int isValidISID_Qual(const char* text) { return strtolInRange(text, 0, 65535); }

int isValidValueRange(const char* text, uint64_t min, uint64_t max)
{
    uint64_t value = 0;
    // Needs 1 to 10 digits, so the value fits in 64 bits before the range is compared.
    return text && decimal(text, 1, 10, value) && value >= min && value <= max ? 0 : 1;
}

int validate_InitName(const char* text)
{
    if (!text)
        return INIT_NAME_MISSING;
    // Lengths first, so that nothing is read past a short text.
    size_t length = std::strlen(text);
    // Every name must have at least the 4 characters of a prefix, and the lengths bound every read
    // below.
    if (length > kInitNameMax || length < 4)
        return 1;
    if (std::strncmp(text, "iqn.", 4) == 0) {
        // iqn.yyyy-mm[.naming authority[:unique name]]
        if (length < 11)
            return 1;
        for (size_t i = 4; i < 8; ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return 1;
        if (text[8] != '-' || text[9] < '0' || text[9] > '1' || !std::isdigit(static_cast<unsigned char>(text[10])))
            return 1;
        // The whole text, prefix included, may hold only letters, digits, ".", ":" and "-".
        for (size_t i = 0; i < length; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (!std::isalnum(c) && c != '.' && c != ':' && c != '-')
                return 1;
        }
        return 0;
    }
    if (std::strncmp(text, "eui.", 4) == 0)
        return length == 20 && isHex(text + 4, 16) ? 0 : 1;
    if (std::strncmp(text, "naa.", 4) == 0)
        return (length == 20 || length == 36) && isHex(text + 4, length - 4) ? 0 : 1;
    return 1;
}

// ---- option checks -------------------------------------------------------------------------

int isValidInitiatorProperties(const char* arg)
{
    Token t;
    if (!tokenize(arg, t))
        return OPTION_NOT_AN_OPTION;
    // The value's length, not a number, is compared with the row. So "in=" with nothing after it
    // fails the name's minimum of 1, while an empty alias passes.
    for (const OptionTableEntry& row : INIT_PROPS_TABLE)
        if (namesRow(t.name, row)) {
            size_t length = std::strlen(t.value);
            return length >= row.min && length <= row.max ? 0 : OPTION_OUT_OF_RANGE;
        }
    return OPTION_UNKNOWN_NAME;
}

int isValidLoginOption(const char* arg)
{
    Token t;
    if (!tokenize(arg, t))
        return OPTION_NOT_AN_OPTION;
    // A non-numeric value is reported as an unknown name, so the caller can try the argument as
    // another kind of option.
    if (!t.isNumber())
        return OPTION_UNKNOWN_NAME;
    for (const OptionTableEntry& row : LOGIN_OPTION_TABLE)
        if (namesRow(t.name, row)) {
            if (t.number >= row.min && t.number <= row.max)
                return 0;
            std::printf("\nAn invalid value was provided for the following option:");
            std::printf("\nInvalid Login Option: %s\n", arg);
            return OPTION_OUT_OF_RANGE;
        }
    return OPTION_UNKNOWN_NAME;
}

int isValidAuthOption(const char* arg, uint32_t* method)
{
    Token t;
    if (!tokenize(arg, t))
        return OPTION_NOT_AN_OPTION;
    if (!t.isNumber() || !namesRow(t.name, AUTH_OPTION[0]))
        return OPTION_UNKNOWN_NAME;
    // Only the maximum needs a check, since the number is unsigned and the minimum is 0.
    if (t.number > AUTH_OPTION[0].max) {
        std::printf("\nAn invalid Authentication value was provided.\n");
        std::printf("\nInvalid Authentication Option: %s\n", arg);
        return OPTION_OUT_OF_RANGE;
    }
    if (method)
        *method = t.number;
    return 0;
}

int isValidAuthArgs(const char* const* argv, int argc, uint32_t method, int* index)
{
    if (!argv || !index)
        return 1;
    // needed is the count of arguments after the auth option: none for no auth, a name and a
    // secret for one-way CHAP, and two of each for mutual CHAP.
    int needed;
    switch (method) {
    case MX_ISCSI_AUTH_NONE: return 0;
    case MX_ISCSI_AUTH_ONE_WAY_CHAP: needed = 2; break;
    case MX_ISCSI_AUTH_MUTUAL_CHAP: needed = 4; break;
    default: return AUTH_BAD_METHOD;
    }
    if (argc - 1 - *index < needed) {
        std::printf("\nAuthentication: Invalid number of options provided.\n");
        return 1;
    }
    // Name, secret[, name, secret].
    for (int k = 1; k <= needed; ++k) {
        size_t length = std::strlen(argv[*index + k]);
        bool ok = k % 2 == 1 ? length <= MX_ISCSI_CHAP_NAME_MAX
                             : length >= MX_ISCSI_SECRET_MIN && length <= MX_ISCSI_SECRET_MAX;
        if (!ok) {
            std::printf("\nERROR: One of the provided authentication options\n");
            std::printf("contains an invalid string length.\n");
            return 1;
        }
    }
    *index += needed;
    return 0;
}

int isValidLoginAndAuthOpts(const char* const* argv, int argc, int* index)
{
    if (!argv || !index || *index >= argc)
        return OPTION_UNKNOWN_NAME;
    // Login options are tried first. An out-of-range value from either check is returned as is,
    // with its message already printed.
    int r = isValidLoginOption(argv[*index]);
    if (r == 0 || r == OPTION_OUT_OF_RANGE)
        return r;
    uint32_t method = 0;
    r = isValidAuthOption(argv[*index], &method);
    if (r == OPTION_OUT_OF_RANGE)
        return r;
    // Any other auth failure, including an argument that is not an option, becomes an unknown name
    // for the caller's message.
    if (r != 0)
        return OPTION_UNKNOWN_NAME;
    // A bad CHAP argument collapses to 1, which callers treat as failure without the unknown-name
    // message.
    return isValidAuthArgs(argv, argc, method, index) == 0 ? 0 : 1;
}

int isValidDHCP(const char* const* argv, int argc, uint32_t* mode)
{
    uint32_t addresses = 0, value = 0;
    bool found = false;
    // Every argument that parses as an IP address is counted; only the first dhcp option is read.
    for (int i = 1; argv && i < argc; ++i) {
        if (isValidIP(argv[i]) == 0) {
            ++addresses;
            continue;
        }
        Token t;
        if (!found && tokenize(argv[i], t) && t.isNumber() && namesRow(t.name, NETWORK_OPTION_TABLE[NETWORK_DHCP])) {
            found = true;
            value = t.number;
        }
    }
    if (!found)
        return OPTION_NOT_FOUND;
    if (value > NETWORK_OPTION_TABLE[NETWORK_DHCP].max)
        return OPTION_OUT_OF_RANGE;
    if (value == 1 && addresses)
        return OPTION_TOO_MANY;
    // dhcp=1 gives mode 1 and allows no address. Otherwise the mode is one more than the address
    // count, so dh=0 with three addresses gives 4.
    if (mode)
        *mode = value == 1 ? 1 : addresses + 1;
    return 0;
}

int isValidVLAN(const char* const* argv, int argc, uint32_t* mode)
{
    bool enabledGiven = false, idGiven = false, priorityGiven = false;
    uint32_t enabled = 0;
    for (int i = 1; argv && i < argc; ++i) {
        Token t;
        if (!tokenize(argv[i], t) || !t.isNumber())
            continue;
        for (int row : {NETWORK_VLAN_ENABLED, NETWORK_VLAN_ID, NETWORK_PRIORITY}) {
            const OptionTableEntry& entry = NETWORK_OPTION_TABLE[row];
            if (!namesRow(t.name, entry))
                continue;
            // A value outside its row's range ends the check at once; only the first vlan_enabled
            // value is kept.
            if (t.number < entry.min || t.number > entry.max)
                return OPTION_OUT_OF_RANGE;
            if (row == NETWORK_VLAN_ENABLED && !enabledGiven) {
                enabledGiven = true;
                enabled = t.number;
            }
            idGiven = idGiven || row == NETWORK_VLAN_ID;
            priorityGiven = priorityGiven || row == NETWORK_PRIORITY;
        }
    }
    if (!enabledGiven)
        return OPTION_NOT_FOUND;
    // Two shapes pass: vlan_enabled=0 alone gives mode 1, and vlan_enabled=1 with both an id and a
    // priority gives mode 3. Any other mix is a wrong count.
    if (enabled == 0 && !idGiven && !priorityGiven) {
        if (mode)
            *mode = 1;
        return 0;
    }
    if (enabled == 1 && idGiven && priorityGiven) {
        if (mode)
            *mode = 3;
        return 0;
    }
    return OPTION_WRONG_COUNT;
}

// ---- validators ---------------------------------------------------------------------------------

int validate_ShowTargetPortal(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SHOW_TARGET_PORTAL, argc))
        return 1;
    // With no arguments, every portal is shown; otherwise argv[1] must be an address and argv[2]
    // its port.
    if (argc >= 2) {
        if (!ipOk(argv[1], "\nInvalid format for IP Address: %s\n"))
            return 1;
        if (argc < 3) {
            std::printf("\nPort number must be specified.\n");
            return 1;
        }
        if (!portAfterIpOk(argc, argv, 1))
            return 1;
    }
    return 0;
}

int validate_ShowTarget(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SHOW_TARGET, argc))
        return 1;
    auto isWord = [](const char* a) { return equalsIgnoringCase(a, "refreshtargets") || equalsIgnoringCase(a, "quick"); };
    if (argc == 3) {
        for (int i = 1; i <= 2; ++i)
            if (!isWord(argv[i])) {
                std::printf("Invalid argument '%s'.\n", argv[i]);
                return 1;
            }
        return 0;
    }
    if (argc == 2) {
        // A text of 11 or more characters is always checked as a target name, so "quick" is the
        // only short word accepted. A lone "refreshtargets" is 14 characters, so it is checked,
        // and passes, as a target name.
        if (std::strlen(argv[1]) < static_cast<size_t>(kTargetNameMin) && equalsIgnoringCase(argv[1], "quick"))
            return 0;
        return targetNameOk(argv[1]) ? 0 : 1;
    }
    return 0;
}

int validate_SetTargetProperties(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SET_TARGET_PROPERTIES, argc) || !targetNameOk(argv[1]))
        return 1;
    // argv[2] is the ETO, written in decimal digits.
    if (isValidETO(argv[2]) != 0) {
        std::printf("\nThe ETO value provided is invalid.\n");
        std::printf("Valid range is %d-%d\n", 0, static_cast<int>(kEtoMax));
        return 1;
    }
    return 0;
}

int validate_SetTPLoginProperties(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SET_TP_LOGIN_PROPERTIES, argc))
        return 1;
    return portalOptionsOk(argc, argv, 1);
}

int validate_AddTargetPortal(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_ADD_TARGET_PORTAL, argc))
        return 1;
    return portalOptionsOk(argc, argv, 1);
}

int validate_TargetLogin(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_TARGET_LOGIN, argc) || !targetNameOk(argv[1]))
        return 1;
    // Options start after the target name in argv[1].
    return portalOptionsOk(argc, argv, 2);
}

int validate_AddTarget(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_ADD_TARGET, argc) || !targetNameOk(argv[3]))
        return 1;
    // argv[3] is the target name and is skipped by the option loop; the arguments before it go
    // through the same address-port and option checks.
    return portalOptionsOk(argc, argv, 1, 3);
}

namespace {

// A session named by TSIH (3 arguments) or by ISID qualifier and target address (4).
int sessionArgumentsOk(IscsiCommand command, int argc, const char* const* argv)
{
    if (!countOk(command, argc) || !targetNameOk(argv[1]))
        return 1;
    // Four arguments name a session by ISID qualifier and target address; three name it by TSIH.
    if (argc == 4) {
        if (isValidISID_Qual(argv[2]) != 0) {
            std::printf("\nInvalid value specified for ISID Qualifier: \"%s\"\n", argv[2]);
            return 1;
        }
        if (isValidIP(argv[3]) != 0) {
            std::printf("\nInvalid value specified for target IP address: \"%s\"\n", argv[3]);
            return 1;
        }
    } else if (argc == 3 && isValidTSIH(argv[2]) != 0) {
        std::printf("\nInvalid value specified for TSIH: \"%s\"\n", argv[2]);
        return 1;
    }
    return 0;
}

int targetNameOnly(IscsiCommand command, int argc, const char* const* argv)
{
    return countOk(command, argc) && targetNameOk(argv[1]) ? 0 : 1;
}

int countOnly(IscsiCommand command, int argc) { return countOk(command, argc) ? 0 : 1; }

}  // namespace

int validate_TargetLogout(int argc, const char* const* argv)
{
    return sessionArgumentsOk(ISCSI_TARGET_LOGOUT, argc, argv);
}

int validate_GetSessionInfo(int argc, const char* const* argv)
{
    return sessionArgumentsOk(ISCSI_GET_SESSION_INFO, argc, argv);
}

int validate_RemoveTargetPortal(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_REMOVE_TARGET_PORTAL, argc))
        return 1;
    // Arguments are taken as address-port pairs; with the table's count of 3, that is one pair.
    for (int i = 1; i < argc; i += 2) {
        if (isValidIP(argv[i]) != 0) {
            std::printf("\nInvalid option: \"%s\"\n", argv[i]);
            return 1;
        }
        if (!portAfterIpOk(argc, argv, i))
            return 1;
    }
    return 0;
}

int validate_RemoveTarget(int argc, const char* const* argv)
{
    return targetNameOnly(ISCSI_REMOVE_TARGET, argc, argv);
}

int validate_GetiSCSILuns(int argc, const char* const* argv)
{
    return targetNameOnly(ISCSI_GET_ISCSI_LUNS, argc, argv);
}

int validate_ListSessions(int argc, const char* const* argv)
{
    return targetNameOnly(ISCSI_LIST_SESSIONS, argc, argv);
}

int validate_SetTargetLoginProperties(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SET_TARGET_LOGIN_PROPERTIES, argc) || !targetNameOk(argv[1]))
        return 1;
    // The loop starts after the target name, and i moves past any CHAP arguments used by
    // isValidLoginAndAuthOpts.
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        int r = isValidLoginAndAuthOpts(argv, argc, &i);
        if (r == OPTION_UNKNOWN_NAME)
            std::printf("\nInvalid option: \"%s\"\n", arg);
        if (r != 0)
            return 1;
    }
    return 0;
}

int validate_GetInitiatorProperties(int argc, const char* const*)
{
    return countOnly(ISCSI_GET_INITIATOR_PROPERTIES, argc);
}

int validate_SetInitiatorProperties(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SET_INITIATOR_PROPERTIES, argc))
        return 1;
    for (int i = 1; i < argc; ++i) {
        // Initiator properties are tried first; an argument that is not one falls through to the
        // login and auth checks.
        int r = isValidInitiatorProperties(argv[i]);
        if (r == 0)
            continue;
        if (r == OPTION_OUT_OF_RANGE) {
            std::printf("\nInvalid string length:\n");
            // The argument is numbered i + 1, so argv[1] prints as Argument[2].
            std::printf("   Argument[%d]: %s\" \n", i + 1, argv[i]);
            return 1;
        }
        const char* arg = argv[i];
        r = isValidLoginAndAuthOpts(argv, argc, &i);
        if (r == OPTION_UNKNOWN_NAME)
            std::printf("\nInvalid option: \"%s\"\n", arg);
        if (r != 0)
            return 1;
    }
    return 0;
}

int validate_GetNetworkConfiguration(int argc, const char* const*)
{
    return countOnly(ISCSI_GET_NETWORK_CONFIGURATION, argc);
}

int validate_SetNetworkConfiguration(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SET_NETWORK_CONFIGURATION, argc))
        return 1;
    uint32_t mode = 0;
    // A missing DHCP option passes here; only a bad value, or addresses given with dhcp=1, fails.
    switch (isValidDHCP(argv, argc, &mode)) {
    case OPTION_OUT_OF_RANGE: std::printf("\nInvalid value specified for DHCP.\n"); return 1;
    case OPTION_TOO_MANY: std::printf("\nDHCP: Wrong number of options specified.\n"); return 1;
    default: break;  // not given passes
    }
    // The VLAN option is required, and its result decides the whole check.
    switch (isValidVLAN(argv, argc, &mode)) {
    case 0: return 0;
    case OPTION_NOT_FOUND: std::printf("\n\"VLAN_ENABLED=\" option missing.\n"); return 1;
    case OPTION_OUT_OF_RANGE: std::printf("\nInvalid value specified in VLAN settings.\n"); return 1;
    default: std::printf("\nVLAN: Wrong number of options specified.\n"); return 1;
    }
}

int validate_ShowiSNSServers(int argc, const char* const*) { return countOnly(ISCSI_SHOW_ISNS_SERVERS, argc); }

int validate_DiscoveriSNSServers(int argc, const char* const*)
{
    return countOnly(ISCSI_DISCOVER_ISNS_SERVERS, argc);
}

int validate_AddiSNSServer(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_ADD_ISNS_SERVER, argc) || !ipOk(argv[1], "\nInvalid format for IP Address: %s\n"))
        return 1;
    return portAfterIpOk(argc, argv, 1) ? 0 : 1;
}

int validate_RemoveiSNSServer(int argc, const char* const* argv)
{
    return countOk(ISCSI_REMOVE_ISNS_SERVER, argc) && ipOk(argv[1], "\nInvalid format for IP Address: %s\n") ? 0 : 1;
}

int validate_CleariSNSServer(int argc, const char* const*) { return countOnly(ISCSI_CLEAR_ISNS_SERVER, argc); }

int validate_SetiSNSState(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SET_ISNS_STATE, argc))
        return 1;
    if (isValidValueRange(argv[1], 0, 1) != 0) {
        std::printf("\nInvalid value specified for iSNS state: %s", argv[1]);
        return 1;
    }
    return 0;
}

int validate_GetQoSInfo(int argc, const char* const*) { return countOnly(ISCSI_GET_QOS_INFO, argc); }

int validate_SetNICQoSInfo(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SET_NIC_QOS_INFO, argc))
        return 1;
    // The value must be 10 to 1000, written in decimal digits.
    return valueInRange(argv[1], 10, 1000, "\nInvalid value specified for ", "Maximum Bits per second: %s\n") ? 0 : 1;
}

int validate_SetiSCSIQoSInfo(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SET_ISCSI_QOS_INFO, argc))
        return 1;
    // Bytes per second must be 0 to 1280, then IOs per second 0 to 150.
    if (!valueInRange(argv[1], 0, 1280, "\nInvalid value specified for ", "Maximum Bytes per second: %s\n"))
        return 1;
    return valueInRange(argv[2], 0, 150, "\nInvalid value specified for ", "Maximum IOs per second: %s\n") ? 0 : 1;
}

int validate_ShowARPTable(int argc, const char* const*) { return countOnly(ISCSI_SHOW_ARP_TABLE, argc); }

namespace {

// The destination MAC address of an ARP entry: the MAC form of the address parser (a
// WWPN has no MAC address to give).
bool destinationMacOk(const char* text)
{
    MX_WWN parsed;
    // Both checks must pass: the text must parse and must not be in the WWPN form.
    if (str2HBAName(&parsed, text) == 0 && !isWWPN(text))
        return true;
    std::printf("\nInvalid format for destination MAC Address: %s\n", text);
    return false;
}

}  // namespace

int validate_AddARPTableEntry(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_ADD_ARP_TABLE_ENTRY, argc) || !destinationMacOk(argv[1]))
        return 1;
    return ipOk(argv[2], "\nInvalid format for destination IP Address: %s\n") ? 0 : 1;
}

int validate_DelARPTableEntry(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_DEL_ARP_TABLE_ENTRY, argc) || !destinationMacOk(argv[1]))
        return 1;
    return ipOk(argv[2], "\nInvalid format for IP Address: %s\n") ? 0 : 1;
}

int validate_ShowRouteTable(int argc, const char* const*) { return countOnly(ISCSI_SHOW_ROUTE_TABLE, argc); }

namespace {

int routeArgumentsOk(IscsiCommand command, int argc, const char* const* argv)
{
    if (!countOk(command, argc))
        return 1;
    // The checks short-circuit, so only the first bad address is reported.
    return ipOk(argv[1], "\nInvalid format for IP Address: %s\n") &&
                   ipOk(argv[2], "\nInvalid format for Subnet Mask: %s\n") &&
                   ipOk(argv[3], "\nInvalid format for Gateway: %s\n")
               ? 0
               : 1;
}

}  // namespace

int validate_AddRouteTableEntry(int argc, const char* const* argv)
{
    return routeArgumentsOk(ISCSI_ADD_ROUTE_TABLE_ENTRY, argc, argv);
}

int validate_DelRouteTableEntry(int argc, const char* const* argv)
{
    return routeArgumentsOk(ISCSI_DEL_ROUTE_TABLE_ENTRY, argc, argv);
}

int validate_SetPortEnabled(int argc, const char* const* argv)
{
    if (!countOk(ISCSI_SET_PORT_ENABLED, argc))
        return 1;
    if (isValidValueRange(argv[1], 0, 1) != 0) {
        std::printf("\nInvalid value for \"state\" specified: %s\n", argv[1]);
        return 1;
    }
    return 0;
}

int validate_GetiSCSIPortStats(int argc, const char* const*)
{
    return countOnly(ISCSI_GET_ISCSI_PORT_STATS, argc);
}

int validate_iSCSIPing(int argc, const char* const* argv)
{
    return countOk(ISCSI_PING, argc) && ipOk(argv[1], "\nInvalid format for IP Address: %s\n") ? 0 : 1;
}

// clang-format off
const ValidArgCount VALID_NUM_OF_ARGS[ISCSI_COMMAND_COUNT] = {
    {ISCSI_SHOW_TARGET_PORTAL, 1, 3, 0, validate_ShowTargetPortal},
    {ISCSI_SHOW_TARGET, 1, 3, 0, validate_ShowTarget},
    {ISCSI_SET_TARGET_PROPERTIES, 3, 3, 0, validate_SetTargetProperties},
    {ISCSI_SET_TP_LOGIN_PROPERTIES, 3, 13, 0, validate_SetTPLoginProperties},
    {ISCSI_TARGET_LOGIN, 2, 14, 0, validate_TargetLogin},
    {ISCSI_TARGET_LOGOUT, 3, 4, 0, validate_TargetLogout},
    {ISCSI_ADD_TARGET_PORTAL, 3, 13, 0, validate_AddTargetPortal},
    {ISCSI_REMOVE_TARGET_PORTAL, 3, 3, 0, validate_RemoveTargetPortal},
    {ISCSI_ADD_TARGET, 4, 14, 0, validate_AddTarget},
    {ISCSI_REMOVE_TARGET, 2, 2, 0, validate_RemoveTarget},
    {ISCSI_SET_TARGET_LOGIN_PROPERTIES, 2, 11, 0, validate_SetTargetLoginProperties},
    {ISCSI_GET_INITIATOR_PROPERTIES, 1, 1, 0, validate_GetInitiatorProperties},
    {ISCSI_SET_INITIATOR_PROPERTIES, 2, 12, 0, validate_SetInitiatorProperties},
    {ISCSI_GET_ISCSI_LUNS, 2, 2, 0, validate_GetiSCSILuns},
    {ISCSI_LIST_SESSIONS, 2, 2, 0, validate_ListSessions},
    {ISCSI_GET_SESSION_INFO, 3, 4, 0, validate_GetSessionInfo},
    {ISCSI_GET_NETWORK_CONFIGURATION, 1, 1, 0, validate_GetNetworkConfiguration},
    {ISCSI_SET_NETWORK_CONFIGURATION, 3, 13, 0, validate_SetNetworkConfiguration},
    {ISCSI_SHOW_ISNS_SERVERS, 1, 1, 0, validate_ShowiSNSServers},
    {ISCSI_DISCOVER_ISNS_SERVERS, 1, 1, 0, validate_DiscoveriSNSServers},
    {ISCSI_ADD_ISNS_SERVER, 3, 3, 0, validate_AddiSNSServer},
    {ISCSI_REMOVE_ISNS_SERVER, 2, 2, 0, validate_RemoveiSNSServer},
    {ISCSI_CLEAR_ISNS_SERVER, 1, 1, 0, validate_CleariSNSServer},
    {ISCSI_SET_ISNS_STATE, 2, 2, 0, validate_SetiSNSState},
    {ISCSI_GET_QOS_INFO, 1, 1, 0, validate_GetQoSInfo},
    {ISCSI_SET_NIC_QOS_INFO, 2, 2, 0, validate_SetNICQoSInfo},
    {ISCSI_SET_ISCSI_QOS_INFO, 3, 3, 0, validate_SetiSCSIQoSInfo},
    {ISCSI_SHOW_ARP_TABLE, 1, 1, 0, validate_ShowARPTable},
    {ISCSI_ADD_ARP_TABLE_ENTRY, 3, 3, 0, validate_AddARPTableEntry},
    {ISCSI_DEL_ARP_TABLE_ENTRY, 3, 3, 0, validate_DelARPTableEntry},
    {ISCSI_SHOW_ROUTE_TABLE, 1, 1, 0, validate_ShowRouteTable},
    {ISCSI_ADD_ROUTE_TABLE_ENTRY, 4, 4, 0, validate_AddRouteTableEntry},
    {ISCSI_DEL_ROUTE_TABLE_ENTRY, 4, 4, 0, validate_DelRouteTableEntry},
    {ISCSI_SET_PORT_ENABLED, 2, 2, 0, validate_SetPortEnabled},
    {ISCSI_GET_ISCSI_PORT_STATS, 1, 1, 0, validate_GetiSCSIPortStats},
    {ISCSI_PING, 2, 2, 0, validate_iSCSIPing},
};
// clang-format on
