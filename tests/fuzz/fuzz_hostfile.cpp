// Host-file lines and removehost over a fuzzed host file. The input is the file; the host
// removed is named by the input's first line (its first word, or its parsed entry).
// removehost keeps every other line whole: the file after it is the file before minus
// whole lines, in order.
#include "fuzz_support.h"
#include "hosts/hosts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string gHostFile;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gHostFile = fuzz::makeScratchHost() + "/opt/VEZuri/mxmgr/hbahosts.lst";
    fuzz::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return -1;
    std::string file(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> before = linesOf(file);

    // Every line through the parser, in the buffer a reader holds it in.
    std::string wanted;
    for (const std::string& text : before) {
        if (text.size() >= kestro::hosts::kHostLineSize)
            continue;
        char line[kestro::hosts::kHostLineSize] = {};
        std::memcpy(line, text.data(), text.size());
        char name[kestro::hosts::kHostLineSize], address[kestro::hosts::kHostLineSize];
        int port = 0;
        if (ParseHostEntry(line, name, address, &port) && wanted.empty())
            wanted = name[0] ? name : address;
    }
    if (wanted.empty())
        wanted = before.empty() ? "x" : before[0].substr(0, before[0].find_first_of(" \t\n"));
    if (wanted.empty() || wanted.find('\0') != std::string::npos)
        wanted = "x";

    // A line addhost writes reads back as its entry.
    std::string name = kestro::hosts::hostNameWord(wanted);
    if (!name.empty() && name.size() < 200) {
        std::string written = kestro::hosts::formatHostLine("10.1.2.3", 2000, false, name);
        char line[kestro::hosts::kHostLineSize] = {};
        std::memcpy(line, written.data(), std::min(written.size(), sizeof line - 1));
        char readName[kestro::hosts::kHostLineSize], address[kestro::hosts::kHostLineSize];
        int port = 0;
        if (!ParseHostEntry(line, readName, address, &port) || std::strcmp(address, "10.1.2.3") != 0 || port != 2000 ||
            name != readName)
            fuzz::finding("a written host line does not read back");
    }

    {
        std::ofstream out(gHostFile, std::ios::binary | std::ios::trunc);
        out << file;
    }
    int status = RemoveOOBHost(wanted.c_str());
    std::ifstream in(gHostFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> after = linesOf(text.str());
    if (status != 0 && text.str() != file)
        fuzz::finding("a refused removal changed the host file");
    // The file after is the file before minus whole lines (a last line without its
    // newline may be followed by nothing).
    size_t j = 0;
    for (size_t i = 0; i < before.size() && j < after.size(); ++i)
        if (before[i] == after[j])
            ++j;
    if (j != after.size())
        fuzz::finding("removehost changed or split a line it kept");
    return 0;
}
