/*
 * Runs one invocation from the command line: kestroMain prepares the process, starts the
 * management library, settles the operating mode, handles the h=, m= and credential arguments and
 * hands the rest to the dispatcher. The mode lands in the shared flags gConfiguredSecureMgmt,
 * gConfiguredLocalOnly and gConfiguredReadOnly, taken from the library's secure setting, the
 * operating-mode file or the authenticated user's group, and those flags then gate the h= and
 * m=sec handling. Arguments the startup consumes are removed from argv, and the command word is
 * kept lowercased in gCmdWordBuf. Exits go through kestroExit, which turns lost output into a
 * failure and folds the status into 0..255.
 */
#include "cli/startup.h"

#include "cli/cmdtable.h"
#include "cli/dispatch.h"
#include "cli/globals.h"
#include "cli/help.h"
#include "cli/platform.h"
#include "cli/text.h"
#include "mgmt/mxutil.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>

namespace {

// Longest accepted user name and password; the buffers below hold one more byte for the
// terminator.
constexpr size_t kMaxUserName = 31;
constexpr size_t kMaxPassword = 63;

char gUserName[32];
char gPassword[64];

// The lowercased copy in gCmdWordBuf later decides whether the command is help.
void lowercaseCommandWord(const char* word) { kestro::toLowerInto(gCmdWordBuf, sizeof gCmdWordBuf, word); }

// Removes argv[index]; later arguments move down one place.
void removeArg(int* argc, char** argv, int index)
{
    // E.g. argc 4 with {prog, h=x, cmd, y} and index 1 gives argc 3 with {prog, cmd, y, null}.
    for (int i = index; i < *argc - 1; ++i)
        argv[i] = argv[i + 1];
    argv[*argc - 1] = nullptr;
    --*argc;
}

[[noreturn]] void closeAndExit(int status)
{
    MX_ExitLib();
    kestroExit(status);
}

void printInitChecklist()
{
    std::printf("\nError status back from MX initialization. Please verify the following and re-try:\n\n");
    std::printf("  1) Varden adapters are installed on this machine.\n");
    std::printf("  2) At least one of the following packages are installed on this machine:\n\n");
    std::printf("         SUNWvrdxs - Varden-Sun driver kit for Fibre Channel and Converged Network Adapters\n");
    std::printf("         VRDXvdnfc - Varden driver kit for Fibre Channel and Converged Network Adapters\n\n");
    std::printf("  3) The following driver utilities package is installed on this machine:\n\n");
    std::printf("         VRDXvrdxu - Varden Glintline Fibre Channel Adapter Utilities\n\n");
}

void printCimNotSupported() { std::printf("\nERROR: CIM interface is not supported on this platform\n"); }

// Handles h=<host>[:port]; returns only when the host is accepted.
void consumeRemoteHost(int* argc, char** argv)
{
    // Remote management is refused in local-only mode unless secure management is on, where the
    // credentials decide later.
    if (gConfiguredLocalOnly && !gConfiguredSecureMgmt) {
        std::printf("\nERROR: The CLI on this host can only manage local adapters.\n");
        std::printf("       h= operation not supported in 'local only' mode.\n");
        closeAndExit(-1);
    }
    // At least the program name, h= and a command word are needed.
    if (*argc < 3) {
        std::printf("\nERROR: Command not specified\n");
        closeAndExit(-1);
    }
    // The default port holds unless a port comes with the host.
    gRemoteIpPortNumber = MX_DEFAULT_AGENT_PORT;
    // The host text starts after the two-character prefix and is edited in place; gpRemoteIpAddr
    // later points into this argv string.
    char* host = argv[1] + 2;
    if (VDN_IsIpv6(host)) {
        // Bracketed form [address]:port: the brackets are dropped, and the text inside must hold a
        // colon and more than 3 characters; a dot anywhere refuses it.
        if (host[0] == '[') {
            if (std::strchr(host, '.')) {
                std::printf("\nERROR: Bad IP address specified\n");
                kestroExit(-1);
            }
            ++host;
            char* close = std::strchr(host, ']');
            if (!close) {
                std::printf("\nERROR: Bad IPv6 address specified - missing ']'\n");
                kestroExit(-1);
            }
            *close = '\0';
            if (std::strlen(host) <= 3 || !std::strchr(host, ':')) {
                std::printf("\nERROR: Bad IP address specified\n");
                kestroExit(-1);
            }
            // A port is read only from a ':' right after the closing bracket.
            if (close[1] == ':' && SetOobTcpPortNumber(close + 2) != 0)
                closeAndExit(-1);
        }
        // Unbracketed IPv6 text gets no port split, since its colons belong to the address.
        VDN_CompressIPv6Address(host);
    } else if (char* colon = std::strchr(host, ':')) {
        *colon = '\0';
        // For a name or IPv4 address the first colon ends the host and starts the port: "box:5000"
        // gives host "box" and port 5000.
        if (SetOobTcpPortNumber(colon + 1) != 0)
            closeAndExit(-1);
    }
    // Lowercased before the check, so M=CIM is caught too.
    kestro::toLowerInPlace(argv[2]);
    if (std::strncmp(argv[2], "m=cim", 5) == 0) {
        printCimNotSupported();
        closeAndExit(-1);
    }
    MX_HOSTADDR record;
    std::memset(&record, 0, sizeof record);
    // The host must resolve with the chosen port before it is kept.
    if (MX_RemoteOOBHostAddrV2(host, gRemoteIpPortNumber, &record) != MX_OK) {
        std::printf("\nERROR: Invalid IP address or host name specified\n");
        closeAndExit(-1);
    }
    gpRemoteIpAddr = host;
    // Removing h= makes the command word argv[1] again, so its lowercased copy is refreshed.
    removeArg(argc, argv, 1);
    lowercaseCommandWord(argv[1]);
}

// Secure management: the credentials must come with m=sec as the first argument.
void requireCredentials(int argc, char** argv)
{
    // Lowercases each argument except the last and those holding u= or p=, whose values keep their
    // case.
    for (int i = 1; i < argc - 1; ++i)
        if (!std::strstr(argv[i], "p=") && !std::strstr(argv[i], "u="))
            kestro::toLowerInPlace(argv[i]);
    // Credentials count only when m=sec is the first argument and something follows it.
    bool found = argc > 2 && strcasecmp(argv[1], "m=sec") == 0;
    if (!found) {
        // Without credentials only the privileged user may go on, limited to local but writable
        // operation.
        if (!IsPrivilegedUser()) {
            std::printf("\nERROR: Secure Management feature enabled.\n");
            std::printf("       Re-enter the command with proper credentials.\n");
            closeAndExit(MX_ERR_NOT_PERMITTED);
        }
        gConfiguredLocalOnly = 1;
        gConfiguredReadOnly = 0;
        return;
    }
    const char* user = nullptr;
    const char* password = nullptr;
    // The first argument containing u= gives the user and the first containing p= the password,
    // each as the text after its first two characters.
    for (int i = 1; i < argc - 1; ++i) {
        if (!user && std::strstr(argv[i], "u="))
            user = argv[i] + 2;
        else if (!password && std::strstr(argv[i], "p="))
            password = argv[i] + 2;
    }
    if (!user || !password) {
        std::printf("\nERROR: A user name and password must be entered in conjunction with the m=sec\n");
        std::printf("        argument. Type 'kestro help' to view the command format.\n");
        closeAndExit(MX_ERR_NOT_PERMITTED);
    }
    size_t userLen = std::strlen(user), passwordLen = std::strlen(password);
    // Empty values and values longer than the buffers allow are refused, e.g. a 32-character user
    // name.
    if (userLen == 0 || userLen > kMaxUserName || passwordLen == 0 || passwordLen > kMaxPassword) {
        std::printf("\nERROR: Invalid user name or password length.");
        std::printf("\n       The user name must be from 1 to %d characters in length.", int(kMaxUserName));
        std::printf("\n       The password must be from 1 to %d characters in length.\n", int(kMaxPassword));
        closeAndExit(MX_ERR_CREDENTIAL_LENGTH);
    }
}

}  // namespace

int exitStatusFor(int status)
{
    // A nonzero status whose low byte is 0 would read as success, so it becomes 1: 256 gives 1, -1
    // gives 255, 300 gives 44.
    if (status != 0 && (status & 0xFF) == 0)
        return 1;
    return status & 0xFF;
}

void kestroExit(int status)
{
    // Output that could not be written is a failure, as for any command-line tool;
    // a command that failed keeps its own status.
    std::string reason;
    // Only a status that would exit 0 is changed; a failing command keeps its own code.
    if (!kestro::platform::standardOutputWritten(reason)) {
        std::fprintf(stderr, "kestro: write error: %s\n", reason.c_str());
        if (exitStatusFor(status) == 0)
            status = 1;
    }
    std::exit(exitStatusFor(status));
}

// Catching SIGTERM and SIGINT with an empty handler keeps them from ending the process.
void terminateHandler(int) {}

bool IsPrivilegedUser() { return kestro::platform::isPrivilegedUser(); }

int SetOobTcpPortNumber(const char* text)
{
    if (!text || !*text) {
        std::printf("\nERROR: No port number specified\n");
        return 1;
    }
    long value = 0;
    const char* rest = text;
    // The whole text must be one integer from 1024 to 65535: "8080" is taken, "80" and "8080x" are
    // refused.
    if (!kestro::readInteger(text, value, &rest) || *rest != '\0' || value < 1024 || value > 65535) {
        std::printf("\nERROR: Bad port number specified (must be between %d and %d)\n", 1024, 65535);
        return 1;
    }
    gRemoteIpPortNumber = static_cast<uint16_t>(value);
    return 0;
}

// Both flags start at 2, meaning not seen; a ClientRemoteOperation line containing "enabled"
// clears local-only, a ClientReadOnlyOperation line containing it sets read-only.
int get_operating_mode(int* localOnly, int* readOnly)
{
    *localOnly = 2;
    *readOnly = 2;
    std::string path = kestro::platform::hostPath(kOperatingModeFile);
    kestro::platform::UniqueFile file{std::fopen(path.c_str(), "r")};
    if (!file) {
        std::printf("\nError opening configuration file %s.\n", kOperatingModeFile);
        return 178;
    }
    char line[256];
    while (std::fgets(line, sizeof line, file.get())) {
        if (std::strstr(line, "ClientRemoteOperation")) {
            *localOnly = std::strstr(line, "enabled") ? 0 : 1;
        } else if (std::strstr(line, "ClientReadOnlyOperation")) {
            *readOnly = std::strstr(line, "enabled") ? 1 : 0;
        } else if (std::strstr(line, "TcpSocketPortNumber")) {
            const char* colon = std::strchr(line, ':');
            if (!colon) {
                gRemoteIpPortNumber = MX_DEFAULT_AGENT_PORT;
                continue;
            }
            long value = 0;
            const char* rest;
            // Text after the colon that is no integer counts as 0, which clears the port so
            // kestroMain later applies the default.
            if (!kestro::readInteger(colon + 1, value, &rest))
                value = 0;
            if (value >= 1024 && value <= 65535)
                gRemoteIpPortNumber = static_cast<uint16_t>(value);
            else if (value == 0)
                gRemoteIpPortNumber = 0;
            else {
                std::printf("Port number must be greater than 1023 and less than 65536.\n");
                gRemoteIpPortNumber = MX_DEFAULT_AGENT_PORT;
            }
        }
    }
    // On a virtual machine, remote or writable operation from the file is forced back to local
    // read-only.
    if (gRunningInVM && (*localOnly == 0 || *readOnly == 0)) {
        *localOnly = 1;
        *readOnly = 1;
    }
    // Either setting absent from the file makes the call fail.
    if (*localOnly == 2 || *readOnly == 2)
        return 199;
    return 0;
}

int authorizeUserPrivilegeCheck(int* argc, char** argv)
{
    std::fflush(stdout);
    if (!gConfiguredSecureMgmt) {
        std::printf("\nERROR: CVN Secure Management is not enabled on this host machine; 'm=sec' option not valid "
                    "here.\n");
        return 4;
    }
    // Drops m=sec; u= and p= are taken only directly after it and in that order, with either case
    // of the letter.
    removeArg(argc, argv, 1);
    std::memset(gUserName, 0, sizeof gUserName);
    std::memset(gPassword, 0, sizeof gPassword);
    if (*argc > 1 && (std::strncmp(argv[1], "u=", 2) == 0 || std::strncmp(argv[1], "U=", 2) == 0)) {
        // snprintf cuts longer values to the buffer, 31 and 63 characters.
        std::snprintf(gUserName, sizeof gUserName, "%s", argv[1] + 2);
        removeArg(argc, argv, 1);
    }
    if (*argc > 1 && (std::strncmp(argv[1], "p=", 2) == 0 || std::strncmp(argv[1], "P=", 2) == 0)) {
        std::snprintf(gPassword, sizeof gPassword, "%s", argv[1] + 2);
        removeArg(argc, argv, 1);
    }
    MX_STATUS status = MX_AuthenticateUser(gUserName, gPassword, &gSecureMgmtGroupType);
    // The agents this command reaches get the same credentials (the library keeps its
    // own copy); the password is not needed here after that.
    if (status == MX_OK)
        MX_SetAgentCredentials(gUserName, gPassword);
    // The password is wiped whatever the result; explicit_bzero is not dropped by the optimiser as
    // a dead store.
    explicit_bzero(gPassword, sizeof gPassword);
    if (status != MX_OK)
        return status;
    // Group 2 allows remote read-only work, 3 local writable work, 4 remote writable work, and any
    // other group local read-only work.
    switch (gSecureMgmtGroupType) {
    case 2: gConfiguredLocalOnly = 0; gConfiguredReadOnly = 1; break;
    case 3: gConfiguredLocalOnly = 1; gConfiguredReadOnly = 0; break;
    case 4: gConfiguredLocalOnly = 0; gConfiguredReadOnly = 0; break;
    default: gConfiguredLocalOnly = 1; gConfiguredReadOnly = 1; break;
    }
    return 0;
}

int kestroMain(int argc, char** argv)
{
    // Runs before anything opens a file, so no file can take a standard descriptor.
    kestro::platform::guardStandardDescriptors();
    std::signal(SIGTERM, terminateHandler);
    std::signal(SIGINT, terminateHandler);

    if (argc < 2) {
        std::printf("No command specified!\n");
        DisplayGeneralHelp();
        return -1;
    }
    lowercaseCommandWord(argv[1]);
    InitCmdDistpatchTable();

    // A first argument of h= lets the program go on with remote use when the local adapter library
    // fails to start.
    bool remoteFirst = std::strncmp(argv[1], "h=", 2) == 0 || std::strncmp(argv[1], "H=", 2) == 0;
    bool skipModes = false;
    MX_STATUS init = MX_InitLib();
    switch (init) {
    case MX_OK:
        break;
    case MX_ERR_NOT_ROOT:
        std::printf("\nERROR: Must be root to run this application in unsecure mode.\n");
        return -1;
    case MX_ERR_HBAAPI_INIT:
        kestro::platform::logError("kestro received HBAAPI initialization error");
        if (!remoteFirst) {
            std::printf("\nLocal HBA initialization failed\n");
            return -1;
        }
        // Remote use goes on with all mode flags cleared and no mode file read.
        gConfiguredLocalOnly = gConfiguredReadOnly = gConfiguredSecureMgmt = 0;
        skipModes = true;
        break;
    case MX_ERR_SECURE_SETTINGS:
        std::printf("\nERROR: Failed to retrieve secure management settings.");
        std::printf("\n       To fix this problem, run the \"set_operating_mode script\" or");
        std::printf("\n       re-install Corvane Manager.");
        if (!IsPrivilegedUser()) {
            std::printf("\n\n       Only the root user may run Kestro in this state. Exiting.\n");
            closeAndExit(-1);
        }
        // Root continues local and read-only with secure management off.
        std::printf("\n\n       Defaulting operation to unsecure local, read-only capabilities.\n");
        gConfiguredLocalOnly = 1;
        gConfiguredReadOnly = 1;
        gConfiguredSecureMgmt = 0;
        skipModes = true;
        break;
    default:
        printInitChecklist();
        return -1;
    }

    if (!skipModes) {
        gRunningInVM = MX_RunningInVM();
        // On a virtual machine only root may run, and secure management is off whatever the
        // setting.
        if (gRunningInVM) {
            if (!IsPrivilegedUser()) {
                std::printf("\nERROR: Must be root to run this application on a virtual machine.\n\n");
                return -1;
            }
            gConfiguredSecureMgmt = 0;
        } else {
            uint32_t secure = 0;
            MX_GetSecureMgmtConfig(&secure);
            gConfiguredSecureMgmt = secure ? 1 : 0;
        }
        if (!gConfiguredSecureMgmt) {
            int localOnly = 0, readOnly = 0;
            // A missing or incomplete mode file falls back to local read-only.
            if (get_operating_mode(&localOnly, &readOnly) != 0) {
                std::printf("\nERROR: retrieving operating configuration from %s;\n", kOperatingModeFile);
                std::printf("       Run the \"set_operating_mode\" script or re-install to fix this problem.\n");
                std::printf("\n\n       Defaulting operation to local, read-only capabilities.\n\n");
                localOnly = readOnly = 1;
            }
            gConfiguredLocalOnly = localOnly;
            gConfiguredReadOnly = readOnly;
        } else {
            // With secure management on, the flags stay open until the credentials of m=sec set
            // them.
            gConfiguredLocalOnly = gConfiguredReadOnly = 0;
        }
    }

    MX_LoadVdnSecLibrary();

    if (remoteFirst)
        consumeRemoteHost(&argc, argv);

    // Help needs no credentials; only the first four characters of the lowercased command word are
    // compared.
    if (gConfiguredSecureMgmt && std::strncmp(gCmdWordBuf, "help", 4) != 0)
        requireCredentials(argc, argv);

    // A port of 0, as the mode file can leave it, means the default agent port.
    if (gRemoteIpPortNumber == 0)
        gRemoteIpPortNumber = MX_DEFAULT_AGENT_PORT;

    if (argc > 1 && (std::strncmp(argv[1], "m=", 2) == 0 || std::strncmp(argv[1], "M=", 2) == 0)) {
        char mode[256];
        kestro::toLowerInto(mode, sizeof mode, argv[1]);
        if (std::strncmp(mode, "m=cim", 5) == 0) {
            printCimNotSupported();
            closeAndExit(-1);
        } else if (std::strcmp(mode, "m=sec") == 0) {
            int status = authorizeUserPrivilegeCheck(&argc, argv);
            if (status != 0) {
                std::printf("\nERROR: User authorization error.\n");
                displayRMerror(status);
                closeAndExit(status);
            }
            // Credentials that leave local-only set refuse a host given earlier with h=.
            if (gpRemoteIpAddr && gConfiguredSecureMgmt && gConfiguredLocalOnly) {
                std::printf("\nERROR: The provided credentials do not allow management of remote adapters.\n");
                std::printf("       The \"h=\" option is not allowed.\n");
                displayRMerror(MX_ERR_NOT_PERMITTED);
                closeAndExit(MX_ERR_NOT_PERMITTED);
            }
        } else {
            std::printf("Invalid value of m. For CIM operations m=cim\n");
            return 1;
        }
    }

    // Secure management addresses the local host when no h= was given.
    if (gConfiguredSecureMgmt && !gpRemoteIpAddr)
        gpRemoteIpAddr = gLocalhostAddr;

    int status = ProcessCmd(argc, argv);
    // The caller passes the returned status on to kestroExit.
    MX_ExitLib();
    MX_CloseVdnSecLibrary();
    return status;
}
