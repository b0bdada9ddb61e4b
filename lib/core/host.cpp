#include "lib/core/host.h"

#include "lib/core/fd.h"
#include "lib/core/model.h"
#include "lib/core/storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace mx {
namespace {

std::string gHostDir;
bool gHostDirSet = false;
std::optional<json> gFacts;
bool gFactsRead = false;
storage::FileStamp gFactsStamp;

std::string resolveHostDir()
{
    if (const char* env = std::getenv("MX_HOST_DIR"); env && *env)
        return env;
#ifdef MX_DEFAULT_HOST_DIR
    return MX_DEFAULT_HOST_DIR;
#else
    return "/";
#endif
}

}  // namespace

const std::string& hostDir()
{
    if (!gHostDirSet) {
        gHostDir = resolveHostDir();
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
    if (dir == "/")
        return absolute;
    return dir + absolute;
}

std::string installDir() { return hostPath("/opt/VEZuri/mxmgr/"); }
std::string factsFile() { return installDir() + "host.json"; }
std::string modelFile() { return installDir() + "adapters.json"; }
std::string stateFile() { return installDir() + "state.json"; }
std::string lockDir() { return hostPath("/var/run/mxapi/"); }

std::optional<json> readJsonFile(const std::string& path)
{
    json value;
    if (storage::readJson(path, value) != storage::Read::Ok)
        return std::nullopt;
    return value;
}

bool writeJsonFile(const std::string& path, const json& value)
{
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
            fd.reset();
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bool synced = ::fsync(fd.get()) == 0;
    if (!fd.close() || !synced) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

ModelLock::ModelLock()
{
    std::string dir = lockDir();
    ::mkdir(hostPath("/var").c_str(), 0755);
    ::mkdir(hostPath("/var/run").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    UniqueFd fd(::open((dir + "model.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd)
        return;
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return;
    fd_ = std::move(fd);
}

// Closing the descriptor releases the lock.
ModelLock::~ModelLock() = default;

const json& facts()
{
    static const json empty = json::object();
    if (!gFactsRead) {
        gFactsStamp = storage::stampOf(factsFile());
        gFacts = readJsonFile(factsFile());
        gFactsRead = true;
    }
    return gFacts ? *gFacts : empty;
}

void refreshFacts()
{
    if (gFactsRead && !(storage::stampOf(factsFile()) == gFactsStamp)) {
        gFacts.reset();
        gFactsRead = false;
    }
}

void invalidateCache()
{
    gFacts.reset();
    gFactsRead = false;
    forgetReadModel();
}

}  // namespace mx
