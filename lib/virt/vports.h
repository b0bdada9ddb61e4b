// Virtual ports (NPIV) of an FC or FCoE port in the host model, as the operations of
// several areas read them (virtual port commands, Priolane through a vport, WWN
// management's duplicate scan):
//
//   "npiv": {                       what the port and its fabric allow
//     "supported": true,            false: no vports on this port (status 128)
//     "switchNpiv": true,           the switch supports NPIV
//     "loginRefused": false,        the fabric refuses the logins of new vports
//     "maxVports": 8,               the fabric's quota of vports for the port
//     "activation": "immediate",    "portReset": a new vport waits for a port reset
//     "asyncCreate": {"status": 302, "delayMs": 30000},   creations go on in the
//                                   background and answer this status
//     "autogenNext": 1              the automatic WWN generator's next number
//   },
//   "vports": [{
//     "wwpn": "24:01:00:90:fa:c7:11:20", "wwnn": "25:01:00:90:fa:c7:11:20",
//     "name": "db-vport",           at most 99 characters
//     "fcid": "0x010201",           0 while not logged in
//     "state": "active",            "loginFailed" (kept after a refused login until
//                                   deleted), "awaitingReset"
//     "readyAtMs": 1700000030000,   a background creation: listed from then on
//     "targets": ["50:06:..."],     the targets the fabric zones to it (absent: every
//                                   target the physical port reaches)
//     "mountedLuns": false          LUNs reached through it are mounted: not deleted
//   }]
#pragma once

#include "lib/core/model.h"

#include <cstdint>
#include <set>
#include <string>

namespace mx::virt {

// The port's vports (an empty array when it has none).
const json& vportsOf(const json& port);
// The vport of this WWPN, with its index, whatever its state; nullptr when none.
const json* findVport(const json& port, const MX_WWN& wwpn, size_t* index = nullptr);
// A vport is listed once its creation has completed.
bool vportListed(const json& vport, uint64_t nowMs);
// The vport is logged in and the fabric lets it reach the target.
bool vportReaches(const json& vport, const json& target);
// Every WWPN the host's FC and FCoE ports answer to, physical and virtual, as address text:
// a new name must not be one of them.
std::set<std::string> wwpnsInUse(const Model& model);

}  // namespace mx::virt
