// Operations of the information area: attribute blocks, features, statistics, adapter
// type names.
#pragma once

#include "lib/core/attrs.h"
#include "lib/core/ops.h"

namespace mx::info {

int getHBAAttributes(const Model& model, const json& in, json& out);
int getHBAAttributes2(const Model& model, const json& in, json& out);
int getPortAttributes(const Model& model, const json& in, json& out);
int getPortAttributes2(const Model& model, const json& in, json& out);
int getPortStatistics(const Model& model, const json& in, json& out);
int getPortStatistics2(const Model& model, const json& in, json& out);
int getServerAttributes(const Model& model, const json& in, json& out);
int getHBAFeature(const Model& model, const json& in, json& out);
int getDriverType(const Model& model, const json& in, json& out);
int getComstarPortStatistics(const Model& model, const json& in, json& out);
int resetPortStatistics(ModelEdit& model, const json& in, json& out);
int clear10GBaseTCounter(ModelEdit& model, const json& in, json& out);
// Targets and LUNs (scsi.cpp; the model in targets.h).
int getFcpTargetMapping(const Model& model, const json& in, json& out);
int scsiReportLUNs(const Model& model, const json& in, json& out);
int scsiInquiry(const Model& model, const json& in, json& out);
int scsiReadCapacity(const Model& model, const json& in, json& out);
int getLunAttributes(const Model& model, const json& in, json& out);
int getLunList(const Model& model, const json& in, json& out);
int rescanLuns(ModelEdit& model, const json& in, json& out);
// The host as a whole (hostinfo.cpp): versions, the nodes a port sees, the SAN report.
int getAllVersions(const Model& model, const json& in, json& out);
int getAllNodeInfo(const Model& model, const json& in, json& out);
int generateSANReport(const Model& model, const json& in, json& out);

inline constexpr auto kOps = std::to_array<OpDef>({
    {"GetHBAAttributes", getHBAAttributes, nullptr},
    {"GetHBAAttributes2", getHBAAttributes2, nullptr},
    {"GetPortAttributes", getPortAttributes, nullptr},
    {"GetPortAttributes2", getPortAttributes2, nullptr},
    {"GetPortStatistics", getPortStatistics, nullptr},
    {"GetPortStatistics2", getPortStatistics2, nullptr},
    {"GetServerAttributes", getServerAttributes, nullptr},
    {"GetHBAFeature", getHBAFeature, nullptr},
    {"GetDriverType", getDriverType, nullptr},
    {"GetComstarPortStatistics", getComstarPortStatistics, nullptr},
    {"ResetPortStatistics", nullptr, resetPortStatistics},
    {"Clear10GBaseTCounter", nullptr, clear10GBaseTCounter},
    {"GetFcpTargetMapping", getFcpTargetMapping, nullptr},
    {"ScsiReportLUNs", scsiReportLUNs, nullptr},
    {"ScsiInquiry", scsiInquiry, nullptr},
    {"ScsiReadCapacity", scsiReadCapacity, nullptr},
    {"GetLunAttributes", getLunAttributes, nullptr},
    {"GetLunList", getLunList, nullptr},
    {"RescanLuns", nullptr, rescanLuns},
    {"GetAllVersions", getAllVersions, nullptr},
    {"GetAllNodeInfo", getAllNodeInfo, nullptr},
    {"GenerateSANReport", generateSANReport, nullptr},
});

consteval const OpDef& op(std::string_view name) { return opIn(kOps, name); }

// A reboot restarts every port's counters from zero, and the driver discovers every LUN.
void reboot(ModelEdit& model);

// ---- port facts that several operations read, each from its one place in the model ---
// Target mode: the port's driver is the target-mode driver ("driver": {"type": 9}). The
// local adapter list, the adapter attributes (the flag in hbaType) and the SCSI target
// statistics all ask here.
constexpr uint64_t kTargetModeDriver = 9;
bool targetModePort(const PortRef& ref);
// The port's adapter attributes: the adapter's and port's "hba" sections, the host name
// from the host facts unless given, and hbaType's target-mode flag from targetModePort.
json hbaView(const PortRef& ref);

// The name of an adapter type code (hbaType, matched on its low 16 bits) from the host
// facts' table: "adapterTypes": [{"type": "0x0F", "name": "VZ-FC32 HBA"}, ...]. Empty when
// the table has none. A lookup in the facts read at start-up, safe from any thread.
std::string adapterTypeName(uint32_t type);

// Fetches a block through `op` and packs it into the caller's buffer.
MX_STATUS fetchBlock(const OpDef& op, const MX_WWN* proxy, const MX_WWN& address, void* buffer, uint32_t* size);

// Fills a caller's mapping list (MX_FCP_TARGET_ENTRY records after a header of
// MX_TARGET_LIST_HEADER bytes) from an answer's "entries", with the capacity rule.
MX_STATUS fillMappingList(const json& out, void* list);

}  // namespace mx::info
