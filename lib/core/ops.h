// Every library operation is written once, as a function from plain inputs to plain
// outputs (JSON values) over a host model. A call runs here when its proxy address is
// all zero and on the named host's agent otherwise; the agent runs the same function.
#pragma once

#include "lib/core/host.h"
#include "mgmt/mx_core.h"

#include <string>
#include <vector>

namespace mx {

using ReadFn = int (*)(const json& model, const json& in, json& out);
using WriteFn = int (*)(json& model, const json& in, json& out);

// One operation. Exactly one of read and write is set: a write operation runs under the
// model lock on a fresh copy of the model, which is saved when it returns 0.
struct OpDef {
    const char* name;
    ReadFn read;
    WriteFn write;
};

// The operations of each area of the library (each defined in its area's folder).
const std::vector<OpDef>& coreOps();
const std::vector<OpDef>& hostsOps();
const std::vector<OpDef>& infoOps();
const std::vector<OpDef>& configOps();

const OpDef* findOp(const std::string& name);

// Runs an operation here or on the host the proxy address names.
int call(const char* op, const MX_WWN* proxy, const json& in, json& out);
// Runs an operation on this process's host (the agent's entry point too).
// With readOnly set, write operations are refused.
int callLocal(const std::string& op, const json& in, json& out, bool readOnly = false);

// Status of an injected failure for this call (and adapter, when given), or 0. A failure
// given with a count is used up one by one.
int injectedFailure(const std::string& callName, const MX_WWN* adapter);

// Address text as it travels between caller and operation: eight bytes, "xx:xx:...".
std::string addrText(const MX_WWN& address);
// Parses "xx:xx:xx:xx:xx:xx:xx:xx" and MAC text "xx-xx-xx-xx-xx-xx"; false when malformed.
bool parseAddrText(const std::string& text, MX_WWN& address);
bool isZeroAddr(const MX_WWN& address);

// The array under `key`, or an empty array: iterating it copies nothing.
const json& arrayAt(const json& object, const char* key);

// The port (PCI function) of the model with this address, with its adapter; nullptr
// when there is none. A MAC address typed without a logical HBA number matches the
// port of that MAC address whatever its number.
struct PortRef {
    const json* adapter = nullptr;
    const json* port = nullptr;
};
PortRef findPort(const json& model, const MX_WWN& address);
json* findPortMutable(json& model, const MX_WWN& address);
// The 8-byte address of a model port.
MX_WWN portAddress(const json& port);
// Adapter-level values overlaid with the port's own: the port's view of section `key`.
json mergedSection(const PortRef& ref, const char* key);

}  // namespace mx
