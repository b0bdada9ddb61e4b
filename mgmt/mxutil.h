// The program's helpers around the management library: the host in effect, its proxy
// address and the library's text of a status.
#pragma once

#include "mgmt/mxapi.h"

#include <string>
#include <string_view>

// The host the library calls of this process go to: the remote host text (nullptr for
// this host) and its TCP port. Settled at start-up from h=; SetProxyAddr replaces the
// port with the one the host's address record names.
extern const char* gpRemoteIpAddr;
extern uint16_t gRemoteIpPortNumber;

// Prints "\nERROR: <status>: text\n" with the library's text of the status.
void displayRMerror(MX_STATUS status);
// Fills the proxy address of the host in effect: all zero for this host, else the
// lookup-table address of the remote host (its port replaces gRemoteIpPortNumber).
MX_STATUS SetProxyAddr(MX_WWN* proxy);

namespace kestro {

// Text as it may be printed on a terminal: control characters (C0, DEL, and C1 written
// in UTF-8) become \xHH, so text from another host or a file never reaches the terminal
// raw. Other text is unchanged.
std::string printableText(std::string_view text);

}  // namespace kestro
