#include "cli/help.h"

#include "cli/cmdtable.h"
#include "cli/handlers.h"

#include <cstdio>

// The general help text is built by the help system work; until then only the
// command usage texts are printed.
void DisplayGeneralHelp() { std::printf("\n"); }

int DoCommandHelpRequest(int count, const char* word, const char*)
{
    if (count < 0 || !word)
        return 4;
    if (count > 1)
        return -1;
    const CommandDescriptor* row = FindCmdTableEntry(word);
    if (!row || !row->helpText || !row->helpText[0])
        return -1;
    std::printf("\n%s", row->helpText);
    return 0;
}

int DoGroupHelpRequest(int, const char*, const char*) { return -1; }
int DoHelpBootParamsRequest(const char*) { return -1; }

KESTRO_HANDLER(KESTRO_DoHelpRequest)
{
    if (!record)
        return 4;
    if (record->argc < 1 || DoCommandHelpRequest(record->argc, record->argv[0], nullptr) != 0)
        DisplayGeneralHelp();
    return 0;
}
