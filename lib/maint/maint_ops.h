// Operations of the maint area: the service engineer's tools (maintenance.cpp; the
// wrappers in calls.cpp).
//
// The model:
//   - an adapter's firmware answers a small command line from the adapter's and its
//     ports' attributes (fwcli.cpp names the commands);
//   - raw dumps (memory and configuration) are built from the port's model and kept in the
//     host state, "rawDumps" (the last 8);
//   - the test consoles' runs are kept in the host state, "testConsoleRuns" (the last 16);
//   - a converged adapter keeps its event log in its section "eventLog":
//       {"nextSequence": 4, "entries": [{"sequence": 1, "time": 1700000000,
//        "severity": "Warning", "description": "...", "errorCode": 0}]}
//     (an adapter without the section keeps no log: status 2); `mxhost event` raises
//     entries;
//   - the adapter property tree is the host section "nixi": an object per folder; a
//     property is {"value": "text"} (with "readOnly": true it cannot be set), an action
//     {"action": {"params": ["name", ...], "optional": ["name", ...],
//                 "set": {"<path relative to the action's folder>": "text" | "$name"}}};
//   - erasing a configuration returns driver parameters to their defaults and copies a
//     port's "factory" sections over its own; erasing all of a converged adapter also
//     makes its factory port configuration wait for the next reboot (247);
//   - an iSCSI port's sessions are "iscsi": {"sessions": [{"targetName", "tsih",
//     "isidQualifier", "targetIp", "boot": false}]};
//   - the management stack's trace levels are the host state's "traceLevels".
#pragma once

#include "lib/core/ops.h"

#include <string>

namespace mx::maint {

int runFwCli(const Model& model, const json& in, json& out);
int secretCommand(ModelEdit& model, const json& in, json& out);
int malTest(ModelEdit& model, const json& in, json& out);
int falchionTest(ModelEdit& model, const json& in, json& out);
int cnaGetEventLog(const Model& model, const json& in, json& out);
int cnaClearEventLog(ModelEdit& model, const json& in, json& out);
int nixiReport(const Model& model, const json& in, json& out);
int getNixiProp(const Model& model, const json& in, json& out);
int setNixiProp(ModelEdit& model, const json& in, json& out);
int doNixiAction(ModelEdit& model, const json& in, json& out);
int eraseAdapterConfig(ModelEdit& model, const json& in, json& out);
int iscsiSetBootSession(ModelEdit& model, const json& in, json& out);
int setDebugTraces(ModelEdit& model, const json& in, json& out);

inline constexpr auto kOps = std::to_array<OpDef>({
    {"RunFwCli", runFwCli, nullptr},
    {"SecretCommand", nullptr, secretCommand},
    {"MalTest", nullptr, malTest},
    {"FalchionTest", nullptr, falchionTest},
    {"CNA_GetEventLog", cnaGetEventLog, nullptr},
    {"CNA_ClearEventLog", nullptr, cnaClearEventLog},
    {"NixiReport", nixiReport, nullptr},
    {"GetNixiPropValFromPath", getNixiProp, nullptr},
    {"SetNixiPropValFromPath", nullptr, setNixiProp},
    {"DoNixiActionFromPath", nullptr, doNixiAction},
    {"EraseAdapterConfig", nullptr, eraseAdapterConfig},
    {"iSCSI_SetBootSession", nullptr, iscsiSetBootSession},
    {"SetDebugTraces", nullptr, setDebugTraces},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// The firmware's answer to a command line, from the port's model. Pure.
std::string firmwareAnswer(const PortRef& ref, const std::string& commandLine);

// Adds an entry to the event log of the adapter of `address` (for mxhost): 0, or 5 when
// no port has that address.
int raiseEvent(ModelEdit& model, const MX_WWN& address, const std::string& severity, const std::string& description,
               uint32_t errorCode);

// What a reboot of the host does to this area's part of the model: trace levels return
// to 0.
void reboot(ModelEdit& model);

}  // namespace mx::maint
