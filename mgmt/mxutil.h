// The program's helpers around the management library.
#pragma once

#include "mgmt/mxapi.h"

// Prints "\nERROR: <status>: text\n" with the library's text of the status.
void displayRMerror(MX_STATUS status);
// Fills the proxy address of the host in effect: all zero for this host, else the
// lookup-table address of the remote host (its port replaces gRemoteIpPortNumber).
MX_STATUS SetProxyAddr(MX_WWN* proxy);
