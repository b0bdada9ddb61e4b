// The adapter port configuration of the host model: each converged adapter's limits, its
// PCI functions per physical port, the active, reboot and factory configurations, its
// profiles, and (for adapters without profile management) its named personalities.
//
//   "adapters": [{ ...,
//     "portConfig": {
//       "version": 4,                       record layout (see MX_ADAPTER_PORT_CONFIG)
//       "maxFcoeFunctions": 2, "maxIscsiFunctions": 2,
//       "mixedModeIo": true,                a NIC and a storage function on one port
//       "concurrentModeIo": false,          iSCSI and FCoE on one port
//       "thirdStorageFunction": false,      a third storage function shown per port
//       "roceFunctions": true,              NIC+RoCE functions allowed
//       "ariMax": 16,                       maximum ARI (NPar EP) function count; 0: none
//       "ports": [                          the hardware: physical ports and their PCI
//         {"physicalPort": 0,               functions, each with the protocols it may run
//          "functions": [{"pciFunction": 0, "allowed": ["NIC", "NIC+RoCE"]}, ...]}, ...],
//       "active":  SET,                     what runs now
//       "reboot":  SET,                     what runs after the next reboot; absent when
//                                           nothing waits for a reboot
//       "factory": SET,                     what `defaults` restores
//       "profiles": [{"id": 16, "description": "NIC", "nicOnly": true, "roce": false,
//                     "protocols": ["NIC"]}, ...]     protocols of every port's functions
//     },                                              when the profile is set by its ID
//     "channelMgmt": {"supportedModes": ["UMC", "SIMode", "UFP"]},   modes the adapter knows
//                                           ("UMC", "vNIC1", "SIMode", "UFP", "NPar", "UMC2")
//     "personalities": {                    adapters without profile management
//       "active": "iSCSI", "configured": "iSCSI",
//       "list": [{"name": "NIC", "functions": [{"physicalPort": 0, "pciFunction": 2,
//                                               "protocol": "NIC"}]}, ...]},
//     "linkConfig": {"active": 1, "configured": 1, "default": 1,
//                    "list": [{"id": 1, "description": "2x25G"}, ...]},
//     ...}]
//
//   SET: {"profileId": 0, "ariCount": 0,
//         "ports": [{"multichannelType": 0,         the port's channel-management mode
//                    "functions": [{"protocol": "FCoE"},
//                                  {"protocol": "NIC", "sriov": true,
//                                   "minBandwidth": 25, "maxBandwidth": 100,
//                                   "lpvid": 0, "vnic1Lpvid": 0}, ...]}, ...]}
//   A set's port i is the hardware's port i; its function f runs on the hardware's PCI
//   function f of that port. A port whose function 0 is None is removed.
//
// The PCI functions of the model (the adapter's "ports") follow the active configuration
// (or the active personality): a reboot applies the reboot configuration and rebuilds them.
// A function that remains (the same physical port and the same kind of address: FCoE by
// WWPN, iSCSI by MAC, NIC and NIC+RoCE by MAC) keeps its address and its state; a new
// function gets an address unique on the host and default sections.
#pragma once

#include "lib/portcfg/portcfg_ops.h"
#include "mgmt/mx_portcfg.h"

#include <string>
#include <vector>

namespace mx::portcfg {

// Protocol names as the model and the command line write them; code 255 for an unknown name.
constexpr uint32_t kUnknownProtocol = 255;
uint32_t protocolCode(const json& name);
const char* protocolName(uint32_t code);

// A model number (JSON number or "0x..." text), or the fallback.
uint64_t number(const json& object, const char* key, uint64_t fallback = 0);
int32_t signedNumber(const json& object, const char* key);
bool flag(const json& object, const char* key);

// The adapter's channel-management modes as a capability mask (MX_CMCAP_...).
uint32_t capabilityMask(const json& adapter);

// The adapter's port configuration section, or nullptr.
const json* portConfigOf(const json& adapter);
// The configuration after the next reboot: the reboot set, else the active set.
const json& configuredSet(const json& pc);
// The same for changing: the reboot set, made from the active set when absent.
json& configuredSetMutable(json& pc);

// One function of a layout: where it runs and what.
struct LayoutFunction {
    uint32_t physicalPort;
    uint32_t pciFunction;
    uint32_t protocol;
    uint32_t portIndex = 0;      // where the set holds it
    uint32_t functionIndex = 0;
};
// The functions a set runs (removed ports and None functions left out).
std::vector<LayoutFunction> layoutOfSet(const json& pc, const json& set);

// For each function of the layout, the index of the adapter's model function (in its
// "ports") that becomes it, or -1 for a new function.
std::vector<int> matchLayout(const json& adapter, const std::vector<LayoutFunction>& layout);

// Rebuilds the adapter's PCI functions for the layout (see above). `sriov` gives, per
// layout function, the SR-IOV state its NIC function reports.
class AddressPool;
void rebuildFunctions(ModelEdit& model, size_t adapterIndex, const std::vector<LayoutFunction>& layout,
                      const std::vector<bool>& sriov, AddressPool& pool);

// Addresses in use on the host, and new ones near an adapter's own.
class AddressPool {
public:
    explicit AddressPool(const Model& model);
    // A new 6-byte address after the highest one of the adapter's functions.
    uint64_t allocate(const json& adapter);
    uint32_t nextInstance() { return nextInstance_++; }

private:
    std::vector<uint64_t> used_;
    uint32_t nextInstance_ = 0;
};

// Whether a speed text names some speed of 10Gb or more ("1Gb/10Gb" yes, "1Gb" no).
bool speedAtLeast10G(const std::string& text);
// Whether a speed text names a speed below 10Gb/s ("1Gb" or "Mb") and none of 10Gb or more.
bool speedBelow10G(const std::string& text);

// Writes `next` as the configuration after the reboot (nothing waits when it is the
// active one).
void writeConfiguredSet(json& pc, json next);
// Whether some function of the adapter is configured to run below 10Gb/s.
bool adapterPortsBelow10G(const json& adapter);

// What the reboot does to port configurations, personalities and link configurations.
void rebootPortConfig(ModelEdit& model);
// What the reboot does to port-level settings: the channel-management mode of adapters
// without a port configuration, and SR-IOV states set by attribute.
void rebootPortSettings(ModelEdit& model);
// Disables (state 0) or enables (1) a function whose port section is `attrs`, keeping the
// state a disabled function had; drops any enabled state waiting for a reset.
void applyPortEnabled(json& attrs, uint32_t state);
// Applies the enabled state waiting for a reset in a port of the model, if any.
void activatePendingPortEnabled(json& port);

}  // namespace mx::portcfg
