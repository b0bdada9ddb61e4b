#include "cli/shell.h"

#include "cli/handlers.h"

#include <cstdio>

const char* gpCurrWWN_MAC = nullptr;

KESTRO_HANDLER(KESTRO_RunCommandShell)
{
    (void)record;
    std::printf("\nERROR: The shell command is not available yet in this version of kestro.\n");
    return 1;
}
