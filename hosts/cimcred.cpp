// Default CIM credentials (setcimcred, getcimcred) and management-host registration
// (regmgmthost).
//
// The credentials file is written private (mode 0600, also when it existed with another
// mode) and never through a link: other tools read its format, so the format stays, and
// the password stays obscured as they expect it. A value longer than its field is
// refused, never cut (a cut password would store a wrong credential).
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/platform.h"
#include "mgmt/call.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestro;

namespace {

constexpr size_t kCredentialField = 40;  // user name, obscured password, namespace
constexpr size_t kPortField = 8;

std::string credentialsPath()
{
    char path[256];
    std::snprintf(path, sizeof path, "%s/vdnucim.so", "/opt/VEZuri/");
    return platform::hostPath(path);
}

// Each byte of the password XORed with 15 into a zeroed field.
void EncryptPwd(const char* password, char* out)
{
    std::memset(out, 0, kCredentialField);
    for (size_t i = 0; password[i] && i < kCredentialField - 1; ++i)
        out[i] = static_cast<char>(password[i] ^ 0x0F);
}

// Opens the credentials file for writing: created 0600, or an existing regular file of
// this user made 0600 and emptied; never a link.
int openCredentials(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

KESTRO_HANDLER(KESTRO_Setcimcred)
{
    if (!record)
        return 4;
    const char* const formatMessage =
        "\nERROR: Must supply all the credential in the format SetCimCred <username> <password> <namespace> "
        "<portnumber>\n";
    if (record->argc != 4 || std::strlen(record->argv[0]) >= kCredentialField ||
        std::strlen(record->argv[1]) >= kCredentialField || std::strlen(record->argv[2]) >= kCredentialField ||
        std::strlen(record->argv[3]) >= kPortField) {
        std::printf("%s", formatMessage);
        return 1;
    }
    char password[kCredentialField];
    EncryptPwd(record->argv[1], password);
    std::string text = std::string("username:") + record->argv[0] + "\n" + "password:" + password + "\n" +
                       "namespace:" + record->argv[2] + "\n" + "portnumber:" + record->argv[3] + "\n";
    // explicit_bzero: a plain memset of memory about to be freed may be optimised away.
    explicit_bzero(password, sizeof password);
    int fd = openCredentials(credentialsPath());
    bool written = fd >= 0 && platform::writeAll(fd, text);
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    if (!written) {
        std::printf("\nCannot create the default CIM credentials file\n");
        return 1;
    }
    return 0;
}

KESTRO_HANDLER(KESTRO_Getcimcred)
{
    if (!record)
        return 4;
    std::string path = credentialsPath();
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    FILE* file = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        std::printf("\nNo default cim credentials set\n");
        return 1;
    }
    std::printf("\nThe default CIM credentials are:\n\n");
    char line[255];
    bool lineStart = true;
    while (std::fgets(line, sizeof line, file)) {
        size_t length = std::strlen(line);
        bool ends = length > 0 && line[length - 1] == '\n';
        if (lineStart && std::strncmp(line, "password", 8) == 0) {
            std::printf("password:****\n");
            // The rest of a long password line is not shown either.
            while (!ends && std::fgets(line, sizeof line, file)) {
                length = std::strlen(line);
                ends = length > 0 && line[length - 1] == '\n';
            }
        } else {
            std::string piece(line, ends ? length - 1 : length);
            std::printf("%s%s", printableText(piece).c_str(), ends ? "\n" : "");
        }
        lineStart = ends;
    }
    std::fclose(file);
    return 0;
}

KESTRO_HANDLER(KESTRO_RegMmgmtHost)
{
    if (!record)
        return 4;
    if (record->argc < 1) {
        std::printf("Error: must specify management host address.\n\n");
        std::printf("%s\n", HELP_REG_MGMT_HOST);
        return 1;
    }
    bool unregister = record->argc >= 2 &&
                      (std::strncmp(record->argv[1], "unreg", 5) == 0 || std::strncmp(record->argv[1], "UNREG", 5) == 0);
    MX_STATUS status = MX_RegisterMgmtHost(record->argv[0], 0, unregister ? 1 : 0);
    if (status != MX_OK) {
        std::printf("Error: MX_RegisterMgmtHost returned %d\n", status);
        displayRMerror(status);
        return status;
    }
    std::printf("Successfully %s this host with management host\n", unregister ? "unregistered" : "registered");
    return 0;
}
