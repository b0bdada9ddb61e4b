// The SCSI side of an FC or FCoE port in the host model: the targets the port reaches,
// each with its LUNs, the masking of those LUNs and the SCSI addresses the operating
// system gives them. Operations of several areas read it (target mapping and LUN
// discovery, LUN masking, Priolane, persistent binding, virtual port targets); each rule
// is written here once.
//
// A port's "targets" (adapters.json, FC and FCoE ports):
//
//   "targets": [{
//     "wwpn": "50:06:01:60:3e:a0:12:34",
//     "wwnn": "50:06:01:60:be:a0:12:34",   all ff bytes: not available
//     "fcid": "0x010400",                  0xFFFFFFFE not available; 0xFFFFFFFF not logged
//                                          in (the OS mapping keeps an unused entry)
//     "scsiBus": 0, "scsiTarget": 0,       the SCSI address the OS gave the target when no
//                                          live binding names it; 0xFFFFFFFF not available
//     "lunAttributes": "full",             what the driver keeps of its LUNs: "full"
//                                          (attributes 1537-1541), "basic" (1537-1539:
//                                          capacity only as READ CAPACITY data), "none"
//                                          (no attributes: ask the LUN itself)
//     "checkCondition": {"reportLuns": SENSE},   the target refuses REPORT LUNS
//     "targetUnmasked": {"driver": false, "config": false},
//     "luns": [{
//       "lun": 0,                          the LUN number (FCP LUN: peripheral addressing
//                                          below 256, flat addressing from 256 on), or
//       "fcpLun": "0001000000000000",      the 8-byte FCP LUN itself
//       "deviceType": 0,                   peripheral device type (0 disk, 1 tape, ...)
//       "vendor": "VARDENST", "product": "VS-5000", "revision": "0531",
//       "lastLba": 209715199, "blockSize": 512,    capacity (absent: not reported)
//       "osDeviceName": "/dev/rdsk/c3t500601603EA01234d0s2",
//       "present": true,                   the driver has discovered the LUN (absent: true)
//       "driverInquiry": true,             the driver keeps the inquiry data (absent: true)
//       "unmasked": {"driver": false, "config": false},
//       "checkCondition": {"inquiry": SENSE, "readCapacity": SENSE},
//       "priolane": {"driver": [WWPN...], "config": [WWPN...]}   ports (physical or
//                                          virtual) with Priolane enabled for the LUN
//     }]
//   }],
//   "lunMasking": {"hbaUnmasked": {"driver": true, "config": true}}
//
//   SENSE: {"key": 5, "asc": "0x20", "ascq": 0}  (fixed-format sense data is built from it)
//
// Masking: a LUN is seen when it is unmasked at one level at least: the adapter
// ("hbaUnmasked", absent: unmasked), its target ("targetUnmasked", absent: masked) or
// itself ("unmasked", absent: masked). "driver" is in effect now, "config" after the next
// reboot.
#pragma once

#include "lib/core/model.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mx::scsi {

using Lun8 = std::array<uint8_t, 8>;

// Masking views.
enum class View { Driver, Config };
const char* viewKey(View view);  // "driver" / "config"

// ---- reading the model ------------------------------------------------------------------
// Whether the port has an FC side (a WWPN): only those reach targets.
bool hasFcSide(const PortRef& ref);
// The port's targets (an empty array when it has none).
const json& targetsOf(const json& port);

// A 32-bit number of an object, `fallback` when absent; a malformed value makes the
// model unreadable.
uint32_t u32At(const json& object, const char* key, uint32_t fallback);
uint64_t u64At(const json& object, const char* key, uint64_t fallback);
// An 8-byte name of an object ("wwpn", "wwnn"); all zero when absent.
MX_WWN wwnAt(const json& object, const char* key);

uint32_t targetFcId(const json& target);
bool targetLoggedIn(const json& target);  // FC ID other than MX_FCID_UNUSED

// The target of this WWPN, with its index; nullptr when the port reaches none.
const json* findTarget(const json& port, const MX_WWN& wwpn, size_t* index = nullptr);

// The FCP LUN of a model LUN, and the OS LUN number made from an FCP LUN.
Lun8 fcpLunOf(const json& lun);
uint32_t osLunOf(const Lun8& fcpLun);
// Lun8 from text (hex, separators allowed); false when malformed.
bool lun8FromText(const std::string& text, Lun8& lun);
std::string lun8Text(const Lun8& lun);

const json* findLun(const json& target, const Lun8& fcpLun, size_t* index = nullptr);
const json* findLunByOsLun(const json& target, uint64_t osLun, size_t* index = nullptr);

// ---- masking ----------------------------------------------------------------------------
bool flagIn(const json& object, const char* key, View view, bool fallback);
void setFlagIn(json& object, const char* key, View view, bool value);
bool hbaUnmasked(const json& port, View view);
// The adapter and target bits (MX_UNMASK_HBA, MX_UNMASK_TARGET) for a target.
uint8_t levelBits(const json& port, const json& target, View view);
// The mask byte of a LUN: levelBits and MX_UNMASK_LUN.
uint8_t maskByte(const json& port, const json& target, const json& lun, View view);
bool lunPresent(const json& lun);
// The operating system sees the LUN now: present and unmasked in the driver.
bool lunSeen(const json& port, const json& target, const json& lun);

// ---- SCSI addresses ---------------------------------------------------------------------
// The SCSI bus and target number of a target now: those of a live binding that names it
// (by D_ID, WWPN or WWNN), else the target's own.
void scsiAddress(const json& port, const json& target, uint32_t& bus, uint32_t& scsiTarget);
// Whether a binding entry of the model names the target.
bool bindingNames(const json& binding, const json& target);

// ---- the OS mapping ---------------------------------------------------------------------
// One entry of the mapping as operations answer it: {"osDeviceName", "bus", "target",
// "osLun", "fcid", "wwnn", "wwpn", "fcpLun"}. A target gives one entry per LUN the OS
// sees, or one entry without a LUN when it sees none; a target not logged in gives one
// unused entry.
void appendMapping(const json& port, const json& target, json& entries);

// ---- sense data -------------------------------------------------------------------------
// The check condition a target or LUN answers to a command ("reportLuns", "inquiry",
// "readCapacity"), as {"key", "asc", "ascq"}; null when it answers normally.
json checkCondition(const json& object, const char* command);
// Sense for a LUN that does not exist (ILLEGAL REQUEST, LOGICAL UNIT NOT SUPPORTED) and
// for a command the LUN does not take (ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE).
json senseNoSuchLun();
json senseInvalidCommand();
// Fixed-format sense bytes (18) from {"key", "asc", "ascq"}.
std::vector<uint8_t> senseBytes(const json& sense);

// ---- what a reboot does -----------------------------------------------------------------
// The driver discovers every LUN again.
void rediscoverAll(ModelEdit& model);

}  // namespace mx::scsi
