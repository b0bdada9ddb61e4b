/*
 * Gives the fuzz targets a scratch host: a template folder is copied into a fresh temporary
 * directory, the library is pointed at it, and the directory is removed at exit. HostSnapshot
 * reads four of the host's files and their stat data when it is constructed, so it should be built
 * after makeScratchHost has laid the host out. changed() compares only stat data; restore()
 * rewrites every file from the saved text, deletes files that were absent, re-stats them and drops
 * the library's cache. finding() reports on standard error and aborts.
 */
#include "fuzz_support.h"

#include "lib/core/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace fuzz {

std::string makeScratchHost(const char* templateName)
{
    // /dev/shm is used when present, else /tmp.
    const char* base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/kestro-fuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern then names the directory
    // that was made.
    if (!mkdtemp(pattern.data()))
        finding("cannot make a scratch directory");
    // The host is a subfolder, so folders and files beside it (a target's work folder or input
    // file) lie under the same removed directory.
    fs::path dir = fs::path(pattern) / "host";
    fs::copy(fs::path(HOSTMODELS_DIR) / templateName, dir, fs::copy_options::recursive);
    // The host state a created host has (its boot time), so traffic counters are read.
    std::ofstream(dir / "opt/VEZuri/mxmgr/state.json") << "{\"bootTimeMs\": 1000000}\n";
    setenv("MX_HOST_DIR", dir.c_str(), 1);
    mx::setHostDir(dir.string());
    // Removed at exit, also after a finding (the fuzzer exits through exit()).
    static std::string removeAtExit = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(removeAtExit, ignored);
    });
    return dir.string();
}

void silenceStdout()
{
    // Text already buffered goes to the old standard output before descriptor 1 is replaced.
    std::fflush(stdout);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

// A rewrite in place keeps the inode but moves the mtime; a replacing rename changes the inode;
// either counts as a difference.
bool HostSnapshot::sameStat(const struct stat& a, const struct stat& b)
{
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

HostSnapshot::HostSnapshot(const std::string& hostDir)
{
    // Each relative path begins with '/', so hostDir is taken without a trailing slash.
    for (const char* relative : {"/opt/VEZuri/mxmgr/host.json", "/opt/VEZuri/mxmgr/adapters.json",
                                 "/opt/VEZuri/mxmgr/state.json", "/opt/VEZuri/mxmgr/hbahosts.lst"}) {
        File f;
        f.path = hostDir + relative;
        // A failed stat marks the file absent, and changed() then reports a change if it appears.
        f.exists = ::stat(f.path.c_str(), &f.st) == 0;
        if (f.exists) {
            std::ifstream in(f.path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            f.content = text.str();
        }
        files_.push_back(std::move(f));
    }
}

bool HostSnapshot::changed() const
{
    for (const File& f : files_) {
        struct stat st;
        bool exists = ::stat(f.path.c_str(), &st) == 0;
        if (exists != f.exists || (exists && !sameStat(st, f.st)))
            return true;
    }
    return false;
}

void HostSnapshot::restore()
{
    if (!changed())
        return;
    for (File& f : files_) {
        // A file that was absent is deleted, whatever the input wrote there.
        if (!f.exists) {
            ::unlink(f.path.c_str());
            continue;
        }
        // Each file is rewritten, not only the changed ones, and re-stat'd so a later changed()
        // compares against the stats as they are now.
        std::ofstream(f.path, std::ios::binary | std::ios::trunc) << f.content;
        ::stat(f.path.c_str(), &f.st);
    }
    // The library is made to read the restored files again rather than what it cached.
    mx::invalidateCache();
}

void finding(const char* what)
{
    // abort does not flush stdio, so the message is flushed first.
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
