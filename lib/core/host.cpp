/*
 * Places every file of the host model under one host directory, writes JSON files whole, and
 * guards shared work with flock-based lock files. The host directory and the parsed facts are
 * cached in globals. setHostDir and invalidateCache drop both caches, and refreshFacts drops the
 * facts when the file's stamp changes. Lock files live in a folder checked for ownership and
 * access before each open. Lock waits end on success, a deadline, an error or SIGINT/SIGTERM.
 */
#include "lib/core/host.h"

#include "lib/core/fd.h"
#include "lib/core/model.h"
#include "lib/core/storage.h"
#include "lib/core/validate.h"
#include "mgmt/mx_core.h"
#include "paths/paths.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace mx {
namespace {

std::string gHostDir;
bool gHostDirSet = false;
// Holds nothing when the facts file is absent or failed its checks; gFactsRead tells whether a
// read was tried.
std::optional<json> gFacts;
bool gFactsRead = false;
storage::FileStamp gFactsStamp;
std::string gFactsProblem;  // why the facts cannot be used; empty when they can

std::string resolveHostDir()
{
    // A non-empty MX_HOST_DIR overrides the platform default.
    if (const char* env = std::getenv("MX_HOST_DIR"); env && *env)
        return env;
    return kestro::paths::defaultHostDir();
}

}  // namespace

const std::string& hostDir()
{
    if (!gHostDirSet) {
        gHostDir = resolveHostDir();
        // Trailing slashes go but a lone "/" stays; "/srv/h//" becomes "/srv/h".
        while (gHostDir.size() > 1 && gHostDir.back() == '/')
            gHostDir.pop_back();
        gHostDirSet = true;
    }
    return gHostDir;
}

void setHostDir(const std::string& dir)
{
    gHostDir = dir;
    while (gHostDir.size() > 1 && gHostDir.back() == '/')
        gHostDir.pop_back();
    gHostDirSet = true;
    invalidateCache();
}

std::string hostPath(const std::string& absolute)
{
    const std::string& dir = hostDir();
    // With "/" as host directory, paths stay as given; otherwise "/srv/h" and "/opt/VEZuri/mxmgr/"
    // give "/srv/h/opt/VEZuri/mxmgr/".
    if (dir == "/")
        return absolute;
    return dir + absolute;
}

std::string installDir() { return hostPath("/opt/VEZuri/mxmgr/"); }
std::string factsFile() { return installDir() + "host.json"; }
std::string modelFile() { return installDir() + "adapters.json"; }
std::string stateFile() { return installDir() + "state.json"; }
std::string lockDir() { return hostPath("/var/run/mxapi/"); }
std::string agentKeyFile() { return installDir() + "agent.key"; }
std::string agentCertFile() { return installDir() + "agent.crt"; }
std::string agentSocketFile() { return hostPath("/var/run/mxagentd.sock"); }
std::string knownAgentsFile() { return installDir() + "known_agents"; }

std::optional<json> readJsonFile(const std::string& path)
{
    json value;
    if (storage::readJson(path, value) != storage::Read::Ok)
        return std::nullopt;
    return value;
}

bool writeJsonFile(const std::string& path, const json& value)
{
    // The process id keeps concurrent writers off each other's temporary file; the rename below
    // swaps it in, so readers see the old or the new text whole.
    std::string tmp = path + ".new." + std::to_string(getpid());
    std::string text = value.dump(2) + "\n";
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            // errno is saved first because close and unlink may overwrite it.
            fd.reset();
            ::unlink(tmp.c_str());
            errno = error;  // the caller tells why
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The text is synced before the rename so a crash cannot leave an empty file under the real
    // name. A failed fsync keeps its own errno; otherwise the close's errno is reported.
    bool synced = ::fsync(fd.get()) == 0;
    int error = errno;
    if (!fd.close() || !synced) {
        error = synced ? errno : error;
        ::unlink(tmp.c_str());
        errno = error;
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(tmp.c_str());
        errno = error;
        return false;
    }
    return true;
}

namespace {

int gWaitLimitMs = -1;  // set by setWaitLimit; -1: from the facts or the default

// Root-owned entries are accepted alongside the effective user's own.
bool ownedByUsOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// The lock folder: created for its owner alone; an existing one must be a real directory
// of this user or root, and loses any access it gives others when it is ours.
bool prepareLockDir(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();  // a trailing slash would follow a link
    ::mkdir(hostPath("/var").c_str(), 0755);
    ::mkdir(hostPath("/var/run").c_str(), 0755);
    ::mkdir(dir.c_str(), 0700);
    struct stat st;
    // lstat does not follow links, so a symlink in place of the folder fails the directory test;
    // the mkdir results above are not checked because this test decides.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !ownedByUsOrRoot(st))
        return false;
    // Only a folder of our own is tightened; a root-owned one with wider access is accepted as it
    // is.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        return ::chmod(dir.c_str(), 0700) == 0;
    return true;
}

int64_t steadyMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

UniqueFd openLockFile(const std::string& name)
{
    std::string dir = lockDir();
    if (!prepareLockDir(dir))
        return UniqueFd();
    // O_NOFOLLOW refuses a link as the lock file itself; fstat then checks the file actually
    // opened.
    UniqueFd fd(::open((dir + name + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ownedByUsOrRoot(st))
        return UniqueFd();
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::fchmod(fd.get(), 0600) != 0)
        return UniqueFd();
    return fd;
}

// Any negative value restores the facts' lockWaitMs or the default.
void ModelLock::setWaitLimit(int ms) { gWaitLimitMs = ms < 0 ? -1 : ms; }

int ModelLock::waitLimitMs()
{
    if (gWaitLimitMs >= 0)
        return gWaitLimitMs;
    try {
        const json& f = facts();
        // Only an integer lockWaitMs counts; other kinds fall through to the default.
        if (auto it = f.find("lockWaitMs"); it != f.end() && it->is_number_integer())
            return static_cast<int>(it->get<int64_t>());
    } catch (...) {
        // Facts that cannot be read: the default wait.
    }
    return kDefaultWaitMs;
}

int waitForFileLock(int fd, int64_t limitMs)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return 0;
    // EINTR on the first try is treated like a held lock and goes into the wait.
    if (errno != EWOULDBLOCK && errno != EINTR)
        return MX_ERR_MODEL;
    // Another process holds it. Wait with SIGINT and SIGTERM held back, taking them in
    // the pauses between attempts: an interrupt ends the wait at once.
    int64_t deadline = steadyMs() + limitMs;
    sigset_t interrupts, saved;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    // Blocking the signals lets sigtimedwait take them during pauses; a taken signal is consumed
    // rather than delivered to a handler. The old mask is restored on every exit from the loop.
    pthread_sigmask(SIG_BLOCK, &interrupts, &saved);
    int status = MX_ERR_MODEL_BUSY;
    long pauseMs = 5;
    for (;;) {
        int64_t left = deadline - steadyMs();
        if (left <= 0)
            break;
        // Pauses double from 5 ms to a 100 ms cap (5, 10, 20, 40, 80, 100...), never past the
        // deadline.
        long ms = std::min<long>(pauseMs, static_cast<long>(left));
        timespec pause{ms / 1000, (ms % 1000) * 1000000};
        // A positive return is the signal taken; a timeout returns -1 and the lock is tried again.
        if (sigtimedwait(&interrupts, nullptr, &pause) > 0) {
            status = MX_ERR_INTERRUPTED;
            break;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            status = 0;
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            status = MX_ERR_MODEL;
            break;
        }
        pauseMs = std::min<long>(pauseMs * 2, 100);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return status;
}

ModelLock::ModelLock()
{
    UniqueFd fd = openLockFile("model");
    if (!fd) {
        status_ = MX_ERR_MODEL;
        return;
    }
    // On failure the descriptor closes with the local; fd_ holds it only while the lock is held.
    status_ = waitForFileLock(fd.get(), waitLimitMs());
    if (status_ == 0)
        fd_ = std::move(fd);
}

// Closing the descriptor releases the lock.
ModelLock::~ModelLock() = default;

bool secureManagementEnabled()
{
    const json& f = facts();
    auto s = f.find("secureManagement");
    // Only a secureManagement object with enabled true turns it on.
    return s != f.end() && s->is_object() && s->value("enabled", false);
}

const json& facts()
{
    static const json empty = json::object();
    if (!gFactsRead) {
        gFactsStamp = storage::stampOf(factsFile());
        gFactsProblem.clear();
        std::string path = factsFile();
        gFacts = readJsonFile(path);
        // An absent facts file means empty facts; a present one that cannot be parsed is a
        // problem.
        if (!gFacts && ::access(path.c_str(), F_OK) == 0) {
            gFactsProblem = path + ": unreadable or not a JSON document";
        } else if (gFacts) {
            try {
                checkFacts(*gFacts, path);
            } catch (const ModelUnreadable& e) {
                gFactsProblem = e.what();
                gFacts.reset();
            }
        }
        gFactsRead = true;
    }
    // A stored problem throws on every call until a reread clears it.
    if (!gFactsProblem.empty())
        throw ModelUnreadable(gFactsProblem);
    return gFacts ? *gFacts : empty;
}

void refreshFacts()
{
    // A changed stamp makes the next facts() read the file again; an unchanged one keeps the
    // cache.
    if (gFactsRead && !(storage::stampOf(factsFile()) == gFactsStamp)) {
        gFacts.reset();
        gFactsRead = false;
    }
}

void invalidateCache()
{
    gFacts.reset();
    gFactsRead = false;
    // The cached read model is dropped too, since it may belong to the old host directory.
    forgetReadModel();
}

}  // namespace mx
