// The command table: one row per command word, sorted once at start-up, and the
// invocation record every handler receives.
#pragma once

#include "mgmt/mx_core.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct InvocationRecord;
using CommandHandler = int32_t (*)(InvocationRecord*);

// Help groups: "help <group>" prints the usage texts of their rows.
enum class HelpGroup : uint8_t {
    None,
    Attributes, Authentication, BootParams, Boot, CM, Diagnostics, DCB, DriverParams, Dump, FCoE,
    ISCSI, LunMasking, Miscellaneous, PersistentBinding, Personality, ProfileManagement, UMC, VPort, WWN,
};

// Sections of the command summary of the general help, which name their rows.
enum class SummarySection : uint8_t {
    None,
    Help, Attributes, Authentication, Boot, CM, DCB, Diagnostics, DriverParams, Dump, FCoE, ISCSI,
    LunMasking, Priolane, Miscellaneous, PersistentBinding, ProfileManagement, Personality, UMC, VPort, WWN,
};

// A row's place in a help group: the group prints its members by position.
struct GroupPlace {
    HelpGroup group;
    uint8_t position;
};

// A row's place in the command summary: its section, its position there and the name
// shown. Names are separated by ", " and wrapped; `separator`, when given, follows the
// name instead, exactly as given (a final "\n" ends the line there).
struct SummaryPlace {
    SummarySection section;
    uint8_t position;
    const char* label;
    const char* separator;
};

struct CommandDescriptor {
    const char* name;        // the command word, all lowercase
    uint32_t minAbbrev;      // fewest leading characters that select the row
    uint32_t minArgs;        // fewest arguments after the command word
    uint32_t maxArgs;        // most arguments; kAnyArgs means no limit
    uint8_t flags[4];        // [0] address, [1] active, [2] no-remote, [3] hidden from the help listings
    CommandHandler handler;
    const char* helpText;    // usage text; nullptr points to the general summary
    GroupPlace inGroup{};    // the help group that prints its usage text, if any
    SummaryPlace inSummary{};  // the summary section that names it, if any
};

constexpr uint32_t kAnyArgs = 0xFFFFFFFFu;

struct InvocationRecord {
    int32_t argc;                   // arguments after the command word
    char** argv;                    // the arguments after the command word
    MX_WWN address;                 // parsed first argument for rows with the address flag
    const CommandDescriptor* row;   // the matched row
};

struct DispatchTable {
    CommandDescriptor* rows;
    size_t count;
};
extern DispatchTable gKestroDispatchTable;

inline bool hasAddressFlag(const CommandDescriptor& r) { return r.flags[0] != 0; }
inline bool hasActiveFlag(const CommandDescriptor& r) { return r.flags[1] != 0; }
inline bool hasNoRemoteFlag(const CommandDescriptor& r) { return r.flags[2] != 0; }
// A hidden row is in no help group and no summary section; every other row is in one
// of them at least (a unit test holds the table to this).
inline bool isHiddenRow(const CommandDescriptor& r) { return r.flags[3] != 0; }

int InitCmdDistpatchTable();
int compareCmdTableEntry(const void* key, const void* row);
// The row a lowercase word selects (a leading part of the name that is at least the
// minimum abbreviation long, or the whole name), or nullptr.
const CommandDescriptor* FindCmdTableEntry(const char* word);

// ---- the table as the help, completion and manual pages see it ------------------------
// The help groups, in the order "help <word>" tries them: a word selects the first group
// whose first compareLength characters it shares.
struct HelpGroupInfo {
    HelpGroup id;
    const char* word;
    uint32_t compareLength;
};
std::span<const HelpGroupInfo> helpGroups();

// The sections of the command summary, in the order printed.
struct SummarySectionInfo {
    SummarySection id;
    const char* title;
};
std::span<const SummarySectionInfo> summarySections();

// The rows a help group prints, by position.
std::vector<const CommandDescriptor*> groupRows(HelpGroup group);
// The rows a summary section names, by position.
std::vector<const CommandDescriptor*> summaryRows(SummarySection section);
// The rows that are not hidden, in table order.
std::vector<const CommandDescriptor*> visibleRows();
