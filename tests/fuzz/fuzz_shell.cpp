// Whole shell lines through the dispatcher, against a scratch host: each line of the input
// (at most eight) runs as the interactive shell runs it, every command with its real
// handler. The host's files are put back after an input that changed them.
//
// Left out, since they reach beyond the scratch host: addhost (it connects to the host it
// is given), the shell itself, and arguments naming a path (saveconfig and driverconfig
// write and read any file they are given). Commands that write a file named by the input
// write it in a working folder inside the scratch directory, emptied after each input.
#include "cli/cmdtable.h"
#include "cli/globals.h"
#include "cli/shell.h"
#include "cli/text.h"
#include "fuzz_support.h"
#include "mgmt/mxapi.h"

#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

std::unique_ptr<fuzz::HostSnapshot> gSnapshot;
std::filesystem::path gWorkDir;

bool reachesBeyondHost(const std::string& line)
{
    char copy[4096];
    std::snprintf(copy, sizeof copy, "%s", line.c_str());
    char* words[kShellMaxWords + 1];
    int count = 0;
    if (splitShellLine(copy, words, &count) != ShellSplit::Ok || count == 0)
        return false;
    char lower[256];
    kestro::toLowerInto(lower, sizeof lower, words[0]);
    const CommandDescriptor* row = FindCmdTableEntry(lower);
    if (!row)
        return false;
    std::string name = row->name;
    if (name == "addhost" || name == "shell")
        return true;
    return line.find('/') != std::string::npos || line.find('\\') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string host = fuzz::makeScratchHost();
    fuzz::silenceStdout();
    InitCmdDistpatchTable();
    if (MX_InitLib() != MX_OK)
        fuzz::finding("the scratch host does not start");
    gSnapshot = std::make_unique<fuzz::HostSnapshot>(host);
    gWorkDir = std::filesystem::path(host).parent_path() / "work";
    std::filesystem::create_directory(gWorkDir);
    if (chdir(gWorkDir.c_str()) != 0)
        fuzz::finding("cannot enter the working folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return -1;
    std::string input(reinterpret_cast<const char*>(data), size);
    gbRunningShell = 1;
    gpCurrWWN_MAC = nullptr;
    gCurrWWNMACBuf[0] = '\0';
    size_t start = 0;
    for (int lines = 0; start < input.size() && lines < 8; ++lines) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, std::min<size_t>(end - start, 4095));
        start = end + 1;
        line = line.substr(0, line.find('\0'));
        if (line.empty() || reachesBeyondHost(line))
            continue;
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        ParseAndRunCmd(buffer.data(), line.size());
    }
    std::fflush(stdout);
    gSnapshot->restore();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(gWorkDir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    return 0;
}
