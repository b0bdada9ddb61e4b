// Hosts and adapter discovery: the adapter list, the host file of remote hosts and the
// remote views.
#pragma once

#include "mgmt/mxapi.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestro::hosts {

// ---- text output ----------------------------------------------------------------------
// printf-style formatting appended to a string: reports are built as text so that hosts
// asked at the same time still print in order.
void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text of a fixed field: up to its terminator or the field's end (records from another
// host may fill a field completely), control characters escaped (printableText).
std::string fixedFieldText(const char* field, size_t size);

// ---- adapter list ---------------------------------------------------------------------
// A port description as a block of labelled lines, appended to `out`.
void formatAIBContents(const MX_AIB& record, std::string& out);

// Filters of the listing. `type` is one of iscsi, nic, roce, nic+roce, fcoe, fc (any
// case); `model` matches the whole model text, or its beginning when it ends with "*"
// (both without regard to case). A null filter passes every record.
bool passesTypeFilter(const MX_AIB& record, const char* type);
bool passesModelFilter(const MX_AIB& record, const char* model);

// The address a command takes for a listed port: the WWPN as xx:xx:xx:xx:xx:xx:xx:xx,
// or the MAC address as xx-xx-xx-xx-xx-xx for iSCSI, NIC and NIC+RoCE ports.
std::string portAddressText(const MX_AIB& record);
// The addresses of the manageable ports of the host in effect (this host, or the remote
// host given with h=), in list order, each once. Empty when the host cannot be asked.
std::vector<std::string> portAddressesOfHostInEffect();

// ---- host file ------------------------------------------------------------------------
// Lines of the host file are parsed in buffers of this size; a longer line is no entry.
constexpr size_t kHostLineSize = 1024;

// Reads the next line of the host file whole, its newline included (a line longer than
// kHostLineSize is never cut into pieces that would read as lines of their own). False
// at the end of the file or on a read error (tell them apart with ferror).
bool readHostLine(FILE* file, std::string& line);
// Column where "# name" starts on a line written by addhost.
constexpr size_t kHostNameColumn = 48;

// The host file "hbahosts.lst" in the install directory (empty when unknown).
std::string hostFilePath();

// The first word of a host name as readers of the host file take it: leading spaces and
// tabs skipped, ending at a space, tab, control character or colon (a name with a colon
// would make its line read as an IPv6 entry).
std::string hostNameWord(const std::string& name);
// The line addhost writes for a host: the address (with its port when not 0, IPv6 in
// brackets then), spaces up to column 48, "# " and the first word of the host name when
// the line stays under kHostLineSize characters, and a newline.
std::string formatHostLine(const char* address, int port, bool ipv6, const std::string& hostName);

}  // namespace kestro::hosts

// ---- adapter list (the listing's named steps) -------------------------------------------
// Prints one port description as a block of labelled lines.
void showAIBContents(const MX_AIB* record);
// 1 when the record's first 8 bytes are already in the list; otherwise appends them
// (growing the list by one entry) and returns 0. Ends the process when memory runs out.
int isDuplicateEntryInWWPNList(const MX_AIB* record, MX_WWN** list, uint32_t* count);

// ---- host file (the named steps of addhost and removehost) -------------------------------
// Parses one line of the host file. Returns 1 for an entry (address, port when the line
// gives one, host name or empty), 0 for any other line. `name` and `address` must each
// hold kestro::hosts::kHostLineSize bytes; lines of kHostLineSize characters or more are
// no entry. The line buffer is cut in place.
int ParseHostEntry(char* line, char* name, char* address, int* port);

int handlerAddRemOOBHost(const char* rowName, int count, const char* hostText);
int AddOOBHost(const char* hostText);
int RemoveOOBHost(const char* hostText);

// ---- remote views ---------------------------------------------------------------------
// Lists the ports of the remote host in effect (gpRemoteIpAddr, gRemoteIpPortNumber).
// Returns 0 when the host was listed (also when none of its ports passed the filters),
// else the status of the failure (301 to 303 for a host not reached).
int ShowOOBHbas(int fromHostFile, const char* hostName, const char* model, const char* type);
// The h= case: ShowOOBHbas not from the host file, without a host name.
int ShowOOBHbasForHostArg(const char* model, const char* type);
// Lists the ports of every host in the host file. The hosts are asked at the same time;
// the output is that of asking them one by one, in host-file order.
void ShowOOBHostHbas(const char* model, const char* type);
