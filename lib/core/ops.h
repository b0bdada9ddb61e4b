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
//   BadInput (a request input of the wrong type or range)  MX_ERR_INVALID_ARG
//   std::bad_alloc                                          MX_ERR_NO_MEMORY
//   ModelUnreadable (a host file that fails its checks)     MX_ERR_MODEL, the file and the
//                                                           value told on standard error
//   anything else while decoding outputs (BadAnswer from the checked readers below, a
//   value of the wrong type met by the JSON library, an index out of range):
//       outputs that came from a remote agent              MX_ERR_AGENT_NO_ANSWER
//       outputs of a local operation (the model)           MX_ERR_MODEL
// So a wrapper decodes its outputs with the checked readers (or the JSON library's
// throwing ones) and never needs its own check: a wrong answer from an agent is 303,
// the same mistake in this host's model is 310.
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Outputs of an operation that are not of the shape its wrapper reads.
struct BadAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether the outputs in hand came from a remote agent: set by call() for a remote
// call, per thread, for the guard (or callLocal) that encloses it.
class AnswerOrigin {
public:
    AnswerOrigin() noexcept : saved_(remote_) { remote_ = false; }
    ~AnswerOrigin() { remote_ = saved_; }
    AnswerOrigin(const AnswerOrigin&) = delete;
    AnswerOrigin& operator=(const AnswerOrigin&) = delete;
    static void markRemote() noexcept { remote_ = true; }
    static bool remote() noexcept { return remote_; }

private:
    bool saved_;
    static thread_local bool remote_;
};

// The status of the exception being handled; only inside a catch block.
MX_STATUS statusOfCurrentException() noexcept;

template <class Body>
MX_STATUS guard(Body&& body) noexcept
{
    AnswerOrigin origin;
    try {
        return body();
    } catch (...) {
        return statusOfCurrentException();
    }
}

template <class T, class Body>
T guardOr(T failed, Body&& body) noexcept
{
    AnswerOrigin origin;
    try {
        return body();
    } catch (...) {
        statusOfCurrentException();  // tells why a model could not be read
        return failed;
    }
}

// ---- inputs of an operation, read strictly: a value of the wrong type or range is ------
// BadInput (status 4). callLocal() refuses inputs that are no object and numbers that are
// not integers before any operation runs; an operation reads its inputs only through these.
// "adapter": false when absent or not an address text.
bool inputAddress(const json& in, MX_WWN& address);
uint32_t inputUint(const json& in, const char* key, uint32_t fallback = 0);
// An unsigned number of at most `max`.
uint64_t inputUnsigned(const json& in, const char* key, uint64_t max, uint64_t fallback = 0);
int64_t inputInt(const json& in, const char* key, int64_t min, int64_t max, int64_t fallback = 0);
bool inputBool(const json& in, const char* key, bool fallback = false);
std::string inputText(const json& in, const char* key);
// An array (empty when absent); its elements are the operation's to check, with the
// element readers below.
const json& inputArray(const json& in, const char* key);
// The model port the "adapter" input names; empty when there is none.
PortRef inputPort(const Model& model, const json& in);
PortEdit inputPortMutable(ModelEdit& model, const json& in);

// ---- outputs of an operation, read strictly by its wrapper ------------------------------
// Each throws BadAnswer when the value is missing or not of that type or range; the
// guard turns that into 303 for a remote answer and 310 for a local one. The *Or forms
// give the fallback for an absent key (a value of the wrong type still throws). They read
// members of `out` itself or of any object inside it (a record of a list).
const json& outValue(const json& object, const char* key);
const json& outArray(const json& object, const char* key);
const json& outObject(const json& object, const char* key);
const std::string& outText(const json& object, const char* key);
bool outBool(const json& object, const char* key);
uint64_t outUnsigned(const json& object, const char* key, uint64_t max);
uint32_t outU32(const json& object, const char* key);
int32_t outI32(const json& object, const char* key);
uint32_t outU32Or(const json& object, const char* key, uint32_t fallback);
std::string outTextOr(const json& object, const char* key, const std::string& fallback);
// The same for a value in hand (an element of a list).
uint64_t asUnsigned(const json& value, uint64_t max);
const std::string& asText(const json& value);
const json& asObject(const json& value);
// An address text ("xx:xx:..." or a MAC address) of an answer.
MX_WWN outAddress(const json& object, const char* key);

// Status of an injected failure for this call (and adapter, when given), or 0. A failure
// given with a count is used up one by one.
int injectedFailure(const std::string& callName, const MX_WWN* adapter);

}  // namespace mx
