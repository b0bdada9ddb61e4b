// DCB of the emulated host: each converged physical port's configured settings, the
// switch at the other end of its link, and the operational values DCBX negotiation
// derives from both.
//
// Model (adapters.json), per adapter, one entry per physical port that runs DCB; a PCI
// function belongs to the entry whose "port" is its physical port (hba.cnaPortNumber):
//
//   "dcb": [{
//     "port": 0,
//     "hostManaged": false,               // true: the host's DCB software owns the port,
//                                         // every DCB call answers 222
//     "lldp": {"txState": 1, "rxState": 1, "txPortDesc": 1, "txSysDesc": 1,
//              "txSysName": 1, "txSysCap": 1},
//     "dcbx": {"state": 1, "mode": 0, "maxVersion": 2},
//     "pfc":  {"enabled": 1, "willing": 1, "advertise": 1, "priorities": [3]},
//     "pg":   {"enabled": 1, "willing": 1, "advertise": 1, "maxGroups": 8,
//              "bandwidth": [50, 50, 0, 0, 0, 0, 0, 0],
//              "groups": [[0, 1, 2, 4, 5, 6, 7], [3], [], [], [], [], [], []],
//              "pg15": []},
//     "app":  {"enabled": 1, "willing": 1, "advertise": 1,
//              "entries": [{"selector": 0, "protocol": "0x8906", "priorities": [3]}]},
//     "qcn":  {"enabled": 0, "willing": 1, "advertise": 1, "cnpv": []},
//     "defaults": { the same sections: what a request for default values answers;
//                   {"status": N}: the adapter cannot give them },
//     "switch": {                         // the switch's DCBX peer; absent: no peer
//       "version": 2,
//       "pfc": {"enabled": 1, "willing": 0, "priorities": [3]},   // a section left out is
//       "pg":  {"enabled": 1, "willing": 0, "bandwidth": [...], "groups": [...], "pg15": []},
//       "app": {"enabled": 1, "willing": 0, "entries": [...]},    // not advertised
//       "qcn": {"enabled": 1, "willing": 0, "cnpv": [5]}
//     }
//   }]
//
// Priorities are lists of numbers 0 to 7 (records carry them as bitmaps). Negotiation
// (negotiate()) runs on every read, so what a read shows always follows the configured
// values and the switch as they are now.
#pragma once

#include "lib/core/ops.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mx::cna {

constexpr uint32_t kUnchanged = 0xFFFFFFFFu;
constexpr uint32_t kNotAvailable = 0xFFFFFFFFu;
constexpr size_t kGroups = 8;
constexpr size_t kAppEntries = 15;

struct AppEntry {
    uint32_t selector = 0;
    uint32_t protocol = 0;
    uint32_t priorities = 0;
    bool operator==(const AppEntry&) const = default;
};

// Whether a feature is on, takes the switch's values, and is advertised to the switch.
struct FeatureFlags {
    uint32_t enabled = 0;
    uint32_t willing = 0;
    uint32_t advertise = 0;
};

using GroupValues = std::array<uint32_t, kGroups>;

// A port's configured DCB settings (or the adapter's defaults for it).
struct DcbSettings {
    std::array<uint32_t, 6> lldp{};  // txState, rxState, txPortDesc, txSysDesc, txSysName, txSysCap
    uint32_t dcbxState = 0;
    uint32_t dcbxMode = 0;
    FeatureFlags pfc;
    uint32_t pfcPriorities = 0;
    FeatureFlags pg;
    GroupValues bandwidth{};
    GroupValues membership{};
    uint32_t pg15 = 0;
    FeatureFlags app;
    std::vector<AppEntry> entries;  // non-empty protocols only
    FeatureFlags qcn;
    uint32_t cnpv = 0;
};

// What the switch advertises; a feature it does not advertise is empty.
struct SwitchPeer {
    bool present = false;
    uint32_t version = 0;
    struct Pfc {
        uint32_t enabled = 0, willing = 0, priorities = 0;
    };
    struct Pg {
        uint32_t enabled = 0, willing = 0;
        GroupValues bandwidth{};
        GroupValues membership{};
        uint32_t pg15 = 0;
    };
    struct App {
        uint32_t enabled = 0, willing = 0;
        std::vector<AppEntry> entries;
    };
    struct Qcn {
        uint32_t enabled = 0, willing = 0, cnpv = 0;
    };
    std::optional<Pfc> pfc;
    std::optional<Pg> pg;
    std::optional<App> app;
    std::optional<Qcn> qcn;
};

// The outcome of one feature's negotiation.
struct FeatureOutcome {
    uint32_t enabled = 0;  // operational
    uint32_t error = 0;
    uint32_t inSync = 0;
    bool adopted = false;  // the switch's values are in use
};

// The operational values.
struct Operational {
    uint32_t dcbxOperVersion = 0;
    FeatureOutcome pfc;
    uint32_t pfcPriorities = kNotAvailable;
    FeatureOutcome pg;
    GroupValues bandwidth{};
    GroupValues membership{};
    uint32_t pg15 = 0;
    FeatureOutcome app;
    std::vector<AppEntry> entries;  // in the order of the configured table where protocols meet
    FeatureOutcome qcn;
    uint32_t cnpv = 0;
    uint32_t ready = 0;
};

// DCBX as the port runs it. Without DCBX, LLDP in both directions and a switch peer, or
// for a feature the switch does not advertise, the configured values are operational.
// Otherwise, per feature: a willing port takes the switch's values; equal values, or a
// willing switch that receives ours, are in sync; a mismatch with neither side willing
// sets the error flag and the feature is not operational. A feature configured off is
// not operational.
Operational negotiate(const DcbSettings& local, uint32_t maxVersion, const SwitchPeer& peer);

// What a port holds to: states 0 or 1, bitmaps of priorities 0 to 7, bandwidths of at
// most 100 that add up to 100, every priority in exactly one group (PG15 included, and
// PG15 only where the port has it), application entries with a protocol, each protocol
// once. 0 or the status of the first broken rule.
int validateSettings(const DcbSettings& s, bool pg15Supported);

// ---- the model ----------------------------------------------------------------------------
DcbSettings settingsFromJson(const json& section);
// Writes the settings into a port entry (or a defaults section), keeping its other keys.
void storeSettings(json& section, const DcbSettings& s);
SwitchPeer peerFromJson(const json& peer);
// Built-in defaults for a port whose model gives none.
DcbSettings builtinDefaults();

// The DCB entry of a function's physical port; nullptr when the adapter has none.
const json* dcbEntry(const PortRef& ref, size_t* index = nullptr);
// Whether the function reports a feature as supported (value 1).
bool featureOn(const PortRef& ref, uint32_t feature);
// The channel-management mode the function's adapter runs now: the first word of the
// adapter's channel-management information ("channelManagement": {"activeMode": N}),
// 0 when the adapter reports none. A small read shared with the channel-management side.
uint32_t channelManagementMode(const PortRef& ref);

// Bitmap of a list of priorities 0 to 7 (a model value of another shape is unreadable).
uint32_t bitmapOf(const json& list);
json priorityList(uint32_t bitmap);

// ---- operations (lib/cna/cna_ops.h lists them) ------------------------------------------
// Values travel by the names of the record fields; a set operation leaves every field it
// is given as 0xFFFFFFFF (kUnchanged) as it is.
int getCeeParams(const Model& model, const json& in, json& out);
int setCeeParams(ModelEdit& model, const json& in, json& out);
int getQcnParams(const Model& model, const json& in, json& out);
int setQcnParams(ModelEdit& model, const json& in, json& out);
int setDcbxPortVars(ModelEdit& model, const json& in, json& out);
int setLldp(ModelEdit& model, const json& in, json& out);
int setPfc(ModelEdit& model, const json& in, json& out);
int setTlv(ModelEdit& model, const json& in, json& out);
int getPgPriorityBitmaps(const Model& model, const json& in, json& out);
int setPgPriorityBitmapsExt(ModelEdit& model, const json& in, json& out);
int setPgBandwidth(ModelEdit& model, const json& in, json& out);
int getChannelMgmtMode(const Model& model, const json& in, json& out);

// The switch peer of a function's DCB port, for outside events (mxhost switch): replaces
// what the switch advertises (an object as in the model), or removes the peer (null).
int setSwitchPeer(ModelEdit& model, const MX_WWN& address, const json& peer);

}  // namespace mx::cna
