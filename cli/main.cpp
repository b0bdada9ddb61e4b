/*
 * Runs the command line and exits with its status through kestroExit.
 */
#include "cli/startup.h"

int main(int argc, char** argv)
{
    kestroExit(kestroMain(argc, argv));
}
