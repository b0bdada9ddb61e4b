// What every iSCSI command handler shares.
#pragma once

#include "cli/cmdtable.h"
#include "iscsi/options.h"
#include "mgmt/mx_core.h"

namespace kestro::iscsi {

// The first steps of an iSCSI handler: the command's validator (when it refuses,
// "\n-- Use --\n" and the command's usage text follow, and the result is 1), then argument
// 0 as the adapter address (the invalid-address message and 5 when it is none). 0 when
// the handler goes on with `address`; 4 without a record.
int prologue(const InvocationRecord* record, IscsiValidator validator, MX_WWN& address);

// "\n-- Use --\n" and the command's usage text.
void printUse(const InvocationRecord* record);

}  // namespace kestro::iscsi
