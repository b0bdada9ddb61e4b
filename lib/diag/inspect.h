// Adapter inspection in the host model: the locate beacon, the loop map of an FC-AL port,
// the firmware's wake-up parameters and flash load list, the PCI configuration space and
// the VPD images. What each key means:
//
//   port "beacon": {"state": "off" | "on"}        absent: the port has no beacon
//                                                 (state "not available"); a reboot
//                                                 turns it off
//   port "loop": {"alpas": ["0x01", "0xE8", ...], "self": "0x01"}
//                                                 the devices of the loop the port is
//                                                 cabled to and its own AL_PA; a map only
//                                                 while the link is up on a loop (port
//                                                 type 6, 7 or 20)
//   adapter "flash": {
//     "wakeup": {"initialLoad": ["0x..", "0x.."], "flags": "0x..", "bootCode": [...],
//                "sli1": [...], "sli2": [...], "sli3": [...], "sli4": [...],
//                "expansionRom": [...]}       program identifiers (absent: zero); an
//                                             expansion ROM when "expansionRom" is not zero
//     "loadList": [{"programType": "TEST", "revision": "2.01a0", "description": "...",
//                   "programId": ["0x..", "0x.."] | null, "start": "0x..", "length": N}]
//   }                                         next and previous are the neighbours' start
//                                             addresses; a program a wake-up parameter
//                                             names is flagged
//   "pci": {"config": HEX}                    the function's configuration space from
//                                             offset 0 (at least 64 bytes; what is not
//                                             given reads 0), PCI's little-endian
//                                             order; the vendor, device and subsystem
//                                             IDs are the adapter attributes' (523, 526,
//                                             561, 557). Absent: diagnostics not available.
//   "vpd": {"image": HEX, "fru": HEX}         VPD images in the PCI VPD format (large
//                                             resource tags 0x82, 0x90, 0x91, end tag
//                                             0x78); absent: not supported
//
// HEX is a string or a list of strings of hex bytes (blanks and colons ignored). Each
// section is the adapter's overlaid with the port's own.
#pragma once

#include "lib/core/model.h"

#include <cstdint>
#include <vector>

namespace mx::diag {

// The layout code of the capability registers a configuration space carries: walks the
// capability list from its pointer at 0x34 (PCI Express with MSI-X: layout B; without:
// layout A; PCI-X: layout A, with CompactPCI hot swap its variant); 0 when none.
uint32_t pciLayout(const std::vector<uint8_t>& config);

}  // namespace mx::diag
