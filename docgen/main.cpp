// docgen: writes the manual pages and the shell completion scripts at build time, from
// the command table, the usage texts and the README. Not installed.
//
//   docgen kestro.8 OUT | mxhost.1 USAGE_FILE OUT | mxagentd.8 README OUT | bash OUT | zsh OUT
#include "cli/cmdtable.h"
#include "docgen/pages.h"
#include "paths/paths.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool readFile(const char* path, std::string& text)
{
    // Reads the whole file in binary. Returns false only when the file cannot be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

int writeFile(const char* path, const std::string& text)
{
    // The file is truncated before writing. The stream is checked after close(), so a failure
    // while flushing also returns 1.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "docgen: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: docgen kestro.8 OUT | mxhost.1 USAGE_FILE OUT | mxagentd.8 README OUT | bash OUT | zsh OUT\n");
    // Exit code 2 means the command line was wrong; 1 means a file could not be read or written.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Every target takes at least one operand after its name.
    if (argc < 3)
        return usage();
    // The command table must be initialized before any page or completion generator reads it.
    InitCmdDistpatchTable();
    std::string what = argv[1];
    const char* version = kestro::paths::version();
    // Each target needs its exact argument count; a wrong count falls through to the usage
    // message.
    if (what == "kestro.8" && argc == 3)
        return writeFile(argv[2], kestro::docgen::kestroPage(version));
    if (what == "bash" && argc == 3)
        return writeFile(argv[2], kestro::docgen::bashCompletion());
    if (what == "zsh" && argc == 3)
        return writeFile(argv[2], kestro::docgen::zshCompletion());
    if ((what == "mxhost.1" || what == "mxagentd.8") && argc == 4) {
        std::string source;
        if (!readFile(argv[2], source)) {
            std::fprintf(stderr, "docgen: cannot read %s\n", argv[2]);
            return 1;
        }
        std::string page = what == "mxhost.1" ? kestro::docgen::mxhostPage(source, version)
                                              : kestro::docgen::mxagentdPage(source, version);
        // An empty page is treated as a failure. The message names the mxagentd section, which is
        // the case when the README lacks that heading.
        if (page.empty()) {
            std::fprintf(stderr, "docgen: no manual section for mxagentd in %s\n", argv[2]);
            return 1;
        }
        return writeFile(argv[3], page);
    }
    return usage();
}
