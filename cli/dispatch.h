// The dispatcher: finds a command's row, checks its arguments and modes, runs it.
#pragma once

#include "cli/cmdtable.h"

int ProcessCmd(int argc, char** argv);
int enforce_read_only_mode(const CommandDescriptor* row);
bool isActiveCommand(const char* word);
