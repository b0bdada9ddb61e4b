/*
 * Shared helpers for the initiator handlers: the display name of an authentication method, reading
 * login and authentication options over caller-owned records, and reading the session a command
 * names. readSessionId takes argument 2 as a number through readWhole and, with four arguments,
 * argument 3 as an IP address.
 */
#include "iscsi/initiatorkit.h"

#include "iscsi/addrtext.h"
#include "iscsi/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kestro::iscsi {

const char* authMethodName(uint32_t method)
{
    switch (method) {
    case MX_ISCSI_AUTH_ONE_WAY_CHAP: return "One-Way CHAP";
    case MX_ISCSI_AUTH_MUTUAL_CHAP: return "Mutual CHAP";
    default: return "None";
    }
}

bool readLoginAndAuth(const InvocationRecord* record, MX_ISCSI_LOGIN_OPTIONS& login, MX_ISCSI_AUTH& auth,
                      OptionEdits& edits, const char* badLogin, const char* badAuth)
{
    // Reset first so no pointer from an earlier read survives a failure.
    edits = OptionEdits{};
    // Login options are read before authentication options; a bad login option stops before
    // authentication is read.
    if (getLoginOptions(record->argc, record->argv, &edits.changedLogin, &login) != 0) {
        std::printf("%s", badLogin);
        return false;
    }
    if (getAuthOptions(record->argc, record->argv, &edits.changedAuth, &auth) != 0) {
        std::printf("%s", badAuth);
        return false;
    }
    return true;
}

namespace {

// The whole text as a number by strtol's base 0 (decimal, "0x" hexadecimal or octal).
bool readWhole(const char* text, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 0);
    // Accepts only 0 to 0xFFFF and only when every character is consumed. "0x1F" gives 31 and
    // "070" gives 56, while "12a" and "-1" are refused.
    return end != text && *end == '\0' && errno == 0 && value >= 0 && value <= 0xFFFF;
}

}  // namespace

bool readSessionId(const InvocationRecord* record, const char* handler, MX_ISCSI_SESSION_ID& session)
{
    // Zeroed so the fields the chosen kind does not use stay zero.
    session = MX_ISCSI_SESSION_ID{};
    long value = 0;
    // Exactly four arguments select ISID qualifier plus target address; any other count reads
    // argument 2 as a TSIH.
    if (record->argc == 4) {
        if (!readWhole(record->argv[2], value)) {
            std::printf("\nERROR: %s: invalid ISID Qualifier value: '%s'.\n", handler, record->argv[2]);
            return false;
        }
        if (ipAddr2IpInfo(record->argv[3], &session.target) != 0) {
            std::printf("\nERROR: %s: invalid IP Address '%s'.\n", handler, record->argv[3]);
            return false;
        }
        session.kind = MX_ISCSI_SESSION_BY_ISID;
    } else {
        if (!readWhole(record->argv[2], value)) {
            std::printf("\nERROR: %s: invalid TSIH value: '%s'.\n", handler, record->argv[2]);
            return false;
        }
        session.kind = MX_ISCSI_SESSION_BY_TSIH;
    }
    // Stored only after every part has been read; on failure the session stays zeroed apart from
    // what ipAddr2IpInfo may have written.
    session.value = static_cast<uint32_t>(value);
    return true;
}

}  // namespace kestro::iscsi
