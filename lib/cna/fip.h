// FIP of the emulated host: each FCoE port's FIP settings and the FCFs it sees.
//
// Model (adapters.json), per FCoE port. The FCoE function of a converged adapter keeps an
// FCF connect-list entry (FIP) and CIN settings (without FIP):
//
//   "fip": {
//     "connectList": {"flags": "0x20", "vlanId": 1002,          // flag 0x20: the VLAN is fixed
//                     "fabricName": "10:00:50:eb:1a:9a:8b:7c",  // FF:..:FF = any
//                     "switchName": "20:01:50:eb:1a:9a:8b:01"},
//     "cin": {"fcMap": "0x0EFC00", "vlanId": 0},
//     "applied": { the sections in effect, when a change waits for the next reboot }
//   }
//
// A port behind a Talon bridge keeps one record with a FIP switch:
//
//   "fip": {
//     "talon": {"fipMode": 1, "switchName": "...", "fabricName": "...",
//               "supportedModes": 3, "preferredMode": 2,           // bit 0 SPMA, bit 1 FPMA
//               "discoveryTimeout": 4, "vlanId": 0,                // FIP on; VLAN 0 = any
//               "fcMap": "0x0EFC00", "fipOffVlanId": 0},           // FIP off
//     "applied": {"talon": {...}}                                 // as above
//   }
//
// The FCFs the port's link reaches:
//
//   "fcfs": [{"fabricName": "...", "switchName": "...", "mac": "00-05-73-a1-b2-01",
//             "vlans": [1002], "fcMap": "0x0EFC00", "lkaPeriod": 8000, "priority": 128,
//             "ctrlFlags": "0x0003", "addressModes": 2, "available": true}]
//
// Settings take effect at the next reboot: the first change after a reboot keeps the
// settings in effect as "applied", the reboot drops it (without it the settings
// themselves are in effect). The FCF a port uses is derived on every read from the
// settings in effect: among the available FCFs on an acceptable VLAN, those matching the
// primary fabric and switch names first, then the lowest priority value, then model order.
// A port whose link is down sees no FCF.
#pragma once

#include "lib/core/ops.h"

#include <cstdint>
#include <vector>

namespace mx::cna {

// Whether an 8-byte name is an acceptable world-wide name: NAA 1 as 10:00:..., NAA 2, 3
// and 5, the mapped forms C to F (FF:FF:FF:FF:FF:FF:FF:FF standing for any name).
bool validWwn(const uint8_t name[8]);
// The FC-MAP rule: the middle 16 bits of the 24 are 0x0EFC.
constexpr bool validFcMap(uint32_t v) { return (v & 0xFFFF00u) == 0x0EFC00u; }

// Which FCF a port uses: the index into `fcfs`, or -1.
struct FcfChoice {
    bool vlanFixed = false;
    uint32_t vlanId = 0;
    uint8_t fabricName[8] = {};
    uint8_t switchName[8] = {};
    bool byFcMap = false;  // Talon without FIP: the FCF of the port's FC-MAP
    uint32_t fcMap = 0;
    uint32_t addressModes = 0;  // Talon with FIP: modes the port supports (0: not asked)
};
int chooseFcf(const FcfChoice& settings, const json& fcfs);

// ---- operations (lib/cna/cna_ops.h lists them) ------------------------------------------
int getFcfConnectList(const Model& model, const json& in, json& out);
int setFcfConnectList(ModelEdit& model, const json& in, json& out);
int getCinParams(const Model& model, const json& in, json& out);
int setCinParams(ModelEdit& model, const json& in, json& out);
int getTalonFipParams(const Model& model, const json& in, json& out);
int setTalonFipParams(ModelEdit& model, const json& in, json& out);
int getCnaFcfList(const Model& model, const json& in, json& out);
int getTalonFcfList(const Model& model, const json& in, json& out);

// A reboot puts the FIP settings written since the last one into effect.
void rebootFip(ModelEdit& model);
// An FCF appearing or going away (mxhost fcf): `available` for the FCF of this MAC.
int setFcfAvailable(ModelEdit& model, const MX_WWN& address, const std::string& mac, bool available);

}  // namespace mx::cna
