// What the fuzz targets share: a scratch host directory laid out from a template once per
// process, standard output sent to /dev/null (the commands print their reports there), and
// a snapshot of the host's files that a target restores when an input changed them.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Lays out a host directory from hostmodels/<templateName> under a fresh temporary folder,
// points the library (and the program's platform layer) at it with MX_HOST_DIR and
// returns its path. Call once, from LLVMFuzzerInitialize.
std::string makeScratchHost(const char* templateName = "demo");

// Sends standard output to /dev/null (libFuzzer reports on standard error).
void silenceStdout();

// The files of a host directory as they are now, to put back after an input changed them.
class HostSnapshot {
public:
    explicit HostSnapshot(const std::string& hostDir);
    // Whether any file of the snapshot differs from how it was (cheap: stat only).
    bool changed() const;
    // Writes the files back (and removes files that were absent), when changed.
    void restore();

private:
    struct File {
        std::string path;
        bool exists = false;
        std::string content;
        struct stat st {};
    };
    static bool sameStat(const struct stat& a, const struct stat& b);
    std::vector<File> files_;
};

// Aborts the fuzzer run with a message (a finding).
[[noreturn]] void finding(const char* what);

}  // namespace fuzz
