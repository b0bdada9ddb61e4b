// Dumps: dump, the retention count and dump directory, the dump files, the event-log
// (FAT) trace configuration, and the support staff's semaphore tests.
#include "cli/handlers.h"
#include "cli/helptexts.h"
#include "cli/platform.h"
#include "cli/text.h"
#include "mgmt/call.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace kestro;

namespace {

// Longest core dump options string accepted. It is checked against the joined text that
// coreOptions builds, blanks included, and a longer one is refused with return code 4 before any
// core dump call.
constexpr size_t kMaxCoreOptions = 255;
// Banner that usageRefusal prints ahead of a command's help text.
constexpr const char kIncorrectCount[] = "\nERROR: Incorrect number of parameters\n\n";
// Printed whenever an adapter call answers MX_ERR_DUMP_DIR_NOT_SET; the dump, file list, file
// fetch and delete handlers all share it.
constexpr const char kDirNotSet[] =
    "\nERROR: The dump directory is not set. Use 'SetDumpDirectory' command to set the dump directory.\n";

// Prints the count banner, then the given usage text, and returns 1, so a handler can refuse with
// a single return statement.
int usageRefusal(const char* usage)
{
    std::printf("%s", kIncorrectCount);
    std::printf("%s", usage);
    return 1;
}

// ---- trace levels ----

struct TraceLevel {
    // Full lowercase level name, matched against user input and shown back by traceLevelWord.
    const char* word;
    size_t least;  // characters the word needs
    // Value exchanged with the adapter; traceLevelWord maps it back to the word.
    uint32_t code;
};

// No entry's required prefix starts another entry's, so any word matches at most one level. For
// example, "all" needs "all" while "always" needs "alway". Neither "warn" (short of the six
// characters "warnin") nor "al" matches anything.
constexpr TraceLevel kTraceLevels[] = {
    {"disable", 6, MX_TRACE_DISABLE}, {"all", 3, MX_TRACE_ALL},        {"enterfunction", 7, MX_TRACE_ENTER_FUNCTION},
    {"verbose", 6, MX_TRACE_VERBOSE}, {"info", 4, MX_TRACE_INFO},      {"test", 4, MX_TRACE_TEST},
    {"show", 4, MX_TRACE_SHOW},       {"warning", 6, MX_TRACE_WARNING}, {"error", 5, MX_TRACE_ERROR},
    {"fatal", 5, MX_TRACE_FATAL},     {"always", 5, MX_TRACE_ALWAYS},
};

// The code of a trace level word (lowercase): its first characters must be those of a
// level's word, as many as that level needs. 0 when none matches.
uint32_t traceLevelCode(const std::string& word)
{
    // Only the first `least` characters are compared and the rest are ignored. So "verbosity"
    // compares "verbos" and yields the verbose code. Callers pass text already lowered, and they
    // treat the 0 result as an invalid level.
    for (const TraceLevel& l : kTraceLevels)
        if (word.size() >= l.least && word.compare(0, l.least, l.word, l.least) == 0)
            return l.code;
    return 0;
}

// Reverse lookup for display. The first entry holding the code wins, and a code absent from the
// table is shown as "unavail".
const char* traceLevelWord(uint32_t code)
{
    for (const TraceLevel& l : kTraceLevels)
        if (l.code == code)
            return l.word;
    return "unavail";
}

// A text shorter than the prefix compares as its whole self against the prefix, so it yields
// false.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A null pointer becomes an empty view before lowering, so a missing argument reads as "".
std::string lowered(const char* text) { return toLower(text ? std::string_view(text) : std::string_view()); }

// ---- dump ----

bool wwnChangeWaitsForReboot(Port& port, MX_STATUS& status)
{
    MX_WWN wwpn{}, wwnn{};
    uint32_t state = 0;
    status = MX_ReadWWN(port.proxy(), port.address(), MX_WWN_READ_CONFIGURED, &wwpn, &wwnn, &state);
    // "Not available" and "not supported" answers count as readable, so adapters without WWN
    // management can still be dumped.
    if (status != MX_OK && status != MX_ERR_WWN_NOT_AVAILABLE && status != MX_ERR_FUNCTION_NOT_SUPPORTED) {
        std::printf("\nERROR: Unable to read adapter information to perform dump\n");
        displayRMerror(status);
        return true;
    }
    // Reset so that a tolerated error from the read is not passed back as the result.
    status = MX_OK;
    if (state == MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT || state == MX_WWN_STATE_CONFIGURED_NONVOLATILE_REBOOT) {
        std::printf("\nERROR: WWN Management detected a new name change that requires a system reboot.\n");
        std::printf("Reboot the system. Dump is not allowed at this time.\n\n");
        status = 5;  // a refused dump is no success
        return true;
    }
    return false;
}

// Tells dumpResult which kind-specific messages apply to a status.
enum class DumpKind { Generic, Core, Efd, Fat };

// Prints the message for a dump status and returns the status unchanged, which makes the adapter
// code the handler's exit code. MX_ERR_DUMP_ADAPTER_STOPPED prints a success text yet returns
// nonzero. MX_ERR_INVALID_ARG for a FAT dump falls to the generic error and displayRMerror.
MX_STATUS dumpResult(MX_STATUS s, DumpKind kind)
{
    switch (s) {
    case MX_OK: std::printf("\nDump successful.\n"); break;
    case MX_ERR_DUMP_DIR_NOT_SET: std::printf("%s", kDirNotSet); break;
    case MX_ERR_DUMP_ADAPTER_STOPPED:
        std::printf("\nDump successful. The specified adapter has been stopped.\nPlease reboot your system to restart "
                    "the adapter.\n");
        break;
    case MX_ERR_DUMP_NO_FAT_DATA: std::printf("\nThe specified adapter does not have valid FAT data.\n"); break;
    default:
        if (s == MX_ERR_DUMP_NO_EFD_ENTRIES && kind == DumpKind::Efd) {
            std::printf("\nNo ExtFat log entries exist; no EFD file was produced.\n");
            break;
        }
        if (s == MX_ERR_INVALID_ARG && kind == DumpKind::Core) {
            std::printf("\nERROR: Bad Options argument(s).\n");
            break;
        }
        std::printf("\nERROR: Unable to produce dump file(s).\n");
        displayRMerror(s);
        break;
    }
    return s;
}

// The core dump's options: the words lowercased, joined by single blanks, "down" read
// as "dead".
std::string coreOptions(int argc, char** argv)
{
    // Words start at argv[2], after the adapter and "core". For example, argv {adapter, "core",
    // "Down", "Full"} gives "dead full".
    std::string options;
    for (int i = 2; i < argc; ++i) {
        std::string word = lowered(argv[i]);
        if (word == "down")
            word = "dead";
        // No blank goes before the first word. An empty argument still adds a separating blank
        // unless nothing precedes it.
        options += (options.empty() ? "" : " ") + word;
    }
    return options;
}

}  // namespace

KESTRO_HANDLER(KESTRO_Dump)
{
    // argv[0] names the adapter; argv[1], when present, chooses the dump kind.
    if (!record || record->argc < 1)
        return usageRefusal(HELP_DUMP_DUMP);
    // Lowered and cut to 63 characters. It stays empty for the bare command, which selects the
    // default dump below.
    const std::string second = record->argc > 1 ? lowered(record->argv[1]).substr(0, 63) : std::string();
    const bool core = second == "core";
    Port port(record->address);
    if (port.open() != MX_OK)
        return port.open(Failure{nullptr});

    bool extended = false, generic = false;
    // Three feature queries. Either of the first two reporting 1 marks the adapter extended, and
    // only the second marks it generic. For a core request, a failed query is skipped and counts
    // as extended, so the core path still runs and the direct-core query decides. For other
    // requests, any failed query ends the command.
    for (uint32_t f : {MX_FEATURE_DOWNLOAD_REBOOT_OK, MX_FEATURE_DOWNLOAD_EXTENDED_2, MX_FEATURE_DUMP_CORE}) {
        uint32_t value = 0;
        MX_STATUS s = port.feature(f, value);
        if (s != MX_OK) {
            if (core) {
                extended = true;
                continue;
            }
            std::printf("\nERROR: Unable to obtain dump capabilities of this adapter.\n");
            displayRMerror(s);
            return s;
        }
        if ((f == MX_FEATURE_DOWNLOAD_REBOOT_OK || f == MX_FEATURE_DOWNLOAD_EXTENDED_2) && value == 1)
            extended = true;
        if (f == MX_FEATURE_DOWNLOAD_EXTENDED_2 && value == 1)
            generic = true;
        // A successful query that reports the core feature as anything but 1 refuses a core
        // request at once.
        if (f == MX_FEATURE_DUMP_CORE && core && value != 1) {
            displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
            return MX_ERR_FUNCTION_NOT_SUPPORTED;
        }
    }

    MX_STATUS status = MX_OK;
    // Runs only after the capability checks pass; its status is either the read error or 5.
    if (wwnChangeWaitsForReboot(port, status))
        return status;

    // Adapters without extended dumps take only the bare command. Any argument is a usage error,
    // except "core", which is reported as not supported.
    if (!extended && record->argc > 1) {
        if (core) {
            displayRMerror(MX_ERR_FUNCTION_NOT_SUPPORTED);
            return MX_ERR_FUNCTION_NOT_SUPPORTED;
        }
        return usageRefusal(HELP_DUMP_DUMP);
    }

    std::printf("\nPerforming dump on %s.\n", record->argv[0]);

    // Legacy path. Unlike dumpResult, a failure other than a missing directory returns 1 instead
    // of the adapter status.
    if (!extended) {
        status = MX_GenerateDump(port.proxy(), port.address());
        if (status == MX_OK)
            std::printf("\nDump successful.\n");
        else if (status == MX_ERR_DUMP_DIR_NOT_SET)
            std::printf("%s", kDirNotSet);
        else {
            std::printf("\nERROR: Unable to produce dump files.\n.");
            displayRMerror(status);
            return 1;
        }
        return status;
    }

    // Efd covers both the RAM/flash choices and the non-generic default below.
    DumpKind kind = DumpKind::Efd;
    // The bare command produces a generic dump when the extended-2 feature was reported, and a RAM
    // EFD snapshot otherwise.
    if (second.empty()) {
        if (generic) {
            kind = DumpKind::Generic;
            status = MX_GenerateDump(port.proxy(), port.address());
        } else {
            status = MX_GenerateEfdDump(port.proxy(), port.address(), MX_EFD_SNAPSHOT_RAM, 0);
        }
    } else if (core) {
        kind = DumpKind::Core;
        std::string options = coreOptions(record->argc, record->argv);
        // Because the limit applies after joining, three 100-character words (302 characters with
        // blanks) are refused even though each alone fits.
        if (options.size() > kMaxCoreOptions) {
            std::printf("\nERROR: The core dump Options exceed the maximum length of %d characters.\n\n",
                        static_cast<int>(kMaxCoreOptions));
            return 4;
        }
        uint32_t value = 0;
        // The core dump is attempted when the direct-core query fails or reports 1. Only a
        // successful query with another value gives MX_ERR_FUNCTION_NOT_SUPPORTED, which
        // dumpResult then prints as the generic dump error.
        if (port.feature(MX_FEATURE_DUMP_CORE_DIRECT, value) != MX_OK || value == 1)
            status = MX_GenerateCoreDump(port.proxy(), port.address(), options.c_str());
        else
            status = MX_ERR_FUNCTION_NOT_SUPPORTED;
    } else if (second == "fat") {
        kind = DumpKind::Fat;
        status = MX_RetrieveFATDump2(port.proxy(), port.address());
    } else if (startsWith(second, "ram") || startsWith(second, "flash")) {
        uint32_t value = 0;
        MX_STATUS s = port.feature(MX_FEATURE_DUMP_EFD, value);
        if (s != MX_OK) {
            std::printf("\nERROR: Unable to obtain dump capabilities of this adapter.\n");
            displayRMerror(s);
            return s;
        }
        status = value != 1 ? MX_ERR_FUNCTION_NOT_SUPPORTED
                            : MX_GenerateEfdDump(port.proxy(), port.address(),
                                                 startsWith(second, "ram") ? MX_EFD_SNAPSHOT_RAM : MX_EFD_SNAPSHOT_FLASH, 0);
    } else {
        // Any other word is refused with code 4, the same code as an over-long core option string.
        std::printf("\nERROR: Invalid parameter value = %s.\n\n", second.c_str());
        std::printf("%s", HELP_DUMP_DUMP);
        return 4;
    }
    return dumpResult(status, kind);
}

// ---- retention count and directory ----

KESTRO_HANDLER(KESTRO_GetRetentionCount)
{
    // Takes no argument beyond argv[0]. The port is built from an empty MX_WWN rather than
    // record->address.
    if (record && record->argc > 1)
        return usageRefusal(HELP_DUMP_GET_RETENTION_COUNT);
    Port port(MX_WWN{});
    uint32_t count = 0;
    MX_STATUS status =
        port.call(Failure{"\nERROR: KESTRO_GetRetentionCount: MX_GetDumpRetentionCount call failed (%d)\n"},
                  [&](const MX_WWN& proxy, const MX_WWN& address) { return MX_GetDumpRetentionCount(proxy, address, &count); });
    if (status != MX_OK)
        return status;
    std::printf("\nKESTRO_GetRetentionCount: Success\n");
    // Cast for the %d format. A successful read returns 0, not the status.
    std::printf("RetentionCount = %d.\n", static_cast<int>(count));
    return 0;
}

KESTRO_HANDLER(KESTRO_SetRetentionCount)
{
    // One or two arguments; the value is the last one, which with a single argument is argv[0]
    // itself.
    if (!record || record->argc < 1 || record->argc > 2)
        return usageRefusal(HELP_DUMP_SET_RETENTION_COUNT);
    const char* text = record->argv[record->argc - 1];
    char* end = nullptr;
    // Cleared first because strtol sets errno only on a range error, so a stale value could
    // otherwise refuse a valid count.
    errno = 0;
    long count = std::strtol(text, &end, 10);
    // The whole text must be consumed. "12abc" stops at 'a' and is refused, and "" is refused.
    // Leading blanks and a sign are accepted by strtol, so " +5" passes if 5 is within range.
    // Out-of-range values are refused before the port is opened.
    if (!*text || *end || errno || count < static_cast<long>(MX_DUMP_RETENTION_MIN) ||
        count > static_cast<long>(MX_DUMP_RETENTION_MAX)) {
        std::printf("\nERROR: KESTRO_SetRetentionCount: value must be between %d and %d.",
                    static_cast<int>(MX_DUMP_RETENTION_MIN), static_cast<int>(MX_DUMP_RETENTION_MAX));
        return 1;
    }
    Port port(MX_WWN{});
    MX_STATUS status = port.call(
        Failure{"\nERROR: KESTRO_SetRetentionCount: MX_SetDumpRetentionCount call failed (%d)\n"},
        [&](const MX_WWN& proxy, const MX_WWN& address) { return MX_SetDumpRetentionCount(proxy, address, static_cast<uint32_t>(count)); });
    if (status == MX_OK)
        std::printf("\nKESTRO_SetRetentionCount: Success\n");
    return status;
}

KESTRO_HANDLER(KESTRO_GetDumpDirectory)
{
    if (record && record->argc > 1)
        return usageRefusal(HELP_DUMP_GET_DUMP_DIRECTORY);
    Port port(MX_WWN{});
    // Zeroed buffer whose full size is passed to the call, so it prints as empty if nothing is
    // written.
    char directory[256] = {};
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_GetDumpDirectoryA(port.proxy(), port.address(), directory, sizeof directory);
    if (status == MX_OK) {
        std::printf("\nKESTRO_GetDumpDirectory: Success\n");
        std::printf("\n Dump Directory = %s\n", directory);
    } else if (status == MX_ERR_DUMP_DIR_NOT_SET) {
        std::printf("\nERROR: The Dump Directory is not set. Use 'SetDumpDirectory' command to set the Dump Directory.");
    } else {
        // Failures other than a missing directory go through reportFailure with the call's
        // message; the status is returned in every case.
        reportFailure(Failure{"\nERROR: KESTRO_GetDumpDirectory: MX_GetDumpDirectory call failed (%d)\n"}, status);
    }
    return status;
}

KESTRO_HANDLER(KESTRO_SetDumpDirectory)
{
    // Same argument rule as SetRetentionCount: the directory is the last argument given.
    if (!record || record->argc < 1 || record->argc > 2)
        return usageRefusal(HELP_DUMP_SET_DUMP_DIRECTORY);
    // The raw argument, not lowered, so the directory's case is kept.
    const char* directory = record->argv[record->argc - 1];
    Port port(MX_WWN{});
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_SetDumpDirectory(port.proxy(), port.address(), directory);
    switch (status) {
    case MX_OK: std::printf("\nKESTRO_SetDumpDirectory: Success\n"); break;
    case MX_ERR_DUMP_DIR_UNOPENABLE:
        std::printf("\nERROR: KESTRO_SetDumpDirectory: MX_SetDumpDirectory call failed. The specified directory "
                    "['/vmfs/volumes/%s'] cannot be opened.\n",
                    directory);
        break;
    case MX_ERR_DUMP_CONFIG_FILE:
    case MX_ERR_FILE_OPEN:
        std::printf("\nERROR: KESTRO_SetDumpDirectory: MX_SetDumpDirectory call failed. The configuration file could "
                    "not be opened.\n");
        break;
    case MX_ERR_NOT_SUPPORTED:
        std::printf("The 'SetDumpDirectory' command is not supported on this operating system.\n");
        break;
    default: reportFailure(Failure{"\nERROR: KESTRO_SetDumpDirectory: MX_SetDumpDirectory call failed (%d)\n"}, status);
    }
    return status;
}

// ---- dump files ----

namespace {

// One fixed-size name slot of the list buffer. The static_assert guarantees no padding, so element
// i starts at i times MX_DUMP_NAME_SIZE.
struct DumpName {
    char text[MX_DUMP_NAME_SIZE];
};
static_assert(sizeof(DumpName) == MX_DUMP_NAME_SIZE);

// Element count handed to readGrowingList for the name list.
constexpr uint32_t kDumpNameRoom = 4;

// The extension runs from the last dot and must match one of the seven exactly, case included.
// "a.core" is shown; "a.CORE", "a.core.gz" and "core" are not.
bool shownDumpFile(const std::string& name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot);
    for (const char* e : {".fat", ".core", ".efd", ".txt", ".dmp", ".cee", ".bin"})
        if (ext == e)
            return true;
    return false;
}

// True only when a remote address is set and it is not a local-host address.
bool isRemoteHost() { return gpRemoteIpAddr && !VDN_IsLocalHostAddress(gpRemoteIpAddr); }

}  // namespace

KESTRO_HANDLER(KESTRO_GetDumpFileNames)
{
    if (record && record->argc > 1)
        return usageRefusal(HELP_DUMP_GET_DUMP_FILENAMES);
    Port port(MX_WWN{});
    MX_STATUS status = port.open();
    GrowingList<DumpName> list(MX_DUMP_LIST_HEADER);
    if (status == MX_OK) {
        // The lambda refills l.buffer() with MX_GetDumpFileNames. An allocation failure ends the
        // command with 1 before any status is examined.
        ListRead read = readGrowingList(list, kDumpNameRoom, [&](GrowingList<DumpName>& l) {
            return MX_GetDumpFileNames(port.proxy(), port.address(), l.buffer());
        });
        if (read.allocFailed) {
            std::printf("\nERROR: KESTRO_GetDumpFileNames: Unable to allocate buffer\n");
            return 1;
        }
        status = read.status;
    }
    if (status == MX_ERR_DUMP_DIR_NOT_SET) {
        std::printf("%s", kDirNotSet);
        return status;
    }
    if (status == MX_ERR_FILE_OPEN) {
        std::printf("\nERROR: KESTRO_GetDumpFileNames: Unable to open the Dump directory.");
        return status;
    }
    if (status != MX_OK)
        return reportFailure(Failure{"\nERROR: KESTRO_GetDumpFileNames: MX_GetDumpFileNames call failed (%d)\n"}, status);
    std::printf("\nKESTRO_GetDumpFileNames: Success\n");
    int shown = 0;
    for (uint32_t i = 0; i < list.count(); ++i) {
        // strnlen bounds the copy, so a name filling its slot without a terminator is still read
        // safely.
        std::string name(list[i].text, strnlen(list[i].text, sizeof list[i].text));
        if (shownDumpFile(name))
            std::printf("\n%d.   %s", ++shown, name.c_str());
    }
    std::printf("\n\nNo of Dump Files:   %d\n", shown);
    return 0;
}

KESTRO_HANDLER(KESTRO_GetDumpFile)
{
    // Same argument rule as the other setters; the file name is the last argument.
    if (!record || record->argc < 1 || record->argc > 2) {
        std::printf("\n");
        return usageRefusal(HELP_DUMP_GET_DUMP_FILE);
    }
    constexpr const char kLocal[] = "\nERROR: GetDumpFile is not supported on the local host. You must use the 'h=' "
                                    "option to specify a remote host.\n";
    // Refused locally before any port is opened. The adapter answering MX_ERR_NOT_SUPPORTED prints
    // the same text.
    if (!isRemoteHost()) {
        std::printf("%s", kLocal);
        return MX_ERR_NOT_SUPPORTED;
    }
    Port port(MX_WWN{});
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_GetDumpFile(port.proxy(), port.address(), record->argv[record->argc - 1]);
    switch (status) {
    case MX_OK: std::printf("\nKESTRO_GetDumpFile: Success\n"); break;
    case MX_ERR_NOT_SUPPORTED: std::printf("%s", kLocal); break;
    case MX_ERR_DUMP_DIR_NOT_SET: std::printf("%s", kDirNotSet); break;
    default: reportFailure(Failure{"\nERROR: KESTRO_GetDumpFile: MX_GetDumpFile call failed (%d)\n"}, status);
    }
    return status;
}

KESTRO_HANDLER(KESTRO_DeleteDumpFiles)
{
    // Exactly the adapter argument. Unlike the directory commands, this one uses record->address
    // for its port.
    if (!record || record->argc != 1)
        return usageRefusal(HELP_DUMP_DELETE_DUMP_FILES);
    Port port(record->address);
    MX_STATUS status = port.open();
    if (status == MX_OK)
        status = MX_DeleteDumpFiles(port.proxy(), port.address());
    if (status == MX_OK)
        std::printf("\nKESTRO_DeleteDumpFiles: Success\n");
    else if (status == MX_ERR_DUMP_DIR_NOT_SET)
        std::printf("%s", kDirNotSet);
    else
        reportFailure(Failure{"\nERROR: KESTRO_DeleteDumpFiles: MX_DeleteDumpFiles call failed (%d)\n"}, status);
    return status;
}

// ---- advanced dump settings ----

namespace {

// The module name is fixed-width, so %.*s bounds the print. A modes count above MX_FAT_MAX_MODES
// prints an error but still lists the first MX_FAT_MAX_MODES modes.
void printModule(const MX_FAT_MODULE& module, uint32_t modesPerModule)
{
    std::printf("\n\n     Module Name : %.*s", static_cast<int>(sizeof module.name), module.name);
    std::printf("\n\n     Mode     PortMask     FuncMask     TraceLevel\n");
    std::printf("     ----     --------     --------     ----------\n");
    if (modesPerModule > MX_FAT_MAX_MODES)
        std::printf("\nERROR: invalid value reported for '# of supported modes' field (=%d).\n",
                    static_cast<int>(modesPerModule));
    uint32_t modes = std::min(modesPerModule, MX_FAT_MAX_MODES);
    for (uint32_t k = 0; k < modes; ++k) {
        const MX_FAT_MODE& mode = module.modes[k];
        std::string name(mode.name, strnlen(mode.name, sizeof mode.name));
        // Mode names are bounded by strnlen, and codes missing from the level table print as
        // "unavail".
        std::printf("    %5s     %4x          %4x        %9s\n", name.c_str(), mode.portMask, mode.funcMask,
                    traceLevelWord(mode.traceLevel));
    }
}

}  // namespace

KESTRO_HANDLER(KESTRO_GetAdvancedDumpSettings)
{
    // The bare command lists every module; a second argument shows only the module with that name.
    if (!record || record->argc < 1 || record->argc > 2) {
        std::printf("\n");
        return usageRefusal(HELP_DUMP_GET_ADVANCED_FAT);
    }
    Port port(record->address);
    MX_FAT_CONFIG config{};
    MX_STATUS status = port.call(Failure{"\nERROR: Unable to retrieve advanced dump configuration settings.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& address) {
                                     return MX_Get_BE_EventLogConfigDataAll(proxy, address, &config);
                                 });
    if (status != MX_OK)
        return status;
    // A module count above the reported log-entry maximum is taken as a bad reply, and nothing is
    // printed from it.
    if (config.moduleCount > config.maxLogEntries) {
        std::printf("\nERROR: Invalid number of entries in FAT data = %d.\n", static_cast<int>(config.moduleCount));
        return 1;
    }
    // The modules shown are those the reply holds, whatever count it reports.
    const uint32_t modules = std::min(config.moduleCount, MX_FAT_MAX_MODULES);
    if (record->argc == 1) {
        std::printf("\n\n\n  Maximum Log Entries : %d\n", static_cast<int>(config.maxLogEntries));
        std::printf("  Log Entry Size      : %d\n", static_cast<int>(config.logEntrySize));
        std::printf("  Log Type            : %.*s\n\n\n", static_cast<int>(sizeof config.logType), config.logType);
        for (uint32_t m = 0; m < modules; ++m)
            printModule(config.modules[m], config.modesPerModule);
        return 0;
    }
    const std::string wanted = lowered(record->argv[1]);
    for (uint32_t m = 0; m < modules; ++m) {
        const MX_FAT_MODULE& module = config.modules[m];
        // Both names are lowered and must be equal, so the match ignores case but not length. The
        // first match is printed.
        if (lowered(std::string(module.name, strnlen(module.name, sizeof module.name)).c_str()) == wanted) {
            printModule(module, config.modesPerModule);
            return 0;
        }
    }
    std::printf("\nERROR: Invalid parameter. No match found for module name %s.\n", record->argv[1]);
    return 1;
}

namespace {

// Prints only the help text, without the count banner, and returns 1 through the comma operator.
int settingsRefusal() { return std::printf("%s", HELP_SET_ADVANCED_DUMP_FAT), 1; }

// A mask value: hex digits only. False when it is not one.
bool hexValue(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 8 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

}  // namespace

KESTRO_HANDLER(KESTRO_SetAdvancedDumpSettings)
{
    if (!record || record->argc < 2)
        return usageRefusal(HELP_SET_ADVANCED_DUMP_FAT);
    // Arguments are lowered as collected. Each must be at least 8 characters unless it starts with
    // "default". "mode=ram" is exactly 8 and passes, while "po=3" is refused.
    std::vector<std::string> args;
    for (int i = 1; i < record->argc; ++i) {
        args.push_back(lowered(record->argv[i]));
        if (args.back().size() < 8 && !startsWith(args.back(), "default")) {
            std::printf("\nERROR: Invalid Parameter = %s; length too short.\n\n", args.back().c_str());
            return settingsRefusal();
        }
    }
    Port port(record->address);
    MX_STATUS status = MX_OK;
    // A first argument starting with "default" restores the default configuration; any further
    // arguments are length-checked but otherwise ignored.
    if (startsWith(args[0], "default")) {
        status = port.call(Failure{"\nERROR: Failed setting of advanced dump configuration.\n"},
                           [](const MX_WWN& proxy, const MX_WWN& address) { return MX_Set_BE_DefaultLoggingConfig(proxy, address); });
    } else {
        // Module and mode are required, and up to four mask or level options may follow. Repeats
        // are not refused, so a later portmask overrides an earlier one.
        if (args.size() < 3) {
            std::printf("\nERROR: Insufficient number of parameters\n\n");
            return settingsRefusal();
        }
        if (args.size() > 6) {
            std::printf("\nERROR: Excessive number of parameters\n\n");
            return settingsRefusal();
        }
        MX_FAT_MODULE_SETTING setting{};
        // Options not given stay MX_FAT_UNCHANGED, so only the masks and level supplied are
        // altered.
        setting.portMask = setting.funcMask = setting.traceLevel = MX_FAT_UNCHANGED;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            size_t eq = arg.find('=');
            if (eq == std::string::npos) {
                std::printf("\nERROR: Invalid parameter = %s; parameter missing equals sign.\n\n", arg.c_str());
                return settingsRefusal();
            }
            // The key ends at the first '='. "portmask=" leaves an empty value and is refused.
            const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
            if (value.empty()) {
                std::printf("\nERROR: Invalid parameter = %s; no spaces after the '='.\n\n", arg.c_str());
                return settingsRefusal();
            }
            if (i == 0) {
                // The key only needs to start with "module", so "modulename=x" passes. The value
                // must be shorter than the zeroed field, which leaves room for its terminator.
                if (!startsWith(key, "module") || value.size() >= sizeof setting.moduleName) {
                    std::printf("\nERROR: Invalid parameter = %s.\n\n", arg.c_str());
                    return settingsRefusal();
                }
                std::memcpy(setting.moduleName, value.data(), value.size());
            } else if (i == 1) {
                if (!startsWith(key, "mode")) {
                    std::printf("\nERROR: Invalid parameter = %s.\n\n", arg.c_str());
                    return settingsRefusal();
                }
                // Exact match after lowering, so "RAM" works but "ram0" does not.
                if (value != "ram" && value != "uart") {
                    std::printf("\nERROR: Invalid parameter = %s; mode must be either 'ram' or 'uart'.\n\n", arg.c_str());
                    return settingsRefusal();
                }
                std::memcpy(setting.modeName, value.data(), value.size());
            } else if (startsWith(arg, "po") && startsWith(key, "portmask")) {
                uint32_t mask = 0;
                if (!hexValue(value, mask)) {
                    std::printf("\nError: Bad port mask parameter.\n\n");
                    return settingsRefusal();
                }
                // Port masks run from 0 to f; "10" parses as 16 and is refused.
                if (mask > 0xF) {
                    std::printf("\nERROR: port mask hex value invalid; value = %x.\n\n", mask);
                    std::printf("Port mask value must be a hex value between 0 and f inclusive.\n\n");
                    return settingsRefusal();
                }
                setting.portMask = mask;
            } else if (startsWith(arg, "fu") && startsWith(key, "funcmask")) {
                uint32_t mask = 0, wide = 0;
                if (!hexValue(value, mask)) {
                    std::printf("\nError: Bad function mask parameter.\n\n");
                    return settingsRefusal();
                }
                // The port is opened and the 8-bit feature queried only when a function mask is
                // given. A failure refuses the whole command.
                if (port.open() != MX_OK || port.feature(MX_FEATURE_FAT_FUNCMASK_8BIT, wide) != MX_OK) {
                    std::printf("\nERROR: Unable to get feature list for this adapter.\n");
                    return settingsRefusal();
                }
                // When the feature reports 1, "ff" is accepted; otherwise anything above f, such
                // as "1f", is refused.
                const uint32_t most = wide == 1 ? 0xFF : 0xF;
                if (mask > most) {
                    std::printf("\nERROR: function mask hex value invalid; value = %x.\n\n", mask);
                    std::printf("Function mask value must be a hex value between 0 and %x inclusive.\n\n", most);
                    return settingsRefusal();
                }
                setting.funcMask = mask;
            } else if (startsWith(arg, "tr") && startsWith(key, "tracelevel")) {
                // Uses the prefix table, so "tracelevel=warnin" selects warning and
                // "tracelevel=warn" is refused.
                uint32_t code = traceLevelCode(value);
                if (code == 0) {
                    std::printf("\nERROR: Invalid trace level parameter value = %s.\n\n", value.c_str());
                    return settingsRefusal();
                }
                setting.traceLevel = code;
            } else {
                std::printf("\nERROR: Invalid parameter = %s.\n\n", arg.c_str());
                return settingsRefusal();
            }
        }
        // Sent once, after every argument has passed validation, so a bad option never leaves a
        // partial change.
        status = port.call(Failure{"\nERROR: Failed setting of advanced dump configuration.\n"},
                           [&](const MX_WWN& proxy, const MX_WWN& address) {
                               return MX_Set_BE_EventLogConfigDataModule(proxy, address, &setting);
                           });
    }
    if (status == MX_OK)
        std::printf("\nAdvanced dump settings configured successfully.\n");
    return status;
}

KESTRO_HANDLER(KESTRO_SetAdvancedDumpTraceLevel)
{
    // Counts arguments after argv[0]: the level assignment plus one or two destination words.
    const int count = record ? record->argc - 1 : 0;
    if (count < 2 || count > 3) {
        std::printf("\nERROR: Invalid parameter count = %d.\n", count);
        std::printf("%s", HELP_SET_ADVANCED_TRACE_LEVEL);
        return 1;
    }
    uint32_t code = 0, uart = 0, ram = 0;
    // Example: "tracelevel=error uart" sets the error code with uart 1 and ram 0. A repeat such as
    // "ram ram" is accepted. Any argument under 3 characters is refused.
    for (int i = 1; i <= count; ++i) {
        std::string arg = lowered(record->argv[i]);
        if (arg.size() < 3) {
            std::printf("\nERROR: Invalid parameter = %s; length too short.\n", arg.c_str());
            std::printf("%s", HELP_SET_ADVANCED_TRACE_LEVEL);
            return 1;
        }
        bool ok = true;
        if (i == 1) {
            size_t eq = arg.find('=');
            // Short-circuiting leaves code unset unless an '=' is present and the key starts with
            // "tracelevel". The level word after '=' then goes through the prefix table.
            ok = eq != std::string::npos && startsWith(arg.substr(0, eq), "tracelevel") &&
                 (code = traceLevelCode(arg.substr(eq + 1))) != 0;
        } else if (arg == "ram") {
            ram = 1;
        } else if (arg == "uart") {
            uart = 1;
        } else {
            ok = false;
        }
        if (!ok) {
            std::printf("\nERROR: Invalid parameter: %s.\n\n", arg.c_str());
            std::printf("%s", HELP_SET_ADVANCED_TRACE_LEVEL);
            return 1;
        }
    }
    Port port(record->address);
    MX_STATUS status = port.call(Failure{"\nERROR: Failed setting of new trace level configuration.\n"},
                                 [&](const MX_WWN& proxy, const MX_WWN& address) {
                                     return MX_Set_BE_EventLogTraceLevel(proxy, address, code, uart, ram);
                                 });
    if (status == MX_OK)
        std::printf("\nTrace level successfully set for all modules.\n");
    return status;
}

// ---- semaphore tests ----

namespace {

// Board number shared by every semaphore test.
constexpr uint32_t kBoard = 0;

unsigned long threadId() { return static_cast<unsigned long>(::pthread_self()); }

// Every format gets both id and seconds; formats using only the id ignore the extra argument. The
// flush keeps interleaved thread output in order of printing.
void say(const char* format, unsigned long id, int seconds = 0)
{
    std::printf(format, id, seconds);
    std::fflush(stdout);
}

// The test's hold time: a whole number of seconds, 0 to a day. False when it is not one.
bool holdSeconds(const char* text, int& seconds)
{
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(text, &end, 10);
    if (!*text || *end || errno || n < 0 || n > 86400)
        return false;
    seconds = static_cast<int>(n);
    return true;
}

// Sleeps one second per loop, so 0 returns at once.
void sleepFor(int seconds)
{
    for (int i = 0; i < seconds; ++i)
        platform::sleepMicroseconds(1000000);
}

void semaphoreThread(int seconds)
{
    const unsigned long id = threadId();
    say("\nThread %lx now starting up and sleeping %d seconds!\n", id, seconds);
    // The semaphore is released only after a successful acquire, and the thread logs its exit
    // either way.
    if (acquireHbaSemaphoreByBoardNumber(kBoard) == MX_OK) {
        say("\nThread %lx SUCCESS getting semaphore; sleeping %d seconds!\n", id, seconds);
        sleepFor(seconds);
        say("\nThread %lx releasing semaphore!\n", id);
        releaseHbaSemaphoreByBoardNumber(kBoard);
    } else {
        say("\nThread %lx failed to get semaphore.\n", id);
    }
    say("\nThread %lx now exitting!\n", id);
}

}  // namespace

KESTRO_HANDLER(KESTRO_SemaphoreTestProcess)
{
    int seconds = 0;
    // Expects exactly argv[1] as the hold time. Bad input returns -1, and a failed acquire returns
    // 1.
    if (!record || record->argc != 2 || !holdSeconds(record->argv[1], seconds)) {
        std::printf("\nkestro: process semaphore test, bad # of arguments, 3 arguments, last is time in seconds.\n");
        return -1;
    }
    const unsigned long id = threadId();
    say("\nkestro: thread %lx beginning process semaphore test, hold semaphore for %d seconds.\n", id, seconds);
    if (acquireHbaSemaphoreByBoardNumber(kBoard) != MX_OK) {
        std::printf("\nkestro: process failed to get semaphore.\n");
        std::fflush(stdout);
        return 1;
    }
    say("\nkestro: thread %lx success getting semaphore, sleep %d seconds.\n", id, seconds);
    sleepFor(seconds);
    // Released after the full hold, before the success message prints.
    releaseHbaSemaphoreByBoardNumber(kBoard);
    say("\nkestro: thread %lx success releasing semaphore.\n", id);
    return 0;
}

KESTRO_HANDLER(KESTRO_SemaphoreTestThread)
{
    int seconds = 0;
    if (!record || record->argc != 2 || !holdSeconds(record->argv[1], seconds)) {
        std::printf("\nkestro: thread semaphore test, bad # of arguments, 3 arguments, last is time in seconds.\n");
        return -1;
    }
    std::printf("\nkestro: beginning thread semaphore test, hold semaphore for %d seconds.\n", seconds);
    std::fflush(stdout);
    std::vector<std::thread> threads;
    // Three threads contend for the same board semaphore. A thread that cannot be created throws
    // std::system_error, which is reported, and the test goes on with the rest.
    for (int n = 1; n <= 3; ++n) {
        try {
            threads.emplace_back(semaphoreThread, seconds);
        } catch (const std::system_error&) {
            std::printf("\nmain: pthread_create %d failed", n);
            std::fflush(stdout);
        }
    }
    std::printf("\nmain: main thread sleeping 25 seconds and then exitting");
    std::fflush(stdout);
    // A fixed 25-second pause. With longer hold times, the joins below wait past it until every
    // thread has released and finished.
    sleepFor(25);
    // The threads end before the command does: none may hold the semaphore at exit.
    for (std::thread& t : threads)
        t.join();
    std::printf("\nmain: main thread exitting");
    std::fflush(stdout);
    return 0;
}
