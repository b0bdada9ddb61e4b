/*
 * Keeps the file of known agents, one line each of address, port and certificate fingerprint, and
 * answers which fingerprint is pinned for an agent. Look-ups go through one process-wide cache,
 * read again whenever the file's path or stamp changes. Pinning and forgetting both rewrite the
 * whole file under a lock on the install folder: the agent's old lines are dropped, any new line
 * is appended, and the cache is marked stale.
 */
#include "lib/remote/knownagents.h"

#include "lib/core/fd.h"
#include "lib/core/host.h"
#include "lib/core/storage.h"
#include "lib/remote/protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace mx::remote::known {
namespace {

// How long a writer waits for another one holding the file's lock.
constexpr int64_t kLockWaitMs = 10000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits only on spaces, tabs and carriage returns. Runs of blanks give no empty words, so "a
// b\r" yields two words.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Port 0 counts as kDefaultPort on either side, so a stored line with the default port matches a
// record with port 0. For IPv4 only the first 4 address bytes are compared.
bool sameAgent(const MX_HOSTADDR& a, const MX_HOSTADDR& b)
{
    bool v6 = (a.flags & MX_HOSTADDR_IPV6) != 0;
    if (v6 != ((b.flags & MX_HOSTADDR_IPV6) != 0))
        return false;
    uint16_t pa = a.port ? a.port : kDefaultPort, pb = b.port ? b.port : kDefaultPort;
    return pa == pb && std::memcmp(a.ip, b.ip, v6 ? 16 : 4) == 0;
}

// A missing file reads as empty and succeeds with `exists` false. Any other open failure returns
// false, judged by errno after the open.
bool readWhole(const std::string& path, std::string& text, bool& exists)
{
    text.clear();
    exists = false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return errno == ENOENT;
    exists = true;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

// `entries` stands for the file only while `read` is true and `path` and `stamp` match it. `lock`
// guards every field.
struct Cache {
    std::mutex lock;
    std::string path;
    storage::FileStamp stamp;
    bool read = false;
    std::vector<Entry> entries;
};

Cache& cache()
{
    static Cache* c = new Cache;  // kept to the end of the process
    return *c;
}

// Lines that parseLine rejects, such as comments or malformed ones, are skipped. The last line may
// lack a newline.
void fillEntries(const std::string& text, std::vector<Entry>& entries)
{
    entries.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (auto e = parseLine(std::string_view(text).substr(start, end - start)))
            entries.push_back(std::move(*e));
        start = end + 1;
    }
}

void complain(const std::string& path, const char* what, int error)
{
    std::fprintf(stderr, "kestro: cannot %s the file of known agents %s: %s\n", what, path.c_str(),
                 std::strerror(error));
}

// Rewrites the file under its lock: every line kept but the agent's entries, then
// `added` (may be empty).
int rewrite(const MX_HOSTADDR& agent, const std::string& added)
{
    std::string path = knownAgentsFile();
    // Writers lock the folder that holds the file (no lock file of its own beside it).
    UniqueFd lockFd(::open(installDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lockFd) {
        complain(path, "lock", errno);
        return MX_ERR_MODEL_WRITE;
    }
    // A nonzero status from the wait is returned as is, before anything is read or written.
    if (int status = waitForFileLock(lockFd.get(), kLockWaitMs); status != 0)
        return status;

    std::string text;
    bool exists = false;
    // The rewrite stops when the file cannot be read, so such a file is never replaced by the new
    // line alone.
    if (!readWhole(path, text, exists)) {
        complain(path, "read", errno);
        return MX_ERR_MODEL_WRITE;
    }
    std::string kept;
    bool removed = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string_view line = std::string_view(text).substr(start, next - start);
        // The newline is stripped only for parsing. Kept lines, comments and malformed ones
        // included, are copied byte for byte.
        auto e = parseLine(line.substr(0, end == std::string::npos ? line.size() : line.size() - 1));
        if (e && sameAgent(e->agent, agent))
            removed = true;
        else
            kept += line;
        start = next;
    }
    // With nothing removed and nothing to add, the file is left as it is, even when it is missing.
    if (!removed && added.empty())
        return MX_OK;
    // A last kept line without a newline gets one, so `added` starts on its own line.
    if (!kept.empty() && kept.back() != '\n')
        kept += '\n';
    kept += added;

    if (!storage::replaceFile(path, kept, 0644)) {
        complain(path, "write", errno);
        return MX_ERR_MODEL_WRITE;
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    c.read = false;  // read again on the next look-up
    return MX_OK;
}

}  // namespace

bool validFingerprint(std::string_view text)
{
    // Takes "sha256:" followed by exactly 64 hex digits of either case, 71 characters in all.
    if (text.size() != 7 + 64 || text.substr(0, 7) != "sha256:")
        return false;
    for (char c : text.substr(7))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

std::optional<Entry> parseLine(std::string_view line)
{
    std::vector<std::string_view> w = words(line);
    // front() always has a character here because words() returns no empty words. A first word
    // starting with '#' marks a comment line.
    if (w.size() != 3 || w[0].front() == '#')
        return std::nullopt;
    Entry e;
    std::string address(w[0]);
    if (inet_pton(AF_INET, address.c_str(), e.agent.ip) != 1) {
        if (inet_pton(AF_INET6, address.c_str(), e.agent.ip) != 1)
            return std::nullopt;
        e.agent.flags = MX_HOSTADDR_IPV6;
    }
    unsigned long port = 0;
    // The check before each digit bounds the value: with "999999", port is 99999 after five
    // digits, so the sixth digit fails.
    for (char c : w[1]) {
        if (c < '0' || c > '9' || port > 65535)
            return std::nullopt;
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port == 0 || port > 65535)
        return std::nullopt;
    e.agent.port = static_cast<uint16_t>(port);
    if (!validFingerprint(w[2]))
        return std::nullopt;
    e.fingerprint.assign(w[2]);
    // Fingerprints are stored in lower case so that equal ones compare equal as strings.
    for (char& c : e.fingerprint)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return e;
}

std::string formatLine(const MX_HOSTADDR& agent, const std::string& fingerprint)
{
    char text[INET6_ADDRSTRLEN] = {};
    int family = (agent.flags & MX_HOSTADDR_IPV6) ? AF_INET6 : AF_INET;
    inet_ntop(family, agent.ip, text, sizeof text);
    // Port 0 is written as kDefaultPort because parseLine rejects port 0.
    return std::string(text) + " " + std::to_string(agent.port ? agent.port : kDefaultPort) + " " + fingerprint + "\n";
}

std::string pinFor(const MX_HOSTADDR& agent)
{
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    std::string path = knownAgentsFile();
    storage::FileStamp stamp = storage::stampOf(path);
    // When the read fails, the cache holds no entries, and every look-up returns no pin until the
    // stamp changes.
    if (!c.read || c.path != path || !(c.stamp == stamp)) {
        std::string text;
        bool exists = false;
        readWhole(path, text, exists);
        fillEntries(text, c.entries);
        c.path = path;
        c.stamp = stamp;
        c.read = true;
    }
    for (const Entry& e : c.entries)
        if (sameAgent(e.agent, agent))
            return e.fingerprint;
    // An empty string means no pin is known for the agent.
    return std::string();
}

int pin(const MX_HOSTADDR& agent, const std::string& fingerprint)
{
    if (!validFingerprint(fingerprint))
        return MX_ERR_INVALID_ARG;
    // A malformed fingerprint is refused before the lock is taken, so the file is not touched.
    return rewrite(agent, formatLine(agent, fingerprint));
}

// Removes the agent's lines and adds none. When the agent is not in the file, nothing is written.
int forget(const MX_HOSTADDR& agent) { return rewrite(agent, std::string()); }

}  // namespace mx::remote::known
