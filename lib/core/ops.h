// Every library operation is written once, as a function from plain inputs to plain
// outputs (JSON values) over the host model (model.h). A call runs here when its proxy
// address is all zero and on the named host's agent otherwise; the agent runs the same
// function.
//
// Each area of the library keeps its operations in a constexpr table in its header
// (lib/<area>/<area>_ops.h, e.g. info::kOps); the central registry (registry.cpp) lists
// the areas once. A wrapper names its operation through its area's table at compile time:
//     mx::call(info::op("GetHBAAttributes"), &proxy, in, out)
// and a name that is not in the table does not compile, so wrappers and tables cannot
// disagree. The operation's name is the library call's name without "MX_": injected
// failures and the agent's requests use it.
#pragma once

#include "lib/core/address.h"
#include "lib/core/host.h"
#include "lib/core/model.h"
#include "mgmt/mx_core.h"

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mx {

using ReadFn = int (*)(const Model& model, const json& in, json& out);
using WriteFn = int (*)(ModelEdit& model, const json& in, json& out);

// One operation. Exactly one of read and write is set: a write operation runs under the
// model lock on the model as it is on disk, and what it changed is saved when it
// returns 0.
struct OpDef {
    const char* name;
    ReadFn read;
    WriteFn write;
};

// The operation `name` of an area's table; a name missing from the table is a compile
// error (the throw cannot be evaluated in a constant expression).
template <size_t N>
consteval const OpDef& opIn(const std::array<OpDef, N>& table, std::string_view name)
{
    for (const OpDef& op : table)
        if (name == op.name)
            return op;
    throw "no operation of this name in the area's table";
}

// One area of the library: its operations and what a reboot of the host does to its part
// of the model (drop temporary settings, apply pending ones).
struct Area {
    const char* name;
    std::span<const OpDef> ops;
    void (*reboot)(ModelEdit& model);
};

// Every area, in the order their reboot hooks run.
std::span<const Area> areas();

// The operation of this name, from a table built once; nullptr when there is none.
const OpDef* findOp(std::string_view name);

// Runs an operation here or on the host the proxy address names.
int call(const OpDef& op, const MX_WWN* proxy, const json& in, json& out);
// Runs an operation on this process's host (the agent's entry point too). With readOnly
// set, write operations are refused. Never throws: see guard().
int callLocal(const OpDef& op, const json& in, json& out, bool readOnly = false);
int callLocal(const std::string& op, const json& in, json& out, bool readOnly = false);

// ---- the library never lets an exception out ---------------------------------------
// Every extern "C" entry that runs C++ (JSON, strings, containers) runs its body through
// guard(), or guardOr() when it returns no status; call() and callLocal() catch too.
// Entries made of C calls alone (address text helpers, the global lock, the attribute
// reader, status texts) cannot throw. An exception becomes a status:
//   BadInput (a request input of the wrong type)  MX_ERR_INVALID_ARG
//   std::bad_alloc                                 MX_ERR_NO_MEMORY
//   anything else (ModelUnreadable, a model value of the wrong type met by the JSON
//   library, an index out of range)               MX_ERR_MODEL
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The status of the exception being handled; only inside a catch block.
MX_STATUS statusOfCurrentException() noexcept;

template <class Body>
MX_STATUS guard(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return statusOfCurrentException();
    }
}

template <class T, class Body>
T guardOr(T failed, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// ---- inputs of an operation, read strictly: a value of the wrong type is BadInput -----
// "adapter": false when absent or not an address text.
bool inputAddress(const json& in, MX_WWN& address);
uint32_t inputUint(const json& in, const char* key, uint32_t fallback = 0);
std::string inputText(const json& in, const char* key);
// The model port the "adapter" input names; empty when there is none.
PortRef inputPort(const Model& model, const json& in);
PortEdit inputPortMutable(ModelEdit& model, const json& in);

// Status of an injected failure for this call (and adapter, when given), or 0. A failure
// given with a count is used up one by one.
int injectedFailure(const std::string& callName, const MX_WWN* adapter);

}  // namespace mx
