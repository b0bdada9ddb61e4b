// Operations of the diag area: diagnostic tests (loopback, echo, POST, D_Port, TDR), the
// cable NVP and transceiver data.
#pragma once

#include "lib/core/ops.h"
#include "lib/diag/events.h"

namespace mx::diag {

// Start calls of the tests (tests.cpp, dport.cpp, tdr.cpp); each answers {"handle": N}.
int diagRunPOST(ModelEdit& model, const json& in, json& out);
int diagPciLoopBackTest(ModelEdit& model, const json& in, json& out);
int diagPciLoopBackTestV2(ModelEdit& model, const json& in, json& out);
int diagLoopBackTest(ModelEdit& model, const json& in, json& out);
int diagLoopBackTestV2(ModelEdit& model, const json& in, json& out);
int diagLoopBackTestV3(ModelEdit& model, const json& in, json& out);
int diagEchoTest(ModelEdit& model, const json& in, json& out);
int diagEchoTestV2(ModelEdit& model, const json& in, json& out);
int diagDPortTest(ModelEdit& model, const json& in, json& out);
int diagRunTDR(ModelEdit& model, const json& in, json& out);
// Polls (each moves the test on, so they change the host state) and the cancel.
int diagGetResults(ModelEdit& model, const json& in, json& out);
int diagGetResultsDPort(ModelEdit& model, const json& in, json& out);
int diagCancelDiagnostic(ModelEdit& model, const json& in, json& out);
// Cable NVP (tdr.cpp) and transceiver data (sff.cpp).
int diagSetNVP(ModelEdit& model, const json& in, json& out);
int getSffData(const Model& model, const json& in, json& out);
// Adapter inspection (inspect.cpp).
int diagBeaconState(const Model& model, const json& in, json& out);
int diagBeacon(ModelEdit& model, const json& in, json& out);
int diagGetLoopMap(const Model& model, const json& in, json& out);
int diagGetWakeupParams(const Model& model, const json& in, json& out);
int diagGetLoadListParams(const Model& model, const json& in, json& out);
int diagReadPCIRegistersV2(const Model& model, const json& in, json& out);
int getVPD(const Model& model, const json& in, json& out);
// A reboot turns every beacon off.
void rebootInspection(ModelEdit& model);

inline constexpr auto kOps = std::to_array<OpDef>({
    {"DiagRunPOST", nullptr, diagRunPOST},
    {"DiagPciLoopBackTest", nullptr, diagPciLoopBackTest},
    {"DiagPciLoopBackTestV2", nullptr, diagPciLoopBackTestV2},
    {"DiagLoopBackTest", nullptr, diagLoopBackTest},
    {"DiagLoopBackTestV2", nullptr, diagLoopBackTestV2},
    {"DiagLoopBackTestV3", nullptr, diagLoopBackTestV3},
    {"DiagEchoTest", nullptr, diagEchoTest},
    {"DiagEchoTestV2", nullptr, diagEchoTestV2},
    {"DiagDPortTest", nullptr, diagDPortTest},
    {"DiagRunTDR", nullptr, diagRunTDR},
    {"DiagGetResults", nullptr, diagGetResults},
    {"DiagGetResultsDPort", nullptr, diagGetResultsDPort},
    {"DiagCancelDiagnostic", nullptr, diagCancelDiagnostic},
    {"DiagSetNVP", nullptr, diagSetNVP},
    {"GetSffData", getSffData, nullptr},
    {"DiagBeaconState", diagBeaconState, nullptr},
    {"DiagBeacon", nullptr, diagBeacon},
    {"DiagGetLoopMap", diagGetLoopMap, nullptr},
    {"DiagGetWakeupParams", diagGetWakeupParams, nullptr},
    {"DiagGetLoadListParams", diagGetLoadListParams, nullptr},
    {"DiagReadPCIRegistersV2", diagReadPCIRegistersV2, nullptr},
    {"GetVPD", getVPD, nullptr},
    {"RegisterForAdapterPortEvents", registerForAdapterPortEvents, nullptr},
    {"GetPortEvents", getPortEvents, nullptr},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// What a reboot of the host does to this area's part of the model: the adapters restart,
// so no test runs any more.
void reboot(ModelEdit& model);

}  // namespace mx::diag
