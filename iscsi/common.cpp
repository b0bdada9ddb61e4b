/*
 * Shared start of the iSCSI handlers: prologue checks the record, runs the command's validator and
 * reads argument 0 as the adapter address, calling printUse when the validator refuses.
 */
#include "iscsi/common.h"

#include "cli/addressing.h"

#include <cstdio>

namespace kestro::iscsi {

void printUse(const InvocationRecord* record)
{
    std::printf("\n-- Use --\n");
    std::printf("\n%s\n", record && record->row && record->row->helpText ? record->row->helpText : "");
}

int prologue(const InvocationRecord* record, IscsiValidator validator, MX_WWN& address)
{
    // Checked before the validator so argv[0] exists for the address parse.
    if (!record || !record->argv || record->argc < 1)
        return 4;
    if (validator(record->argc, record->argv) != 0) {
        printUse(record);
        return 1;
    }
    if (str2HBAName(&address, record->argv[0]) != 0) {
        printInvalidAddressFormat();
        return 5;
    }
    return 0;
}

}  // namespace kestro::iscsi
