// Diagnostic tests as operations with state in the host model.
//
// A start call adds a running test to the host state; each poll (DiagGetResults,
// DiagGetResultsDPort) moves it on by one step as the port's diagnostics behaviour says,
// and writes it back; the final poll removes it. A cancel marks it, and the next poll
// reports it canceled. A reboot of the host ends every test.
//
// Host state (state.json):
//   "diagnosticTests": {
//     "nextHandle": 4,
//     "running": [ {"handle": 3, "adapter": "10:00:00:90:fa:c7:11:20", "kind": "internal",
//                   "count": 100, "infinite": false, "stopOnError": false, "pattern": "",
//                   "state": 2, "polls": 2, "cycles": 50, "elapsedMs": 1000,
//                   "errorCycles": 0, "txErrors": 0, "rxErrors": 0, "result": 0,
//                   "finishingLeft": 0, "cancelRequested": false} ] }
//
// The behaviour of a port's tests is its "diagnostics" section (the adapter's overlaid
// with the port's), with the subsection of the test's kind overlaid in turn; the README
// lists its keys.
#pragma once

#include "lib/diag/diag_ops.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mx::diag {

enum class Kind { Pci, Internal, External, Dma, Mac, Phy, Echo, Post, DPort, Tdr };

const char* kindName(Kind kind);
std::optional<Kind> kindNamed(const std::string& name);

// A number of an object (a JSON number or "0x..." text); `fallback` when absent or no number.
uint64_t number(const json& object, const char* key, uint64_t fallback);

// The port's diagnostics behaviour for a kind of test.
json behaviour(const PortRef& ref, Kind kind);
// The port's value of an adapter feature; 255 when not reported.
uint64_t featureValue(const PortRef& ref, uint32_t feature);
// The version of the adapter's diagnostics interface (adapter attribute 544); 2 when
// the adapter does not report one.
uint64_t interfaceVersion(const PortRef& ref);
// The port's Function Port State (port attribute 774), when it reports one.
std::optional<uint64_t> functionPortState(const PortRef& ref);

// Adds a running test for the port, filled in with its progress fields, and answers
// its handle. MX_ERR_DIAG_BUSY when a test already runs on the port.
int addTest(ModelEdit& model, const PortRef& ref, json test, json& out);

// The running test of the "handle" input on the port of the "adapter" input, for
// changing; nullptr when none. `ref` is set to the port.
json* findTest(ModelEdit& model, const json& in, PortRef& ref);
void removeTest(ModelEdit& model, uint64_t handle);

// Ends every running test (the adapters restart).
void endAllTests(ModelEdit& model);

// The number of a test record field.
uint64_t field(const json& test, const char* key);

}  // namespace mx::diag
