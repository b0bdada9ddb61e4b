// The help system: the general help, the usage text of one command, the usage texts
// of a group of commands and the texts of single boot parameters.
#include "cli/help.h"

#include "cli/bootparams.h"
#include "cli/cmdtable.h"
#include "cli/globals.h"
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void put(const char* text) { std::fputs(text, stdout); }

void putLines(const char* const* lines)
{
    for (; *lines; ++lines) {
        put(*lines);
        put("\n");
    }
}

// ---- general help ---------------------------------------------------------------

const char* const kUsageLines[] = {
    "Usage: kestro version",
    "   or  kestro { h=IPv4 Address{:port} | Hostname{:port} } <Command>",
    "   or  kestro { h={[}IPv6 Address{]:port} <Command>",
    "       Note: When specifying IPv6 address with port option, it must be",
    "             enclosed in []. Example: [fe80::6445:80e9:9878:a527]:9876",
    "",
    "Use the following syntax for issuing CIM based commands (IPv4 only):",
    "  A> kestro <h=IPv4 {:port}> <m=CIM> [u=userid][p=password][n=namespace] <cmd>",
    "  B> kestro <h=IPv4 {:port}> <m=CIM> <cmd>",
    "  Before specifying syntax B, the user should do one of the following:",
    "  1. Add the host IP with CIM credentials using the AddHost command.",
    "     e.g. kestro <m=CIM> [u=userid] [p=password] [n=namespace] AddHost <ip>",
    "  2. Set the default CIM credentials using the SetCimCred command.",
    "     e.g. kestro SetCimCred <u=userid> <p=password> <n=namespace> <o=port>",
    "",
    "",
    "Use the following syntax to specify Secure Management credentials:",
    "  kestro [h=IP Address[:port]] <m=sec> <u=username> <p=password> <Command>",
    "",
    "",
    nullptr,
};

// The lines that follow the Help section's row: the group words "help" takes.
const char* const kHelpGroupWords[] = {
    "      Group: {Attributes, Authentication, Boot, CM, DCB,",
    "              Diagnostics, DriverParams, Dump, FCoE, iSCSI, LUNMasking,",
    "              Miscellaneous, PersistentBinding, Personality, Profile,",
    "              VPort, UMC, WWN}",
    nullptr,
};

// Summary lines are indented by four and hold at most this many characters.
constexpr size_t kSummaryWidth = 77;
const char kSummaryIndent[] = "    ";

// The names of a section's rows, separated by ", " (or a row's own separator) and
// wrapped: a line ends after a separator when the next name and its comma would pass
// the width, or where a row's own separator ends with a newline.
void putSummaryRows(const std::vector<const CommandDescriptor*>& rows)
{
    if (rows.empty())
        return;
    std::string line = kSummaryIndent;
    for (size_t i = 0; i < rows.size(); ++i) {
        const char* label = rows[i]->inSummary.label;
        if (i > 0) {
            const char* given = rows[i - 1]->inSummary.separator;
            std::string separator = given ? given : ", ";
            size_t comma = i + 1 < rows.size() ? 1 : 0;
            if (!separator.empty() && separator.back() == '\n') {
                put((line + separator).c_str());
                line = kSummaryIndent;
            } else if (line.size() + separator.size() + std::strlen(label) + comma > kSummaryWidth) {
                while (!separator.empty() && separator.back() == ' ')
                    separator.pop_back();
                put((line + separator + "\n").c_str());
                line = kSummaryIndent;
            } else {
                line += separator;
            }
        }
        line += label;
    }
    put((line + "\n").c_str());
}

void putCommandSummary()
{
    put("Command Summary\n");
    for (const SummarySectionInfo& section : summarySections()) {
        put("  ");
        put(section.title);
        put("\n");
        putSummaryRows(summaryRows(section.id));
        if (section.id == SummarySection::Help)
            putLines(kHelpGroupWords);
        put("\n");
    }
    put("\n");
}

// ---- group help -----------------------------------------------------------------

// The boot-parameter table: the end of the setbootparams usage text.
const char* bootParamsTable()
{
    const char* tail = std::strstr(HELP_BOOT_SETBOOTPARAM, "    Adapter Parameters");
    return tail ? tail : "";
}

// Texts a group prints that are no row's usage text, at their place among its rows.
struct GroupText {
    HelpGroup group;
    uint8_t position;
    const char* (*text)();
};

const GroupText kGroupTexts[] = {
    {HelpGroup::BootParams, 1, bootParamsTable},
    {HelpGroup::Boot, 0, [] { return "Help BootParams [Param]\n\n"; }},
    {HelpGroup::Diagnostics, 12, [] { return "SelfTest <WWPN | MAC address>\n\n"; }},
};

// Prints "\n", then the usage texts of the group's rows and its own texts by position.
void putGroup(HelpGroup group)
{
    struct Item {
        uint8_t position;
        const char* text;
    };
    std::vector<Item> items;
    for (const CommandDescriptor* row : groupRows(group))
        items.push_back({row->inGroup.position, row->helpText});
    for (const GroupText& t : kGroupTexts)
        if (t.group == group)
            items.push_back({t.position, t.text()});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.position < b.position; });
    put("\n");
    for (const Item& item : items)
        put(item.text);
}

// ---- boot-parameter help ----------------------------------------------------------

// The parameters "help bootparams <param>" knows: those of the boot-parameter list
// (cli/bootparams.h) marked single, each printing its entry of the table. A word is
// matched on its first character only, against the parameter's name in lower case.
struct BootParamHelp {
    bool single;
    const char* text;  // begins with the parameter's name
};

#define KESTRO_BOOT_PARAM_HELP_ROW(identifier, single, text) {single != 0, text},
const BootParamHelp HelpTableBootParams[] = {KESTRO_BOOT_ADAPTER_PARAMS(KESTRO_BOOT_PARAM_HELP_ROW)
                                                 KESTRO_BOOT_DEVICE_PARAMS(KESTRO_BOOT_PARAM_HELP_ROW)};
#undef KESTRO_BOOT_PARAM_HELP_ROW

}  // namespace

void DisplayGeneralHelp()
{
    put("\n");
    if (!gbRunningShell)
        putLines(kUsageLines);
    putCommandSummary();
    if (gbRunningShell)
        put("  Shell Commands\n"
            "    exit                          (exit shell)\n"
            "    setport {WWPN | MAC address}  (specify port for commands, blank=clear)\n"
            "    timer <on | off>              (show command execution time)\n");
    if (gConfiguredLocalOnly)
        put("\n***Local-only mode active: Commands can be run on local adapters only.\n");
    if (gConfiguredReadOnly)
        put("\n***Read-only mode active: Commands that affect adapter operation are not allowed.\n");
}

int DoCommandHelpRequest(int count, const char* word, const char*)
{
    if (count < 0 || !word)
        return 4;
    if (count > 1)
        return -1;
    const CommandDescriptor* row = FindCmdTableEntry(word);
    if (!row || !row->helpText || !row->helpText[0])
        return -1;
    put("\n");
    put(row->helpText);
    return 0;
}

int DoGroupHelpRequest(int count, const char* word, const char* parameter)
{
    if (count < 1 || !word)
        return 4;
    if (count > 2)
        return -1;
    if (count == 2) {
        if (std::strncmp(word, "bootp", 5) != 0)
            return -1;
        DoHelpBootParamsRequest(parameter);
        return 0;
    }
    for (const HelpGroupInfo& group : helpGroups()) {
        if (std::strncmp(word, group.word, group.compareLength) == 0) {
            putGroup(group.id);
            return 0;
        }
    }
    return -1;
}

// Prints the text of the first boot parameter whose first character is the
// parameter's (letter case matters). Returns 0 when printed, -1 otherwise.
int DoHelpBootParamsRequest(const char* parameter)
{
    if (!parameter || !parameter[0])
        return -1;
    for (const BootParamHelp& row : HelpTableBootParams) {
        if (row.single && kestro::toLower(row.text[0]) == parameter[0]) {
            put("\n");
            put(row.text);
            return 0;
        }
    }
    return -1;
}

KESTRO_HANDLER(KESTRO_DoHelpRequest)
{
    if (!record)
        return 4;
    if (record->argc < 1 || !record->argv || !record->argv[0]) {
        DisplayGeneralHelp();
        return 0;
    }
    kestro::toLowerInPlace(record->argv[0]);
    const char* word = record->argv[0];
    const char* parameter = record->argc >= 2 ? record->argv[1] : nullptr;
    if (DoCommandHelpRequest(record->argc, word, parameter) != 0 &&
        DoGroupHelpRequest(record->argc, word, parameter) != 0)
        DisplayGeneralHelp();
    return 0;
}
