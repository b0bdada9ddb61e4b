/*
 * Runs one command line: it lowercases the command word into gCmdWordBuf, finds its row in the
 * command table and builds the InvocationRecord whose argv starts after the command word. It then
 * checks the argument counts against the row and parses the address argument for rows with the
 * address flag. It applies the read-only and no-remote rules and finally calls the row's handler.
 * Each check prints its own message and returns early, mostly with -1; otherwise the handler's
 * result is returned.
 */
#include "cli/dispatch.h"

#include "cli/addressing.h"
#include "cli/globals.h"
#include "cli/help.h"
#include "cli/shell.h"
#include "cli/text.h"
#include "mgmt/mxutil.h"

#include <cstdio>
#include <cstring>

using kestro::toLowerInto;

// Falls back to the general help whenever DoCommandHelpRequest reports a nonzero status for the
// row's name.
static void showRowHelp(const CommandDescriptor* row)
{
    if (DoCommandHelpRequest(1, row->name, nullptr) != 0)
        DisplayGeneralHelp();
}

// Returns 0 for a null row or a row without the active flag, and -1 with a message otherwise. The
// message depends on gConfiguredSecureMgmt. ProcessCmd calls this only when gConfiguredReadOnly is
// set.
int enforce_read_only_mode(const CommandDescriptor* row)
{
    if (!row || !hasActiveFlag(*row))
        return 0;
    if (gConfiguredSecureMgmt) {
        std::printf("\nERROR: The provided credentials do not allow active management of adapters.\n");
        displayRMerror(181);
    } else {
        std::printf("\nError: The CLI on this host cannot perform active management of adapters.\n");
        std::printf("The requested command (%s) is not permitted.\n", row->name);
    }
    return -1;
}

// A word that selects no row counts as active, so an unknown command is treated like one that
// manages adapters.
bool isActiveCommand(const char* word)
{
    char lower[256];
    toLowerInto(lower, sizeof lower, word ? word : "");
    const CommandDescriptor* row = FindCmdTableEntry(lower);
    return !row || hasActiveFlag(*row);
}

int ProcessCmd(int argc, char** argv)
{
    if (argc < 2 || !argv || !argv[1]) {
        std::printf("No command specified!\n");
        DisplayGeneralHelp();
        return -1;
    }
    // The lowercase copy stays in gCmdWordBuf because the "dump" test below reads it after argv[1]
    // may have been overwritten.
    toLowerInto(gCmdWordBuf, sizeof gCmdWordBuf, argv[1]);
    const CommandDescriptor* row = FindCmdTableEntry(gCmdWordBuf);
    if (!row) {
        if (gbRunningShell)
            std::printf("\nInvalid command: %s\nTo view valid commands, type 'help'.\n", gCmdWordBuf);
        else
            std::printf("\nInvalid command: %s\nTo view valid commands, type 'kestro help'.\n", gCmdWordBuf);
        return -1;
    }

    InvocationRecord record;
    std::memset(&record, 0, sizeof record);
    record.row = row;
    record.argc = argc - 2;
    record.argv = argv + 2;

    // In the shell the current port stands in for a missing or unparsable address.
    if (gbRunningShell && gpCurrWWN_MAC && hasAddressFlag(*row) && row->minArgs != 0) {
        MX_WWN probe;
        // The || order matters: str2HBAName only runs when argc has reached minArgs (at least 1),
        // so argv[0] exists. For a shell line "x" with minArgs 1, argv {prog,"x"} becomes argv+1 =
        // {port} and argc 1. A first argument that is not an address is kept but shifted to second
        // place.
        if (static_cast<uint32_t>(record.argc) < row->minArgs || str2HBAName(&probe, record.argv[0]) != 0) {
            argv[1] = const_cast<char*>(gpCurrWWN_MAC);
            record.argv = argv + 1;
            record.argc = argc - 1;
        }
    }

    if (static_cast<uint32_t>(record.argc) < row->minArgs) {
        if (record.argc == 0 && hasAddressFlag(*row))
            std::printf("\nERROR: Must supply World Wide Port Name or MAC address\n\n");
        else
            std::printf("\nERROR: Insufficient number of parameters\n");
        showRowHelp(row);
        return -1;
    }
    // A row whose maxArgs is kAnyArgs can never fail this test.
    if (static_cast<uint32_t>(record.argc) > row->maxArgs) {
        std::printf("\nERROR: Excessive number of parameters\n");
        showRowHelp(row);
        return -1;
    }

    if (record.argc >= 1 && hasAddressFlag(*row)) {
        std::memset(&record.address, 0, sizeof record.address);
        bool core = false;
        if (std::strncmp(gCmdWordBuf, "dump", 4) == 0 && record.argc >= 2) {
            // "dump <addr> core..." only parses the address; other second words stay whole.
            char second[5];
            toLowerInto(second, sizeof second, record.argv[1]);
            // The buffer holds four characters, so any second word beginning with "core" in any
            // case, such as "Coredump", is overwritten in place with "core". The source word has
            // at least five bytes, so the five-byte copy fits.
            if (std::strncmp(second, "core", 4) == 0) {
                std::memcpy(record.argv[1], second, 5);
                core = true;
            }
        }
        if (core) {
            if (str2HBAName(&record.address, record.argv[0]) != 0) {
                printInvalidAddressFormat();
                return 5;
            }
        } else {
            int status = validateArgAddr(&record.address, record.argv[0]);
            if (status != 0)
                return status;
        }
    }

    // The read-only and remote checks come after the address is parsed, so a malformed address is
    // reported first.
    if (gConfiguredReadOnly) {
        int status = enforce_read_only_mode(row);
        if (status != 0)
            return status;
    }
    if (hasNoRemoteFlag(*row) && gpRemoteIpAddr) {
        std::printf("\nERROR: Remote access not supported for this command.\n");
        return -1;
    }
    return row->handler(&record);
}
