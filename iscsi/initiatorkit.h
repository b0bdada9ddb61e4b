// What the handlers of the initiator's portals, targets, sessions and own settings
// share: Yes/No texts, the authentication method's name, a library text made safe to
// print, the login and authentication options read over a record, and the session a
// command names.
#pragma once

#include "cli/cmdtable.h"
#include "mgmt/mx_iscsi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kestro::iscsi {

inline const char* yesOrNo(uint32_t flag) { return flag ? "Yes" : "No"; }
inline const char* crcOrNone(uint32_t digest) { return digest == 1 ? "CRC32C" : "None"; }
// "None", "One-Way CHAP" or "Mutual CHAP".
const char* authMethodName(uint32_t method);

// A text field the library (or an agent) filled, cut at its last byte so that it always
// ends within its field.
template <size_t N>
const char* fieldText(char (&field)[N])
{
    field[N - 1] = '\0';
    return field;
}

// A target name argument, at most 255 characters.
struct TargetName {
    char text[MX_ISCSI_NAME_SIZE];
    explicit TargetName(const char* arg) { std::snprintf(text, sizeof text, "%s", arg); }
};

// The login and authentication options of the command, read over `login` and `auth`.
// `changedLogin` / `changedAuth` point at the records when the options change them and
// are null otherwise. False after printing `badLogin` resp. `badAuth` (or the option
// reader's own message).
struct OptionEdits {
    MX_ISCSI_LOGIN_OPTIONS* changedLogin = nullptr;
    MX_ISCSI_AUTH* changedAuth = nullptr;
    bool any() const { return changedLogin || changedAuth; }
};
bool readLoginAndAuth(const InvocationRecord* record, MX_ISCSI_LOGIN_OPTIONS& login, MX_ISCSI_AUTH& auth,
                      OptionEdits& edits, const char* badLogin, const char* badAuth);

// The session named by arguments 2 (and 3): a TSIH, or an ISID qualifier and the target's
// IP address. False after "\nERROR: <handler>: invalid ... value" for a text that does not
// read whole.
bool readSessionId(const InvocationRecord* record, const char* handler, MX_ISCSI_SESSION_ID& session);

}  // namespace kestro::iscsi
