// DH-CHAP authentication commands: getauthconfig, setauthconfig, deleteauthconfig,
// initiateauth, getauthstatus, authconfiglist and setpassword. Each names the local port
// and (except authconfiglist) the destination, which must be the fabric switch.
#include "cna/auth.h"

#include "cli/addressing.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace kestro;
using namespace kestro::cna;

// ---- what the commands share ------------------------------------------------------------------

void setDefaultAuthConfigData(MX_AUTH_CONFIG* config)
{
    // Resets the authentication settings to fixed defaults while keeping every flag bit other than
    // the bidirectional one and leaving the port addresses alone; the get and set commands use it
    // when no configuration exists yet, and setauthconfig uses it for "default".
    config->mode = MX_AUTH_MODE_DISABLED;
    config->flags = static_cast<uint8_t>(config->flags & ~MX_AUTH_BIDIRECTIONAL);
    config->timeout = 45;
    config->protocol = 1;
    config->protocolOptions = 0;
    // The local arrays are sized to the fields, so each memcpy fills the whole list; the trailing
    // zeros end it, as printConfig stops at the first zero group.
    const uint8_t hashes[MX_AUTH_HASHES] = {MX_AUTH_HASH_MD5, MX_AUTH_HASH_SHA1, 0};
    std::memcpy(config->hashPriority, hashes, sizeof hashes);
    const uint8_t groups[MX_AUTH_DH_GROUPS] = {5, 4, 3, 2, 1, 0, 0, 0};
    std::memcpy(config->dhPriority, groups, sizeof groups);
    config->reauthInterval = 0;
}

MX_STATUS getDhchapSupport(Port& port, bool& supported)
{
    // supported is cleared first so that every early return leaves it false.
    supported = false;
    AttrBlock block(kHbaAttributes);
    if (!block)
        return MX_ERR_NO_MEMORY;
    if (MX_STATUS status = port.fill(block))
        return status;
    AttrValue unavailable = block.get(MX_HBAATTR_DRIVER_FEATURES_UNAVAILABLE);
    // A driver that reports its features unavailable gets its own message here; prologue then also
    // prints its general retrieval error for the returned status.
    if (unavailable.present() && unavailable.u32() == 1) {
        displayRMerror(MX_ERR_AUTH_FEATURES_UNAVAILABLE);
        return MX_ERR_AUTH_FEATURES_UNAVAILABLE;
    }
    AttrValue features = block.get(MX_HBAATTR_DRIVER_FEATURES);
    // A features value that is missing or shorter than 8 bytes counts as no driver support rather
    // than being read.
    if (!features.present() || features.length < 8)
        return MX_ERR_AUTH_NO_DRIVER_SUPPORT;
    supported = (features.data[MX_DRIVER_FEATURE_DHCHAP_BYTE] & MX_DRIVER_FEATURE_DHCHAP_BIT) != 0;
    // MX_OK here means only that the features were read; supported carries the answer.
    return MX_OK;
}

namespace {

const char STR_INCORRECT_PARAM_COUNT[] = "\nERROR: Incorrect number of parameters\n\n";

// Calls whose failures each command words itself, by status (reportStatus).
constexpr Failure kReportedBelow = withoutLibraryText(nullptr);

// One static description per handler, read by prologue and, for its usage text, by countError.
struct AuthCommand {
    const char* usage;
    // minArgs and maxArgs bound record->argc inclusively; for example setauthconfig takes 5 or 6
    // arguments.
    int32_t minArgs;
    int32_t maxArgs;
    const char* banner;  // printf format of the arguments as typed; nullptr: none
    bool destination;    // the second argument is the destination
};

// Prints the count error and the command's usage; the -1 it returns becomes the command's status.
int32_t countError(const char* usage)
{
    std::printf("%s", STR_INCORRECT_PARAM_COUNT);
    std::printf("%s\n", usage);
    return -1;
}

// The steps every command takes before its own call. MX_OK: go on.
int32_t prologue(const InvocationRecord* record, const AuthCommand& cmd, Port& port, MX_WWN& destination)
{
    // The count is checked before any argument is read, so argv[1] is used only once argc has
    // reached minArgs.
    if (record->argc < cmd.minArgs || record->argc > cmd.maxArgs)
        return countError(cmd.usage);
    // A nonzero result from str2HBAName means argv[1] is not a valid port name; the accepted
    // formats are then listed.
    if (cmd.destination && str2HBAName(&destination, record->argv[1]) != 0) {
        std::printf("\nERROR: Invalid format for (Target) World Wide Port Name\n\n");
        printValidAddressFormats();
        return -1;
    }
    // The banner receives argv[0] and, for destination commands, argv[1]; initiateauth's banner
    // has a single %s, so its second argument is ignored.
    if (cmd.banner)
        std::printf(cmd.banner, record->argv[0], cmd.destination ? record->argv[1] : "");
    uint32_t hardware = 0;
    // Only a successful feature query that reports 0 refuses here; when the query itself fails,
    // the driver's feature list below decides instead.
    if (port.feature(MX_FEATURE_DHCHAP, hardware) == MX_OK && hardware == 0) {
        std::printf("\nERROR: Hardware or firmware does not support command.\n");
        return MX_ERR_FUNCTION_NOT_SUPPORTED;
    }
    bool supported = false;
    if (MX_STATUS status = getDhchapSupport(port, supported)) {
        std::printf("\nError: unable to retrieve dhchap feature list for this HBA.\n");
        return status;
    }
    // A driver without the DHCHAP feature bit refuses every command here, the read-only ones
    // included.
    if (!supported) {
        std::printf("\nError: This HBA's device driver does not support DHCHAP.\n");
        return MX_ERR_AUTH_NO_DRIVER_SUPPORT;
    }
    // Every byte of the destination must be 0xFF; the first other byte refuses the command.
    if (cmd.destination) {
        for (uint8_t b : destination.wwn) {
            if (b != 0xFF) {
                std::printf("\nError: DHCHAP supported for HBA-to-switch only.\nDestination wwn parameter must be "
                            "set to ff:ff:ff:ff:ff:ff:ff:ff (indicating switch).\n");
                return MX_ERR_AUTH_NO_DRIVER_SUPPORT;
            }
        }
    }
    return MX_OK;
}

// ---- status messages --------------------------------------------------------------------------

struct StatusText {
    // One status number and the full text printed for it, newlines included.
    MX_STATUS status;
    const char* text;
};

// These texts are shared by the handlers' status tables; STR_PASSWORD_REFUSED_SET, with a
// semicolon, goes to setauthconfig and the comma form to the other commands.
const char STR_LOCAL_ONLY_PHASE1[] = "\nThis request is supported for local only HBA's for phase 1 DHCHAP implementation.\n";
const char STR_NO_DRIVER[] =
    "\nThis request is not supported by the varden device driver installed on the host platform of the HBA "
    "specified.\n";
const char STR_NO_MANAGER[] =
    "\nThis request is not supported by the varden cvnmanager version installed on the target host platform.\n";
const char STR_AUTH_PARAM_OFF[] =
    "\nAuthentication Driver parameter ('EnableAUTH' for windows, 'enable-auth' for solaris and linux) not enabled. "
    "Please go to driver parameter menu and enable this variable.\n";
const char STR_NO_CONFIG[] = "\nAuthentication configuration does not yet exist for target HBA.\n";
const char STR_PASSWORD_REFUSED_SET[] = "\nERROR: password failed authorization check; request rejected.\n";
const char STR_PASSWORD_REFUSED[] = "\nERROR: password failed authorization check, request rejected.\n";
const char STR_NO_SWITCH[] = "\nERROR: no switch wwn found, request rejected.\n";

// Prints the message of a failed call's status: the command's own texts, else its
// generic line (a printf format with one %x for the status).
MX_STATUS reportStatus(MX_STATUS status, std::initializer_list<StatusText> texts, const char* generic)
{
    // Texts are searched in order and the first match wins; the status is returned unchanged so a
    // handler can return it as its own.
    for (const StatusText& t : texts) {
        if (t.status == status) {
            std::printf("%s", t.text);
            return status;
        }
    }
    // The generic format gets the status as its one argument; setpassword's generic line has no
    // conversion, so no status is shown there.
    std::printf(generic, status);
    return status;
}

// Every handler that fails to build a password from its arguments returns through here, so each
// such refusal ends with status 1.
int32_t refusedPassword()
{
    pauseAfterRefusedPassword();
    return 1;
}

// ---- reports ------------------------------------------------------------------------------

void printConfig(const MX_AUTH_CONFIG& c)
{
    std::printf("\nAuthentication configuration:\n\n");
    // Any mode other than enabled or passive is shown as disabled.
    std::printf(c.mode == MX_AUTH_MODE_ENABLED   ? "     mode :              enabled\n"
                : c.mode == MX_AUTH_MODE_PASSIVE ? "     mode :              passive\n"
                                                 : "     mode :              disabled\n");
    std::printf("     timeout :           %d seconds\n", c.timeout);
    std::printf((c.flags & MX_AUTH_BIDIRECTIONAL) ? "     bi-directional :    enabled\n"
                                                  : "     bi-directional :    disabled\n");
    // Only the first hash entry is looked at: anything other than sha1 there prints md5 first.
    std::printf(c.hashPriority[0] == MX_AUTH_HASH_SHA1 ? "     hash-priority :     sha1 : md5\n"
                                                       : "     hash-priority :     md5 : sha1\n");
    static const char* const groups[] = {" Null", " 1024", " 1280", " 1536", " 2048"};
    std::printf("     dh-priority :      ");
    // The list ends at its first zero or after MX_AUTH_DH_GROUPS entries; a value outside
    // MX_AUTH_DH_NULL to MX_AUTH_DH_2048 prints no name but still gets its separator.
    for (int i = 0; i < MX_AUTH_DH_GROUPS && c.dhPriority[i] != 0; ++i) {
        if (i > 0)
            std::printf(" :");
        uint8_t g = c.dhPriority[i];
        if (g >= MX_AUTH_DH_NULL && g <= MX_AUTH_DH_2048)
            std::printf("%s", groups[g - 1]);
    }
    std::printf("\n");
    // A nonzero reauthInterval is what marks re-authentication as enabled; the interval is printed
    // as minutes.
    if (c.reauthInterval != 0) {
        std::printf("     re-authentication : enabled\n");
        std::printf("     re-authentication-interval : %d minutes.\n", static_cast<int>(c.reauthInterval));
    } else {
        std::printf("     re-authentication : disabled\n");
    }
    std::printf("\n");
}

// A time in seconds, with its largest nonzero unit and the next.
void printTime(const char* label, int64_t s)
{
    if (s <= 0) {
        std::printf("   %s: not available\n", label);
        return;
    }
    // Example: 90061 seconds is 1 day, 1 hour, 1 minute and 1 second and prints "1 days and 1
    // hours"; 3725 prints "1 hours and 2 minutes". Smaller units are dropped, not rounded.
    int days = static_cast<int>(s / 86400);
    int hours = static_cast<int>(s % 86400 / 3600);
    int minutes = static_cast<int>(s % 3600 / 60);
    int seconds = static_cast<int>(s % 60);
    if (days)
        std::printf("   %s: %d days and %d hours\n", label, days, hours);
    else if (hours)
        std::printf("   %s: %d hours and %d minutes\n", label, hours, minutes);
    else if (minutes)
        std::printf("   %s: %d minutes and %d seconds\n", label, minutes, seconds);
    else
        std::printf("   %s: %d seconds\n", label, seconds);
}

void printState(const MX_AUTH_STATE& s)
{
    // A state not listed below prints nothing at all.
    switch (s.state) {
    case MX_AUTH_STATE_FAILED: {
        std::printf("Current status : authentication failed \n\n");
        const char* reason = "General Failure";
        // Any failure code not listed keeps "General Failure".
        switch (s.failureReason) {
        case MX_AUTH_FAIL_ELS_COMMAND_TIMEOUT: reason = "ELS command timeout"; break;
        case MX_AUTH_FAIL_ELS_TRANSACTION_TIMEOUT: reason = "ELS transaction timeout"; break;
        case MX_AUTH_FAIL_ELS_REJECT: reason = "ELS reject"; break;
        case MX_AUTH_FAIL_ELS_BUSY: reason = "ELS reject; logical busy"; break;
        case MX_AUTH_FAIL_REJECTED: reason = "Authentication Rejected"; break;
        }
        std::printf("   Failure reason : '%s'. \n", reason);
        break;
    }
    case MX_AUTH_STATE_NOT_AUTHENTICATED: std::printf("Current status : not authenticated \n\n"); break;
    case MX_AUTH_STATE_IN_PROGRESS: std::printf("Current status : in progress \n\n"); break;
    case MX_AUTH_STATE_AUTHENTICATED: {
        // Hash, group, times and direction are shown only for an active authentication.
        std::printf("Current status : authentication successful and currently active\n\n");
        uint8_t hash = MX_AuthStateHash(&s);
        if (hash == MX_AUTH_HASH_MD5)
            std::printf("   Hash Algorthm: md5\n");
        else if (hash == MX_AUTH_HASH_SHA1)
            std::printf("   Hash Algorthm: sha1\n");
        static const char* const groups[] = {"NULL", "1024", "1280", "1536", "2048"};
        // dhGroup indexes the names from 0, so 0 prints NULL and values of 5 or more print
        // unknown.
        std::printf("   DH group: %s\n", s.dhGroup < 5 ? groups[s.dhGroup] : "unknown");
        printTime("Time since last authentication", s.sinceLast);
        // Negative times are not available, -1 among them.
        printTime("Time until next authentication", s.untilNext);
        // With neither direction bit set, no direction line is printed.
        bool bySwitch = (s.direction & MX_AUTH_DIR_SWITCH_AUTHENTICATED) != 0;
        bool byPort = (s.direction & MX_AUTH_DIR_PORT_AUTHENTICATED) != 0;
        if (bySwitch && byPort)
            std::printf("   Bi-directional authentication in place (both switch and HBA adapter port have "
                        "authenticated each other).\n");
        else if (bySwitch)
            std::printf("   Direction:  Switch has authenticated the HBA adapter port.\n");
        else if (byPort)
            std::printf("   Direction:  HBA adapter port has authenticated the Switch.\n");
        break;
    }
    }
}

// ---- setauthconfig's values ---------------------------------------------------------------

// A number as typed, in decimal (a sign allowed); `shown` is it, or 0 for a text that
// is no number within int range.
bool typedInt(const char* text, int& shown)
{
    // parseSigned accepts only a leading '-', so "+5", " 5" and "5s" fail and are shown as 0 in
    // the error messages.
    int64_t v = 0;
    bool ok = parseSigned(text, NumberBase::Decimal, INT_MIN, INT_MAX, v);
    shown = ok ? static_cast<int>(v) : 0;
    return ok;
}

// Names the parameters that need a value; it must list the same names applyParameter accepts, or a
// missing value would reach applyParameter as an empty string instead.
bool isValueParameter(const char* p)
{
    for (const char* known : {"timeout", "mode", "bi-directional", "hash-priority", "dh-priority", "re-authentication",
                              "re-authentication-interval"})
        if (std::strcmp(p, known) == 0)
            return true;
    return false;
}

// Changes one field of the configuration; 0, or 1 after a refusal message.
int32_t applyParameter(Port& port, MX_AUTH_CONFIG& c, const MX_WWN& destination, const char* p, const char* v)
{
    // Example: "19" is refused with value = 19, "abc" with value = 0; 20 through 999 are stored.
    if (std::strcmp(p, "timeout") == 0) {
        int n = 0;
        if (!typedInt(v, n) || n < 20 || n > 999) {
            std::printf("\nERROR: value passed in for timeout must be between %d and %d; value = %d.\n", 20, 999, n);
            return 1;
        }
        // The range check above keeps this narrowing cast within uint16_t.
        c.timeout = static_cast<uint16_t>(n);
    } else if (std::strcmp(p, "mode") == 0) {
        // Matching is exact and case-sensitive, so "Enabled" is refused as an invalid mode.
        uint8_t mode = std::strcmp(v, "disabled") == 0  ? MX_AUTH_MODE_DISABLED
                       : std::strcmp(v, "enabled") == 0 ? MX_AUTH_MODE_ENABLED
                       : std::strcmp(v, "passive") == 0 ? MX_AUTH_MODE_PASSIVE
                                                        : 0;
        if (mode == 0) {
            std::printf("\nERROR: invalid mode value passed in = %s.\n", v);
            return 1;
        }
        // Enabling or passive mode needs a password already set for this port and destination;
        // disabling never checks.
        if (mode != MX_AUTH_MODE_DISABLED && !passwordExists(port, destination)) {
            std::printf("\nERROR: Local password must be set before changing mode to enabled or passive; mode "
                        "change request rejected.\n");
            std::printf("\nPlease set local password before activating authentication.\n");
            return 1;
        }
        c.mode = mode;
    } else if (std::strcmp(p, "bi-directional") == 0) {
        // bi-directional only sets or clears its own bit, leaving the other flag bits as they were
        // read.
        if (std::strcmp(v, "enabled") == 0) {
            c.flags = static_cast<uint8_t>(c.flags | MX_AUTH_BIDIRECTIONAL);
        } else if (std::strcmp(v, "disabled") == 0) {
            c.flags = static_cast<uint8_t>(c.flags & ~MX_AUTH_BIDIRECTIONAL);
        } else {
            std::printf("\nERROR: invalid bi-directional value passed in = %s; only 'enabled' and 'disabled' "
                        "accepted.\n",
                        v);
            return 1;
        }
    } else if (std::strcmp(p, "hash-priority") == 0) {
        if (std::strcmp(v, "md5") == 0) {
            // md5 and sha1 each put their hash first and the other second; the third entry is
            // always 0.
            const uint8_t h[MX_AUTH_HASHES] = {MX_AUTH_HASH_MD5, MX_AUTH_HASH_SHA1, 0};
            std::memcpy(c.hashPriority, h, sizeof h);
        } else if (std::strcmp(v, "sha1") == 0) {
            const uint8_t h[MX_AUTH_HASHES] = {MX_AUTH_HASH_SHA1, MX_AUTH_HASH_MD5, 0};
            std::memcpy(c.hashPriority, h, sizeof h);
        } else {
            std::printf("\nERROR: invalid hash value passed in = %s; only 'md5' and 'sha1' accepted.\n", v);
            return 1;
        }
    } else if (std::strcmp(p, "dh-priority") == 0) {
        // Each digit names a group in priority order; example "531" stores 5, 3 and 1 followed by
        // zeros. Repeated digits are accepted.
        size_t digits = std::strlen(v);
        if (digits < 1 || digits > 5) {
            std::printf("\nERROR: value passed in for DH Group priority must be between 1 and 5 digits; %d digits "
                        "entered.\n",
                        static_cast<int>(digits > INT_MAX ? INT_MAX : digits));
            return 1;
        }
        for (size_t i = 0; i < digits; ++i) {
            if (v[i] < '1' || v[i] > '5') {
                std::printf("\nERROR: invalid parameter passed in for DH group priority setting. Valid entries are "
                            "ascii digits between 1 and 5 only.\n");
                return 1;
            }
        }
        // Clearing first keeps a shorter list from inheriting the old list's tail, which would
        // otherwise still print.
        std::memset(c.dhPriority, 0, sizeof c.dhPriority);
        for (size_t i = 0; i < digits; ++i)
            c.dhPriority[i] = static_cast<uint8_t>(v[i] - '0');
    } else if (std::strcmp(p, "re-authentication") == 0) {
        if (std::strcmp(v, "enabled") == 0) {
            // Enabling uses an interval of 300; disabling stores 0, which printConfig reads as
            // disabled.
            c.reauthInterval = 300;
        } else if (std::strcmp(v, "disabled") == 0) {
            c.reauthInterval = 0;
        } else {
            std::printf("\nERROR: invalid re-authentication value passed in = %s; only 'enabled' and 'disabled' "
                        "accepted.\n",
                        v);
            return 1;
        }
    } else if (std::strcmp(p, "re-authentication-interval") == 0) {
        int n = 0;
        // "0" is accepted as typed before any parsing and leaves n at 0; any other text must be 10
        // through 3600, so "00" parses to 0 and is refused.
        if (std::strcmp(v, "0") != 0 && (!typedInt(v, n) || n < 10 || n > 3600)) {
            std::printf("\nERROR: value passed in for re-authentication interval must be between %d and %d minutes "
                        "or '0' to disable; value = %d.\n",
                        10, 3600, n);
            return 1;
        }
        // For "0" n is 0 here, which disables re-authentication, as printConfig shows.
        c.reauthInterval = static_cast<uint32_t>(n);
    } else {
        std::printf("\nERROR: invalid authentication parameter passed in = %s.\n", p);
        return 1;
    }
    return 0;
}

// Fills both 8-byte port names; each handler runs it before its library call so the configuration
// it passes carries the pair.
void addresses(MX_AUTH_CONFIG& c, const Port& port, const MX_WWN& destination)
{
    std::memcpy(c.localWwpn, port.address().wwn, 8);
    std::memcpy(c.destinationWwpn, destination.wwn, 8);
}

}  // namespace

// ---- the commands ---------------------------------------------------------------------------

KESTRO_HANDLER(KESTRO_GetAuthConfig)
{
    // A missing invocation record returns 4 before anything is read; every handler here does the
    // same.
    if (!record)
        return 4;
    // static: the description is built once and shared by every call of the handler.
    static const AuthCommand cmd{HELP_DHCHAP_GET_CONFIG, 2, 2, nullptr, true};
    Port port(record->address);
    MX_WWN destination{};
    // prologue returns nonzero for any refusal, countError's -1 included, and that value becomes
    // the command's status as is.
    if (int32_t status = prologue(record, cmd, port, destination))
        return status;
    MX_AUTH_CONFIG config{};
    addresses(config, port, destination);
    MX_STATUS status = port.call(kReportedBelow, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_GetAuthenticationConfig(proxy, address, &config);
    });
    // A missing configuration is not treated as a failure: the defaults are shown, but the handler
    // still returns MX_ERR_AUTH_NO_CONFIG rather than MX_OK.
    if (status == MX_ERR_AUTH_NO_CONFIG) {
        std::printf("\nDHCHAP Authentication configuration does not exist for specified HBA.\n");
        std::printf("\nDefault configuration applies and is displayed here:\n\n");
        setDefaultAuthConfigData(&config);
    } else if (status != MX_OK) {
        return reportStatus(status,
                            {{122, STR_LOCAL_ONLY_PHASE1},
                             {85, STR_NO_DRIVER},
                             {2, STR_NO_MANAGER},
                             {80, STR_AUTH_PARAM_OFF},
                             {71, STR_PASSWORD_REFUSED}},
                            "\nERROR: unable to retrieve authentication configuration; status = %x.\n");
    }
    // The configuration is printed both after a successful read and after falling back to
    // defaults.
    printConfig(config);
    return status;
}

KESTRO_HANDLER(KESTRO_SetAuthConfig)
{
    if (!record)
        return 4;
    static const AuthCommand cmd{HELP_DHCHAP_SET_CONFIG, 5, 6, "\nSet authentication configuration for %s and %s\n",
                                 true};
    Port port(record->address);
    MX_WWN destination{};
    if (int32_t status = prologue(record, cmd, port, destination))
        return status;
    MX_AUTH_PASSWORD current;
    // The current password is built from argv[2] (its type) and argv[3]; a refusal ends the
    // command before any port call.
    if (set_password_data(&current, passwordTypeOf(record->argv[2]), record->argv[3]) != 0)
        return refusedPassword();
    const char* parameter = record->argv[4];
    const char* value = record->argc == 6 ? record->argv[5] : nullptr;

    MX_AUTH_CONFIG config{};
    addresses(config, port, destination);
    // "default" skips reading the current configuration and writes the defaults, ignoring any
    // sixth argument.
    if (std::strcmp(parameter, "default") == 0) {
        setDefaultAuthConfigData(&config);
    } else {
        // A parameter that takes a value is refused without one before anything is read.
        if (isValueParameter(parameter) && !value)
            return countError(cmd.usage);
        // The current configuration is read first so that the one changed parameter lands on top
        // of what is already set.
        MX_STATUS status = port.call(kReportedBelow, [&](const MX_WWN& proxy, const MX_WWN& address) {
            return MX_GetAuthenticationConfig(proxy, address, &config);
        });
        // With no configuration yet, the change is applied to the defaults, so every other field
        // takes its default value.
        if (status == MX_ERR_AUTH_NO_CONFIG) {
            setDefaultAuthConfigData(&config);
        } else if (status != MX_OK) {
            return reportStatus(status,
                                {{122, STR_LOCAL_ONLY_PHASE1},
                                 {85, STR_NO_DRIVER},
                                 {2, STR_NO_MANAGER},
                                 {80, STR_AUTH_PARAM_OFF},
                                 {71, STR_PASSWORD_REFUSED_SET}},
                                "\nERROR: unable to retrieve existing authentication configuration; status = %x.\n");
        }
        // An empty string stands in for a missing value; only parameters outside
        // isValueParameter's list get here without one, and applyParameter refuses them as
        // unknown.
        if (int32_t refused = applyParameter(port, config, destination, parameter, value ? value : ""))
            return refused;
    }
    MX_STATUS status = port.call(kReportedBelow, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetAuthenticationConfig(proxy, address, &config, &current);
    });
    if (status == MX_OK) {
        std::printf("\nSuccess setting authentication configuration.\n");
        return status;
    }
    // The set table adds STR_NO_CONFIG, which the read above does not list.
    return reportStatus(status,
                        {{122, STR_LOCAL_ONLY_PHASE1},
                         {85, STR_NO_DRIVER},
                         {2, STR_NO_MANAGER},
                         {80, STR_AUTH_PARAM_OFF},
                         {70, STR_NO_CONFIG},
                         {71, STR_PASSWORD_REFUSED_SET}},
                        "\nERROR: unable to set authentication configuration; status = %x.\n");
}

KESTRO_HANDLER(KESTRO_DelAuthConfig)
{
    if (!record)
        return 4;
    // deleteauthconfig takes exactly four arguments: port, destination, password type and
    // password.
    static const AuthCommand cmd{HELP_DHCHAP_DELETE_AUTH_CONFIG, 4, 4,
                                 "\nDelete authentication configuration for %s and %s\n", true};
    Port port(record->address);
    MX_WWN destination{};
    if (int32_t status = prologue(record, cmd, port, destination))
        return status;
    MX_AUTH_PASSWORD current;
    if (set_password_data(&current, passwordTypeOf(record->argv[2]), record->argv[3]) != 0)
        return refusedPassword();
    MX_STATUS status = port.call(kReportedBelow, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_DeleteAuthenticationConfig(proxy, address, destination, &current);
    });
    if (status == MX_OK) {
        std::printf("\nSuccess deleting authentication configuration.\n");
        return status;
    }
    return reportStatus(status,
                        {{122, STR_LOCAL_ONLY_PHASE1},
                         {85, STR_NO_DRIVER},
                         {2, STR_NO_MANAGER},
                         {70, STR_NO_CONFIG},
                         {71, STR_PASSWORD_REFUSED}},
                        "\nERROR: unable to delete authentication configuration; status = %x.\n");
}

KESTRO_HANDLER(KESTRO_InitiateAuth)
{
    if (!record)
        return 4;
    static const AuthCommand cmd{HELP_DHCHAP_INITIATE_AUTH, 2, 2, "\nInitiate authentication for %s\n", true};
    Port port(record->address);
    MX_WWN destination{};
    if (int32_t status = prologue(record, cmd, port, destination))
        return status;
    MX_STATUS status = port.call(kReportedBelow, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_InitiateAuthentication(proxy, address, destination);
    });
    if (status == MX_OK) {
        std::printf("\nSuccess initiating authentication.\n");
        return status;
    }
    return reportStatus(status,
                        {{122, STR_LOCAL_ONLY_PHASE1},
                         {85, STR_NO_DRIVER},
                         {2, STR_NO_MANAGER},
                         {70, STR_NO_CONFIG},
                         {71, STR_PASSWORD_REFUSED},
                         {72, STR_NO_SWITCH}},
                        "\nERROR: unable to initiate authentication; status = %x.\n");
}

KESTRO_HANDLER(KESTRO_GetAuthStatus)
{
    if (!record)
        return 4;
    static const AuthCommand cmd{HELP_DHCHAP_AUTH_STATUS, 2, 2, "\nGet authentication status for HBA %s and %s\n",
                                 true};
    Port port(record->address);
    MX_WWN destination{};
    if (int32_t status = prologue(record, cmd, port, destination))
        return status;
    MX_AUTH_STATE state{};
    MX_STATUS status = port.call(kReportedBelow, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_GetAuthenticationState(proxy, address, destination, &state);
    });
    if (status == MX_OK) {
        printState(state);
        return status;
    }
    // getauthstatus has its own wording for several statuses and no password-refusal entry.
    return reportStatus(status,
                        {{122, "\nThis request is supported for local only HBA's.\n"},
                         {72, "\nERROR: target wwn not found on SAN, request rejected.\n"},
                         {95, "\nAuthentication state for this adapter authentication connection is 'Unconnected' or "
                              "'Link Down'.\n"},
                         {80, "\n'Enable Auth' driver parameter not set. Must be set to enable authentication.\n"},
                         {70, STR_NO_CONFIG},
                         {85, STR_NO_DRIVER},
                         {2, STR_NO_MANAGER}},
                        "\nERROR: unable to obtain authentication state; status = %x.\n");
}

KESTRO_HANDLER(KESTRO_GetAuthConfigList)
{
    if (!record)
        return 4;
    // authconfiglist takes only the port: no destination is parsed or checked, so prologue is
    // given an unused address.
    static const AuthCommand cmd{HELP_DHCHAP_AUTH_LIST, 1, 1, nullptr, false};
    Port port(record->address);
    MX_WWN unused{};
    if (int32_t status = prologue(record, cmd, port, unused))
        return status;
    // Room for the most entries the list may have; the library says when there are more.
    constexpr uint32_t kMaxEntries = 256;
    GrowingList<MX_WWN> list(MX_AUTH_LIST_HEADER);
    // The port is opened once; when that fails, the read callback returns the open failure instead
    // of calling the library.
    MX_STATUS opened = port.open();
    ListRead read = readGrowingList(
        list, kMaxEntries,
        [&](GrowingList<MX_WWN>& l) {
            return opened != MX_OK ? opened : MX_GetAuthConfigList(port.proxy(), port.address(), l.buffer());
        },
        kMaxEntries);
    if (read.allocFailed) {
        std::printf("\nError: Unable to allocate memory for authentication configuration list.\n");
        return 1;
    }
    // Too many entries is reported whether readGrowingList flagged it or the list's own count
    // exceeds 256; the status returned is the read's failure, else MX_ERR_BUFFER_TOO_SMALL.
    if (read.tooLarge || list.reported() > kMaxEntries) {
        std::printf("\nError obtaining authentication configuration list, too many entries = %d.\n",
                    static_cast<int>(read.tooLarge ? read.needed : list.reported()));
        return read.status != MX_OK ? read.status : MX_ERR_BUFFER_TOO_SMALL;
    }
    if (!read.ok())
        return reportStatus(read.status,
                            {{122, STR_LOCAL_ONLY_PHASE1},
                             {85, STR_NO_DRIVER},
                             {2, STR_NO_MANAGER},
                             {70, STR_NO_CONFIG},
                             {71, STR_PASSWORD_REFUSED}},
                            "\nERROR: unable to retrieve authentication configuration list; status = %x.\n");
    // An empty list is a success with its own message.
    if (list.count() == 0) {
        std::printf("\nCurrently, no authentication configurations exist for this HBA.\n");
        return MX_OK;
    }
    std::printf("\nSuccess obtaining authentication configuration list:\n");
    for (uint32_t i = 0; i < list.count(); ++i) {
        const uint8_t* w = list[i].wwn;
        // Entries are numbered from 0 and printed as 8 hex bytes each.
        std::printf("\nwwn # %d = %02x %02x %02x %02x %02x %02x %02x %02x", static_cast<int>(i), w[0], w[1], w[2],
                    w[3], w[4], w[5], w[6], w[7]);
    }
    return MX_OK;
}

KESTRO_HANDLER(KESTRO_SetPassWord)
{
    if (!record)
        return 4;
    // setpassword takes exactly 7 arguments: port, destination, flag, current type and password,
    // new type and password.
    static const AuthCommand cmd{HELP_DHCHAP_SET_PW, 7, 7, "\nSet authentication password for %s and %s.\n", true};
    Port port(record->address);
    MX_WWN destination{};
    if (int32_t status = prologue(record, cmd, port, destination))
        return status;
    char** argv = record->argv;
    int flag = 0;
    // The flag picks which side's password pair is changed, 1 local and 2 remote; any other number
    // or text is refused.
    if (!typedInt(argv[2], flag) || (flag != 1 && flag != 2)) {
        std::printf("\nERROR: Flag parameter must = '1' (local) or '2' (remote).\n");
        return 1;
    }
    MX_AUTH_PASSWORD_CHANGE change;
    // Zeroing the whole structure first leaves no leftover bytes in the fields the code does not
    // set.
    std::memset(&change, 0, sizeof change);
    std::memcpy(change.localWwpn, port.address().wwn, 8);
    std::memcpy(change.destinationWwpn, destination.wwn, 8);
    bool local = flag == 1;
    MX_AUTH_PASSWORD& current = local ? change.localCurrent : change.remoteCurrent;
    MX_AUTH_PASSWORD& wanted = local ? change.localNew : change.remoteNew;
    // The side not being changed has both its current and new entries marked
    // MX_AUTH_PW_NOT_DEFINED in length and type. Example: flag 2 fills remoteCurrent and remoteNew
    // and marks the local pair.
    for (MX_AUTH_PASSWORD* other : {local ? &change.remoteCurrent : &change.localCurrent,
                                    local ? &change.remoteNew : &change.localNew}) {
        other->length = MX_AUTH_PW_NOT_DEFINED;
        other->type = MX_AUTH_PW_NOT_DEFINED;
    }
    // The new password's type is checked here, before either password is built; the current
    // password's type is left to set_password_data.
    int newType = passwordTypeOf(argv[5]);
    if (newType != static_cast<int>(MX_AUTH_PW_ASCII) && newType != static_cast<int>(MX_AUTH_PW_HEX)) {
        std::printf("\nERROR: new password is invalid type. Valid types are '1' (ascii) and '2' (hex).\n");
        return 1;
    }
    if (set_password_data(&current, passwordTypeOf(argv[3]), argv[4]) != 0)
        return refusedPassword();
    if (set_password_data(&wanted, newType, argv[6]) != 0)
        return refusedPassword();
    MX_STATUS status = port.call(kReportedBelow, [&](const MX_WWN& proxy, const MX_WWN& address) {
        return MX_SetAuthenticationPassWord(proxy, address, &change);
    });
    if (status == MX_OK) {
        std::printf("\nSuccess setting new password.\n");
        return status;
    }
    return reportStatus(status,
                        {{84, "\nERROR: local and remote passwords cannot be the same, request rejected.\n"},
                         {72, STR_NO_SWITCH},
                         {70, "\nAuthentication password does not yet exist for target HBA.\n"},
                         {122, STR_LOCAL_ONLY_PHASE1},
                         {85, STR_NO_DRIVER},
                         {2, STR_NO_MANAGER},
                         {71, STR_PASSWORD_REFUSED}},
                        "\nError setting new password.\n");
}
