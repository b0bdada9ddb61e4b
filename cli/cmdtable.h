// The command table: one row per command word, sorted once at start-up, and the
// invocation record every handler receives.
#pragma once

#include "mgmt/mx_core.h"

#include <cstddef>
#include <cstdint>

struct InvocationRecord;
using CommandHandler = int32_t (*)(InvocationRecord*);

struct CommandDescriptor {
    const char* name;        // the command word, all lowercase
    uint32_t minAbbrev;      // fewest leading characters that select the row
    uint32_t minArgs;        // fewest arguments after the command word
    uint32_t maxArgs;        // most arguments; kAnyArgs means no limit
    uint8_t flags[4];        // [0] address, [1] active, [2] no-remote
    CommandHandler handler;
    const char* helpText;    // usage text; nullptr points to the general summary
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

int InitCmdDistpatchTable();
int compareCmdTableEntry(const void* key, const void* row);
// The row a lowercase word selects (a leading part of the name that is at least the
// minimum abbreviation long, or the whole name), or nullptr.
const CommandDescriptor* FindCmdTableEntry(const char* word);
