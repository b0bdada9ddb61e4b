// addhost and removehost: the host file of remote hosts, its line parser and writer.
// Every change of the file happens under the library's global lock "hbahost_lock".
#include "cli/handlers.h"
#include "cli/platform.h"
#include "cli/text.h"
#include "hosts/hosts.h"
#include "mgmt/call.h"
#include "mgmt/mxutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace kestro;
using namespace kestro::hosts;

namespace {

const char kLockName[] = "hbahost_lock";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A port given after the host text: 0 and a message when refused.
// `bang` chooses the text for trailing characters ("...specified!" or "...specified").
int checkPort(const char* text, bool bang, int* port)
{
    if (!*text) {
        std::printf("\nBad port number specified!\n");
        return 4;
    }
    const char* end = text;
    long value = 0;
    if (!readInteger(text, value, &end) || *end) {
        std::printf(bang ? "\nBad port number specified!\n" : "\nBad port number specified\n");
        return 4;
    }
    if (value < 1024 || value > 65535) {
        std::printf("\nPort number must be between %d and %d inclusive.\n", 1024, 65535);
        return 4;
    }
    *port = static_cast<int>(value);
    return 0;
}

// The global lock around host-file edits, released and closed on every path.
class HostFileLock {
public:
    HostFileLock()
    {
        if (MX_OpenGlobalLock(kLockName, &handle_) != MX_OK)
            return;
        open_ = true;
        held_ = MX_GetGlobalLock(handle_) == MX_OK;
    }
    ~HostFileLock()
    {
        if (held_)
            MX_ReleaseGlobalLock(handle_);
        if (open_)
            MX_CloseGlobalLock(handle_);
    }
    HostFileLock(const HostFileLock&) = delete;
    HostFileLock& operator=(const HostFileLock&) = delete;
    bool held() const { return held_; }

private:
    MX_LOCKHANDLE handle_ = -1;
    bool open_ = false;
    bool held_ = false;
};

using File = platform::UniqueFile;

const char kTempPrefix[] = "hbahosts.tmp.";

// Removes the temporary files a writer killed before its rename left in the folder of
// the host file. Called with the host-file lock held: every writer makes its temporary
// file under that lock, so any there now belongs to a writer that is gone.
void removeStaleTemporaries(const std::string& path)
{
    std::string dir = path.substr(0, path.rfind('/') + 1);
    DIR* folder = ::opendir(dir.c_str());
    if (!folder)
        return;
    while (dirent* entry = ::readdir(folder)) {
        size_t length = std::strlen(entry->d_name);
        if (length == sizeof kTempPrefix - 1 + 6 && std::strncmp(entry->d_name, kTempPrefix, sizeof kTempPrefix - 1) == 0)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

// Replaces the host file with `content`, so that every failure leaves it as it was: the
// content goes to a new file in the same folder, created under a unique name (never
// through a link someone placed there), written completely and synced, and only then
// renamed over the host file. A failed attempt removes the new file and leaves in
// `error` the system's reason. The new file keeps the host file's permission bits (a new
// host file gets the usual ones).
bool replaceHostFile(const std::string& path, const std::string& content, int& error)
{
    std::string tempPath = path.substr(0, path.rfind('/') + 1) + kTempPrefix + "XXXXXX";
    platform::UniqueFd fd(mkostemp(tempPath.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return false;
    }
    struct stat old;
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    error = 0;
    if (::fchmod(fd.get(), mode) != 0)
        error = errno;
    for (size_t done = 0; error == 0 && done < content.size();) {
        ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (!fd.close() && error == 0)
        error = errno;
    if (error == 0 && std::rename(tempPath.c_str(), path.c_str()) != 0)
        error = errno;
    if (error == 0)
        return true;
    ::unlink(tempPath.c_str());
    return false;
}

// The address of an entry as removehost compares it: IPv6 addresses compressed.
std::string comparableAddress(const char* address)
{
    std::vector<char> copy(address, address + std::strlen(address) + 1);
    if (VDN_IsIpv6(copy.data()))
        VDN_CompressIPv6Address(copy.data());
    return copy.data();
}

}  // namespace

namespace kestro::hosts {

bool readHostLine(FILE* file, std::string& line)
{
    line.clear();
    char* buffer = nullptr;
    size_t room = 0;
    ssize_t length = ::getline(&buffer, &room, file);
    if (length > 0)
        line.assign(buffer, static_cast<size_t>(length));
    std::free(buffer);
    return length > 0;
}

std::string hostFilePath()
{
    char dir[256];
    if (MX_GetAppInstallDirA(dir, sizeof dir) != MX_OK)
        return std::string();
    return std::string(dir) + "hbahosts.lst";
}

}  // namespace kestro::hosts

int ParseHostEntry(char* line, char* name, char* address, int* port)
{
    if (!line || !name || !address || !port)
        return 0;
    name[0] = '\0';
    address[0] = '\0';
    size_t length = strnlen(line, kHostLineSize);
    if (length <= 6 || length >= kHostLineSize)
        return 0;
    if (line[length - 1] == '\n')
        line[--length] = '\0';
    char* p = line;
    while (isBlank(*p))
        ++p;
    if (!*p)
        return 0;

    char* rest;
    if (*p == '[') {
        char* close = std::strchr(p + 1, ']');
        if (!close || close == p + 1)
            return 0;
        *close = '\0';
        std::strcpy(address, p + 1);
        rest = close + 1;
    } else {
        char* first = std::strchr(p, ':');
        char* second = first ? std::strchr(first + 1, ':') : nullptr;
        if (second) {
            // IPv6 without brackets: up to the first blank after the second colon.
            char* end = second + std::strcspn(second, " \t");
            bool atEnd = *end == '\0';
            *end = '\0';
            std::strcpy(address, p);
            rest = atEnd ? end : end + 1;
        } else {
            size_t span = std::strcspn(p, " \t:#");
            int dots = 0;
            for (size_t i = 0; i < span; ++i) {
                if (p[i] == '.')
                    ++dots;
                else if (p[i] < '0' || p[i] > '9')
                    return 0;
            }
            if (dots != 3)
                return 0;
            std::memcpy(address, p, span);
            address[span] = '\0';
            rest = p + span;
        }
    }

    char* q = rest;
    while (isBlank(*q))
        ++q;
    if (*q == ':') {
        ++q;
        size_t span = std::strcspn(q, " \t#");
        char saved = q[span];
        q[span] = '\0';
        const char* end = q;
        long value = 0;
        readInteger(q, value, &end);
        if (value > INT_MAX)
            value = INT_MAX;
        if (value < INT_MIN)
            value = INT_MIN;
        *port = static_cast<int>(value);
        q[span] = saved;
        q += span;
    }
    if (char* hash = std::strchr(q, '#')) {
        char* word = hash + 1;
        while (isBlank(*word))
            ++word;
        size_t span = std::strcspn(word, " \t");
        std::memcpy(name, word, span);
        name[span] = '\0';
    }
    return 1;
}

namespace kestro::hosts {

std::string hostNameWord(const std::string& name)
{
    size_t i = 0;
    while (i < name.size() && isBlank(name[i]))
        ++i;
    size_t start = i;
    while (i < name.size()) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A colon would make the line read as an IPv6 entry (two colons on a line).
        if (isBlank(name[i]) || c < 0x20 || c == 0x7F || c == ':')
            break;
        ++i;
    }
    return name.substr(start, i - start);
}

std::string formatHostLine(const char* address, int port, bool ipv6, const std::string& hostName)
{
    std::string line;
    if (port != 0) {
        char text[96];
        std::snprintf(text, sizeof text, ipv6 ? "[%s]:%d" : "%s:%d", address, port);
        line = text;
    } else {
        line = address;
    }
    do
        line += ' ';
    while (line.size() < kHostNameColumn);
    std::string withName = line + "# " + hostNameWord(hostName);
    if (withName.size() + 1 < kHostLineSize)
        line = withName;
    line += '\n';
    return line;
}

}  // namespace kestro::hosts

KESTRO_HANDLER(handlerAddRemHost)
{
    if (!record || !record->argv || !record->row || !record->row->name || !record->argv[0])
        return 4;
    return handlerAddRemOOBHost(record->row->name, record->argc, record->argv[0]);
}

int handlerAddRemOOBHost(const char* rowName, int count, const char* hostText)
{
    if (count < 1 || !hostText) {
        std::printf("\nNo host specified.");
        return 1;
    }
    if (std::strncmp(rowName, "addhost", 7) == 0)
        return AddOOBHost(hostText);
    return RemoveOOBHost(hostText);
}

int AddOOBHost(const char* argument)
{
    if (std::strcmp(argument, "0.0.0.0") == 0 || std::strcmp(argument, "255.255.255.255") == 0) {
        std::printf("\nInvalid host address.\n");
        return 4;
    }
    int port = 0;
    std::string host = argument;
    if (argument[0] == '[') {
        const char* close = std::strchr(argument, ']');
        if (!close) {
            std::printf("\nBad host address specified (missing ])!\n");
            return 4;
        }
        host.assign(argument + 1, close);
        if (close[1] == ':') {
            if (int status = checkPort(close + 2, false, &port))
                return status;
        } else if (close[1] != '\0' && close[1] != ' ') {
            std::printf("\nBad host address specified!\n");
            return 4;
        }
    } else if (!VDN_IsIpv6(argument)) {
        const char* colon = std::strchr(argument, ':');
        if (colon && !std::strchr(colon + 1, ':')) {
            host.assign(argument, colon);
            if (int status = checkPort(colon + 1, true, &port))
                return status;
        }
    }

    MX_HOSTADDR record;
    std::memset(&record, 0, sizeof record);
    if (MX_RemoteOOBHostAddrV2(host.c_str(), static_cast<uint16_t>(port), &record) != MX_OK) {
        std::printf("\nHost %s not found.\n", argument);
        return MX_ERR_HOST_NOT_FOUND;
    }

    MX_WWN proxy;
    std::memset(&proxy, 0, sizeof proxy);
    MX_AddOOBAddressToLookupTable(&proxy, &record);
    // The first encrypted connection to the agent pins its certificate.
    MX_PinAgentOnFirstUse(proxy);
    NodeList list;
    ListRead read = readNodeList(proxy, list);
    if (read.allocFailed && !read.secondAttempt) {
        std::printf("Out of memory.  Unable to alloate memory for command\n");
        return 1;
    }
    if (read.allocFailed)
        return MX_ERR_OUT_OF_MEMORY;
    if (!read.ok()) {
        // The agent answered but did not let this host in: its identity or the credentials.
        switch (read.status) {
        case MX_ERR_AGENT_TLS_REQUIRED:
        case MX_ERR_AGENT_CERT_CHANGED:
        case MX_ERR_AGENT_CERT_UNKNOWN:
        case MX_ERR_AGENT_TLS_FAILED:
        case MX_ERR_AGENT_NOT_GENUINE:
        case MX_ERR_AUTH_FAILED:
        case MX_ERR_NOT_PERMITTED:
            std::printf("\nHost %s not added.\n", argument);
            displayRMerror(read.status);
            return read.status;
        default:
            break;
        }
        std::printf("\nHost %s not found or not running Varden HBA management agent.\n", argument);
        return MX_ERR_HOST_NOT_FOUND;
    }
    uint32_t count = list.count();
    auto node = [&](uint32_t i) { return list[i]; };

    if (count > 0) {
        uint32_t local = 0;
        if (MX_IsLocalHBA(node(0), &local) == MX_OK && local) {
            std::printf("\nCan't add local host to hosts file.\n");
            return 1;
        }
    }

    std::string hostName;
    AttrBlock attributes(kServerAttributes);
    for (uint32_t i = 0; attributes && i < count; ++i) {
        if (Port(proxy, node(i)).fill(attributes) != MX_OK)
            continue;
        AttrValue name = attributes.get(MX_SERVERATTR_HOST_NAME);
        if (name.present())
            hostName = hostNameWord(name.rawText());
        break;
    }
    if (hostName.empty()) {
        std::printf("\nError: Unable to obtain host name from %s. Not added.\n", argument);
        return 1;
    }

    char addressText[64];
    std::memset(addressText, 0, sizeof addressText);
    MX_IPtoStrA(&record, addressText);
    std::string path = hostFilePath();

    HostFileLock lock;
    if (!lock.held()) {
        std::printf("\nUnable to get host file lock to add entry.\n");
        return 1;
    }

    removeStaleTemporaries(path);

    // The file as it is, checked for the address; then written anew with the entry added.
    std::string content;
    bool endsWithNewline = true;
    File in{std::fopen(path.c_str(), "r")};
    if (!in && errno != ENOENT) {
        std::printf("\nError opening host file to add host.\n");
        return 1;
    }
    if (in) {
        std::string line;
        while (readHostLine(in.get(), line)) {
            content += line;
            endsWithNewline = line.back() == '\n';
            if (line.size() >= kHostLineSize)
                continue;  // no entry
            char copy[kHostLineSize] = {};
            std::memcpy(copy, line.data(), line.size());
            char name[kHostLineSize], address[kHostLineSize];
            int entryPort = 0;
            if (ParseHostEntry(copy, name, address, &entryPort) && std::strcmp(address, addressText) == 0) {
                std::printf("\nHost %s already in host file\n", argument);
                return 1;
            }
        }
        if (std::ferror(in.get())) {
            std::printf("\nError opening host file to add host.\n");
            return 1;
        }
        in.reset();
    }
    if (!endsWithNewline)
        content += '\n';
    content += formatHostLine(addressText, port, (record.flags & MX_HOSTADDR_IPV6) != 0, hostName);
    int error = 0;
    if (!replaceHostFile(path, content, error)) {
        std::printf("\nError writing host file to add host: %s\n", std::strerror(error));
        return 1;
    }
    std::printf("Added %s (%s) to host file\n", addressText, printableText(hostName).c_str());
    return 0;
}

int RemoveOOBHost(const char* argument)
{
    std::vector<char> text(argument, argument + std::strlen(argument) + 1);
    if (text[0] == '[') {
        char* close = std::strchr(text.data(), ']');
        if (!close) {
            std::printf("\nBad host specified (missing ]).\n");
            return 4;
        }
        *close = '\0';
        text.erase(text.begin());
        VDN_CompressIPv6Address(text.data());
    } else if (char* colon = std::strchr(text.data(), ':'); colon && !std::strchr(colon + 1, ':')) {
        *colon = '\0';
    }
    const char* wanted = text.data();

    std::string path = hostFilePath();
    HostFileLock lock;
    if (!lock.held()) {
        std::printf("\nUnable to get host file lock to add entry.\n");
        return 1;
    }

    removeStaleTemporaries(path);

    // Every line but the matching entries, unchanged (a line too long to be an entry is
    // kept whole); the file is rewritten only when an entry goes.
    std::string kept;
    bool removed = false;
    std::vector<MX_HOSTADDR> forgotten;  // the agents of the removed entries
    File in{std::fopen(path.c_str(), "r")};
    if (!in && errno != ENOENT) {
        std::printf("\nError reading host file to remove host: %s\n", std::strerror(errno));
        return 1;
    }
    if (in) {
        std::string line;
        while (readHostLine(in.get(), line)) {
            if (line.size() < kHostLineSize) {
                char copy[kHostLineSize] = {};
                std::memcpy(copy, line.data(), line.size());
                char name[kHostLineSize], address[kHostLineSize];
                int entryPort = 0;
                if (ParseHostEntry(copy, name, address, &entryPort) &&
                    ((name[0] && strcasecmp(name, wanted) == 0) || comparableAddress(address) == wanted)) {
                    removed = true;
                    MX_HOSTADDR agent;
                    if (VDN_HostAddrStrToIPAddr(address, &agent) == 0 && entryPort >= 0 && entryPort <= 65535) {
                        agent.port = static_cast<uint16_t>(entryPort);
                        forgotten.push_back(agent);
                    }
                    continue;
                }
            }
            kept += line;
        }
        if (std::ferror(in.get())) {
            std::printf("\nError reading host file to remove host.\n");
            return 1;
        }
    }
    if (!removed) {
        std::printf("\nHost %s not found in host file.\n", wanted);
        return 1;
    }
    int error = 0;
    if (!replaceHostFile(path, kept, error)) {
        std::printf("\nError writing host file to remove host: %s\n", std::strerror(error));
        return 1;
    }
    // The certificates pinned for the removed hosts' agents go with them.
    for (const MX_HOSTADDR& agent : forgotten)
        MX_ForgetAgent(&agent);
    std::printf("Host removed from host file.\n");
    return 0;
}
